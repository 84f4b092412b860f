// The message box of the program's own checks, the error box, and the guard that turns an error
// raised in a handler into the error box.

#include "errors/errors.h"
#include "modal_box_watch.h"
#include "shown_frame.h"
#include "widgets/handler_connection.h"
#include "widgets/message_boxes.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

using tamblewick::test::ModalBoxWatch;
using Raise = std::function<void()>;
// Lets a table row carry a piece of code to run, here the throw statement that a handler is to
// execute.
Q_DECLARE_METATYPE(Raise)
using MakeBox = std::function<std::unique_ptr<QMessageBox>()>;
// A row holds a function that makes the box, because a unique_ptr cannot be copied into a table
// cell. The box is then built only when its row runs.
Q_DECLARE_METATYPE(MakeBox)

namespace {

// A sender with a plain signal, and a receiver whose handler raises what it is told to.
class Sender : public QObject {
    Q_OBJECT
signals:
    // The int has no counterpart in the handler below, which takes an object instead;
    // connectHandler has to bridge the two.
    void fired(int value);
};

// Records a call before running the behaviour, so the record is there even when the behaviour
// throws.
class Receiver : public QObject {
    Q_OBJECT
public:
    // Must be set before the signal is raised: calling an empty std::function throws
    // std::bad_function_call.
    Raise behaviour;
    // Only compared with an address by the tests; the object is not owned.
    QObject* lastSender = nullptr;
    int calls = 0;

    void Handler(QObject* Sender)
    {
        lastSender = Sender;
        ++calls;
        behaviour();
    }
};

} // namespace

class TestAppBoxes : public QObject {
    Q_OBJECT
private slots:
    void errorBoxText_data();
    void errorBoxText();
    void messageBoxIsPlainAndTitled();
    void messageBoxClosesWithEnterAndEscape_data();
    void messageBoxClosesWithEnterAndEscape();
    void messageBoxStandsInTheScreenCentre();
    void errorBoxShowsTheMessageWithStopIcon();
    void boxIsWideEnoughForItsCaption_data();
    void boxIsWideEnoughForItsCaption();
    void handlerErrorEndsInTheErrorBox_data();
    void handlerErrorEndsInTheErrorBox();
    void handlerWithoutErrorShowsNothing();
};

// A stop is added when the last byte lies above '.' (0x2E) in the character table. So '2' (0x32)
// and '?' (0x3F) get one, while '-' (0x2D), ')' (0x29) and '!' (0x21) do not.
void TestAppBoxes::errorBoxText_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("letter") << QByteArray("Stream read error") << QByteArray("Stream read error.");
    QTest::newRow("digit") << QByteArray("JPEG error #42") << QByteArray("JPEG error #42.");
    QTest::newRow("question mark") << QByteArray("Why?") << QByteArray("Why?.");
    QTest::newRow("full stop") << QByteArray("Done.") << QByteArray("Done.");
    QTest::newRow("comma") << QByteArray("a,") << QByteArray("a,");
    QTest::newRow("hyphen") << QByteArray("a-") << QByteArray("a-");
    QTest::newRow("closing parenthesis") << QByteArray("(.xyz)") << QByteArray("(.xyz)");
    QTest::newRow("exclamation mark") << QByteArray("Stop!") << QByteArray("Stop!");
    QTest::newRow("blank") << QByteArray("trailing ") << QByteArray("trailing ");
    // There is no last character to look at, and the text must stay empty instead of becoming a
    // lone stop.
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    // '/' is 0x2F, the first value above the stop, so this row and the full stop's row pin the
    // limit from both sides.
    QTest::newRow("slash, just above the stop") << QByteArray("a/") << QByteArray("a/.");
    // The last letter ends in the UTF-8 byte B0. Read as a signed char it would be negative and
    // fall below the stop, so the row fails if the comparison is signed.
    QTest::newRow("non-ASCII letter") << QByteArray("Ошибка") << QByteArray("Ошибка.");
}

void TestAppBoxes::errorBoxText()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(tamblewick::errorBoxText(message.toStdString())), expected);
}

