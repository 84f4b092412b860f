// The main window at work: a conversion run started by its button, the run's messages and errors
// in their boxes, the progress bar, the file list, the logo link and the buttons that open the
// folder dialog and the About box.

#include "Unit1.h"
#include "Unit2.h"
#include "abcdialog/abcdialog.h"

#include "form1_controls.h"
#include "modal_box_watch.h"
#include "recording_shell.h"
#include "support/bmp_builder.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using tamblewick::test::Form1Controls;
using tamblewick::test::ModalBoxWatch;
using tamblewick::test::RecordingShell;

namespace {

// A bitmap of 3 by 2 pixels, small enough to convert at once. The rows must match the size given:
// two lists of three colours.
std::vector<std::uint8_t> smallBitmap()
{
    tamblewick::test::BmpRecipe recipe;
    recipe.width = 3;
    recipe.height = 2;
    recipe.rows = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x808080}};
    return tamblewick::test::buildBmp(recipe);
}

void writeBitmap(const fs::path& path)
{
    const std::vector<std::uint8_t> bytes = smallBitmap();
    // Binary mode keeps the bytes as they are; text mode would change line-feed bytes on Windows.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Tells a JPEG by its first three bytes, FF D8 FF. A missing file, or one shorter than that, gives
// false.
bool isJpegFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    char start[3] = {};
    in.read(start, 3);
    // The bytes are compared with character literals, not with numbers: where char is signed, the
    // byte FF reads as -1 and would not equal 0xFF, which is 255.
    return in.gcount() == 3 && start[0] == '\xFF' && start[1] == '\xD8' && start[2] == '\xFF';
}

QString folderText(const fs::path& path)
{
    // decodeName() turns the file system's bytes into the text that a user would see in the field,
    // so a folder name beyond ASCII can be entered as typed.
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

} // namespace

// Each test and each data row gets a new window from init(). The recording shell and the process's
// current directory outlast a test, so init() and cleanup() put them back by hand.
class TestUnit1Run : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startButtonConvertsEveryBitmap();
    void runMessagesShowInTheMessageBox_data();
    void runMessagesShowInTheMessageBox();
    void transcodingErrorShowsInTheErrorBox();
    void secondRunStartsWhereTheBarStands();
    void barHoldsItsPosition_data();
    void barHoldsItsPosition();
    void namesThatAreNotUtf8KeepTheirBytes();
    void logoHandsTheMakersAddressToTheShell();
    void folderChoiceFillsTheField_data();
    void folderChoiceFillsTheField();
    void aboutButtonShowsTheAboutBox();
    void aboutButtonWithoutAboutBoxDoesNothing();

private:
    // Clicks the middle of the control and returns when the click has been handled. A modal box
    // opened by it keeps the call from returning until the box is closed, so a test that expects a
    // box makes its ModalBoxWatch before clicking.
    void click(QWidget* control) { QTest::mouseClick(control, Qt::LeftButton); }

    RecordingShell shell_;
    std::unique_ptr<tamblewick::TForm1> form_;
    fs::path startDirectory_;
};

void TestUnit1Run::init()
{
    // Noted before the test can change it: a run and the folder dialog test both move the current
    // directory.
    startDirectory_ = fs::current_path();
    // One shell serves all the tests, so addresses recorded by an earlier one must go before
    // clicks are counted.
    shell_.addresses.clear();
    form_ = std::make_unique<tamblewick::TForm1>(shell_);
    form_->show();
    // Being exposed is enough here, since these tests send clicks to given controls and do not ask
    // which widget has the focus.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QVERIFY(Form1Controls(*form_).complete());
}

void TestUnit1Run::cleanup()
{
    form_.reset();
    fs::current_path(startDirectory_); // a run leaves the source folder current
}

void TestUnit1Run::startButtonConvertsEveryBitmap()
{
    const tamblewick::test::TempDir folder;
    // Folder names beyond ASCII reach the run in the file system's own bytes.
    const fs::path source = folder.path() / "исходные";
    const fs::path target = folder.path() / "сжатые";
    fs::create_directory(source);
    fs::create_directory(target);
    // The upper-case ending must be matched too. Its result is C.jpg: the base name is kept and
    // the ending replaced by a lower-case one.
    for (const char* name : {"a.bmp", "b.bmp", "C.BMP"})
        writeBitmap(source / name);
    const Form1Controls ui(*form_);
    ui.LabeledEdit1->setText(folderText(source));
    ui.LabeledEdit2->setText(folderText(target));
    // The way back from the field to the run: the text must give the very bytes that the path was
    // made of.
    QCOMPARE(form_->sourceFolderText(), source.string());
    QCOMPARE(form_->targetFolderText(), target.string());
    ui.TrackBar1->setValue(75);

    const ModalBoxWatch watch;
    click(ui.BitBtn1);

    QVERIFY(watch.seen().empty()); // a run that converts everything says nothing
    for (const char* name : {"a.jpg", "b.jpg", "C.jpg"})
        QVERIFY2(isJpegFile(target / name), name);
    QCOMPARE(ui.ListBox1->count(), 3);
    QCOMPARE(form_->fileListCount(), 3);
    QVERIFY(!ui.ProgressBar1->isVisible());
    // The maximum is one more than the number of files listed and the position goes up by one per
    // converted file, so three files end at 3 of 4.
    QCOMPARE(ui.ProgressBar1->maximum(), 4);
    QCOMPARE(ui.ProgressBar1->value(), 3);
    QCOMPARE(form_->progressPosition(), 3);
    QVERIFY(form_->pictureHolder().hasPicture());
    // The run leaves the source folder current. canonical() resolves symbolic links, which a
    // temporary directory's path may contain, before the two are compared.
    QCOMPARE(fs::current_path(), fs::canonical(source));
}

