// The folder dialog as its user meets it: navigating, choosing, cancelling, the messages of OK,
// and where the current directory is left. Each test works in a temporary folder tree and puts
// the current directory back afterwards.

#include "abcdialog/abcdialog.h"
#include "abcdialog/network_mount.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

using namespace tamblewick;

namespace {

using Step = std::function<void(QWidget*)>;

// Runs the step on the modal window of the given class as soon as it is up and active (has the
// keyboard). A window manager takes a moment to hand a new window the keyboard, so the modal loop
// is given turns of a few milliseconds for up to ten seconds; a window that never comes is a
// failure, and whatever modal window stands instead is closed so the test does not hang.
void onModal(const char* className, Step step, QDeadlineTimer deadline = QDeadlineTimer(10000))
{
    // This only schedules the check and returns, so it has to be called before the code that
    // enters the modal loop, whose event processing fires the timer. The lambda is mutable because
    // the step is moved out of it when the wait starts over. The class name is kept as a bare
    // pointer, so it must outlive the wait; a string literal does.
    QTimer::singleShot(5, [className, step = std::move(step), deadline]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        // Another modal window in front is not an error yet: the wait goes on until the right one
        // is active. That lets two waits for different classes be pending at the same time, each
        // leaving the other's window alone.
        if (modal != nullptr && modal->inherits(className) && modal->isActiveWindow()) {
            step(modal);
            return;
        }
        if (deadline.hasExpired()) {
            qWarning("No modal %s came up", className);
            if (modal != nullptr)
                modal->close();
            return;
        }
        // The same deadline is handed on, so the ten seconds cover the whole wait and do not start
        // again at each turn.
        onModal(className, std::move(step), deadline);
    });
}

// Searches at any depth and needs both the type and the object name to match. A miss returns null,
// with the name logged first so that the output tells which widget was wanted.
template <typename T> T* child(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QLatin1String(name));
    if (found == nullptr)
        qWarning("No widget named %s", name);
    return found;
}

// Compares the full path stored with each row, not the text shown, and walks the whole tree. The
// match is exact, so the path must be spelled as the dialog spells it; null means the folder is
// not listed.
QTreeWidgetItem* itemFor(QWidget* window, const QString& path)
{
    auto* list = child<QTreeWidget>(window, "folderList");
    for (QTreeWidgetItemIterator it(list); *it != nullptr; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString() == path)
            return *it;
    }
    return nullptr;
}

// Scrolling comes first because the rectangle is in viewport coordinates: a row out of view would
// give a point that a click on the viewport cannot reach.
QPoint centreOf(QTreeWidget* list, QTreeWidgetItem* item)
{
    list->scrollToItem(item);
    return list->visualItemRect(item).center();
}

// True means that the row was found and clicked, not that the folder opened. A folder deleted
// after it was listed still gives true.
bool doubleClickFolder(QWidget* window, const QString& path)
{
    auto* list = child<QTreeWidget>(window, "folderList");
    QTreeWidgetItem* item = itemFor(window, path);
    if (item == nullptr)
        return false;
    // A widget's double click arrives as press, release, double click, release.
    const QPoint at = centreOf(list, item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    return true;
}

// An unlisted path clicks nothing and reports nothing, so the caller has to check the effect.
void clickFolder(QWidget* window, const QString& path)
{
    auto* list = child<QTreeWidget>(window, "folderList");
    if (QTreeWidgetItem* item = itemFor(window, path))
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centreOf(list, item));
}

void clickButton(QWidget* window, const char* name)
{
    QTest::mouseClick(child<QPushButton>(window, name), Qt::LeftButton);
}

// The folder the dialog has open: the selected entry of the folder list.
QString openedFolder(QWidget* window)
{
    // The current row also moves on a single click or by keyboard. After such a move this returns
    // the highlighted folder, while the opened one stays what it was.
    const QTreeWidgetItem* item = child<QTreeWidget>(window, "folderList")->currentItem();
    return item != nullptr ? item->data(0, Qt::UserRole).toString() : QString();
}

