// The main window while its start button's run goes on with several files at once: what the user
// sees is what a one-file-at-a-time run shows, the window keeps painting, and nothing the user
// does during the run (clicks, keys, wheel, drags, a close request) has any effect, then or after.

#include "run_form_fixtures.h"

#include "Unit2.h"
#include "conversion/run/conversion_engine.h"
#include "conversion/run/conversion_run.h"
#include "errors/errors.h"
#include "form1_controls.h"
#include "modal_box_watch.h"
#include "recording_shell.h"

#include <QDir>
#include <QMessageBox>
#include <QMimeData>
#include <QPaintEvent>
#include <QProgressBar>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using tamblewick::test::folderText;
using tamblewick::test::Form1Controls;
using tamblewick::test::ModalBoxWatch;
using tamblewick::test::RecordingForm;
using tamblewick::test::RecordingShell;

namespace {

// Which folder texts a scenario puts into the two fields. The missing ones name a path inside the
// temporary folder that is never created, the others leave a field empty or use a real folder;
// textOf in the scenario test makes the choice.
enum class Folders { both, noSource, noTarget, missingTarget, missingSource };
// How the failing file is spoilt: tooShort overwrites the bitmap with twelve bytes of text,
// outputTaken leaves a good bitmap but puts a folder where its JPEG should go.
enum class Failure { none, tooShort, outputTaken };

struct RunScenario {
    const char* name;
    Folders folders;
    int files;
    Failure failure;
    // Counted from 0, and read only when failure is not none; the rows without a failure hold -1.
    int failingIndex; // in list order
    // Numbers with one space between them, the form positionsOf() gives, so that the two can be
    // compared as text.
    const char* positions; // the progress positions the run sets, in order
    const char* message; // the message box's text; empty: none
    const char* error; // the error box's text, "{out}" standing for the failing output path
};

// A failure at index k leaves the positions 1 to k: index 0 sets none, index 2 sets "1 2" and
// index 4 sets "1 2 3 4". A row has a message or an error or neither, never both, since the test
// expects at most one box.
const RunScenario runScenarios[] = {
    {"all files good", Folders::both, 5, Failure::none, -1, "1 2 3 4 5", "", ""},
    {"first file too short to be a bitmap", Folders::both, 5, Failure::tooShort, 0, "", "", "Stream read error."},
    {"middle file too short to be a bitmap", Folders::both, 5, Failure::tooShort, 2, "1 2", "", "Stream read error."},
    {"last file too short to be a bitmap", Folders::both, 5, Failure::tooShort, 4, "1 2 3 4", "", "Stream read error."},
    // A large picture whose output place is taken by a folder fails only when its turn to be
    // put in place comes, long after the small files behind it are ready.
    {"large middle file fails at its turn", Folders::both, 5, Failure::outputTaken, 2, "1 2", "",
     "Cannot create file {out}."},
    {"empty folder", Folders::both, 0, Failure::none, -1, "", "В указанной папке bmp-файлов не найдено", ""},
    {"no source folder", Folders::noSource, 1, Failure::none, -1, "", "Не указана папка, содержащая bmp-файлы", ""},
    {"no target folder", Folders::noTarget, 1, Failure::none, -1, "", "Не указана папка, в которую помещать jpg-файлы",
     ""},
    {"target folder missing", Folders::missingTarget, 1, Failure::none, -1, "",
     "Папка, в которую помещать jpg-файлы указана неверно", ""},
    {"source folder missing", Folders::missingSource, 1, Failure::none, -1, "",
     "Папка, содержащая bmp-файлы указана неверно", ""},
};

std::string join(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// The positions of the recorded "setProgressPosition N" calls.
std::string positionsOf(const std::vector<std::string>& calls)
{
    std::vector<std::string> positions;
    // The trailing space belongs to the prefix, so "setProgressPosition 3" yields "3" without a
    // leading blank.
    const std::string operation = "setProgressPosition ";
    for (const auto& call : calls)
        if (call.compare(0, operation.size(), operation) == 0)
            positions.push_back(call.substr(operation.size()));
    return join(positions);
}

// Keyed by file name, so two folders compare equal whatever order the directory lists them in.
// Anything but a regular file counts as an entry without bytes; that way the folder blocking an
// output path matches its twin in the other target.
std::map<std::string, std::vector<std::uint8_t>> folderContents(const fs::path& folder)
{
    std::map<std::string, std::vector<std::uint8_t>> contents;
    for (const auto& entry : fs::directory_iterator(folder))
        contents[entry.path().filename().string()] =
            entry.is_regular_file() ? tamblewick::test::fileBytes(entry.path()) : std::vector<std::uint8_t>{};
    return contents;
}

// Replaces the first occurrence only, and returns a text without the marker unchanged, as for the
// scenarios whose error names no file.
std::string replaced(std::string text, const std::string& marker, const std::string& by)
{
    if (const auto at = text.find(marker); at != std::string::npos)
        text.replace(at, marker.size(), by);
    return text;
}

// Input as it reaches a window: sent now, while the run is in a wait, or still in the queue.
enum class Delivery { now, queued };

// Takes over the event, which must come from new. A posted event belongs to Qt's queue, which
// deletes it after delivery; a sent one stays with the caller and is deleted here.
void deliver(QWidget* to, QEvent* event, Delivery how)
{
    if (how == Delivery::queued) {
        QCoreApplication::postEvent(to, event);
        return;
    }
    QCoreApplication::sendEvent(to, event);
    delete event;
}

// A move carries no button of its own, only those held down. The held state is the one after the
// event: the left button for a press or a drag, none for a release.
void mouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButtons held, Delivery how)
{
    deliver(to,
            new QMouseEvent(type, at, to->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                            held, Qt::NoModifier),
            how);
}

void click(QWidget* to, Delivery how)
{
    const QPoint centre = to->rect().center();
    mouse(to, QEvent::MouseButtonPress, centre, Qt::LeftButton, how);
    mouse(to, QEvent::MouseButtonRelease, centre, Qt::NoButton, how);
}

void key(QWidget* to, Qt::Key code, const QString& text, Delivery how)
{
    deliver(to, new QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier, text), how);
    deliver(to, new QKeyEvent(QEvent::KeyRelease, code, Qt::NoModifier, text), how);
}