void TestUnit1Run::runMessagesShowInTheMessageBox_data()
{
    QTest::addColumn<bool>("sourceGiven");
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<bool>("targetGiven");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<QString>("message");
    QTest::newRow("no source folder") << false << false << false << false
                                      << QStringLiteral("Не указана папка, содержащая bmp-файлы");
    QTest::newRow("no target folder") << true << true << false << false
                                      << QStringLiteral("Не указана папка, в которую помещать jpg-файлы");
    QTest::newRow("target folder missing")
        << true << true << true << false << QStringLiteral("Папка, в которую помещать jpg-файлы указана неверно");
    QTest::newRow("source folder missing")
        << true << false << true << true << QStringLiteral("Папка, содержащая bmp-файлы указана неверно");
    QTest::newRow("no bitmaps") << true << true << true << true
                                << QStringLiteral("В указанной папке bmp-файлов не найдено");
}

void TestUnit1Run::runMessagesShowInTheMessageBox()
{
    QFETCH(bool, sourceGiven);
    QFETCH(bool, sourceExists);
    QFETCH(bool, targetGiven);
    QFETCH(bool, targetExists);
    QFETCH(QString, message);
    const tamblewick::test::TempDir folder;
    // Both folders are made for every row. A row that wants a missing one enters a name that was
    // not created, and the last row finds "in" empty.
    fs::create_directory(folder.path() / "in");
    fs::create_directory(folder.path() / "out");
    const Form1Controls ui(*form_);
    if (sourceGiven)
        ui.LabeledEdit1->setText(folderText(folder.path() / (sourceExists ? "in" : "missing-in")));
    if (targetGiven)
        ui.LabeledEdit2->setText(folderText(folder.path() / (targetExists ? "out" : "missing-out")));

    const ModalBoxWatch watch;
    click(ui.BitBtn1);

    // One box exactly: the run stops at the first problem. The check also guards front() below,
    // because a failed QCOMPARE leaves the function.
    QCOMPARE(watch.seen().size(), std::size_t{1});
    const auto& box = watch.seen().front();
    QCOMPARE(box.text, message);
    QCOMPARE(box.title, QStringLiteral("Tamblewick 1.0"));
    // Messages of this kind have no icon, which sets them apart from the Critical box in
    // transcodingErrorShowsInTheErrorBox().
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(!ui.ProgressBar1->isVisible());
}

void TestUnit1Run::transcodingErrorShowsInTheErrorBox()
{
    const tamblewick::test::TempDir source;
    const tamblewick::test::TempDir target;
    source.writeFile("a.bmp", smallBitmap());
    fs::create_directory(source.path() / "b.bmp"); // a folder whose name matches is listed too
    const Form1Controls ui(*form_);
    ui.LabeledEdit1->setText(folderText(source.path()));
    ui.LabeledEdit2->setText(folderText(target.path()));

    const ModalBoxWatch watch;
    click(ui.BitBtn1);

    QCOMPARE(watch.seen().size(), std::size_t{1});
    const auto& box = watch.seen().front();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("Tamblewick 1.0"));
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    // The text must name the entry that failed; the rest of the wording is left open apart from
    // its full stop.
    QVERIFY2(box.text.contains(QStringLiteral("b.bmp")), qPrintable(box.text));
    QVERIFY(box.text.endsWith(QLatin1Char('.')));
    // Which file failed depends on the directory's order; the files before it stay written.
    const int written = fs::exists(target.path() / "a.jpg") ? 1 : 0;
    QVERIFY(ui.ProgressBar1->isVisible()); // an error leaves the bar shown where it stood
    // Two entries are listed, the bitmap and the folder, so the maximum is 2 + 1 = 3.
    QCOMPARE(ui.ProgressBar1->maximum(), 3);
    // The position counts finished files: 1 if a.bmp came before the folder, 0 if the folder came
    // first and stopped the run.
    QCOMPARE(form_->progressPosition(), written);
    QCOMPARE(form_->fileListCount(), 2);

    // The window goes on: the next run starts as usual and hides the bar at its end.
    fs::remove(source.path() / "b.bmp");
    click(ui.BitBtn1);
    // Still one box in all, so the second run added none.
    QCOMPARE(watch.seen().size(), std::size_t{1});
    QVERIFY(!ui.ProgressBar1->isVisible());
    // Certain only now: with the folder gone, a.bmp is converted whatever the directory's order.
    QVERIFY(isJpegFile(target.path() / "a.jpg"));
}