// What the path label should read for `path`: the whole path where it fits the folder list's
// width, else "/.../" followed by as many of its last folder names as fit. A temporary folder
// under a long TMPDIR is shortened so.
QString pathAsLabelled(QWidget* window, const QString& path)
{
    // Measured with the label's own font but against the list's width, since that width is the
    // limit the text has to keep.
    const QFontMetrics metrics = child<QLabel>(window, "pathLabel")->fontMetrics();
    const int room = child<QTreeWidget>(window, "folderList")->width();
    const auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= room; };
    if (fits(path))
        return path;
    const QStringList names = path.split(u'/', Qt::SkipEmptyParts);
    QString shortened = path;
    // For /tmp/x/a the names are tmp, x and a, so the candidates are /.../x/a and then /.../a. The
    // loop ends before the last name would be dropped, so that name stays even if it is too wide.
    for (qsizetype dropped = 1; dropped < names.size(); ++dropped) {
        shortened = QStringLiteral("/.../") + names.mid(dropped).join(u'/');
        if (fits(shortened))
            break;
    }
    return shortened;
}

// Gives the direct children only, in the order shown, so that a test can check sorting too. A
// folder that is not listed gives an empty list.
QStringList subfolderNames(QWidget* window, const QString& folder)
{
    QStringList names;
    const QTreeWidgetItem* opened = itemFor(window, folder);
    for (int i = 0; opened != nullptr && i < opened->childCount(); ++i)
        names.append(opened->child(i)->text(0));
    return names;
}

// A copy of what a message box showed, readable after the box is gone. The defaults remain if no
// box was taken, so a missing message shows up as a failed comparison.
struct SeenMessage {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

// Notes and closes the next message box.
void takeMessage(SeenMessage& seen)
{
    // Call this before the action that raises the box, because that action does not return until
    // the box is closed. The record is filled through a reference and must still exist then.
    onModal("QMessageBox", [&seen](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        // Everything is copied before the click below, which closes the box.
        seen = SeenMessage{box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())};
        box->button(QMessageBox::Ok)->click();
    });
}

} // namespace

// Qt Test runs init and cleanup around each test, and around each row of a test with data, so
// every run gets a fresh folder tree. Most tests pass their checks as a step to execute, which
// runs it inside the dialog's modal loop; results that must outlast the window go into captured
// locals and are compared afterwards.
class TestAbcDirectoryDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowShowsThisProgramsSettings();
    void accessKeysMoveTheFocus();
    void doubleClickAndOkChoosesTheOpenedFolder();
    void enterInTheFolderListPressesOk();
    void leavingWithoutOkChangesNothingButTheCurrentDirectory_data();
    void leavingWithoutOkChangesNothingButTheCurrentDirectory();
    void nextOpeningStartsAtTheFolderChosenLast();
    void singleClickOnlyHighlights();
    void listShowsPathAndVisibleSubfoldersOnly();
    void pathLabelShortensLongPaths();
    void deletedFolderIsRefusedWithAWarning_data();
    void deletedFolderIsRefusedWithAWarning();
    void rootComesBackWithItsSeparator();
    void namesWithCharactersOtherSystemsForbidCanBeChosen();
    void historyKeepsEachFolderOnceMostRecentFirst();
    void vanishedStartFolderOpensTheCurrentDirectory();
    void startFolderThatCannotBeOpenedIsReported();
    void vanishedFolderInTheListLeavesTheListAsItIs();
    void networkButtonFollowsTheProbe();
    void networkAddressIsHandedOverAsOneArgument();

private:
    // Joins with a slash and does no cleaning, so the argument is given without a leading one.
    QString path(const QString& relative) const { return root_ + u'/' + relative; }
    // Opens the dialog, runs the steps on its window, and returns what Execute returned.
    bool execute(TabcDirectoryDialog& dialog, Step steps);

    QString savedCurrent_;
    std::unique_ptr<QTemporaryDir> tree_;
    // The tree's path with symbolic links resolved; expected paths are built from it.
    QString root_;
    // Parent given to each dialog under test; it is never shown.
    std::unique_ptr<QWidget> owner_;
};

