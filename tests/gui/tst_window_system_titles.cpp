// The titles the window system receives. Qt hands each window's title to the X server itself,
// and may change it on the way, so these cases run the program on the xcb platform against an
// X server of their own (Xvfb) and read back, with xprop, the two properties that window
// managers show: _NET_WM_NAME, which every current one uses, and the older WM_NAME. Without
// Xvfb or xprop every case skips and says so.

#include "Unit1.h"
#include "Unit2.h"
#include "abcdialog/abcdialog.h"
#include "abcdialog/network_connect_dialog.h"
#include "app/application.h"
#include "recording_shell.h"
#include "support/child_process.h"
#include "widgets/message_boxes.h"

#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>

namespace {

// A private X server for the life of the test program: started with -displayfd so that it picks
// a free display itself, and ended when the program ends.
class PrivateXServer {
public:
    PrivateXServer() = default;
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    ~PrivateXServer()
    {
        if (server_) {
            server_->signal(SIGTERM);
            server_->wait(std::chrono::seconds(10));
        }
    }

    // The display name (":N") once the server accepts clients, or nothing; why() says why not.
    std::optional<std::string> start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            why_ = "Xvfb is not installed (Debian package xvfb)";
            return std::nullopt;
        }
        // Its notes on stderr would only clutter the test's own report; the display number comes
        // on stdout.
        server_.emplace(QFile::encodeName(xvfb).toStdString(),
                        std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                        tamblewick::test::ChildSetup{.in = tamblewick::test::Stream::nowhere(),
                                                     .out = tamblewick::test::Stream::pipe(),
                                                     .err = tamblewick::test::Stream::nowhere()});
        if (!server_->running()) {
            why_ = "cannot start Xvfb";
            return std::nullopt;
        }
        // Xvfb writes the display number, then a line break, once it is ready.
        std::string number;
        std::string c;
        while ((c = server_->readOutput(std::chrono::seconds(20), 1)).size() == 1 && c != "\n")
            number += c;
        if (number.empty() || c != "\n") {
            why_ = "Xvfb did not start";
            return std::nullopt;
        }
        return ":" + number;
    }

    const char* why() const noexcept { return why_; }

private:
    std::optional<tamblewick::test::ChildProcess> server_;
    const char* why_ = "";
};

const char* skipReason = nullptr; // set when the cases cannot run here

// The two title properties of a window as the X server holds them; a property that is not set
// reads as "(not set)".
struct ServerTitles {
    QString netWmName;
    QString wmName;
};

QString unquoted(const QString& value)
{
    QString text;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == u'\\' && i + 2 < value.size())
            ++i;
        text += value[i];
    }
    return text;
}

ServerTitles serverTitles(WId window)
{
    QProcess xprop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")); // titles as UTF-8, unescaped
    xprop.setProcessEnvironment(environment);
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window), QStringLiteral("-notype"),
                 QStringLiteral("_NET_WM_NAME"), QStringLiteral("WM_NAME")});
    xprop.waitForFinished(10000);
    ServerTitles titles{QStringLiteral("(not set)"), QStringLiteral("(not set)")};
    static const QRegularExpression line(QStringLiteral(R"(^(_NET_WM_NAME|WM_NAME) = (".*")$)"));
    for (const QString& text : QString::fromUtf8(xprop.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        (match.captured(1) == QLatin1String("WM_NAME") ? titles.wmName : titles.netWmName) =
            unquoted(match.captured(2));
    }
    return titles;
}

// Notes the server's titles of every top-level window as soon as the server shows it. A window
// with a step of its own gets that step; any other modal window is closed once noted, so that
// the code that showed it goes on.
class TitleWatch {
public:
    using Step = std::function<void(QWidget*)>;

    TitleWatch()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }

    void onShown(const QString& title, Step step) { steps_[title] = std::move(step); }

    const std::vector<ServerTitles>& seen() const noexcept { return seen_; }

private:
    void look()
    {
        for (QWidget* const window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window->windowHandle() == nullptr || !window->windowHandle()->isExposed())
                continue;
            if (std::find(noted_.begin(), noted_.end(), window) != noted_.end())
                continue;
            noted_.push_back(window);
            seen_.push_back(serverTitles(window->winId()));
            const auto step = steps_.find(window->windowTitle());
            QPointer<QWidget> guarded(window);
            // Outside this timer's call, so that a step may open a modal window of its own.
            QTimer::singleShot(0, window, [guarded, step = step != steps_.end() ? step->second : Step()] {
                if (step)
                    step(guarded);
                if (guarded != nullptr && guarded->isModal() && guarded->isVisible())
                    close(guarded);
            });
        }
    }

    static void close(QWidget* window)
    {
        if (auto* const dialog = qobject_cast<QDialog*>(window))
            dialog->reject();
        else
            window->close();
    }

    QTimer timer_;
    std::map<QString, Step> steps_;
    std::vector<QWidget*> noted_;
    std::vector<ServerTitles> seen_;
};

