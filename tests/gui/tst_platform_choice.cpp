// Which window system the program asks Qt for, from the session it starts in: X11 through
// XWayland in a Wayland session that offers it, Qt's own choice everywhere else, and always the
// user's own choice where one is made.

#include "app/platform_choice.h"

#include <QtTest>

#include <string>
#include <vector>

using tamblewick::SessionVariables;

// QtTest stores the cells of a data table as QVariants, so both column types have to be declared
// as metatypes, at global scope and ahead of the first addColumn or QFETCH that names them.
Q_DECLARE_METATYPE(SessionVariables)
Q_DECLARE_METATYPE(std::vector<std::string>)

class TestPlatformChoice : public QObject {
    Q_OBJECT
private slots:
    void platformFollowsTheSession_data();
    void platformFollowsTheSession();
    void argumentsReachQtUnchangedButForTheChoice();
};

void TestPlatformChoice::platformFollowsTheSession_data()
{
    // Each row below must stream its values in this column order and with exactly these types.
    QTest::addColumn<SessionVariables>("session");
    QTest::addColumn<std::vector<std::string>>("arguments");
    QTest::addColumn<QString>("platform");
    const SessionVariables withXWayland{"", "wayland-0", "wayland", ":0"};
    // The semicolon makes a list that Qt tries in order: X11 first, then Wayland if that cannot be
    // loaded.
    QTest::newRow("Wayland with XWayland") << withXWayland << std::vector<std::string>{} << "xcb;wayland";
    QTest::newRow("Wayland session type alone, with XWayland")
        << SessionVariables{"", "", "wayland", ":1"} << std::vector<std::string>{} << "xcb;wayland";
    // An empty result means that no preference is stated and Qt picks the platform itself.
    QTest::newRow("Wayland without XWayland")
        << SessionVariables{"", "wayland-0", "wayland", ""} << std::vector<std::string>{} << "";
    QTest::newRow("X11 session") << SessionVariables{"", "", "x11", ":0"} << std::vector<std::string>{} << "";
    QTest::newRow("no session at all") << SessionVariables{} << std::vector<std::string>{} << "";
    QTest::newRow("QT_QPA_PLATFORM chosen")
        << SessionVariables{"wayland", "wayland-0", "wayland", ":0"} << std::vector<std::string>{} << "";
    // Qt accepts its options with one dash or two, so both spellings have to count as the user's
    // own choice.
    QTest::newRow("-platform chosen") << withXWayland << std::vector<std::string>{"-platform", "wayland"} << "";
    QTest::newRow("--platform chosen") << withXWayland << std::vector<std::string>{"--platform", "wayland"} << "";
    QTest::newRow("another argument") << withXWayland << std::vector<std::string>{"-reverse"} << "xcb;wayland";
}

void TestPlatformChoice::platformFollowsTheSession()
{
    QFETCH(SessionVariables, session);
    QFETCH(std::vector<std::string>, arguments);
    QFETCH(QString, platform);
    QCOMPARE(QString::fromStdString(tamblewick::preferredPlatform(arguments, session)), platform);
}

void TestPlatformChoice::argumentsReachQtUnchangedButForTheChoice()
{
    // argv needs writable characters, so the words live in named strings. These must outlive both
    // PlatformArguments objects below.
    std::string program = "tamblewick";
    std::string reverse = "-reverse";
    char* argv[] = {program.data(), reverse.data(), nullptr};
    // Reads the arguments as Qt would, then looks one place past the count. A missing null adds an
    // extra word to the list, so it fails the same comparison as a wrong argument.
    const auto valuesOf = [](tamblewick::PlatformArguments& given) {
        std::vector<std::string> values;
        for (int i = 0; i < given.count(); ++i)
            values.emplace_back(given.values()[i]);
        if (given.values()[given.count()] != nullptr)
            values.emplace_back("(no terminating null)");
        return values;
    };
    // Two arguments become four here, the option and its value following the user's own; in the
    // X11 session below the count stays at two.
    tamblewick::PlatformArguments inWayland(2, argv, SessionVariables{"", "wayland-0", "wayland", ":0"});
    QCOMPARE(valuesOf(inWayland), (std::vector<std::string>{"tamblewick", "-reverse", "-platform", "xcb;wayland"}));
    tamblewick::PlatformArguments inX11(2, argv, SessionVariables{"", "", "x11", ":0"});
    QCOMPARE(valuesOf(inX11), (std::vector<std::string>{"tamblewick", "-reverse"}));
}

// No application object is made: the choice comes before one exists, and nothing here needs one.
QTEST_APPLESS_MAIN(TestPlatformChoice)
#include "tst_platform_choice.moc"