void TestAbcDirectoryDialog::init()
{
    savedCurrent_ = QDir::currentPath();
    tree_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tree_->isValid());
    // QDir::currentPath reports the resolved path, so with a temporary directory behind a symbolic
    // link the uncanonical path would fail the comparisons.
    root_ = QDir(tree_->path()).canonicalPath();
    // The folders under a mix upper and lower case and include a hidden one, for the test of
    // sorting and filtering. mkpath creates the missing parents, so a and a/b need no entry of
    // their own.
    for (const char* folder : {"a/b/c", "a/Zeta", "a/alpha", "a/.hidden", "a/beta", "empty"})
        QVERIFY(QDir(root_).mkpath(QLatin1String(folder)));
    QFile file(path("a/notes.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    owner_ = std::make_unique<QWidget>();
    // A dialog without a Directory opens at the current directory, so such tests start at the root
    // of the tree.
    QVERIFY(QDir::setCurrent(root_));
}

void TestAbcDirectoryDialog::cleanup()
{
    // Leaves the tree before it is deleted, since the current directory is usually inside it.
    QVERIFY(QDir::setCurrent(savedCurrent_));
    owner_.reset();
    tree_.reset();
}

bool TestAbcDirectoryDialog::execute(TabcDirectoryDialog& dialog, Step steps)
{
    // The wait is set up first because Execute blocks until the window closes. A failed check
    // inside the steps returns from their lambda only, so control still reaches the visibility
    // test below.
    onModal("tamblewick::DirectoryWindow", [steps = std::move(steps)](QWidget* window) {
        steps(window);
        // A step that leaves the window open ends in a Cancel, so a failed check cannot hang.
        if (window->isVisible())
            qobject_cast<QDialog*>(window)->reject();
    });
    return dialog.Execute();
}

void TestAbcDirectoryDialog::windowShowsThisProgramsSettings()
{
    TabcDirectoryDialog dialog(owner_.get());
    // The icon checks below are made under this button style.
    dialog.setDirButtonStyle(dbsBitBtn);
    execute(dialog, [](QWidget* window) {
        QCOMPARE(window->windowTitle(), QStringLiteral("Choose Folder"));
        QVERIFY(window->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
        QVERIFY(!window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        // Equal limits mean that the user cannot resize the window.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(child<QLabel>(window, "folderLabel")->text(), QStringLiteral("&Folders:"));
        QCOMPARE(child<QLabel>(window, "driveLabel")->text(), QStringLiteral("Dri&ves:"));
        auto* ok = child<QPushButton>(window, "okButton");
        auto* cancel = child<QPushButton>(window, "cancelButton");
        auto* network = child<QPushButton>(window, "networkButton");
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(network->text(), QStringLiteral("&Network..."));
        QVERIFY(ok->isDefault());
        for (const QPushButton* button : {ok, cancel, network})
            QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
        // The buttons stand in one row below the lists, left to right.
        QCOMPARE(ok->y(), cancel->y());
        QCOMPARE(cancel->y(), network->y());
        QVERIFY(ok->x() < cancel->x() && cancel->x() < network->x());
        QVERIFY(ok->y() > child<QComboBox>(window, "driveList")->y());
        QCOMPARE(QApplication::focusWidget(), child<QTreeWidget>(window, "folderList"));
        QVERIFY(child<QComboBox>(window, "driveList")->count() > 0);
        QVERIFY(!child<QComboBox>(window, "driveList")->currentText().isEmpty());
    });
}

void TestAbcDirectoryDialog::accessKeysMoveTheFocus()
{
    TabcDirectoryDialog dialog(owner_.get());
    execute(dialog, [](QWidget* window) {
        // The drive list goes first because the folder list has the focus on opening; otherwise
        // the second check would pass without any move.
        QTest::keyClick(window, Qt::Key_V, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), child<QComboBox>(window, "driveList"));
        QTest::keyClick(window, Qt::Key_F, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), child<QTreeWidget>(window, "folderList"));
    });
}

void TestAbcDirectoryDialog::doubleClickAndOkChoosesTheOpenedFolder()
{
    TabcDirectoryDialog dialog(owner_.get());
    QString shownBeforeOk;
    QString expectedLabel;
    const bool chosen = execute(dialog, [&](QWidget* window) {
        QCOMPARE(openedFolder(window), root_);
        QVERIFY(doubleClickFolder(window, path("a")));
        QVERIFY(doubleClickFolder(window, path("a/b")));
        // Opening a folder changes the process's current directory at once, before OK is pressed.
        QCOMPARE(QDir::currentPath(), path("a/b"));
        // Both texts are taken while the window is up, because the expected one depends on its
        // font and list width.
        shownBeforeOk = child<QLabel>(window, "pathLabel")->text();
        expectedLabel = pathAsLabelled(window, path("a/b"));
        clickButton(window, "okButton");
        QVERIFY(!window->isVisible());
    });
    QVERIFY(chosen);
    QCOMPARE(dialog.Directory(), path("a/b"));
    QCOMPARE(shownBeforeOk, expectedLabel);
    QCOMPARE(QDir::currentPath(), path("a/b"));
}

void TestAbcDirectoryDialog::enterInTheFolderListPressesOk()
{
    TabcDirectoryDialog dialog(owner_.get());
    dialog.setDirectory(path("a"));
    QVERIFY(execute(dialog, [&](QWidget* window) {
        auto* list = child<QTreeWidget>(window, "folderList");
        // Making beta current only highlights it. Return must then act as OK and give the opened
        // folder, a, instead of opening beta.
        list->setCurrentItem(itemFor(window, path("a/beta")));
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(!window->isVisible());
    }));
    QCOMPARE(dialog.Directory(), path("a"));
}

void TestAbcDirectoryDialog::leavingWithoutOkChangesNothingButTheCurrentDirectory_data()
{
    // The number selects the branch in the test: 0 clicks the button, 1 sends the key, and any
    // other value closes the window.
    QTest::addColumn<int>("way");
    QTest::newRow("Cancel button") << 0;
    QTest::newRow("Esc key") << 1;
    QTest::newRow("close box") << 2;
}

void TestAbcDirectoryDialog::leavingWithoutOkChangesNothingButTheCurrentDirectory()
{
    QFETCH(int, way);
    TabcDirectoryDialog dialog(owner_.get());
    dialog.setDirectory(path("empty"));
    const bool chosen = execute(dialog, [&](QWidget* window) {
        // Goes through the root of the tree, the common parent of empty and a, to get from one
        // branch to the other.
        QVERIFY(doubleClickFolder(window, root_));
        QVERIFY(doubleClickFolder(window, path("a")));
        QVERIFY(doubleClickFolder(window, path("a/beta")));
        if (way == 0)
            clickButton(window, "cancelButton");
        else if (way == 1)
            QTest::keyClick(window, Qt::Key_Escape);
        else
            window->close();
        QVERIFY(!window->isVisible());
    });
    QVERIFY(!chosen);
    // Directory keeps its value from before the opening and the history stays empty, yet the
    // current directory remains at the last folder visited, a/beta.
    QCOMPARE(dialog.Directory(), path("empty"));
    QVERIFY(dialog.HistoryList().isEmpty());
    QCOMPARE(QDir::currentPath(), path("a/beta"));
}

void TestAbcDirectoryDialog::nextOpeningStartsAtTheFolderChosenLast()
{
    // No Directory is set here, so the first two openings depend on the current directory alone.
    TabcDirectoryDialog dialog(owner_.get());
    // Before any OK, a new opening starts where the last one was left.
    execute(dialog, [&](QWidget* window) {
        QVERIFY(doubleClickFolder(window, path("a")));
        clickButton(window, "cancelButton");
    });
    QString started;
    execute(dialog, [&](QWidget* window) {
        started = openedFolder(window);
        QVERIFY(doubleClickFolder(window, path("a/b")));
        clickButton(window, "okButton");
    });
    QCOMPARE(started, path("a"));

    // After an OK the chosen folder is the start, wherever the current directory has gone.
    QVERIFY(QDir::setCurrent(path("empty")));
    // The step only reads the start folder; execute then cancels the window. The current directory
    // is empty at this point, so a/b can only come from the earlier OK.
    execute(dialog, [&](QWidget* window) { started = openedFolder(window); });
    QCOMPARE(started, path("a/b"));
}

void TestAbcDirectoryDialog::singleClickOnlyHighlights()
{
    TabcDirectoryDialog dialog(owner_.get());
    dialog.setDirectory(path("a"));
    QString highlighted;
    execute(dialog, [&](QWidget* window) {
        clickFolder(window, path("a/b"));
        // The highlighted row is now b, but the current directory and the folder that OK returns
        // are both still a.
        highlighted = openedFolder(window);
        QCOMPARE(QDir::currentPath(), path("a"));
        clickButton(window, "okButton");
    });
    QCOMPARE(highlighted, path("a/b"));
    QCOMPARE(dialog.Directory(), path("a"));
}

void TestAbcDirectoryDialog::listShowsPathAndVisibleSubfoldersOnly()
{
    TabcDirectoryDialog dialog(owner_.get());
    dialog.setDirectory(path("a"));
    execute(dialog, [&](QWidget* window) {
        auto* list = child<QTreeWidget>(window, "folderList");
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->data(0, Qt::UserRole).toString(), QStringLiteral("/"));
        // Root, every folder down to the opened one, each a level deeper than the last.
        QStringList chain;
        int depth = 0;
        // Climbs from the opened folder to the root and prepends each path, so the chain reads
        // from the root down.
        for (const QTreeWidgetItem* item = list->currentItem(); item != nullptr; item = item->parent(), ++depth)
            chain.prepend(item->data(0, Qt::UserRole).toString());
        QCOMPARE(chain.first(), QStringLiteral("/"));
        QCOMPARE(chain.last(), path("a"));
        // A path such as /tmp/x/a has three slashes and needs four rows: /, /tmp, /tmp/x and
        // /tmp/x/a.
        QCOMPARE(depth, QDir::cleanPath(path("a")).count(u'/') + 1);
        QVERIFY(list->currentItem()->isSelected());
        // No hidden folders, no files, no "." or "..", sorted regardless of case.
        QCOMPARE(subfolderNames(window, path("a")), (QStringList{"alpha", "b", "beta", "Zeta"}));
    });
}