void TestAppBoxes::messageBoxIsPlainAndTitled()
{
    // The box is only made and never shown, so its properties can be read without anything having
    // to close it.
    const auto box = tamblewick::makeMessageBox(QStringLiteral("В указанной папке bmp-файлов не найдено"));
    QCOMPARE(box->windowTitle(), QStringLiteral("Tamblewick 1.0"));
    QCOMPARE(box->icon(), QMessageBox::NoIcon);
    QCOMPARE(box->text(), QStringLiteral("В указанной папке bmp-файлов не найдено"));
    // As plain text, a message holding characters such as < or & is shown as written and not taken
    // for markup.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->buttons().front()->text(), QStringLiteral("OK"));
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
}

void TestAppBoxes::messageBoxClosesWithEnterAndEscape_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("Enter") << Qt::Key_Return;
    QTest::newRow("keypad Enter") << Qt::Key_Enter;
    QTest::newRow("Esc") << Qt::Key_Escape;
}

void TestAppBoxes::messageBoxClosesWithEnterAndEscape()
{
    QFETCH(Qt::Key, key);
    // The watch has to stand before the box opens, because its record is read as soon as
    // ShowMessage returns.
    const ModalBoxWatch watch(key);
    tamblewick::ShowMessage(QStringLiteral("Не указана папка, содержащая bmp-файлы"));
    QCOMPARE(watch.seen().size(), std::size_t{1});
    QCOMPARE(watch.seen().front().text, QStringLiteral("Не указана папка, содержащая bmp-файлы"));
    QVERIFY(watch.seen().front().applicationModal);
}

void TestAppBoxes::messageBoxStandsInTheScreenCentre()
{
    const ModalBoxWatch watch;
    tamblewick::ShowMessage(QStringLiteral("x"));
    QCOMPARE(watch.seen().size(), std::size_t{1});
    const QPoint offset = watch.seen().front().frame.center() - watch.seen().front().screen.center();
    // The horizontal and vertical distances are added, which leaves room for rounding of odd
    // sizes: an offset of 1, -1 gives 2 and passes, 2, 1 gives 3 and fails.
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(QStringLiteral("off centre by %1, %2").arg(offset.x()).arg(offset.y())));
}

void TestAppBoxes::errorBoxShowsTheMessageWithStopIcon()
{
    // The temporary exception lives until the end of this statement, so the pointer from what() is
    // good during the call but not after it. The box needs its own copy of the text, which is read
    // further down.
    const auto box = tamblewick::makeErrorBox(tamblewick::EFOpenError("picture.bmp").what());
    QCOMPARE(box->windowTitle(), QStringLiteral("Tamblewick 1.0"));
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->text(), QStringLiteral("Cannot open file picture.bmp."));
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->buttons().front()->text(), QStringLiteral("OK"));
    // The only button answers both Enter and Esc, so either key closes the box.
    QCOMPARE(box->defaultButton(), box->buttons().front());
    QCOMPARE(box->escapeButton(), box->buttons().front());
}

void TestAppBoxes::boxIsWideEnoughForItsCaption_data()
{
    QTest::addColumn<MakeBox>("make");
    // The lambda is wrapped in MakeBox because a cell must have exactly the column's type, and a
    // bare lambda has a type of its own.
    QTest::newRow("error box, short message") << MakeBox([] { return tamblewick::makeErrorBox("Stream read error"); });
    QTest::newRow("error box, empty message") << MakeBox([] { return tamblewick::makeErrorBox(""); });
    QTest::newRow("message box, one letter") << MakeBox([] { return tamblewick::makeMessageBox(QStringLiteral("x")); });
}

void TestAppBoxes::boxIsWideEnoughForItsCaption()
{
    // A window manager's title bar holds the caption, drawn bold, besides the frame's icon and
    // three buttons (about 100 pixels); a narrower box shows the caption cut short in the middle.
    QFETCH(MakeBox, make);
    const auto box = make();
    // Unlike a modal run, show returns at once, so the test can go on to measure the open box.
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QFont bold = QApplication::font();
    bold.setBold(true);
    // Measured with the bold font, since bold letters are usually wider and the plain width could
    // come out too small.
    const int needed = QFontMetrics(bold).horizontalAdvance(QStringLiteral("Tamblewick 1.0")) + 100;
    // Qt sizes a box to its text again whenever its layout is redone; let that happen first.
    QCoreApplication::sendPostedEvents(box.get(), QEvent::LayoutRequest);
    QVERIFY2(box->width() >= needed, qPrintable(QStringLiteral("%1 px wide, %2 needed").arg(box->width()).arg(needed)));
    // Still in the middle of the screen once widened, as the window system shows it.
    const std::optional<QRect> frame = tamblewick::test::settledFrame(*box);
    // Ends the test when there is no frame, before the optional is dereferenced below.
    QVERIFY2(frame, "the box's frame never settled on the screen");
    const QPoint offset = frame->center() - box->screen()->geometry().center();
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(QStringLiteral("off centre by %1, %2").arg(offset.x()).arg(offset.y())));
}

