// Items dragged from a file manager onto the two folder fields: one local folder becomes the
// field's text; a file, several items or a remote address are refused and leave the field as it
// was, whether or not the drag also carries text; plain text goes in as it always has. A drop
// opens nothing and moves neither the folder dialog's start folder nor the current directory.

#include "Unit1.h"
#include "abcdialog/abcdialog.h"
#include "form1_controls.h"
#include "modal_box_watch.h"
#include "recording_shell.h"
#include "support/temp_dir.h"

#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using tamblewick::test::Form1Controls;
using tamblewick::test::ModalBoxWatch;
using tamblewick::test::RecordingShell;

namespace {

// The native bytes of the path go through QFile::decodeName, the decoding Qt uses for file names,
// so a name with non-ASCII letters reaches the address as Qt itself would read it.
QUrl local(const fs::path& path)
{
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path.string())));
}

// Decodes exactly as local() does, so the text expected in a field can be compared with a dropped
// address character by character.
QString pathText(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// The drag data a file manager gives: the addresses, and, when `withText`, the same addresses as text.
std::unique_ptr<QMimeData> dragData(const QList<QUrl>& urls, bool withText)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    if (withText) {
        QStringList lines;
        for (const QUrl& url : urls)
            lines << url.toString();
        data->setText(lines.join(QLatin1Char('\n')));
    }
    return data;
}

// Drags `data` onto the field's left part and drops it there; whether the field took the drag.
bool dragAndDrop(QWidget* field, const QMimeData& data)
{
    // Four pixels in and half way down lies inside the field. The point also decides where plain
    // text lands, which the comparison with an ordinary line edit relies on.
    const QPointF at(4, field->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &enter);
    // A refused enter ends the drag, as in a real one: the field then gets neither move nor drop,
    // and any change to its text would have come from the enter alone.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &move);
    QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &drop);
    return drop.isAccepted();
}

// What one row drags. The test table carries it as an int, a type QFETCH knows without
// registration, and dropOnAField() casts it back.
enum class Dragged {
    folder,
    folderWithSlash,
    root,
    localhostFolder,
    file,
    twoFolders,
    folderAndFile,
    remoteFolder,
    fileUrlOfAnotherHost,
    hostNamedAsATopFolder,
    missingFolder
};

// The folder's address with its first folder name as the host: file://tmp/x for /tmp/x. Read
// without its host, it names the folder itself.
QUrl withTopFolderAsHost(const fs::path& folder)
{
    const QString text = pathText(folder);
    // The search starts at 1 to pass the leading slash. For /tmp/x it finds 4, so the host is
    // mid(1, 3), "tmp", and the path is mid(4), "/x". The folder must be absolute and at least two
    // names deep.
    const qsizetype slash = text.indexOf(QLatin1Char('/'), 1);
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setHost(text.mid(1, slash - 1));
    url.setPath(text.mid(slash));
    return url;
}

} // namespace

// Sends made-up drag events to the two folder fields of a real window. QtTest runs init() and
// cleanup() around each data row, so a row never sees text or dialog state left by another.
class TestUnit1FolderDrop : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void dropOnAField_data();
    void dropOnAField();
    void plainTextGoesInAsItAlwaysHas_data();
    void plainTextGoesInAsItAlwaysHas();
    void nothingIsDroppedUnderAModalWindow();

private:
    QLineEdit* field(int which) const;

    // Declared before form_, which is built on it, so that it is destroyed after the form.
    RecordingShell shell_;
    std::unique_ptr<tamblewick::TForm1> form_;
    fs::path startDirectory_;
};

