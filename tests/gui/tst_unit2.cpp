// The About box: its window and controls as stored, the bevelled panel, the modal showing with
// its placement and its ways of closing, and the mail link.

#include "Unit1.h"
#include "Unit2.h"

#include "recording_shell.h"
#include "stored_layout.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using tamblewick::TAboutBox;
using tamblewick::test::RecordingShell;

using tamblewick::test::scaled;

namespace {

// What a showing saw while the box was up.
struct Showing {
    // Starts at -1, which is neither QDialog::Rejected (0) nor QDialog::Accepted (1), so an
    // untouched result matches no expected one.
    int result = -1;
    bool active = false; // the box became the active window
    bool closedByGuard = false;
};

// Shows the box modally and runs `whileShown` inside the showing, once the box is up; returns when
// the box has been closed. A box that something failed to close is closed by a guard after a
// while, so that a failing test ends instead of hanging.
Showing showModal(TAboutBox& box, const std::function<void()>& whileShown)
{
    Showing showing;
    // Queued before ShowModal because that call blocks: the zero timer fires from the event loop
    // the showing runs. The captured references stay valid, since this function returns only after
    // the showing.
    QTimer::singleShot(0, &box, [&] {
        // Runs a nested event loop until the box is active or the wait times out. The step runs in
        // both cases, so a test that needs an active box has to check the flag.
        showing.active = QTest::qWaitForWindowActive(&box);
        whileShown();
    });
    // A local timer, so its destruction on return cancels the guard once the box has closed in
    // time.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &box, [&] {
        showing.closedByGuard = true;
        // Rejected is also what an ordinary close request gives, so the result alone cannot tell
        // the two apart. That is why tests check closedByGuard as well.
        box.done(QDialog::Rejected);
    });
    // Must be started before the blocking call below. 20000 ms is the longest a box left open can
    // hold up a test.
    guard.start(20000);
    showing.result = box.ShowModal();
    return showing;
}

// A window of the program beside the box: a button and an edit field.
struct OtherWindow : QWidget {
    OtherWindow()
    {
        resize(200, 80);
        button.setGeometry(10, 10, 100, 25);
        edit.setGeometry(10, 45, 100, 25);
    }

    // Both controls are members and also children of the window. Members are destroyed before the
    // QWidget base, and each then leaves its parent's child list, so nothing is deleted twice.
    QPushButton button{QStringLiteral("Start"), this};
    QLineEdit edit{this};
};

// The key as the keyboard sends it: to the control that has the focus.
void press(Qt::Key key)
{
    // Asks for the focus at the moment of the press. With no focus, QFAIL marks the test failed
    // but leaves only this function: the caller's step goes on, and the box may stay up until the
    // guard of showModal closes it.
    QWidget* const focus = QApplication::focusWidget();
    if (focus == nullptr)
        QFAIL("no control has the keyboard focus");
    QTest::keyClick(focus, key);
}

} // namespace

// Each test function and each data row gets a new, hidden box: Qt Test finds init and cleanup by
// their names and calls them around every run, wherever they are declared. The shell is shared by
// all runs.
class TestUnit2 : public QObject {
    Q_OBJECT
private slots:
    void everyTextFitsThePanel();
    void init();
    void cleanup();

    void windowSettings();
    void fontIsTheMainWindowsFont();
    void controlPlaces_data();
    void controlPlaces();
    void labelsTakeTheSizeOfTheirText_data();
    void labelsTakeTheSizeOfTheirText();
    void controlSettings();
    void productPicture();
    void panelBevels_data();
    void panelBevels();

    void screenCentredPlace_data();
    void screenCentredPlace();
    void firstShowingIsCentredAndFocusesOK();
    void laterShowingsOpenWhereTheBoxWasLeft();
    void closing_data();
    void closing();
    void escapeDoesNotClose();
    void otherWindowsTakeNoInputWhileShown();
    void sameWindowOnEveryShowing();
    void startUpHandleGoesWithItsBox();

