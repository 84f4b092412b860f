// Start-up through the application object: title and version, the first window made is the main
// window, the message loop shows it and ends with code 0 when it is closed, while a second window
// made after it stays hidden.

#include "Unit1.h"
#include "Unit2.h"
#include "app/application.h"
#include "form1_controls.h"
#include "recording_shell.h"

#include <QTimer>
#include <QtTest>

class TestAppStart : public QObject {
    Q_OBJECT
public:
    explicit TestAppStart(tamblewick::TApplication& application) : application_(application) {}

private slots:
    void titleAndVersion();
    void firstWindowIsTheMainWindowAndClosingItEndsTheProgram();

private:
    tamblewick::TApplication& application_;
    tamblewick::test::RecordingShell shell_;
};

void TestAppStart::titleAndVersion()
{
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Tamblewick"));
    // Qt appends a display name that has been set to every title it hands the window system;
    // without one it reports the application's name.
    QCOMPARE(QApplication::applicationDisplayName(), QStringLiteral("Tamblewick"));
    QCOMPARE(QApplication::applicationVersion(), QStringLiteral("1.0.0.0"));
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.pixmap(32, 32).toImage().size(), QSize(32, 32));
    QVERIFY(application_.mainForm() == nullptr);
}

void TestAppStart::firstWindowIsTheMainWindowAndClosingItEndsTheProgram()
{
    auto& form1 = application_.createForm<tamblewick::TForm1>(shell_);
    auto& aboutBox = application_.createForm<tamblewick::TAboutBox>(shell_);
    tamblewick::AboutBox = &aboutBox;
    QCOMPARE(application_.mainForm(), &form1);
    QVERIFY(!form1.isVisible()); // not shown before the loop runs
    QVERIFY(!aboutBox.isVisible());

    bool shownWhileRunning = false;
    bool aboutHidden = false;
    QPoint place;
    bool active = false;
    QWidget* focus = nullptr;
    QTimer::singleShot(0, &form1, [&] {
        shownWhileRunning = form1.isVisible();
        aboutHidden = !aboutBox.isVisible();
        place = form1.pos();
        active = QTest::qWaitForWindowActive(&form1);
        focus = QApplication::focusWidget();
        form1.close();
    });
    const int exitCode = application_.run();

    QCOMPARE(exitCode, 0);
    QVERIFY(shownWhileRunning);
    QVERIFY(aboutHidden);
    QCOMPARE(place, QPoint(192, 104));
    QVERIFY(active);
    QCOMPARE(focus, tamblewick::test::Form1Controls(form1).LabeledEdit1);
}

int main(int argc, char** argv)
{
    tamblewick::TApplication application(argc, argv);
    TestAppStart test(application);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_start.moc"