void TestUnit1FolderDrop::init()
{
    // Noted before the form is made, so that cleanup() can undo a change of directory wherever in
    // the row it happens.
    startDirectory_ = fs::current_path();
    form_ = std::make_unique<tamblewick::TForm1>(shell_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void TestUnit1FolderDrop::cleanup()
{
    form_.reset();
    fs::current_path(startDirectory_);
}

// 1 gives LabeledEdit1 and any other number LabeledEdit2. The casts to the common base give both
// branches one type. The form owns the field, so the pointer is good only until cleanup().
QLineEdit* TestUnit1FolderDrop::field(int which) const
{
    const Form1Controls ui(*form_);
    return which == 1 ? static_cast<QLineEdit*>(ui.LabeledEdit1) : static_cast<QLineEdit*>(ui.LabeledEdit2);
}

void TestUnit1FolderDrop::dropOnAField_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("dragged");
    QTest::addColumn<bool>("withText");
    QTest::addColumn<bool>("taken");
    // Whether a drag is taken is set per case, not per text flag: text carried along must make no
    // difference. The 11 cases, 2 fields and 2 text settings make 44 rows.
    const struct {
        const char* name;
        Dragged dragged;
        bool taken;
    } cases[] = {
        {"a folder", Dragged::folder, true},
        {"a folder given with a trailing slash", Dragged::folderWithSlash, true},
        {"the root folder", Dragged::root, true},
        {"a folder of localhost", Dragged::localhostFolder, true},
        {"a file", Dragged::file, false},
        {"two folders", Dragged::twoFolders, false},
        {"a folder and a file", Dragged::folderAndFile, false},
        {"a remote folder", Dragged::remoteFolder, false},
        {"a file address on another host", Dragged::fileUrlOfAnotherHost, false},
        {"a file address whose host is named as a top folder", Dragged::hostNamedAsATopFolder, false},
        {"a folder that no longer exists", Dragged::missingFolder, false},
    };
    for (const int which : {1, 2})
        for (const auto& row : cases)
            for (const bool withText : {false, true})
                QTest::addRow("LabeledEdit%d, %s, %s", which, row.name, withText ? "with text" : "without text")
                    << which << static_cast<int>(row.dragged) << withText << row.taken;
}

void TestUnit1FolderDrop::dropOnAField()
{
    QFETCH(int, which);
    QFETCH(int, dragged);
    QFETCH(bool, withText);
    QFETCH(bool, taken);
    const tamblewick::test::TempDir temp;
    // The spaces in the name make the row fail if the field shows the address in its
    // percent-encoded form.
    const fs::path folder = temp.path() / "photos of the trip";
    const fs::path other = temp.path() / "other";
    fs::create_directory(folder);
    fs::create_directory(other);
    const fs::path file = temp.writeFile("picture.bmp", std::vector<std::uint8_t>{'B', 'M'});

    QList<QUrl> urls;
    switch (static_cast<Dragged>(dragged)) {
    case Dragged::folder: urls = {local(folder)}; break;
    // The slash is added to the address only. The text expected below is still the folder without
    // it.
    case Dragged::folderWithSlash: urls = {QUrl(local(folder).toString() + QLatin1Char('/'))}; break;
    case Dragged::root: urls = {QUrl(QStringLiteral("file:///"))}; break;
    case Dragged::localhostFolder: urls = {QUrl(QStringLiteral("file://localhost") + local(folder).path())}; break;
    case Dragged::file: urls = {local(file)}; break;
    case Dragged::twoFolders: urls = {local(folder), local(other)}; break;
    case Dragged::folderAndFile: urls = {local(folder), local(file)}; break;
    case Dragged::remoteFolder: urls = {QUrl(QStringLiteral("sftp://example.com/home/photos"))}; break;
    case Dragged::fileUrlOfAnotherHost: urls = {QUrl(QStringLiteral("file://example.com/photos"))}; break;
    case Dragged::hostNamedAsATopFolder: urls = {withTopFolderAsHost(folder)}; break;
    case Dragged::missingFolder: urls = {local(temp.path() / "gone")}; break;
    }
    // An address that failed to parse could be refused for that reason alone, and the row would
    // prove nothing.
    QVERIFY(urls.front().isValid());
    const auto data = dragData(urls, withText);

    QLineEdit* const target = field(which);
    // 3 - which gives the other field: 2 for 1, and 1 for 2.
    QLineEdit* const otherField = field(3 - which);
    // The two fields start with different texts, so a drop that changes the wrong one, or clears
    // one, shows up.
    target->setText(QStringLiteral("earlier text"));
    otherField->setText(QStringLiteral("left alone"));
    // The dialog's folder and the current directory are read before the drop, to be compared after
    // it.
    const QString dialogStart = form_->folderDialog().Directory();
    const fs::path current = fs::current_path();
    const ModalBoxWatch watch;

    QCOMPARE(dragAndDrop(target, *data), taken);
    QTest::qWait(20); // a dialog would open by now

    // Only the root keeps its slash, as that is its whole name. In rows that are refused this
    // value goes unused.
    const QString expected = static_cast<Dragged>(dragged) == Dragged::root ? QStringLiteral("/") : pathText(folder);
    QCOMPARE(target->text(), taken ? expected : QStringLiteral("earlier text"));
    QCOMPARE(otherField->text(), QStringLiteral("left alone"));
    QVERIFY(watch.seen().empty());
    QCOMPARE(form_->folderDialog().Directory(), dialogStart);
    QCOMPARE(fs::current_path(), current);
}

void TestUnit1FolderDrop::plainTextGoesInAsItAlwaysHas_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("LabeledEdit1") << 1;
    QTest::newRow("LabeledEdit2") << 2;
}

void TestUnit1FolderDrop::plainTextGoesInAsItAlwaysHas()
{
    QFETCH(int, which);
    QMimeData data;
    data.setText(QStringLiteral("/some/typed/folder"));
    QLineEdit* const target = field(which);
    target->setText(QStringLiteral("earlier"));
    // An ordinary line edit serves as the reference. With the same font, size and text, the same
    // drop point falls on the same character, so both should insert at the same place.
    QLineEdit plain;
    plain.setFont(target->font());
    plain.resize(target->size());
    plain.setText(target->text());

    QCOMPARE(dragAndDrop(target, data), dragAndDrop(&plain, data));
    QCOMPARE(target->text(), plain.text());
    // Without this check the test would also pass if both fields refused the text. It looks for
    // the text inside the field because a drop inserts it into "earlier" and need not replace
    // that.
    QVERIFY(target->text().contains(QStringLiteral("/some/typed/folder")));
}

void TestUnit1FolderDrop::nothingIsDroppedUnderAModalWindow()
{
    const tamblewick::test::TempDir temp;
    QMimeData folderData;
    folderData.setUrls({local(temp.path())});
    QMimeData textData;
    textData.setText(QStringLiteral("typed"));
    QDialog modal(form_.get());
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    // The refusals below mean something only if Qt really counts this dialog as the active modal
    // window.
    QVERIFY(QApplication::activeModalWidget() == &modal);

    for (const int which : {1, 2}) {
        field(which)->setText(QStringLiteral("unchanged"));
        QVERIFY(!dragAndDrop(field(which), folderData));
        QVERIFY(!dragAndDrop(field(which), textData));
        QCOMPARE(field(which)->text(), QStringLiteral("unchanged"));
    }
    modal.close();
    // The same data is accepted here, so the refusals above came from the modal window and not
    // from the data.
    QVERIFY(dragAndDrop(field(1), folderData)); // and taken again once it has closed
}

QTEST_MAIN(TestUnit1FolderDrop)
#include "tst_unit1_folder_drop.moc"