    void mailLinkHandsTheAddressToTheShell();
    void onlyTheAddressIsALink();
    void mailLinkWithoutMailProgramShowsNothing();

private:
    // Searches all levels below the box, so the labels inside Panel1 are found too. Gives null
    // when no child has both the name and the type; the box itself is not among its own children.
    template <class Control = QWidget> Control* control(const char* name) const
    {
        return box_->findChild<Control*>(QString::fromLatin1(name));
    }
    // The measure that scaled() takes to turn stored sizes into expected ones. It is read from the
    // box's real font, so the expectations follow whatever face the system supplies.
    int textHeight() const { return QFontMetrics(box_->font()).height(); }

    // Declared before box_ and so destroyed after it: the box is built on this shell and must not
    // outlive it.
    RecordingShell shell_;
    std::unique_ptr<TAboutBox> box_;
};

void TestUnit2::init()
{
    // The shell lives as long as the test object, so addresses from an earlier test would
    // otherwise be counted in this one.
    shell_.addresses.clear();
    box_ = std::make_unique<TAboutBox>(shell_);
}

void TestUnit2::cleanup()
{
    // Destroys the box between tests, so its place on the screen and its visibility do not carry
    // over to the next one.
    box_.reset();
}

void TestUnit2::windowSettings()
{
    QCOMPARE(box_->objectName(), QStringLiteral("AboutBox"));
    QCOMPARE(box_->windowTitle(), QStringLiteral("About"));
    QVERIFY(!box_->isVisible()); // made hidden

    const QSize client(scaled(330, textHeight()), scaled(213, textHeight()));
    QCOMPARE(box_->size(), client);
    QCOMPARE(box_->minimumSize(), client); // fixed: the frame cannot resize it
    QCOMPARE(box_->maximumSize(), client);

    const Qt::WindowFlags flags = box_->windowFlags();
    // Window types share bits (Qt::Drawer contains those of Qt::Dialog), so the whole type field
    // is masked out and compared instead of testing one flag.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags & Qt::CustomizeWindowHint); // only the buttons asked for
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
    QCOMPARE(box_->windowModality(), Qt::ApplicationModal);
    // The box is owned by a unique_ptr and shown again after closing; deletion on close would
    // leave that pointer dangling.
    QVERIFY(!box_->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!box_->isSizeGripEnabled());
}

void TestUnit2::fontIsTheMainWindowsFont()
{
    RecordingShell mainShell;
    // Built only to read its font and never shown.
    const tamblewick::TForm1 main(mainShell);
    const QFont font = box_->font();
    QCOMPARE(font, main.font());
    QVERIFY(font.families().contains(QStringLiteral("MS Sans Serif")));
    QVERIFY(font.bold());
    const int dpi = box_->logicalDpiY();
    // The font must be 13 to 16 pixels high at 96 dpi, scaled to the screen; adding 48, half of
    // 96, rounds to the nearest pixel. At 96 dpi the range is 13 to 16, at 120 dpi 16 to 20. A
    // font set in points reports -1 and fails.
    QVERIFY(font.pixelSize() >= (13 * dpi + 48) / 96 && font.pixelSize() <= (16 * dpi + 48) / 96);
    // At the stored text height the box keeps its stored size.
    if (QFontMetrics(font).height() == 16)
        QCOMPARE(box_->size(), QSize(330, 213));
    for (const char* const label : {"ProductName", "Version", "Copyright", "Comments"})
        QCOMPARE(control(label)->font(), font);
}

void TestUnit2::everyTextFitsThePanel()
{
    // Each text, sized to itself, stays inside the panel's bevels, clear of the picture and of the
    // other texts, whatever face stands in.
    const QWidget* const panel = control("Panel1");
    // Two pixels come off each side, one for the outer bevel and one for the inner, as panelBevels
    // samples them. A panel 313 wide leaves columns 2 to 310.
    const QRect inside = panel->rect().adjusted(2, 2, -2, -2);
    const QWidget* const picture = control("ProgramIcon");
    // Starts as a null rectangle, which intersects nothing, so the first label passes. Later each
    // label is compared with the one before it, so the names must stay in order from top to
    // bottom.
    QRect above;
    for (const char* const name : {"ProductName", "Version", "Copyright", "Comments"}) {
        const auto* const label = qobject_cast<const QLabel*>(control(name));
        QVERIFY(label != nullptr);
        QVERIFY2(inside.contains(label->geometry()), name);
        // Label and picture are both children of Panel1, so their geometries are in the same
        // coordinates and can be compared directly.
        QVERIFY2(!label->geometry().intersects(picture->geometry()), name);
        QVERIFY2(!label->geometry().intersects(above), name);
        above = label->geometry();
    }
}