void TestAbcDirectoryDialog::pathLabelShortensLongPaths()
{
    QString deep = path("a");
    // Twelve names add 338 characters: ten of 28 and two of 29, each with its slash. The result
    // should be far wider than the list.
    for (int i = 0; i < 12; ++i)
        deep += QStringLiteral("/a-rather-long-folder-name-%1").arg(i);
    QVERIFY(QDir().mkpath(deep));
    TabcDirectoryDialog dialog(owner_.get());
    dialog.setDirectory(deep);
    execute(dialog, [&](QWidget* window) {
        // The shortened text is checked by its properties here, without pathAsLabelled, so a
        // mistake in that helper cannot hide one in the label.
        const QString shown = child<QLabel>(window, "pathLabel")->text();
        QVERIFY2(shown.startsWith(QStringLiteral("/.../")), qPrintable(shown));
        QVERIFY(shown.endsWith(QStringLiteral("/a-rather-long-folder-name-11")));
        const int listWidth = child<QTreeWidget>(window, "folderList")->width();
        QVERIFY(child<QLabel>(window, "pathLabel")->fontMetrics().horizontalAdvance(shown) <= listWidth);
    });
}

void TestAbcDirectoryDialog::deletedFolderIsRefusedWithAWarning_data()
{
    QTest::addColumn<int>("buttonStyle");
    QTest::addColumn<QString>("title");
    // The button style decides the title of the warning, while the text, icon and button count are
    // expected to be the same for both rows.
    QTest::newRow("pictured buttons: message titled by its kind") << int{dbsBitBtn} << QStringLiteral("Warning");
    QTest::newRow("plain buttons: message titled by the program") << int{dbsButton} << QStringLiteral("Tamblewick 1.0");
}