// A different folder for each delivery, so that each one, when taken, changes the field.
void dropFolder(QWidget* to, Delivery how)
{
    // Drag events keep only a pointer to their data, and a queued one is handled after this
    // function has returned, so the data has to be static. Each delivery has its own object, so
    // that filling one does not change what the other's events still point to.
    static QMimeData viaEvent;
    static QMimeData viaQueue;
    QMimeData& data = how == Delivery::now ? viaEvent : viaQueue;
    data.setUrls({QUrl::fromLocalFile(how == Delivery::now ? QDir::tempPath() : QStringLiteral("/"))});
    const QPoint at = to->rect().center();
    deliver(to, new QDragEnterEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier), how);
    deliver(to, new QDropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier), how);
}

// One thing a user can do to the window. The function is a plain pointer, so the lambdas in the
// table cannot capture anything and reach the controls through ui alone.
struct UserInput {
    const char* name;
    void (*give)(const Form1Controls& ui, Delivery how);
};

// Each entry must change something recorded in Seen when no run is going on, both sent and queued;
// inputDuringTheRunDoesNothing checks this too, and an entry with no visible effect fails there.
const UserInput userInputs[] = {
    {"click on the start button", [](const Form1Controls& ui, Delivery how) { click(ui.BitBtn1, how); }},
    {"typing into the source field",
     [](const Form1Controls& ui, Delivery how) { key(ui.LabeledEdit1, Qt::Key_X, QStringLiteral("x"), how); }},
    {"arrow key on the slider",
     [](const Form1Controls& ui, Delivery how) { key(ui.TrackBar1, Qt::Key_Right, {}, how); }},
    {"wheel on the slider",
     [](const Form1Controls& ui, Delivery how) {
         // An angle delta of 120 is one notch of an ordinary wheel; the negative sign turns it
         // towards the user.
         const QPoint at = ui.TrackBar1->rect().center();
         deliver(ui.TrackBar1,
                 new QWheelEvent(at, ui.TrackBar1->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                 Qt::NoScrollPhase, false),
                 how);
     }},
    {"drag along the slider",
     [](const Form1Controls& ui, Delivery how) {
         // The drag goes from the middle of the track to two pixels short of its right edge, a
         // distance long enough to change the value.
         const QRect track = ui.TrackBar1->rect();
         const QPoint from(track.width() / 2, track.height() / 3);
         const QPoint to(track.width() - 2, track.height() / 3);
         mouse(ui.TrackBar1, QEvent::MouseButtonPress, from, Qt::LeftButton, how);
         mouse(ui.TrackBar1, QEvent::MouseMove, to, Qt::LeftButton, how);
         mouse(ui.TrackBar1, QEvent::MouseButtonRelease, to, Qt::NoButton, how);
     }},
    {"click on the logo", [](const Form1Controls& ui, Delivery how) { click(ui.Image1, how); }},
    {"click into the target field", [](const Form1Controls& ui, Delivery how) { click(ui.LabeledEdit2, how); }},
    {"click on the About button", [](const Form1Controls& ui, Delivery how) { click(ui.SpeedButton3, how); }},
    {"folder dropped on the target field",
     [](const Form1Controls& ui, Delivery how) { dropFolder(ui.LabeledEdit2, how); }},
};