void TestUnit2::controlPlaces_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("parent");
    QTest::addColumn<QRect>("designed"); // a label's stored size is empty: it takes its text's
    QTest::newRow("Panel1") << QByteArray("Panel1") << QByteArray("AboutBox") << QRect(8, 8, 313, 161);
    QTest::newRow("ProgramIcon") << QByteArray("ProgramIcon") << QByteArray("Panel1") << QRect(8, 8, 65, 57);
    QTest::newRow("ProductName") << QByteArray("ProductName") << QByteArray("Panel1") << QRect(88, 16, 0, 0);
    QTest::newRow("Version") << QByteArray("Version") << QByteArray("Panel1") << QRect(88, 40, 0, 0);
    QTest::newRow("Copyright") << QByteArray("Copyright") << QByteArray("Panel1") << QRect(8, 80, 0, 0);
    QTest::newRow("Comments") << QByteArray("Comments") << QByteArray("Panel1") << QRect(8, 104, 0, 0);
    // 127 is (330 - 75) / 2 rounded down, which centres the button in the box. Its top at 180 lies
    // below the panel, which ends at 8 + 161 = 169.
    QTest::newRow("OKButton") << QByteArray("OKButton") << QByteArray("AboutBox") << QRect(127, 180, 75, 25);
}

void TestUnit2::controlPlaces()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, parent);
    QFETCH(QRect, designed);
    const QWidget* const widget = control(name.constData());
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->parentWidget()->objectName().toLatin1(), parent);
    // The stored rectangle is scaled by the same text height as the client size in windowSettings,
    // so the box and its controls grow together.
    const QRect expected = scaled(designed, textHeight());
    QCOMPARE(widget->pos(), expected.topLeft());
    // A 0 by 0 rectangle counts as empty, so only the position of a label is checked here;
    // labelsTakeTheSizeOfTheirText checks its size.
    if (!designed.isEmpty())
        QCOMPARE(widget->size(), expected.size());
    // Everything stays inside its parent.
    QVERIFY(widget->parentWidget()->rect().contains(widget->geometry()));
}

void TestUnit2::labelsTakeTheSizeOfTheirText_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("ProductName") << QByteArray("ProductName") << QStringLiteral("Tamblewick");
    QTest::newRow("Version") << QByteArray("Version") << QStringLiteral("Version 1.0");
    QTest::newRow("Copyright") << QByteArray("Copyright")
                               << QStringLiteral("Copyright \u00A9 2026 Tamblewick developers");
    // One word with no place to break it: wider than the stored 87, on one line.
    QTest::newRow("Comments") << QByteArray("Comments") << QString::fromLatin1(TAboutBox::contactAddress);
}

void TestUnit2::labelsTakeTheSizeOfTheirText()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, text);
    const auto* const label = control<QLabel>(name.constData());
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), text);
    // Plain text keeps any markup from being interpreted, so the width measured from the raw
    // string below is the width that is shown.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    const QFontMetrics metrics(label->font());
    QCOMPARE(label->height(), metrics.height()); // one line each
    // Together with the next check this allows two spare pixels: a text that advances 60 may have
    // a label 60 to 62 wide.
    QVERIFY(label->width() >= metrics.horizontalAdvance(text)); // the whole text shows
    QVERIFY(label->width() <= metrics.horizontalAdvance(text) + 2); // and no more
}