void TestAbcDirectoryDialog::deletedFolderIsRefusedWithAWarning()
{
    QFETCH(int, buttonStyle);
    QFETCH(QString, title);
    TabcDirectoryDialog dialog(owner_.get());
    dialog.setDirButtonStyle(static_cast<TabcDirButtonStyle>(buttonStyle));
    dialog.setDirectory(path("a/b/c"));
    SeenMessage seen;
    const bool chosen = execute(dialog, [&](QWidget* window) {
        // Deleted only after the dialog has opened there, so that OK is what finds it missing; a
        // folder gone earlier would change the start folder instead.
        QVERIFY(QDir(path("a/b/c")).removeRecursively());
        // Has to come before the click, which returns only after the warning is closed.
        takeMessage(seen);
        clickButton(window, "okButton");
        // The refusal leaves the dialog open at the same folder, so the steps can go on in the
        // same window.
        QVERIFY(window->isVisible());
        QCOMPARE(openedFolder(window), path("a/b/c"));
        // Another folder can still be chosen.
        QVERIFY(doubleClickFolder(window, path("a/b")));
        clickButton(window, "okButton");
    });
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, path("a/b/c") + QStringLiteral("\nThis path does not exist.\nPlease enter a different path."));
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.buttons, 1);
    QVERIFY(chosen);
    QCOMPARE(dialog.Directory(), path("a/b"));
}