// What the user can see of the window and of what it started, to tell whether an input did anything.
struct Seen {
    int runs = 0;
    QString source;
    QString target;
    int quality = 0;
    QString readout;
    std::size_t shellCalls = 0;
    std::size_t boxes = 0;

    // Compares member by member, so a new member takes part without further work; toString() below
    // has to be extended by hand.
    bool operator==(const Seen&) const = default;
};

// QCOMPARE finds this function through the argument's type and prints its result when two states
// differ. It must therefore stay in the same namespace as Seen; QtTest frees the returned text.
char* toString(const Seen& seen)
{
    return QTest::toString(
        QStringLiteral("runs %1, source \"%2\", target \"%3\", quality %4, read-out \"%5\", shell calls %6, boxes %7")
            .arg(seen.runs)
            .arg(seen.source, seen.target)
            .arg(seen.quality)
            .arg(seen.readout)
            .arg(seen.shellCalls)
            .arg(seen.boxes));
}

// What reaches the screen, in order: the bar painted (with what it showed and how many files were
// in the target folder then), the bar's place painted while it is hidden, a box shown.
struct Painted {
    enum Kind { bar, placeOfHiddenBar, box } kind;
    // The bar's value at the moment of the paint; this and the file count below stay 0 for the
    // other two kinds.
    int shown = 0;
    int written = 0;
};

// Filters the whole application's events, so it sees the bar, the form and boxes that do not exist
// yet when it is made, in one common order. An event is noted just before its receiver handles it.
// It is registered by address, hence no copies, and the destructor takes it out again.
struct ScreenSpy : QObject {
    QWidget* form;
    QProgressBar* progress;
    fs::path target;
    std::vector<Painted> seen;

    ScreenSpy(QWidget* window, QProgressBar* bar, fs::path folder)
        : form(window), progress(bar), target(std::move(folder))
    {
        qApp->installEventFilter(this);
    }
    ~ScreenSpy() override { qApp->removeEventFilter(this); }
    ScreenSpy(const ScreenSpy&) = delete;
    ScreenSpy& operator=(const ScreenSpy&) = delete;

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // The files are counted at the instant of the paint, not afterwards, because only then
        // does the count tell whether the bar ran ahead of the files in place.
        if (event->type() == QEvent::Paint && receiver == progress) {
            int written = 0;
            for (const auto& entry : fs::directory_iterator(target))
                written += entry.path().extension() == ".jpg" ? 1 : 0;
            seen.push_back({Painted::bar, progress->value(), written});
        } else if (event->type() == QEvent::Paint && receiver == form && !progress->isVisible()
                   && static_cast<QPaintEvent*>(event)->region().intersects(progress->geometry())) {
            // The paint region is in the form's coordinates and geometry() in those of the bar's
            // parent, so the test for overlap holds only while the bar is a direct child of the
            // form.
            seen.push_back({Painted::placeOfHiddenBar});
        } else if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(receiver) != nullptr) {
            seen.push_back({Painted::box});
        }
        // False passes the event on; the spy watches and must not change what is painted or shown.
        return false;
    }
};

} // namespace

// QtTest calls init() and cleanup() around each data row, so every row gets a new form. Most tests
// fill in the two folder fields and click the start button; that click returns only when the run
// is over, so whatever should happen during the run is arranged beforehand through duringTheRun()
// or a spy.
class TestUnit1DuringRun : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void runShowsWhatOneFileAtATimeShows_data();
    void runShowsWhatOneFileAtATimeShows();
    void windowPaintsAndTimersRunDuringTheRun();
    void barPaintsOnlyWhatHasBeenPutInPlace_data();
    void barPaintsOnlyWhatHasBeenPutInPlace();
    void hiddenBarsPlaceIsPaintedBeforeTheNoBitmapsBox();
    void dragsDuringTheRunAreRefused_data();
    void dragsDuringTheRunAreRefused();
    void inputDuringTheRunDoesNothing_data();
    void inputDuringTheRunDoesNothing();
    void closeRequestDuringTheRunIsRefused_data();
    void closeRequestDuringTheRunIsRefused();