void TestUnit2::controlSettings()
{
    const auto* const comments = control<QLabel>("Comments");
    QVERIFY(comments->wordWrap());
    QCOMPARE(comments->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QCOMPARE(comments->cursor().shape(), Qt::PointingHandCursor);
    // 87 is the stored width of this label. Being wider shows that the address was not squeezed
    // into it, although word wrap is on.
    QVERIFY(comments->width() > scaled(87, textHeight()));

    const auto* const ok = control<QPushButton>("OKButton");
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QVERIFY(ok->isDefault());

    const auto* const panel = control<tamblewick::TPanel>("Panel1");
    QVERIFY(panel != nullptr);
    QCOMPARE(panel->bevelOuter(), tamblewick::TPanel::Lowered);
    QCOMPARE(panel->bevelInner(), tamblewick::TPanel::Raised);

    // OK is the only control that takes the focus.
    for (const QWidget* const widget : box_->findChildren<QWidget*>())
        QCOMPARE(widget->focusPolicy() != Qt::NoFocus, widget == ok);
}

void TestUnit2::productPicture()
{
    const auto* const icon = control<QLabel>("ProgramIcon");
    QVERIFY(icon->hasScaledContents()); // stretched to its box, proportions not kept
    // Scaling happens only when the label paints, so the pixmap keeps its own 80 by 80 although
    // the stored label is 65 by 57.
    const QPixmap pixmap = icon->pixmap();
    QCOMPARE(pixmap.size(), QSize(80, 80));

    // Loaded again as a QImage because a pixmap need not keep the indexed format or its colour
    // table.
    QImage image(QStringLiteral(":/about/program_icon.bmp"));
    QCOMPARE(image.size(), QSize(80, 80));
    QCOMPARE(image.format(), QImage::Format_Indexed8);
    QCOMPARE(image.colorCount(), 18);
}

void TestUnit2::panelBevels_data()
{
    // Outer bevel lowered (shadow above and left, light below and right), inner one raised.
    QTest::addColumn<QPoint>("fromTopLeft"); // a negative coordinate counts from the far edge
    QTest::addColumn<QPalette::ColorRole>("role");
    // Each side is sampled in its middle and at the top-left and bottom-right corners. The other
    // two corners, where a dark side meets a light one, are not sampled.
    QTest::newRow("outer top-left") << QPoint(0, 0) << QPalette::Dark;
    QTest::newRow("outer top") << QPoint(40, 0) << QPalette::Dark;
    QTest::newRow("outer left") << QPoint(0, 40) << QPalette::Dark;
    QTest::newRow("outer bottom-right") << QPoint(-1, -1) << QPalette::Light;
    QTest::newRow("outer bottom") << QPoint(40, -1) << QPalette::Light;
    QTest::newRow("outer right") << QPoint(-1, 40) << QPalette::Light;
    QTest::newRow("inner top-left") << QPoint(1, 1) << QPalette::Light;
    QTest::newRow("inner top") << QPoint(40, 1) << QPalette::Light;
    QTest::newRow("inner left") << QPoint(1, 40) << QPalette::Light;
    QTest::newRow("inner bottom-right") << QPoint(-2, -2) << QPalette::Dark;
    QTest::newRow("inner bottom") << QPoint(40, -2) << QPalette::Dark;
    QTest::newRow("inner right") << QPoint(-2, 40) << QPalette::Dark;
    // The first pixel past both bevels already has the plain window colour, so each bevel is
    // exactly one pixel wide.
    QTest::newRow("inside") << QPoint(2, 2) << QPalette::Window;
}

void TestUnit2::panelBevels()
{
    QFETCH(QPoint, fromTopLeft);
    QFETCH(QPalette::ColorRole, role);
    auto* const panel = control<tamblewick::TPanel>("Panel1");
    // Renders the panel into a pixmap without showing the box, which stays hidden in this test.
    const QImage image = panel->grab().toImage();
    // In an image 313 wide, -1 becomes column 312, the outer bevel, and -2 becomes 311, the inner
    // one.
    const QPoint pixel(fromTopLeft.x() < 0 ? image.width() + fromTopLeft.x() : fromTopLeft.x(),
                       fromTopLeft.y() < 0 ? image.height() + fromTopLeft.y() : fromTopLeft.y());
    // If the palette gave both roles one colour, swapped bevels would still pass the comparison
    // below.
    QVERIFY(panel->palette().color(QPalette::Light).rgb() != panel->palette().color(QPalette::Dark).rgb());
    QCOMPARE(image.pixelColor(pixel).rgb(), panel->palette().color(role).rgb());
}

void TestUnit2::screenCentredPlace_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("place");
    // Half of what the frame leaves free: (1280 - 340) / 2 = 470 and (800 - 240) / 2 = 280.
    QTest::newRow("even") << QRect(0, 0, 1280, 800) << QSize(340, 240) << QPoint(470, 280);
    // The halves are 474.5 and 279.5, and both lose their fraction.
    QTest::newRow("odd difference rounds down") << QRect(0, 0, 1280, 800) << QSize(331, 241) << QPoint(474, 279);
    // (300 - 340) / 2 would be -20; the place is held at 0, so the frame's left edge, with the
    // start of the title, stays on the screen.
    QTest::newRow("wider than the screen") << QRect(0, 0, 300, 800) << QSize(340, 240) << QPoint(0, 280);
    QTest::newRow("taller than the screen") << QRect(0, 0, 1280, 200) << QSize(340, 240) << QPoint(470, 0);
    // (1024 - 340) / 2 = 342 is added to the screen's own left edge at 1280, so the box opens on
    // that screen and not on the first.
    QTest::newRow("second screen") << QRect(1280, 0, 1024, 768) << QSize(340, 240) << QPoint(1280 + 342, 264);
}