void TestAbcDirectoryDialog::rootComesBackWithItsSeparator()
{
    TabcDirectoryDialog dialog(owner_.get());
    QVERIFY(execute(dialog, [&](QWidget* window) {
        // The root is the one path that ends in a slash; stripping it as a trailing separator
        // would leave an empty string.
        QVERIFY(doubleClickFolder(window, QStringLiteral("/")));
        QCOMPARE(child<QLabel>(window, "pathLabel")->text(), QStringLiteral("/"));
        clickButton(window, "okButton");
    }));
    QCOMPARE(dialog.Directory(), QStringLiteral("/"));
    QCOMPARE(QDir::currentPath(), QStringLiteral("/"));
}

void TestAbcDirectoryDialog::namesWithCharactersOtherSystemsForbidCanBeChosen()
{
    // With the escapes resolved, the name holds one double quote and one backslash. The backslash
    // is part of the name here and must not be taken for a separator.
    const QString odd = path(QStringLiteral("a:b?c*d\"e<f>g|h\\i"));
    QVERIFY(QDir().mkpath(odd));
    TabcDirectoryDialog dialog(owner_.get());
    QVERIFY(execute(dialog, [&](QWidget* window) {
        QVERIFY(doubleClickFolder(window, odd));
        clickButton(window, "okButton");
    }));
    QCOMPARE(dialog.Directory(), odd);
}