private:
    Seen seen(const ModalBoxWatch& watch) const;
    // Calls `act` once the run has shown its bar, from the event loop: within the run only if the
    // window turns its loop while the run goes on, which actedInRun_ then tells.
    void duringTheRun(std::function<void()> act);

    // Declared before form_ and so destroyed after it, since the form is built on this shell.
    RecordingShell shell_;
    std::unique_ptr<RecordingForm> form_;
    fs::path startDirectory_;
    // True from the call that shows the progress bar to the call that hides it.
    bool inRun_ = false;
    // The value of inRun_ when the scheduled action ran. It stays false if the action came only
    // after the run, and tests that rely on the action check it, as they would otherwise prove
    // nothing.
    bool actedInRun_ = false;
};

void TestUnit1DuringRun::init()
{
    startDirectory_ = fs::current_path();
    // The shell lives as long as the test object, so calls recorded by an earlier row have to be
    // dropped here.
    shell_.addresses.clear();
    form_ = std::make_unique<RecordingForm>(shell_);
    form_->show();
    // A window that is not yet exposed gets no paints, and several tests count or order them.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    inRun_ = false;
    actedInRun_ = false;
}

// Runs after a failed row as well. The global pointer may still hold the address of a test's local
// About box, and a run changes the current folder of the whole process, so both are put back for
// the next row.
void TestUnit1DuringRun::cleanup()
{
    form_.reset();
    tamblewick::AboutBox = nullptr;
    fs::current_path(startDirectory_);
}

Seen TestUnit1DuringRun::seen(const ModalBoxWatch& watch) const
{
    const Form1Controls ui(*form_);
    return Seen{form_->runsStarted(), ui.LabeledEdit1->text(), ui.LabeledEdit2->text(), ui.TrackBar1->value(),
                ui.Edit1->text(),     shell_.addresses.size(), watch.seen().size()};
}

// Takes the form's single afterCall hook, replacing whatever was there. The click does not return
// before the run has ended, so an action may refer to the test's local variables.
void TestUnit1DuringRun::duringTheRun(std::function<void()> act)
{
    form_->afterCall = [this, act, scheduled = false](const std::string& call) mutable {
        // Only the first showing of the bar schedules the action, so it happens once.
        if (call == "setProgressVisible 1" && !scheduled) {
            scheduled = true;
            inRun_ = true;
            // A zero timer fires when the event loop next turns. Were the run to block the loop,
            // that would be after "setProgressVisible 0", inRun_ would be false again and
            // actedInRun_ would say so.
            QTimer::singleShot(0, form_.get(), [this, act] {
                actedInRun_ = inRun_;
                act();
            });
        }
        // The window turns its event loop once a frame; a run of fast files could end within
        // one, so the run is held past a frame after its first file.
        if (call == "setProgressPosition 1")
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (call == "setProgressVisible 0")
            inRun_ = false;
    };
}

void TestUnit1DuringRun::runShowsWhatOneFileAtATimeShows_data()
{
    QTest::addColumn<int>("scenario");
    // The column holds an index into the table, as an int needs no metatype declaration.
    for (int i = 0; i < static_cast<int>(std::size(runScenarios)); ++i)
        QTest::newRow(runScenarios[i].name) << i;
}