void TestUnit2::screenCentredPlace()
{
    QFETCH(QRect, screen);
    QFETCH(QSize, frame);
    QFETCH(QPoint, place);
    QCOMPARE(tamblewick::screenCentredPlace(screen, frame), place);
}

void TestUnit2::firstShowingIsCentredAndFocusesOK()
{
    QRect frame;
    QRect screen;
    QWidget* focus = nullptr;
    // Frame, screen and focus are read before the key is pressed, because once the box is closed
    // it no longer has the focus.
    const Showing showing = showModal(*box_, [&] {
        frame = box_->frameGeometry();
        screen = box_->screen()->geometry();
        focus = QApplication::focusWidget();
        press(Qt::Key_Return);
    });
    QVERIFY(showing.active);
    QVERIFY(!showing.closedByGuard);
    QCOMPARE(frame.topLeft(), tamblewick::screenCentredPlace(screen, frame.size()));
    // Checks the centring without the function under test, which the comparison above relies on.
    // One pixel is allowed for halves that were rounded down.
    QVERIFY(qAbs(frame.center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(frame.center().y() - screen.center().y()) <= 1);
    QCOMPARE(focus, control("OKButton"));
}

void TestUnit2::laterShowingsOpenWhereTheBoxWasLeft()
{
    const QPoint dragged(37, 53);
    const Showing first = showModal(*box_, [&] {
        box_->move(dragged); // where the user drags it
        press(Qt::Key_Return);
    });
    QVERIFY(!first.closedByGuard);

    // The first later showing follows an Enter on OK, the second a close request, so the place
    // must survive both ways of closing.
    for (int again = 0; again < 2; ++again) {
        QPoint place;
        const Showing later = showModal(*box_, [&] {
            place = box_->pos();
            box_->close();
        });
        QVERIFY(!later.closedByGuard);
        QCOMPARE(place, dragged);
    }
}

using CloseAction = std::function<void(TAboutBox&)>;
// Lets Qt Test carry a std::function in a data column and hand it back through QFETCH. It has to
// stand at global scope, before the type is first used as a column.
Q_DECLARE_METATYPE(CloseAction)

void TestUnit2::closing_data()
{
    QTest::addColumn<CloseAction>("close");
    QTest::addColumn<int>("result");
    // The lambda is wrapped in CloseAction because the type streamed into a row must be exactly
    // the type of the column.
    QTest::newRow("Enter on OK") << CloseAction([](TAboutBox&) { press(Qt::Key_Return); }) << int(QDialog::Accepted);
    QTest::newRow("Enter on the keypad") << CloseAction([](TAboutBox&) { press(Qt::Key_Enter); })
                                         << int(QDialog::Accepted);
    // Sent to the box itself and not to the focused button, so it is the default button that has
    // to answer.
    QTest::newRow("Enter on the box") << CloseAction([](TAboutBox& box) { QTest::keyClick(&box, Qt::Key_Return); })
                                      << int(QDialog::Accepted);
    QTest::newRow("Space on OK") << CloseAction([](TAboutBox&) { press(Qt::Key_Space); }) << int(QDialog::Accepted);
    QTest::newRow("click on OK") << CloseAction([](TAboutBox& box) {
        QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("OKButton")), Qt::LeftButton);
    }) << int(QDialog::Accepted);
    // The title bar's close button, Alt+F4 and the system menu all ask the window to close.
    QTest::newRow("close request") << CloseAction([](TAboutBox& box) { box.close(); }) << int(QDialog::Rejected);
}

