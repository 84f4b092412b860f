// The main window when the system will not give the run all its worker threads: one clean error
// box with the system's words, nothing written, the window usable at once for the next run.

#include "run_form_fixtures.h"

#include "conversion/run/worker_start.h"
#include "form1_controls.h"
#include "modal_box_watch.h"
#include "recording_shell.h"

#include <QtTest>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using tamblewick::test::folderText;
using tamblewick::test::Form1Controls;
using tamblewick::test::ModalBoxWatch;
using tamblewick::test::RecordingForm;
using tamblewick::test::RecordingShell;

class TestUnit1ThreadLimits : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void aRefusedWorkerThreadShowsOneErrorBoxAndWritesNothing_data();
    void aRefusedWorkerThreadShowsOneErrorBoxAndWritesNothing();

private:
    RecordingShell shell_;
    std::unique_ptr<RecordingForm> form_;
    fs::path startDirectory_;
};

void TestUnit1ThreadLimits::init()
{
    startDirectory_ = fs::current_path();
    form_ = std::make_unique<RecordingForm>(shell_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void TestUnit1ThreadLimits::cleanup()
{
    tamblewick::refuseWorkerThreadAt(std::nullopt);
    form_.reset();
    fs::current_path(startDirectory_);
}

void TestUnit1ThreadLimits::aRefusedWorkerThreadShowsOneErrorBoxAndWritesNothing_data()
{
    QTest::addColumn<int>("refused");
    QTest::newRow("second worker") << 1;
    QTest::newRow("fourth worker") << 3;
    QTest::newRow("last worker") << 7;
}

void TestUnit1ThreadLimits::aRefusedWorkerThreadShowsOneErrorBoxAndWritesNothing()
{
    QFETCH(int, refused);
    constexpr int jobs = 8;
    const tamblewick::test::TempDir folder;
    const fs::path source = folder.path() / "bitmaps";
    const fs::path target = folder.path() / "jpegs";
    fs::create_directory(source);
    fs::create_directory(target);
    for (int i = 0; i < 12; ++i)
        tamblewick::test::writeSmallBitmap(source / (std::string("picture") + std::to_string(i) + ".bmp"),
                                           static_cast<std::uint32_t>(i + 1));
    const Form1Controls ui(*form_);
    ui.LabeledEdit1->setText(folderText(source));
    ui.LabeledEdit2->setText(folderText(target));
    form_->setRunJobs(jobs);
    tamblewick::refuseWorkerThreadAt(static_cast<std::size_t>(refused));

    {
        const ModalBoxWatch watch;
        // Returns only once the run has ended: a hang fails the test by its time limit.
        QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);

        QCOMPARE(watch.seen().size(), std::size_t{1});
        QCOMPARE(watch.seen().front().text, QStringLiteral("Resource temporarily unavailable."));
        QCOMPARE(watch.seen().front().icon, QMessageBox::Critical);
    }
    QVERIFY(tamblewick::test::entriesInDirectoryOrder(target).empty());
    QCOMPARE(form_->progressPosition(), 0);
    QVERIFY(ui.BitBtn1->isEnabled());

    // The same window, the threads given this time: the whole folder written.
    tamblewick::refuseWorkerThreadAt(std::nullopt);
    {
        const ModalBoxWatch watch;
        QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);
        QVERIFY(watch.seen().empty());
    }
    QCOMPARE(tamblewick::test::entriesInDirectoryOrder(target).size(), std::size_t{12});
    QCOMPARE(form_->progressPosition(), 12);
}

QTEST_MAIN(TestUnit1ThreadLimits)
#include "tst_unit1_thread_limits.moc"