void TestUnit1DuringRun::runShowsWhatOneFileAtATimeShows()
{
    QFETCH(int, scenario);
    const RunScenario& row = runScenarios[scenario];
    const tamblewick::test::TempDir folder;
    const fs::path source = folder.path() / "bitmaps";
    const fs::path windowTarget = folder.path() / "jpegs by the window";
    const fs::path oneByOneTarget = folder.path() / "jpegs one by one";
    fs::create_directory(source);
    fs::create_directory(windowTarget);
    fs::create_directory(oneByOneTarget);
    for (int i = 0; i < row.files; ++i)
        tamblewick::test::writeSmallBitmap(source / (std::string("picture") + std::to_string(i) + ".bmp"),
                                           static_cast<std::uint32_t>(i + 1));
    std::string failingName;
    if (row.failure != Failure::none) {
        // Rewriting a file in place keeps the directory's order, which is the list order.
        failingName = tamblewick::test::entriesInDirectoryOrder(source).at(static_cast<std::size_t>(row.failingIndex));
        if (row.failure == Failure::tooShort) {
            tamblewick::test::writeBytes(source / failingName,
                                         {'n', 'o', 't', ' ', 'a', ' ', 'b', 'i', 't', 'm', 'a', 'p'});
        } else {
            // Both targets get the blocking folder, so that both runs fail at the same file and
            // their contents can still be compared.
            tamblewick::test::writePhotoBitmap(source / failingName, 2400, 1800, 7);
            fs::create_directory(windowTarget / tamblewick::test::jpegNameFor(failingName));
            fs::create_directory(oneByOneTarget / tamblewick::test::jpegNameFor(failingName));
        }
    }
    // Gives the source and target texts for one run. The target is a parameter because the two
    // runs must not write into the same folder.
    const auto textOf = [&](const fs::path& target) {
        switch (row.folders) {
        case Folders::both: return std::pair{source.string(), target.string()};
        case Folders::noSource: return std::pair{std::string(), target.string()};
        case Folders::noTarget: return std::pair{source.string(), std::string()};
        case Folders::missingTarget: return std::pair{source.string(), (folder.path() / "no such folder").string()};
        case Folders::missingSource: return std::pair{(folder.path() / "no such folder").string(), target.string()};
        }
        return std::pair{std::string(), std::string()};
    };

    // One file at a time, without a window.
    tamblewick::test::RecordingWindow oneByOne;
    std::tie(oneByOne.sourceFolder, oneByOne.targetFolder) = textOf(oneByOneTarget);
    std::string oneByOneError;
    try {
        tamblewick::ConversionEngine oneJob(tamblewick::ConversionEngine::Options{});
        tamblewick::runConversion(oneByOne, oneJob);
    } catch (const std::exception& error) {
        // Without a window the error arrives here as an exception; it is turned into the text an
        // error box would show, to be compared in the same form.
        oneByOneError = tamblewick::errorBoxText(error.what());
    }
    // The first run may have changed the current folder. Put back, it lets the second run start
    // from the same place, and the check at the end then speaks for the window's run alone.
    fs::current_path(startDirectory_);

    // The window, every processor at work.
    const Form1Controls ui(*form_);
    const auto [sourceText, targetText] = textOf(windowTarget);
    ui.LabeledEdit1->setText(folderText(sourceText));
    ui.LabeledEdit2->setText(folderText(targetText));
    // Has to exist before the click, because a box opens and is closed again within it.
    const ModalBoxWatch watch;
    QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);

    QCOMPARE(form_->calls, oneByOne.calls);
    QCOMPARE(positionsOf(form_->calls), std::string(row.positions));
    // The two runs name different output paths in their errors, so each expected text is filled in
    // with its own target folder.
    const std::string expectedError =
        replaced(row.error, "{out}", (windowTarget / tamblewick::test::jpegNameFor(failingName)).string());
    const std::string expectedOneByOneError =
        replaced(row.error, "{out}", (oneByOneTarget / tamblewick::test::jpegNameFor(failingName)).string());
    QCOMPARE(QString::fromStdString(oneByOneError), QString::fromStdString(expectedOneByOneError));
    const bool boxExpected = *row.message != '\0' || *row.error != '\0';
    QCOMPARE(watch.seen().size(), std::size_t{boxExpected ? 1u : 0u});
    if (*row.message != '\0') {
        QCOMPARE(watch.seen().front().text, QString::fromUtf8(row.message));
        QCOMPARE(watch.seen().front().icon, QMessageBox::NoIcon);
    }
    if (*row.error != '\0') {
        QCOMPARE(watch.seen().front().text, QString::fromStdString(expectedError));
        QCOMPARE(watch.seen().front().icon, QMessageBox::Critical);
    }

    // The same files with the same bytes, and the window left as the one-by-one run leaves it.
    QVERIFY(folderContents(windowTarget) == folderContents(oneByOneTarget));
    QCOMPARE(ui.ProgressBar1->isVisible(), oneByOne.progressVisible);
    QCOMPARE(ui.ProgressBar1->maximum(), oneByOne.progressMax);
    QCOMPARE(form_->progressPosition(), oneByOne.position);
    // The bar cannot show more than its maximum, while progressPosition() is compared above with
    // the position as the run set it.
    QCOMPARE(ui.ProgressBar1->value(), std::min(oneByOne.position, oneByOne.progressMax));
    QCOMPARE(ui.ListBox1->count(), static_cast<int>(oneByOne.fileList.size()));
    // A missing source is noticed only after the run has gone into the target folder, so the
    // process is left there; the other refusals leave the current folder alone. canonical()
    // resolves symbolic links, which the temporary path may contain.
    if (row.folders == Folders::both || row.folders == Folders::missingSource)
        QCOMPARE(fs::current_path(), fs::canonical(row.folders == Folders::both ? source : windowTarget));
    else
        QCOMPARE(fs::current_path(), startDirectory_);
}