void TestAbcDirectoryDialog::historyKeepsEachFolderOnceMostRecentFirst()
{
    TabcDirectoryDialog dialog(owner_.get());
    // Sets the start folder and presses OK without navigating, so each call chooses exactly the
    // given folder.
    const auto choose = [&](const QString& folder) {
        dialog.setDirectory(folder);
        QVERIFY(execute(dialog, [](QWidget* window) { clickButton(window, "okButton"); }));
    };
    choose(path("a"));
    choose(path("empty"));
    choose(path("a/b"));
    QCOMPARE(dialog.HistoryList(), (QStringList{path("a/b"), path("empty"), path("a")}));
    // Choosing empty again moves it from second place to the front instead of adding a second
    // entry; the repeat after that changes nothing.
    choose(path("empty"));
    QCOMPARE(dialog.HistoryList(), (QStringList{path("empty"), path("a/b"), path("a")}));
    choose(path("empty"));
    QCOMPARE(dialog.HistoryList(), (QStringList{path("empty"), path("a/b"), path("a")}));

    // With this as the only option, choosing a folder leaves the history alone. Otherwise a would
    // move from last place to first.
    dialog.setOptions(adrPathMustExist);
    choose(path("a"));
    QCOMPARE(dialog.HistoryList(), (QStringList{path("empty"), path("a/b"), path("a")}));
}

void TestAbcDirectoryDialog::vanishedStartFolderOpensTheCurrentDirectory()
{
    TabcDirectoryDialog dialog(owner_.get());
    dialog.setDirectory(path("a/b/c"));
    QVERIFY(QDir(path("a/b/c")).removeRecursively());
    QVERIFY(QDir::setCurrent(path("a")));
    // Both strings stay empty if the step never runs, so the comparisons after Execute also catch
    // a dialog that did not come up.
    QString started;
    QString modalClass;
    execute(dialog, [&](QWidget* window) {
        started = openedFolder(window);
        modalClass = QString::fromLatin1(QApplication::activeModalWidget()->metaObject()->className());
    });
    QCOMPARE(started, path("a"));
    QCOMPARE(modalClass, QStringLiteral("tamblewick::DirectoryWindow"));
    // Falling back to another start folder and then cancelling must not overwrite the stored
    // Directory.
    QCOMPARE(dialog.Directory(), path("a/b/c"));
}

void TestAbcDirectoryDialog::startFolderThatCannotBeOpenedIsReported()
{
    // A file where the folder was: it exists, but cannot become the current directory.
    TabcDirectoryDialog dialog(owner_.get());
    dialog.setDirectory(path("a/notes.txt"));
    QVERIFY(QDir::setCurrent(path("empty")));
    SeenMessage seen;
    // Two waits are pending during Execute, one for the message box and one for the folder window.
    // Each acts only on its own class, so the message is closed and the steps still run.
    takeMessage(seen);
    QString started;
    execute(dialog, [&](QWidget* window) { started = openedFolder(window); });
    QCOMPARE(seen.title, QStringLiteral("Error"));
    QCOMPARE(seen.buttons, 1);
    // Only the path is required in the text; the rest of the wording is left open.
    QVERIFY2(seen.text.contains(path("a/notes.txt")), qPrintable(seen.text));
    // After the message the dialog falls back to the current directory set above.
    QCOMPARE(started, path("empty"));
}

void TestAbcDirectoryDialog::vanishedFolderInTheListLeavesTheListAsItIs()
{
    TabcDirectoryDialog dialog(owner_.get());
    dialog.setDirectory(path("a"));
    execute(dialog, [&](QWidget* window) {
        QVERIFY(QDir(path("a/beta")).removeRecursively());
        // The row is still listed, so the double click is delivered and returns true; the checks
        // below show that nothing was opened.
        QVERIFY(doubleClickFolder(window, path("a/beta")));
        QCOMPARE(child<QLabel>(window, "pathLabel")->text(), pathAsLabelled(window, path("a")));
        QCOMPARE(QDir::currentPath(), path("a"));
        QVERIFY(subfolderNames(window, path("a")).contains(QStringLiteral("beta")));
    });
}