void TestUnit2::closing()
{
    QFETCH(CloseAction, close);
    QFETCH(int, result);
    const Showing showing = showModal(*box_, [&] { close(*box_); });
    QVERIFY(!showing.closedByGuard);
    QCOMPARE(showing.result, result);
    QVERIFY(!box_->isVisible());
}

void TestUnit2::escapeDoesNotClose()
{
    // Starts false, so the test also fails if the step inside the showing never runs.
    bool shownAfterEscape = false;
    const Showing showing = showModal(*box_, [&] {
        // Tried on the focused control and then on the box itself. A plain QDialog would reject on
        // this key.
        press(Qt::Key_Escape);
        QTest::keyClick(box_.get(), Qt::Key_Escape);
        // Lets a close that was only queued take effect before the visibility is read.
        QCoreApplication::processEvents();
        shownAfterEscape = box_->isVisible();
        press(Qt::Key_Return);
    });
    QVERIFY(shownAfterEscape);
    QVERIFY(!showing.closedByGuard);
    QCOMPARE(showing.result, int(QDialog::Accepted)); // closed by the Enter after it
}

void TestUnit2::otherWindowsTakeNoInputWhileShown()
{
    OtherWindow main;
    main.show();
    main.activateWindow();
    // The window must be active before the box comes up, so that only the box can be what keeps
    // the input away later.
    QVERIFY(QTest::qWaitForWindowActive(&main));
    main.edit.setFocus();
    QSignalSpy clicks(&main.button, &QPushButton::clicked);
    // Through the window system, as the user's mouse and keyboard reach the window.
    const auto clickButton = [&] {
        // The button is a direct child, so its geometry is already in window coordinates: 100 by
        // 25 at (10, 10) has its centre at (59, 22).
        QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, main.button.geometry().center());
    };
    const auto typeKey = [&] { QTest::keyClick(main.windowHandle(), Qt::Key_X); };

    QWidget* modal = nullptr;
    const Showing showing = showModal(*box_, [&] {
        modal = QApplication::activeModalWidget();
        clickButton();
        typeKey();
        box_->close();
    });
    QVERIFY(!showing.closedByGuard);
    QCOMPARE(modal, box_.get());
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(main.edit.text(), QString());

    // Once the box is closed, the same input reaches the window again.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // Proves that the input helpers work at all; without it, the zero clicks above could come from
    // a click that missed.
    clickButton();
    // The click may have moved the focus to the button, where a typed x would be lost.
    main.edit.setFocus();
    typeKey();
    // Exactly one click and one x: input that was merely held back during the showing and
    // delivered later would make two.
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(main.edit.text(), QStringLiteral("x"));
}

void TestUnit2::sameWindowOnEveryShowing()
{
    // Becomes null by itself when the box is destroyed, which a raw pointer would not show.
    const QPointer<TAboutBox> box(box_.get());
    // topLevelWidgets lists hidden windows too, so the box is already counted and the number must
    // not change.
    const qsizetype windows = QApplication::topLevelWidgets().size();
    for (int showing = 0; showing < 3; ++showing) {
        TAboutBox* shown = nullptr;
        const Showing result = showModal(*box_, [&] {
            shown = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
            press(Qt::Key_Return);
        });
        QVERIFY(!result.closedByGuard);
        // A deleteLater would otherwise wait for an event loop to carry it out; forcing it here
        // makes such a deletion visible to the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!box.isNull()); // hidden, never destroyed
        QCOMPARE(shown, box.data());
        QVERIFY(!box_->isVisible());
        QCOMPARE(QApplication::topLevelWidgets().size(), windows);
    }
}