void TestUnit1DuringRun::windowPaintsAndTimersRunDuringTheRun()
{
    const tamblewick::test::LongRunFolders folders;
    const Form1Controls ui(*form_);
    ui.LabeledEdit1->setText(folderText(folders.source));
    ui.LabeledEdit2->setText(folderText(folders.target));

    // A paint that only the event loop can deliver: update() asks for one, it does not paint.
    struct PaintSpy : QObject {
        // A pointer and not a copy, since the flag changes while the spy is installed.
        const bool* inRun;
        int paintsInRun = 0;
        explicit PaintSpy(const bool* running) : inRun(running) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && *inRun)
                ++paintsInRun;
            return false;
        }
    } spy(&inRun_);
    ui.LabeledEdit2->installEventFilter(&spy);
    // The action only requests the paint, so a count above zero needs two turns of the loop within
    // the run: one for the timer and one for the paint.
    duringTheRun([&] { ui.LabeledEdit2->update(); });

    const ModalBoxWatch watch;
    QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);
    ui.LabeledEdit2->removeEventFilter(&spy);

    QVERIFY(watch.seen().empty());
    QVERIFY2(actedInRun_, "no timer ran while the run went on");
    QVERIFY2(spy.paintsInRun > 0, "the window did not paint while the run went on");
    for (int i = 0; i < 4; ++i)
        QVERIFY(tamblewick::test::looksLikeJpeg(folders.target / (std::string("photo") + std::to_string(i) + ".jpg")));
}

void TestUnit1DuringRun::barPaintsOnlyWhatHasBeenPutInPlace_data()
{
    // With one job or two the bar has to follow the files put in place, not those merely converted
    // ahead of their turn.
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("failingIndex"); // -1: none
    QTest::newRow("one job, all files good") << 1 << -1;
    QTest::newRow("two jobs, all files good") << 2 << -1;
    QTest::newRow("one job, third file fails") << 1 << 2;
    QTest::newRow("two jobs, third file fails") << 2 << 2;
}

void TestUnit1DuringRun::barPaintsOnlyWhatHasBeenPutInPlace()
{
    QFETCH(int, jobs);
    QFETCH(int, failingIndex);
    const int files = 6;
    const tamblewick::test::LongRunFolders folders(files);
    if (failingIndex >= 0) {
        const std::string name =
            tamblewick::test::entriesInDirectoryOrder(folders.source).at(static_cast<std::size_t>(failingIndex));
        tamblewick::test::writeBytes(folders.source / name, {'s', 'h', 'o', 'r', 't'});
    }
    const Form1Controls ui(*form_);
    ui.LabeledEdit1->setText(folderText(folders.source));
    ui.LabeledEdit2->setText(folderText(folders.target));
    form_->setRunJobs(jobs);

    ScreenSpy spy(form_.get(), ui.ProgressBar1, folders.target);
    const ModalBoxWatch watch;
    QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);
    // Copied as soon as the click returns, so that later paints are not taken for part of the run.
    const std::vector<Painted> seenInRun = spy.seen;

    int lastShown = 0;
    for (const Painted& painted : seenInRun) {
        if (painted.kind != Painted::bar)
            continue;
        // A bar painted at 3 with only two JPEGs in the folder fails here. More files than shown
        // is fine, as a file is in place before its position is drawn.
        QVERIFY2(painted.shown <= painted.written, "the bar showed a file not yet in place");
        QVERIFY2(painted.shown >= lastShown, "the bar went back");
        lastShown = painted.shown;
    }
    if (failingIndex < 0) {
        QVERIFY(watch.seen().empty());
        QVERIFY(!ui.ProgressBar1->isVisible());
        // Hidden until the run shows it: a paint of its place while hidden follows the run's end.
        const auto hidden = std::find_if(seenInRun.begin(), seenInRun.end(), [](const Painted& painted) {
            return painted.kind == Painted::placeOfHiddenBar;
        });
        QVERIFY2(hidden != seenInRun.end(), "the hidden bar's place was not painted before the run returned");
        QCOMPARE(form_->progressPosition(), files);
    } else {
        QCOMPARE(watch.seen().size(), std::size_t{1});
        const auto box = std::find_if(seenInRun.begin(), seenInRun.end(),
                                      [](const Painted& painted) { return painted.kind == Painted::box; });
        QVERIFY(box != seenInRun.end());
        // Searches backwards from the box: the reverse iterator made from it starts at the entry
        // just before. With the third file failing, index 2, the last bar painted before the box
        // must show 2, for the two files ahead of it.
        const auto lastBarPaint = std::find_if(std::make_reverse_iterator(box), seenInRun.rend(),
                                               [](const Painted& painted) { return painted.kind == Painted::bar; });
        QVERIFY2(lastBarPaint != seenInRun.rend(), "the bar was not painted before the error box");
        QCOMPARE(lastBarPaint->shown, failingIndex);
        // An error leaves the bar standing where it stopped; only a run that gets to its end hides
        // it.
        QVERIFY(ui.ProgressBar1->isVisible());
    }
}