void TestAppBoxes::handlerErrorEndsInTheErrorBox_data()
{
    QTest::addColumn<Raise>("raise");
    QTest::addColumn<QString>("expectedText");
    // The column type is std::function, so the throw happens only when the handler calls it and
    // not while the table is filled.
    QTest::newRow("conversion error") << Raise([] { throw tamblewick::EInvalidGraphic::notValid(); })
                                      << QStringLiteral("Bitmap image is not valid.");
    // The message already ends in a stop, and the box must not add a second one.
    QTest::newRow("system error with its own stop") << Raise([] { throw tamblewick::EOSError(5, "Access is denied."); })
                                                    << QStringLiteral("System Error.  Code: 5.\nAccess is denied.");
    // The text comes from a standard exception and ends in a parenthesis, so it is shown without a
    // stop.
    QTest::newRow("library error") << Raise([] { throw std::out_of_range("List index out of bounds (3)"); })
                                   << QStringLiteral("List index out of bounds (3)");
    // An int has no what() to ask, so it gets past a handler for std::exception and needs one that
    // catches everything.
    QTest::newRow("not a standard error") << Raise([] { throw 42; }) << QStringLiteral("Unknown error.");
}

void TestAppBoxes::handlerErrorEndsInTheErrorBox()
{
    QFETCH(Raise, raise);
    QFETCH(QString, expectedText);
    Sender sender;
    Receiver receiver;
    bool after = false;
    // The flag is set only if raise returns. It has to stay false, which shows that the error
    // really left the handler halfway.
    receiver.behaviour = [&] {
        raise();
        after = true;
    };
    // No fifth argument is given, so the handler is told the object that raised the signal.
    tamblewick::connectHandler(&sender, &Sender::fired, &receiver, &Receiver::Handler);
    const ModalBoxWatch watch;
    emit sender.fired(1); // the error must not come out of here

    QCOMPARE(receiver.calls, 1);
    QCOMPARE(receiver.lastSender, &sender);
    QVERIFY(!after);
    // The box has been opened and closed again by the time the emit returns.
    QCOMPARE(watch.seen().size(), std::size_t{1});
    QCOMPARE(watch.seen().front().icon, QMessageBox::Critical);
    QCOMPARE(watch.seen().front().title, QStringLiteral("Tamblewick 1.0"));
    QCOMPARE(watch.seen().front().text, expectedText);

    emit sender.fired(2); // the program goes on: the next event runs the handler again
    QCOMPARE(receiver.calls, 2);
    // The watch keeps its earlier record, so the second error brings the count to two.
    QCOMPARE(watch.seen().size(), std::size_t{2});
}

void TestAppBoxes::handlerWithoutErrorShowsNothing()
{
    Sender sender;
    Sender watchedControl; // as when a watching object raises the event for its control
    Receiver receiver;
    // An empty lambda, not an unset function: an unset one would throw when called, and that error
    // would bring up a box.
    receiver.behaviour = [] {};
    // The last argument takes the place of the real sender in what the handler receives; the
    // connection itself still listens to sender.
    tamblewick::connectHandler(&sender, &Sender::fired, &receiver, &Receiver::Handler, &watchedControl);
    const ModalBoxWatch watch;
    emit sender.fired(1);
    QCOMPARE(receiver.calls, 1);
    QCOMPARE(receiver.lastSender, &watchedControl);
    QVERIFY(watch.seen().empty());
}

// Creates the application object that the boxes, their fonts and the event loop need.
QTEST_MAIN(TestAppBoxes)
#include "tst_app_boxes.moc"