using Opening = std::function<void(TitleWatch&)>;

} // namespace

Q_DECLARE_METATYPE(Opening)

class TestWindowSystemTitles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void serverGetsTheDesignedTitle_data();
    void serverGetsTheDesignedTitle();
};

void TestWindowSystemTitles::init()
{
    if (skipReason != nullptr)
        QSKIP(qPrintable(QStringLiteral("the titles the window system receives cannot be read here: %1")
                             .arg(QLatin1String(skipReason))));
}

void TestWindowSystemTitles::serverGetsTheDesignedTitle_data()
{
    QTest::addColumn<Opening>("open");
    QTest::addColumn<QStringList>("titles"); // of the windows in the order they come up

    QTest::newRow("main window") << Opening([](TitleWatch& watch) {
        tamblewick::test::RecordingShell shell;
        tamblewick::TForm1 form(shell);
        form.show();
        QTRY_COMPARE(watch.seen().size(), std::size_t{1});
    }) << QStringList{QStringLiteral("Tamblewick 1.0")};

    QTest::newRow("About box") << Opening([](TitleWatch& watch) {
        tamblewick::test::RecordingShell shell;
        tamblewick::TAboutBox about(shell);
        about.show();
        QTRY_COMPARE(watch.seen().size(), std::size_t{1});
    }) << QStringList{QStringLiteral("About")};

    QTest::newRow("message box") << Opening([](TitleWatch&) {
        tamblewick::ShowMessage(QStringLiteral("В указанной папке bmp-файлов не найдено"));
    }) << QStringList{QStringLiteral("Tamblewick 1.0")};

    QTest::newRow("error box") << Opening([](TitleWatch&) { tamblewick::showErrorBox("Stream read error"); })
                               << QStringList{QStringLiteral("Tamblewick 1.0")};

    QTest::newRow("folder dialog") << Opening([](TitleWatch&) {
        QWidget owner;
        tamblewick::TabcDirectoryDialog dialog(&owner);
        dialog.setDirButtonStyle(tamblewick::dbsBitBtn);
        dialog.Execute();
    }) << QStringList{QStringLiteral("Choose Folder")};

    QTest::newRow("folder dialog's warning") << Opening([](TitleWatch& watch) {
        QTemporaryDir tree;
        const QString gone = QDir(tree.path()).filePath(QStringLiteral("gone"));
        QVERIFY(QDir().mkpath(gone));
        watch.onShown(QStringLiteral("Choose Folder"), [gone](QWidget* window) {
            QVERIFY(QDir(gone).removeRecursively());
            window->findChild<QPushButton*>(QStringLiteral("okButton"))->click(); // the warning comes up
        });
        QWidget owner;
        tamblewick::TabcDirectoryDialog dialog(&owner);
        dialog.setDirButtonStyle(tamblewick::dbsBitBtn);
        dialog.setDirectory(gone);
        dialog.Execute();
    }) << QStringList{QStringLiteral("Choose Folder"), QStringLiteral("Warning")};

    QTest::newRow("network dialog") << Opening([](TitleWatch&) {
        tamblewick::NetworkConnectDialog dialog(nullptr);
        dialog.exec();
    }) << QStringList{QStringLiteral("Connect Network Folder")};
}

void TestWindowSystemTitles::serverGetsTheDesignedTitle()
{
    QFETCH(Opening, open);
    QFETCH(QStringList, titles);
    const QString savedCurrent = QDir::currentPath(); // the folder dialog moves it
    {
        TitleWatch watch;
        open(watch);
        QStringList netWmNames;
        QStringList wmNames;
        for (const ServerTitles& seen : watch.seen()) {
            netWmNames << seen.netWmName;
            wmNames << seen.wmName;
        }
        QCOMPARE(netWmNames, titles);
        QCOMPARE(wmNames, titles);
    }
    QVERIFY(QDir::setCurrent(savedCurrent));
}

int main(int argc, char** argv)
{
    PrivateXServer server;
    const bool xprop = !QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty();
    const std::optional<std::string> display = xprop ? server.start() : std::nullopt;
    if (display) {
        ::setenv("DISPLAY", display->c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        skipReason = xprop ? server.why() : "xprop is not installed (Debian package x11-utils)";
    }
    tamblewick::TApplication application(argc, argv); // names the program as start-up does
    TestWindowSystemTitles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_system_titles.moc"