void TestUnit2::startUpHandleGoesWithItsBox()
{
    // init has already built a box, so this shows that building one does not set the global
    // handle.
    QCOMPARE(tamblewick::AboutBox, nullptr);
    tamblewick::AboutBox = box_.get();
    {
        // Built and destroyed within this block while the handle points to box_, so its destructor
        // must compare before it clears.
        const TAboutBox other(shell_);
    }
    QCOMPARE(tamblewick::AboutBox, box_.get()); // another box going leaves it alone
    // Destroys the box early; the reset in cleanup then finds the pointer empty and does nothing.
    box_.reset();
    QCOMPARE(tamblewick::AboutBox, nullptr);
}

void TestUnit2::mailLinkHandsTheAddressToTheShell()
{
    auto* const comments = control<QLabel>("Comments");
    std::vector<std::string> handed;
    bool shownAfterClick = false;
    QWidget* modalAfterClick = nullptr;
    const Showing showing = showModal(*box_, [&] {
        QTest::mouseClick(comments, Qt::LeftButton);
        // Copied while the box is still up, so an address handed over only on closing would not
        // count.
        handed = shell_.addresses;
        shownAfterClick = box_->isVisible();
        modalAfterClick = QApplication::activeModalWidget();
        press(Qt::Key_Return);
    });
    QVERIFY(!showing.closedByGuard);
    QCOMPARE(handed.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(handed.front()), QStringLiteral("mailto:") + comments->text());
    // The check above follows the label's text, so a wrong address in both places would pass it;
    // this literal catches that.
    QCOMPARE(handed.front(), std::string("mailto:support@tamblewick.example.com"));
    QVERIFY(shownAfterClick);
    QCOMPARE(modalAfterClick, box_.get());
}

void TestUnit2::onlyTheAddressIsALink()
{
    const Showing showing = showModal(*box_, [&] {
        for (const char* const name : {"ProgramIcon", "ProductName", "Version", "Copyright"})
            QTest::mouseClick(control(name), Qt::LeftButton);
        QWidget* const panel = control("Panel1");
        // Ten pixels in from the bottom-right corner, (303, 151) at the stored size: past the
        // bevels and below the last label, so the click lands on the bare panel.
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(panel->width() - 10, panel->height() - 10));
        box_->close();
    });
    QVERIFY(!showing.closedByGuard);
    QVERIFY(shell_.addresses.empty());
}

void TestUnit2::mailLinkWithoutMailProgramShowsNothing()
{
    // No program to take the address: the hand-off fails quietly and the box stays as it was.
    tamblewick::DesktopShellHandOff noMailProgram(
        QDir::temp().filePath(QStringLiteral("no-such-opener")).toStdString());
    // A box of its own, because box_ uses the recording shell. Declared after its shell, it is
    // destroyed first.
    TAboutBox box(noMailProgram);
    QWidget* modalAfterClick = nullptr;
    bool shownAfterClick = false;
    // Counted once this box exists, so a higher number after the click can only be an extra
    // window.
    const qsizetype windows = QApplication::topLevelWidgets().size();
    qsizetype windowsAfterClick = 0;
    const Showing showing = showModal(box, [&] {
        QTest::mouseClick(box.findChild<QLabel*>(QStringLiteral("Comments")), Qt::LeftButton);
        // Gives a message box that was queued by the click the chance to appear before the windows
        // are counted.
        QCoreApplication::processEvents();
        modalAfterClick = QApplication::activeModalWidget();
        shownAfterClick = box.isVisible();
        windowsAfterClick = QApplication::topLevelWidgets().size();
        press(Qt::Key_Return);
    });
    QVERIFY(!showing.closedByGuard);
    QCOMPARE(modalAfterClick, &box); // no message box on top of it
    QVERIFY(shownAfterClick);
    QCOMPARE(windowsAfterClick, windows);
}

// Supplies main() with the QApplication that widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestUnit2)
#include "tst_unit2.moc"