void TestUnit1DuringRun::hiddenBarsPlaceIsPaintedBeforeTheNoBitmapsBox()
{
    const tamblewick::test::TempDir folder;
    const fs::path source = folder.path() / "no bitmaps here";
    const fs::path target = folder.path() / "jpegs";
    fs::create_directory(source);
    fs::create_directory(target);
    const Form1Controls ui(*form_);
    ui.LabeledEdit1->setText(folderText(source.string()));
    ui.LabeledEdit2->setText(folderText(target.string()));

    ScreenSpy spy(form_.get(), ui.ProgressBar1, target);
    const ModalBoxWatch watch;
    QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);
    const std::vector<Painted> seenInRun = spy.seen;

    QCOMPARE(watch.seen().size(), std::size_t{1});
    QCOMPARE(watch.seen().front().text, QStringLiteral("В указанной папке bmp-файлов не найдено"));
    const auto box = std::find_if(seenInRun.begin(), seenInRun.end(),
                                  [](const Painted& painted) { return painted.kind == Painted::box; });
    QVERIFY(box != seenInRun.end());
    // The search stops at the box, so a paint that came only after it does not count.
    QVERIFY2(std::any_of(seenInRun.begin(), box,
                         [](const Painted& painted) { return painted.kind == Painted::placeOfHiddenBar; }),
             "the place of the bar, shown and hidden again, was not painted before the box");
    QVERIFY(!ui.ProgressBar1->isVisible());
}

void TestUnit1DuringRun::dragsDuringTheRunAreRefused_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("target field") << QStringLiteral("LabeledEdit2");
    QTest::newRow("start button") << QStringLiteral("BitBtn1");
}