void TestUnit1Run::secondRunStartsWhereTheBarStands()
{
    const tamblewick::test::TempDir source;
    const tamblewick::test::TempDir target;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        source.writeFile(name, smallBitmap());
    const Form1Controls ui(*form_);
    ui.LabeledEdit1->setText(folderText(source.path()));
    ui.LabeledEdit2->setText(folderText(target.path()));
    click(ui.BitBtn1);
    QCOMPARE(form_->progressPosition(), 3);

    fs::remove(source.path() / "c.bmp");
    click(ui.BitBtn1);
    QCOMPARE(ui.ProgressBar1->maximum(), 3);
    QCOMPARE(form_->progressPosition(), 5); // never set back
    QCOMPARE(ui.ProgressBar1->value(), 3); // a position past the maximum shows a full bar
}

void TestUnit1Run::barHoldsItsPosition_data()
{
    // The position set and the value shown are separate columns, because the window remembers the
    // position even where the bar cannot show it.
    QTest::addColumn<int>("firstMaximum");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("secondMaximum");
    QTest::addColumn<int>("shown");
    QTest::newRow("within the range") << 10 << 4 << 20 << 4;
    QTest::newRow("maximum lowered below the position") << 10 << 7 << 4 << 4;
    // With a maximum of 4 the bar can show only 4 of the position 7. Raising the maximum to 20
    // must bring back 7, so the value has to come from the remembered position and not from what
    // the bar last showed.
    QTest::newRow("maximum raised again") << 4 << 7 << 20 << 7;
    QTest::newRow("maximum equal to the position") << 10 << 5 << 5 << 5;
}

void TestUnit1Run::barHoldsItsPosition()
{
    QFETCH(int, firstMaximum);
    QFETCH(int, position);
    QFETCH(int, secondMaximum);
    QFETCH(int, shown);
    const QProgressBar& bar = *Form1Controls(*form_).ProgressBar1;
    form_->setProgressVisible(true);
    form_->setProgressMax(firstMaximum);
    form_->setProgressPosition(position);
    form_->setProgressMax(secondMaximum);
    QCOMPARE(form_->progressPosition(), position);
    QCOMPARE(bar.maximum(), secondMaximum);
    // QTRY_COMPARE runs the event loop until the value fits, or fails after a time limit; a plain
    // QCOMPARE could read the bar too early.
    QTRY_COMPARE(bar.value(), shown); // drawn by the next frame
    QCOMPARE(bar.minimum(), 0);

    // Hidden, the bar keeps its maximum, position and place.
    const QRect place = bar.geometry();
    form_->setProgressVisible(false);
    QCOMPARE(bar.maximum(), secondMaximum);
    QCOMPARE(bar.value(), shown);
    QCOMPARE(bar.geometry(), place);
}

void TestUnit1Run::namesThatAreNotUtf8KeepTheirBytes()
{
    // A hex escape takes in every hex digit after it, so the characters that follow matter: "-"
    // and "." end the two escapes here, while a letter from a to f would become part of them.
    const std::string name = "caf\xE9-\xFF.bmp"; // Latin-1 bytes, not valid UTF-8
    form_->clearFileList();
    form_->addToFileList("plain.bmp");
    form_->addToFileList(name);
    QCOMPARE(form_->fileListCount(), 2);
    // The bytes are compared through fileListItem(), since text decoded for display cannot be
    // relied on to give back bytes that are not valid UTF-8. The list box's own text is checked
    // for the ASCII name only.
    QCOMPARE(form_->fileListItem(1), name);
    QCOMPARE(Form1Controls(*form_).ListBox1->count(), 2);
    QCOMPARE(Form1Controls(*form_).ListBox1->item(0)->text(), QStringLiteral("plain.bmp"));

    // Through a real run: the file is found, read and written under its own bytes.
    const tamblewick::test::TempDir source;
    const tamblewick::test::TempDir target;
    source.writeFile(name, smallBitmap());
    const Form1Controls ui(*form_);
    ui.LabeledEdit1->setText(folderText(source.path()));
    ui.LabeledEdit2->setText(folderText(target.path()));
    const ModalBoxWatch watch;
    click(ui.BitBtn1);
    QVERIFY(watch.seen().empty());
    // The first entry was "plain.bmp" before the click, so this also shows that a run replaces the
    // earlier list.
    QCOMPARE(form_->fileListItem(0), name);
    QVERIFY(isJpegFile(target.path() / "caf\xE9-\xFF.jpg"));
}