void TestAbcDirectoryDialog::networkButtonFollowsTheProbe()
{
    const QByteArray savedPath = qgetenv("PATH");
    // The guard also runs when a failed check returns early. Probing again matters as much as
    // restoring PATH, because the probe's result is kept between dialogs and would carry over into
    // later tests.
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", savedPath);
        TabcDirectoryDialog::probeNetwork();
    });
    // No program of that name anywhere: no facility, and the button is shown but disabled.
    qputenv("PATH", QFile::encodeName(path("empty")));
    // The probe has to follow the change of PATH, and the dialog has to be opened after the probe.
    TabcDirectoryDialog::probeNetwork();
    QVERIFY(!TabcDirectoryDialog::networkAvailable());
    TabcDirectoryDialog dialog(owner_.get());
    execute(dialog, [](QWidget* window) {
        auto* network = child<QPushButton>(window, "networkButton");
        QVERIFY(network->isVisible());
        QVERIFY(!network->isEnabled());
    });
}

void TestAbcDirectoryDialog::networkAddressIsHandedOverAsOneArgument()
{
    // A stand-in for the desktop's command that notes its arguments, one per line.
    const QString bin = path("bin");
    QVERIFY(QDir().mkpath(bin));
    const QString log = path("arguments.log");
    QFile fake(bin + QStringLiteral("/gio"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    // A call with mount -l exits with success and writes nothing, so it leaves no trace in the
    // log. Any other call replaces the log with its own arguments.
    fake.write("#!/bin/sh\nif [ \"$1\" = mount ] && [ \"$2\" = -l ]; then exit 0; fi\nprintf '%s\\n' \"$@\" > "
               "\"$TAMBLEWICK_FAKE_LOG\"\n");
    // Closing writes out the buffered script and lets it be run: Linux refuses to execute a file
    // that is still open for writing.
    fake.close();
    QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QByteArray savedPath = qgetenv("PATH");
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", savedPath);
        qunsetenv("TAMBLEWICK_FAKE_LOG");
        TabcDirectoryDialog::probeNetwork();
    });
    // The folder is put in front, so this gio is found before an installed one while other
    // programs stay reachable.
    qputenv("PATH", QFile::encodeName(bin) + ':' + savedPath);
    qputenv("TAMBLEWICK_FAKE_LOG", QFile::encodeName(log));
    TabcDirectoryDialog::probeNetwork();
    QVERIFY(TabcDirectoryDialog::networkAvailable());

    // A shell would split this at the semicolon and the spaces and expand $HOME and the backticks.
    // Passed as a single argument, it reaches the log unchanged.
    const QString address = QStringLiteral("smb://server/share; touch $HOME/x `id`");
    TabcDirectoryDialog dialog(owner_.get());
    bool refusedOption = false;
    bool connectClosed = false;
    execute(dialog, [&](QWidget* window) {
        auto* network = child<QPushButton>(window, "networkButton");
        QVERIFY(network->isEnabled());
        // Set up before the click below, which opens the connect window inside the folder dialog's
        // own modal loop.
        onModal("tamblewick::NetworkConnectDialog", [&](QWidget* connectWindow) {
            auto* edit = child<QLineEdit>(connectWindow, "addressEdit");
            QPushButton* ok = child<QDialogButtonBox>(connectWindow, "buttonBox")->button(QDialogButtonBox::Ok);
            // Text that begins with a dash could be read as an option by the command, so OK must
            // be disabled for it.
            edit->setText(QStringLiteral("--help"));
            refusedOption = !ok->isEnabled();
            edit->setText(address);
            ok->click();
            // The window need not close within the click itself, so events are processed until it
            // has gone, for at most ten seconds.
            connectClosed = QTest::qWaitFor([&] { return !connectWindow->isVisible(); }, 10000);
            if (!connectClosed)
                connectWindow->close();
        });
        network->click();
    });
    QVERIFY(refusedOption);
    QVERIFY(connectClosed);
    QFile written(log);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // One argument per line: exactly two lines, mount and the address. A split address would give
    // more lines, an expanded one different text.
    QCOMPARE(QString::fromLocal8Bit(written.readAll()), QStringLiteral("mount\n") + address + u'\n');
}

// Supplies main with a QApplication, which the widgets need. The class is declared in a source
// file, so its generated meta-object code has to be included after it.
QTEST_MAIN(TestAbcDirectoryDialog)
#include "tst_abcdirectorydialog.moc"