void TestUnit1DuringRun::dragsDuringTheRunAreRefused()
{
    QFETCH(QString, control);
    const tamblewick::test::LongRunFolders folders;
    const Form1Controls ui(*form_);
    ui.LabeledEdit1->setText(folderText(folders.source));
    ui.LabeledEdit2->setText(folderText(folders.target));
    // Looks the control up by its object name, so the names in the data rows have to match those
    // the form gives.
    QWidget* const onto = form_->findChild<QWidget*>(control);
    QVERIFY(onto != nullptr);

    // A drag that offers a move, as a file manager or a text editor sends it; whether each event
    // was accepted, which is what the window system passes on to the source, with the action.
    struct Answer {
        bool accepted;
        Qt::DropAction action;
    };
    std::vector<Answer> answers;
    duringTheRun([&] {
        QMimeData data;
        // These events are sent and handled at once, so data and events can be local, unlike in
        // dropFolder(), which may queue them.
        data.setUrls({QUrl::fromLocalFile(QDir::tempPath())});
        data.setText(QStringLiteral("moved text"));
        const QPoint at = onto->rect().center();
        QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QDragMoveEvent move(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QDropEvent drop(QPointF(at), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Enter and move events derive from QDropEvent, so one loop serves all three; the casts
        // give the list a single pointer type.
        for (QDropEvent* const event : {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &drop}) {
            // The event starts out as a move, the costliest answer to get wrong: a source told
            // that its data was moved removes its own copy.
            event->setDropAction(Qt::MoveAction);
            QCoreApplication::sendEvent(onto, event);
            answers.push_back({event->isAccepted(), event->dropAction()});
        }
    });
    QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);

    QVERIFY(actedInRun_);
    // Three answers show that the action ran through to the drop; with none, the loop below would
    // pass without checking anything.
    QCOMPARE(answers.size(), std::size_t{3});
    for (const Answer& answer : answers)
        QVERIFY2(!answer.accepted,
                 answer.action == Qt::MoveAction ? "the drag source was told of a move"
                                                 : "a drag was accepted during the run");
    QCOMPARE(ui.LabeledEdit2->text(), folderText(folders.target));
}

void TestUnit1DuringRun::inputDuringTheRunDoesNothing_data()
{
    QTest::addColumn<int>("input");
    for (int i = 0; i < static_cast<int>(std::size(userInputs)); ++i)
        QTest::newRow(userInputs[i].name) << i;
}

void TestUnit1DuringRun::inputDuringTheRunDoesNothing()
{
    QFETCH(int, input);
    const UserInput& give = userInputs[input];
    const tamblewick::test::LongRunFolders folders;
    const Form1Controls ui(*form_);
    ui.LabeledEdit1->setText(folderText(folders.source));
    ui.LabeledEdit2->setText(folderText(folders.target));
    // A shell of its own keeps the About box's calls out of shell_, whose count is part of Seen.
    RecordingShell aboutShell;
    tamblewick::TAboutBox aboutBox(aboutShell);
    tamblewick::AboutBox = &aboutBox;
    const ModalBoxWatch watch;

    // Given while the run waits for its files, and, at its end, left in the queue.
    duringTheRun([&] {
        // Sent first, the input meets the window while the run waits; queued next, it is delivered
        // whenever the loop turns again.
        give.give(ui, Delivery::now);
        give.give(ui, Delivery::queued);
    });
    // The hook set by duringTheRun() is kept and called first, so its bookkeeping and its wait go
    // on working. The wrapper adds a third delivery, queued as the bar is hidden, when the run may
    // have no turn of the loop left to take it.
    const auto during = form_->afterCall;
    form_->afterCall = [&](const std::string& call) {
        during(call);
        if (call == "setProgressVisible 0")
            give.give(ui, Delivery::queued);
    };
    const Seen before = seen(watch);
    QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);
    // The hook must be gone before the idle check below, where a click on the start button begins
    // another run and would trigger it again.
    form_->afterCall = nullptr;
    QTest::qWait(50); // whatever was left in the queue would come now
    QVERIFY(actedInRun_);
    Seen expected = before;
    // The one run is the one the test's own click started. A click taken during the run would make
    // it 2, and any other difference from the state before is an input that got through.
    expected.runs = 1;
    QCOMPARE(seen(watch), expected);
    QCOMPARE(form_->progressPosition(), 4); // the run itself went on undisturbed

    // The same input with no run going on does something; queued input is taken as well.
    for (const Delivery how : {Delivery::now, Delivery::queued}) {
        // Taken anew for each delivery, so the sent and the queued input each have to change
        // something on their own. Without this check an input that never works would pass the test
        // above.
        const Seen idle = seen(watch);
        give.give(ui, how);
        QTest::qWait(20);
        QVERIFY2(!(seen(watch) == idle), how == Delivery::now ? "sent" : "queued");
    }
}

void TestUnit1DuringRun::closeRequestDuringTheRunIsRefused_data()
{
    QTest::addColumn<bool>("fromWindowSystem");
    QTest::newRow("close() on the window") << false;
    QTest::newRow("close request of the window system") << true;
}

void TestUnit1DuringRun::closeRequestDuringTheRunIsRefused()
{
    QFETCH(bool, fromWindowSystem);
    const tamblewick::test::LongRunFolders folders;
    const Form1Controls ui(*form_);
    ui.LabeledEdit1->setText(folderText(folders.source));
    ui.LabeledEdit2->setText(folderText(folders.target));
    // close() on the widget asks the form directly, while close() on its window handle goes
    // through the QWindow, as a request from the title bar does. Both return whether the window
    // did close.
    const auto requestClose = [&] { return fromWindowSystem ? form_->windowHandle()->close() : form_->close(); };
    // Starts as true, so that an action that never ran cannot pass for a refusal.
    bool closedInRun = true;
    duringTheRun([&] { closedInRun = requestClose(); });

    const ModalBoxWatch watch;
    QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);
    // Gives a close that was only put off the time to take effect before the window is checked.
    QTest::qWait(20);

    QVERIFY(actedInRun_);
    QVERIFY(!closedInRun);
    QVERIFY(form_->isVisible());
    QCOMPARE(form_->progressPosition(), 4);
    // The last of the four pictures, so the refused request did not cut the run short either.
    QVERIFY(tamblewick::test::looksLikeJpeg(folders.target / "photo3.jpg"));

    // Once the run has ended the window closes as always.
    QVERIFY(requestClose());
    QVERIFY(!form_->isVisible());
}

// Makes the QApplication that the widgets need before the test object is constructed.
QTEST_MAIN(TestUnit1DuringRun)
#include "tst_unit1_during_run.moc"