void TestUnit1Run::logoHandsTheMakersAddressToTheShell()
{
    const Form1Controls ui(*form_);
    const ModalBoxWatch watch;
    click(ui.Image1);
    // The address goes to the shell as a bare host name, without a scheme.
    QCOMPARE(shell_.addresses, std::vector<std::string>{"tamblewick.example.com"});
    click(ui.Image1);
    QCOMPARE(shell_.addresses.size(), std::size_t{2});
    QCOMPARE(shell_.addresses.back(), std::string(tamblewick::TForm1::makerAddress));
    QVERIFY(watch.seen().empty()); // nothing of the program's own is shown

    // A press that is released off the logo is no click.
    QTest::mousePress(ui.Image1, Qt::LeftButton);
    // QTest sends the release to the logo itself even though the point lies outside it, much as Qt
    // does for a mouse grabbed by a press.
    QTest::mouseRelease(ui.Image1, Qt::LeftButton, {}, QPoint(-5, -5));
    QCOMPARE(shell_.addresses.size(), std::size_t{2});
}

void TestUnit1Run::folderChoiceFillsTheField_data()
{
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("ok");
    QTest::newRow("SpeedButton1, OK") << QByteArray("SpeedButton1") << QByteArray("LabeledEdit1") << true;
    QTest::newRow("SpeedButton1, Cancel") << QByteArray("SpeedButton1") << QByteArray("LabeledEdit1") << false;
    QTest::newRow("click into LabeledEdit1, OK") << QByteArray("LabeledEdit1") << QByteArray("LabeledEdit1") << true;
    QTest::newRow("SpeedButton2, OK") << QByteArray("SpeedButton2") << QByteArray("LabeledEdit2") << true;
    QTest::newRow("click into LabeledEdit2, Cancel")
        << QByteArray("LabeledEdit2") << QByteArray("LabeledEdit2") << false;
}

void TestUnit1Run::folderChoiceFillsTheField()
{
    QFETCH(QByteArray, control);
    QFETCH(QByteArray, field);
    QFETCH(bool, ok);
    const tamblewick::test::TempDir folder;
    fs::current_path(folder.path()); // the dialog opens in the current directory
    auto* const edit = form_->findChild<QLineEdit*>(QString::fromLatin1(field));
    auto* const other =
        form_->findChild<QLineEdit*>(QString::fromLatin1(field == "LabeledEdit1" ? "LabeledEdit2" : "LabeledEdit1"));
    edit->setText(QStringLiteral("typed"));
    other->setText(QStringLiteral("other"));

    const ModalBoxWatch watch(ok ? Qt::Key_Return : Qt::Key_Escape);
    click(form_->findChild<QWidget*>(QString::fromLatin1(control)));

    QCOMPARE(watch.seen().size(), std::size_t{1});
    QVERIFY(watch.seen().front().className != "QMessageBox");
    QCOMPARE(edit->text(), ok ? form_->folderDialog().Directory() : QStringLiteral("typed"));
    if (ok)
        QCOMPARE(fs::canonical(edit->text().toStdString()), fs::canonical(folder.path()));
    QCOMPARE(other->text(), QStringLiteral("other"));
}

void TestUnit1Run::aboutButtonShowsTheAboutBox()
{
    RecordingShell aboutShell;
    // Declared after its shell, so the box is destroyed before the shell it was given.
    tamblewick::TAboutBox aboutBox(aboutShell);
    tamblewick::AboutBox = &aboutBox; // as start-up sets it; cleared when the box goes
    const ModalBoxWatch watch;
    click(Form1Controls(*form_).SpeedButton3);
    click(Form1Controls(*form_).SpeedButton3); // the same box serves every showing
    QCOMPARE(watch.seen().size(), std::size_t{2});
    QCOMPARE(watch.seen().front().className, QByteArray("tamblewick::TAboutBox"));
    // The box is only hidden after use; it lives until the end of this function.
    QVERIFY(!aboutBox.isVisible());
}

void TestUnit1Run::aboutButtonWithoutAboutBoxDoesNothing()
{
    // The precondition for this test: the pointer is global, so a box left over from the test
    // before would still be shown by the click.
    QCOMPARE(tamblewick::AboutBox, nullptr);
    const ModalBoxWatch watch;
    click(Form1Controls(*form_).SpeedButton3);
    QVERIFY(watch.seen().empty());
}

QTEST_MAIN(TestUnit1Run)
#include "tst_unit1_run.moc"
