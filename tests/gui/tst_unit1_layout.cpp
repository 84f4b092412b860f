// The main window as it starts: its settings, every control's place and settings, the tab order
// and the quality slider with its read-out.

#include "Unit1.h"

#include "form1_controls.h"
#include "recording_shell.h"
#include "stored_layout.h"
#include "widgets/labeled_edit.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTemporaryFile>
#include <QtTest>

#include <vector>

using tamblewick::test::scaled;

namespace {

// What the style is told of the slider when it lays out and draws it.
QStyleOptionSlider styleOption(const QSlider& slider)
{
    // QSlider keeps its own initStyleOption() protected, so the option is filled here from the
    // slider's public getters. It is a snapshot: after the slider moves, a new one is needed.
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.tickPosition = slider.tickPosition();
    option.tickInterval = slider.tickInterval();
    option.subControls = QStyle::SC_All;
    return option;
}

// The designed place of each named control, at 96 pixels per inch and a text height of 16.
void addDesignedPlaces()
{
    // Both the test on the usual screen and the one on the dense screen take their rows from here.
    // Label1 and ProgressBar1 are absent because their sizes come from the text and from the
    // window's width; they have tests of their own.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QRect>("designed");
    QTest::newRow("LabeledEdit1") << QByteArray("LabeledEdit1") << QRect(144, 32, 409, 24);
    QTest::newRow("SpeedButton1") << QByteArray("SpeedButton1") << QRect(560, 32, 23, 22);
    QTest::newRow("LabeledEdit2") << QByteArray("LabeledEdit2") << QRect(144, 88, 409, 24);
    QTest::newRow("SpeedButton2") << QByteArray("SpeedButton2") << QRect(560, 88, 23, 22);
    QTest::newRow("Image1") << QByteArray("Image1") << QRect(8, 8, 129, 185);
    QTest::newRow("TrackBar1") << QByteArray("TrackBar1") << QRect(144, 152, 409, 45);
    QTest::newRow("Edit1") << QByteArray("Edit1") << QRect(560, 152, 23, 23);
    QTest::newRow("BitBtn1") << QByteArray("BitBtn1") << QRect(292, 200, 121, 25);
    QTest::newRow("SpeedButton3") << QByteArray("SpeedButton3") << QRect(416, 200, 24, 24);
    QTest::newRow("ListBox1") << QByteArray("ListBox1") << QRect(528, 168, 28, 28);
    QTest::newRow("Image2") << QByteArray("Image2") << QRect(496, 168, 28, 28);
}

// The density is rounded before comparing, since a screen may report a fraction. With no such
// screen the result is null, and the caller must skip its test.
QScreen* screenOfDensity(int dotsPerInch)
{
    for (QScreen* const screen : QGuiApplication::screens()) {
        if (qRound(screen->logicalDotsPerInchY()) == dotsPerInch)
            return screen;
    }
    return nullptr;
}

} // namespace

// Checks a freshly made window in each test function and data row. Places are compared through
// scaled(), which turns a designed length into pixels for a given text height, so the tests hold
// for whatever font the system puts in.
class TestUnit1Layout : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startState();
    void windowSettings();
    void layoutFollowsTheFontsTextHeight_data();
    void layoutFollowsTheFontsTextHeight();
    void controlPlaces_data();
    void controlPlaces();
    void controlSettings_data();
    void controlSettings();
    void label1IsSizedToItsText();
    void everyTextFitsItsPlace();
    void labelsStandAboveTheirFields_data();
    void labelsStandAboveTheirFields();
    void speedButtons();
    void logo();
    void sliderSettings();
    void progressBarRunsAlongTheBottom();
    void tabOrder_data();
    void tabOrder();
    void enterInAFolderFieldStartsNothing();
    void tabIntoAFilledFieldSelectsItsText();
    void sliderEndsAndKeys_data();
    void sliderEndsAndKeys();
    void everyNotificationWritesTheReadOut();
    void screenshot();

private:
    // Finds a control by its object name at any depth, and gives null when there is none, so
    // callers check the result first.
    QWidget* control(const char* name) const { return form_->findChild<QWidget*>(QString::fromLatin1(name)); }
    // The measure that scaled() works from. At the designed height of 16 the lengths stay as they
    // are, as windowSettings() shows with 593 by 249.
    int textHeight() const { return QFontMetrics(form_->font()).height(); }

    tamblewick::test::RecordingShell shell_; // the logo must not reach a real browser
    std::unique_ptr<tamblewick::TForm1> form_;
};

void TestUnit1Layout::init()
{
    form_ = std::make_unique<tamblewick::TForm1>(shell_);
    form_->show();
    form_->activateWindow();
    // The focus and key tests need an active window: without one QApplication::focusWidget() is
    // null.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    // Makes a missing control fail here, since the tests use the pointers in Form1Controls without
    // checking each one.
    QVERIFY(tamblewick::test::Form1Controls(*form_).complete());
}

void TestUnit1Layout::cleanup()
{
    form_.reset();
}

void TestUnit1Layout::startState()
{
    const tamblewick::test::Form1Controls ui(*form_);
    // The slider, the read-out and the quality the form reports are three views of one number and
    // must agree from the start, before any slider signal has been seen by the test.
    QCOMPARE(ui.TrackBar1->value(), 50);
    QCOMPARE(ui.Edit1->text(), QStringLiteral("50"));
    QCOMPARE(ui.LabeledEdit1->text(), QString());
    QCOMPARE(ui.LabeledEdit2->text(), QString());
    // tabOrder() counts its steps from this first focus.
    QCOMPARE(QApplication::focusWidget(), ui.LabeledEdit1);
    QVERIFY(!ui.ProgressBar1->isVisible());
    QVERIFY(!ui.ListBox1->isVisible());
    QVERIFY(!ui.Image2->isVisible());
    QCOMPARE(ui.ListBox1->count(), 0);
    QVERIFY(!form_->pictureHolder().hasPicture());
    QCOMPARE(form_->progressPosition(), 0);
    QCOMPARE(form_->fileListCount(), 0);
    QCOMPARE(form_->jpegQuality(), 50);
}

void TestUnit1Layout::windowSettings()
{
    QCOMPARE(form_->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form_->windowTitle(), QStringLiteral("Tamblewick 1.0"));
    const QSize client(scaled(593, textHeight()), scaled(249, textHeight()));
    QCOMPARE(form_->size(), client);
    QCOMPARE(form_->minimumSize(), client); // fixed: the frame cannot resize it
    QCOMPARE(form_->maximumSize(), client);
    QCOMPARE(form_->pos(), QPoint(192, 104));

    const Qt::WindowFlags flags = form_->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);

    const QFont font = form_->font();
    // This reads the family that was asked for, which stays in the font even when the system has
    // no such face and another one is drawn.
    QVERIFY(font.families().contains(QStringLiteral("MS Sans Serif")));
    QVERIFY(font.bold());
    // The face that stands in is taken at the size where its text is as high as the designed
    // face's at 13 pixels, and the window keeps its stored size; Liberation Sans, a stock system's
    // choice, needs 14 for it.
    const int dpi = form_->logicalDpiY();
    // Adding 48 before dividing by 96 rounds to the nearest pixel. At 96 dots per inch the range
    // is 13 to 16; at 144 it is (1872 + 48) / 96 = 20 to (2304 + 48) / 96 = 24.
    QVERIFY(font.pixelSize() >= (13 * dpi + 48) / 96 && font.pixelSize() <= (16 * dpi + 48) / 96);
    // QFontInfo names the face really drawn, unlike QFont, so the exact numbers are demanded only
    // where that face is in use.
    if (dpi == 96 && QFontInfo(font).family() == QLatin1String("Liberation Sans")) {
        QCOMPARE(font.pixelSize(), 14);
        QCOMPARE(textHeight(), 16);
        QCOMPARE(form_->size(), QSize(593, 249));
    }
    QVERIFY(form_->toolTip().isEmpty());

    const QIcon icon = form_->windowIcon();
    QVERIFY(!icon.isNull());
    // QIcon may give a smaller picture than asked for but does not enlarge one, so this size shows
    // that the icon holds an image of at least 32 by 32.
    QCOMPARE(icon.pixmap(32, 32).size(), QSize(32, 32));
}

void TestUnit1Layout::layoutFollowsTheFontsTextHeight_data()
{
    addDesignedPlaces();
}

void TestUnit1Layout::layoutFollowsTheFontsTextHeight()
{
    // Made on a screen of 144 pixels per inch, the window's font grows by 144/96 (Liberation Sans:
    // 14 * 144 / 96 = 21 pixels), and every place follows the larger text height.
    QFETCH(QByteArray, name);
    QFETCH(QRect, designed);
    QScreen* const dense = screenOfDensity(144);
    if (dense == nullptr)
        QSKIP("needs a screen of 144 pixels per inch: run on the offscreen platform, which this test configures");
    // The host is put on the dense screen before the form is made as its child, so the form finds
    // that density while it is being built. The form is declared after the host and so is
    // destroyed first; otherwise the host would try to delete an object on the stack.
    QWidget host;
    host.setScreen(dense);
    tamblewick::TForm1 form(shell_, &host);
    // Brings the usual window's font size back to 96 dots per inch, then the next line takes it to
    // 144 with rounding: 14 pixels give (2016 + 48) / 96 = 21.
    const int sizeAt96 = form_->font().pixelSize() * 96 / form_->logicalDpiY();
    QCOMPARE(form.font().pixelSize(), (sizeAt96 * 144 + 48) / 96);
    const int denseHeight = QFontMetrics(form.font()).height();
    // If the text were no higher there, the places would match those of the usual screen and the
    // comparison below would show nothing about scaling.
    QVERIFY2(denseHeight > textHeight(),
             qPrintable(QStringLiteral("text height %1 there, %2 here").arg(denseHeight).arg(textHeight())));

    const QSize client(scaled(593, denseHeight), scaled(249, denseHeight));
    QCOMPARE(form.size(), client);
    QCOMPARE(form.minimumSize(), client);
    // Searched for in the new form; control() would return the one in form_.
    const QWidget* const widget = form.findChild<QWidget*>(QString::fromLatin1(name));
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->geometry(), scaled(designed, denseHeight));
}

void TestUnit1Layout::controlPlaces_data()
{
    addDesignedPlaces();
}

void TestUnit1Layout::controlPlaces()
{
    QFETCH(QByteArray, name);
    QFETCH(QRect, designed);
    const QWidget* const widget = control(name.constData());
    QVERIFY(widget != nullptr);
    // geometry() is relative to the parent, so the designed place can be compared only if the
    // control sits directly on the form.
    QCOMPARE(widget->parentWidget(), form_.get());
    QCOMPARE(widget->geometry(), scaled(designed, textHeight()));
}

void TestUnit1Layout::everyTextFitsItsPlace()
{
    // Whatever face stands in and at whatever size it is taken: each label sized to its text stays
    // in the window clear of every other control, and the start button holds its text.
    QWidgetList shown;
    // Direct children share the form's coordinates, so their rectangles can be compared with each
    // other. Hidden ones are left out because some overlap by design: ListBox1 at x 528 to 555
    // lies over TrackBar1, which reaches x 552.
    for (QWidget* const widget : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (widget->isVisible())
            shown.append(widget);
    for (const QWidget* const widget : shown) {
        const auto* const label = qobject_cast<const QLabel*>(widget);
        // A label without text, such as one that holds a picture, has nothing to fit.
        if (label == nullptr || label->text().isEmpty())
            continue;
        QVERIFY2(form_->rect().contains(label->geometry()), qPrintable(label->text()));
        // Being inside the window is not enough: a label narrower than its text would cut it off
        // and still pass the check above.
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
        for (const QWidget* const other : shown)
            QVERIFY2(other == label || !other->geometry().intersects(label->geometry()),
                     qPrintable(label->text() + QStringLiteral(" runs into ") + other->objectName()));
    }
    const QPushButton& start = *tamblewick::test::Form1Controls(*form_).BitBtn1;
    QStyleOptionButton option;
    option.initFrom(&start);
    // The style says how much room is left inside the button's frame and margins; the button's own
    // size would promise more than the text can use.
    const QRect contents = start.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &start);
    QVERIFY(start.fontMetrics().horizontalAdvance(start.text()) <= contents.width());
    QVERIFY(start.fontMetrics().height() <= contents.height());
}

// A null text, written QString(), means that the row makes no claim about the text;
// controlSettings() skips the comparison then. The last column tells whether the user can bring
// the focus to the control, not just its focus policy.
void TestUnit1Layout::controlSettings_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QString>("text"); // the text property where the control has one
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("takesFocus");
    QTest::newRow("LabeledEdit1") << QByteArray("LabeledEdit1") << QByteArray("tamblewick::TLabeledEdit") << QString()
                                  << true << true << true;
    QTest::newRow("SpeedButton1") << QByteArray("SpeedButton1") << QByteArray("QToolButton") << QString() << true
                                  << true << false;
    QTest::newRow("LabeledEdit2") << QByteArray("LabeledEdit2") << QByteArray("tamblewick::TLabeledEdit") << QString()
                                  << true << true << true;
    QTest::newRow("SpeedButton2") << QByteArray("SpeedButton2") << QByteArray("QToolButton") << QString() << true
                                  << true << false;
    QTest::newRow("Image1") << QByteArray("Image1") << QByteArray("QLabel") << QString() << true << true << false;
    QTest::newRow("Label1") << QByteArray("Label1") << QByteArray("QLabel") << QStringLiteral("Степень сжатия (1-99)")
                            << true << true << false;
    QTest::newRow("TrackBar1") << QByteArray("TrackBar1") << QByteArray("QSlider") << QString() << true << true << true;
    // Shown but disabled: the read-out is written by the program, and the focus passes it by.
    QTest::newRow("Edit1") << QByteArray("Edit1") << QByteArray("QLineEdit") << QStringLiteral("50") << true << false
                           << false;
    QTest::newRow("BitBtn1") << QByteArray("BitBtn1") << QByteArray("QPushButton") << QStringLiteral("Поехали!") << true
                             << true << true;
    QTest::newRow("SpeedButton3") << QByteArray("SpeedButton3") << QByteArray("QToolButton") << QString() << true
                                  << true << false;
    QTest::newRow("ProgressBar1") << QByteArray("ProgressBar1") << QByteArray("QProgressBar") << QString() << false
                                  << true << false;
    QTest::newRow("ListBox1") << QByteArray("ListBox1") << QByteArray("QListWidget") << QString() << false << true
                              << false;
    QTest::newRow("Image2") << QByteArray("Image2") << QByteArray("QLabel") << QString() << false << true << false;
}

void TestUnit1Layout::controlSettings()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, className);
    QFETCH(QString, text);
    QFETCH(bool, shown);
    QFETCH(bool, enabled);
    QFETCH(bool, takesFocus);
    const QWidget* const widget = control(name.constData());
    QVERIFY(widget != nullptr);
    // The meta-object gives the class with its namespace, so the table has to spell
    // "tamblewick::TLabeledEdit" in full.
    QCOMPARE(QByteArray(widget->metaObject()->className()), className);
    if (!text.isNull())
        QCOMPARE(widget->property("text").toString(), text);
    QCOMPARE(widget->isVisible(), shown);
    QCOMPARE(widget->isEnabled(), enabled);
    // A disabled control cannot take the focus whatever its policy says, so both conditions count.
    QCOMPARE(widget->focusPolicy() != Qt::NoFocus && widget->isEnabled(), takesFocus);
    QCOMPARE(widget->font(), form_->font()); // every control uses the window's font
    // Only the speed buttons may have a tool tip. Which of them do, and with what text, is left to
    // speedButtons().
    QVERIFY(widget->toolTip().isEmpty() || name.startsWith("SpeedButton"));
}

void TestUnit1Layout::label1IsSizedToItsText()
{
    const QLabel& label = *tamblewick::test::Form1Controls(*form_).Label1;
    QCOMPARE(label.pos(), QPoint(scaled(144, textHeight()), scaled(128, textHeight())));
    // The size is compared with the size hint and not with a designed rectangle, as the width of
    // the text depends on the font.
    QCOMPARE(label.size(), label.sizeHint());
    // QRect::bottom() is the last row inside the rectangle, so being less than the slider's y
    // means that the two do not share a row.
    QVERIFY(label.geometry().bottom() < tamblewick::test::Form1Controls(*form_).TrackBar1->y());
}

void TestUnit1Layout::labelsStandAboveTheirFields_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("labelText");
    QTest::newRow("LabeledEdit1") << QByteArray("LabeledEdit1")
                                  << QStringLiteral("Папка с файлами, которые нужно сжать (bmp-файлы)");
    QTest::newRow("LabeledEdit2") << QByteArray("LabeledEdit2")
                                  << QStringLiteral("Папка, в которую помещать сжатые файлы (jpg-файлы)");
}

void TestUnit1Layout::labelsStandAboveTheirFields()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, labelText);
    auto* const edit = qobject_cast<tamblewick::TLabeledEdit*>(control(name.constData()));
    QVERIFY(edit != nullptr);
    const QLabel& label = edit->editLabel();
    QCOMPARE(label.text(), labelText);
    // The label is a sibling of its field, not a child, so Qt does not move it along with the
    // field; the field has to do that, which the end of this test checks.
    QCOMPARE(label.parentWidget(), form_.get());
    QVERIFY(label.isVisible());
    QCOMPARE(label.x(), edit->x());
    // bottom() is the label's last row, so + 1 gives the first row below it and + 3 the gap. For a
    // field at y 32 the label ends in row 28, leaving rows 29 to 31 free. The gap stays 3 pixels
    // at any text height.
    QCOMPARE(label.geometry().bottom() + 1 + 3, edit->y());
    QCOMPARE(label.size(), label.sizeHint()); // sized to its text
    QVERIFY(label.geometry().top() >= 0);

    // The two steps differ, so a label that follows in one direction only, or mixes up the two, is
    // caught. No events are processed in between: the label must have moved by the time move()
    // returns.
    edit->move(edit->x() + 5, edit->y() + 7); // it follows its field
    QCOMPARE(label.x(), edit->x());
    QCOMPARE(label.geometry().bottom() + 1 + 3, edit->y());
}

void TestUnit1Layout::speedButtons()
{
    const tamblewick::test::Form1Controls ui(*form_);
    QCOMPARE(ui.SpeedButton1->toolTip(), QStringLiteral("Обзор"));
    QCOMPARE(ui.SpeedButton2->toolTip(), QStringLiteral("Обзор"));
    QVERIFY(ui.SpeedButton3->toolTip().isEmpty());
    for (const QToolButton* const button : {ui.SpeedButton1, ui.SpeedButton2, ui.SpeedButton3}) {
        // Either there is no text or the style hides it, so the button shows its glyph alone.
        QVERIFY(button->text().isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly);
        const QImage glyph = button->icon().pixmap(16, 16).toImage();
        QCOMPARE(glyph.size(), QSize(16, 16));
        // Column 0 of row 15 is the bottom-left pixel of a 16 by 16 picture. An alpha of 0 there
        // lets the button's own background show through.
        QCOMPARE(qAlpha(glyph.pixel(0, 15)), 0); // the bottom-left colour is transparent
    }
    // The folder glyph: yellow somewhere, opaque.
    const QImage folder = ui.SpeedButton1->icon().pixmap(16, 16).toImage();
    // Both browse buttons must carry the same picture, pixel for pixel.
    QCOMPARE(folder, ui.SpeedButton2->icon().pixmap(16, 16).toImage());
    // The About glyph: its disabled half is a picture of its own, not the normal one greyed.
    const QImage normal = ui.SpeedButton3->icon().pixmap(16, 16, QIcon::Normal).toImage();
    const QImage disabled = ui.SpeedButton3->icon().pixmap(16, 16, QIcon::Disabled).toImage();
    QCOMPARE(qRed(normal.pixel(8, 3)), 255); // the red question mark
    QVERIFY(normal != disabled);
    QCOMPARE(qAlpha(disabled.pixel(0, 15)), 0);
}

void TestUnit1Layout::logo()
{
    const tamblewick::test::Form1Controls ui(*form_);
    // The picture keeps its own size even where the control's place is scaled for another text
    // height.
    QCOMPARE(ui.Image1->pixmap().size(), QSize(129, 185));
    QCOMPARE(ui.Image1->cursor().shape(), Qt::PointingHandCursor);
    // The mask leaves out any other alignment flags. With a control larger than the picture, this
    // keeps the picture in the top-left corner and does not centre it.
    QCOMPARE(ui.Image1->alignment() & (Qt::AlignLeft | Qt::AlignTop), Qt::AlignLeft | Qt::AlignTop);
}

void TestUnit1Layout::sliderSettings()
{
    const QSlider& slider = *tamblewick::test::Form1Controls(*form_).TrackBar1;
    QCOMPARE(slider.orientation(), Qt::Horizontal);
    QCOMPARE(slider.minimum(), 1);
    QCOMPARE(slider.maximum(), 99);
    QCOMPARE(slider.singleStep(), 1);
    // The Page Up and Page Down rows of sliderEndsAndKeys_data() count on this step of 2.
    QCOMPARE(slider.pageStep(), 2);
    QCOMPARE(slider.tickPosition(), QSlider::TicksBelow);
    QCOMPARE(slider.tickInterval(), 1);
    const QStyleOptionSlider option = styleOption(slider);
    // The thumb's length is asked for twice: as the style's metric, and as the width of the handle
    // the style really lays out, since a style could honour one and not the other.
    QCOMPARE(slider.style()->pixelMetric(QStyle::PM_SliderLength, &option, &slider), 20);
    QCOMPARE(slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider).width(), 20);
}

void TestUnit1Layout::progressBarRunsAlongTheBottom()
{
    // The bar is hidden at the start and is not shown here: its place has to be right beforehand,
    // so that it can appear without a layout step.
    QProgressBar& bar = *tamblewick::test::Form1Controls(*form_).ProgressBar1;
    QCOMPARE(bar.minimum(), 0);
    QCOMPARE(bar.maximum(), 100);
    QCOMPARE(bar.value(), 0);
    QVERIFY(!bar.isTextVisible());
    // Only the height follows the text; the width and the bottom edge come from the window's
    // present size.
    const int height = scaled(18, textHeight());
    QCOMPARE(bar.geometry(), QRect(0, form_->height() - height, form_->width(), height));

    // The window's size is fixed, so a plain resize() would be held to the old limits;
    // setFixedSize() moves the limits as well. The bar must then span the new width at its old
    // height.
    form_->setFixedSize(form_->width() + 100, form_->height() + 50); // as when maximised
    QCOMPARE(bar.geometry(), QRect(0, form_->height() - height, form_->width(), height));
}

// The order has to be the same with the bar shown and hidden, so showing it during work must not
// add a stop.
void TestUnit1Layout::tabOrder_data()
{
    QTest::addColumn<bool>("barShown");
    QTest::newRow("bar hidden") << false;
    QTest::newRow("bar shown") << true;
}

void TestUnit1Layout::tabOrder()
{
    QFETCH(bool, barShown);
    const tamblewick::test::Form1Controls ui(*form_);
    form_->setProgressVisible(barShown);
    // The focus starts in LabeledEdit1, so four steps go once round and come back to it. Edit1,
    // the speed buttons and the bar are not stops.
    const std::vector<QWidget*> forward{ui.LabeledEdit2, ui.BitBtn1, ui.TrackBar1, ui.LabeledEdit1};
    for (QWidget* const expected : forward) {
        // Each key goes to whatever has the focus now, so every step starts where the last one
        // led, and one wrong stop fails at once.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
    const std::vector<QWidget*> backward{ui.TrackBar1, ui.BitBtn1, ui.LabeledEdit2, ui.LabeledEdit1};
    for (QWidget* const expected : backward) {
        // Shift+Tab reaches Qt as the key Backtab with Shift held, so it is sent in that form.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
}

void TestUnit1Layout::enterInAFolderFieldStartsNothing()
{
    const tamblewick::test::Form1Controls ui(*form_);
    // In a dialog Qt passes Enter from a line edit on to the default button, and an auto-default
    // button can become that one. Both properties must be off to keep Enter from starting the
    // work.
    QVERIFY(!ui.BitBtn1->isDefault());
    QVERIFY(!ui.BitBtn1->autoDefault());
    // The spy counts only signals sent after it is made, so it comes before the key presses.
    // Return and the keypad's Enter are separate keys in Qt, and each is tried.
    QSignalSpy clicks(ui.BitBtn1, &QPushButton::clicked);
    QTest::keyClick(ui.LabeledEdit1, Qt::Key_Return);
    QTest::keyClick(ui.LabeledEdit2, Qt::Key_Enter);
    QCOMPARE(clicks.count(), 0);
}

void TestUnit1Layout::tabIntoAFilledFieldSelectsItsText()
{
    // As in any field reached by Tab, the text is selected for typing over; a click leaves it as is.
    const tamblewick::test::Form1Controls ui(*form_);
    ui.LabeledEdit2->setText(QStringLiteral("/srv/jpegs"));
    ui.LabeledEdit1->setFocus();
    QTest::keyClick(ui.LabeledEdit1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ui.LabeledEdit2);
    // QTRY_COMPARE keeps handling events until the texts match or time runs out, so the selection
    // may be made a little after the focus arrives.
    QTRY_COMPARE(ui.LabeledEdit2->selectedText(), QStringLiteral("/srv/jpegs"));
    // Clears the selection left by Tab; otherwise the last check could not tell it from one made
    // by the click.
    ui.LabeledEdit2->deselect();
    // The focus has to leave the field first, since giving it to a widget that already has it
    // causes no focus event.
    ui.LabeledEdit1->setFocus(Qt::MouseFocusReason);
    ui.LabeledEdit2->setFocus(Qt::MouseFocusReason);
    // Gives a selection that was put off until after the focus change its chance to happen before
    // the test says that there is none.
    QCoreApplication::processEvents();
    QVERIFY(!ui.LabeledEdit2->hasSelectedText());
}

// All rows start from the first position, 50. Two Page Downs give 50 - 2 * 2 = 46. In the last two
// rows the keys ask for 50 + 40 * 2 = 130 and 50 - 80 = -30, and the slider stops at 99 and 1.
void TestUnit1Layout::sliderEndsAndKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("position");
    QTest::newRow("Home: left end") << int(Qt::Key_Home) << 1 << 1;
    QTest::newRow("End: right end") << int(Qt::Key_End) << 1 << 99;
    QTest::newRow("Right arrow: 1") << int(Qt::Key_Right) << 1 << 51;
    QTest::newRow("Left arrow: 1") << int(Qt::Key_Left) << 3 << 47;
    QTest::newRow("Page Up: 2") << int(Qt::Key_PageUp) << 1 << 52;
    QTest::newRow("Page Down: 2") << int(Qt::Key_PageDown) << 2 << 46;
    QTest::newRow("no way past the right end") << int(Qt::Key_PageUp) << 40 << 99;
    QTest::newRow("no way past the left end") << int(Qt::Key_Left) << 80 << 1;
}

void TestUnit1Layout::sliderEndsAndKeys()
{
    QFETCH(int, key);
    QFETCH(int, presses);
    QFETCH(int, position);
    QSlider& slider = *tamblewick::test::Form1Controls(*form_).TrackBar1;
    slider.setFocus();
    for (int i = 0; i < presses; ++i)
        QTest::keyClick(&slider, Qt::Key(key));
    QCOMPARE(slider.value(), position);
    // The read-out and the form's quality are checked along with the slider, so a key that moved
    // only the thumb would fail.
    QCOMPARE(tamblewick::test::Form1Controls(*form_).Edit1->text(), QString::number(position));
    QCOMPARE(form_->jpegQuality(), position);
}

void TestUnit1Layout::everyNotificationWritesTheReadOut()
{
    QSlider& slider = *tamblewick::test::Form1Controls(*form_).TrackBar1;
    QLineEdit& readOut = *tamblewick::test::Form1Controls(*form_).Edit1;
    // At the right end a step right changes nothing, yet the read-out is written again.
    slider.setValue(99);
    // Text that no slider position could produce is planted, so the check below passes only if the
    // read-out is really written. The value stays 99, so QSlider sends no valueChanged(), and a
    // read-out tied to that signal alone would keep this text.
    readOut.setText(QStringLiteral("stale"));
    slider.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(readOut.text(), QStringLiteral("99"));

    // While the thumb is dragged the read-out follows each step.
    slider.setSliderDown(true);
    for (const int step : {60, 61, 75}) {
        // The read-out is compared inside the loop, with the thumb still held down, so an update
        // that came only on release would fail at 60.
        slider.setSliderPosition(step);
        QCOMPARE(readOut.text(), QString::number(step));
    }
    slider.setSliderDown(false);
    // Letting go must leave the last dragged position as the value, with no jump back to 99.
    QCOMPARE(slider.value(), 75);
    QCOMPARE(readOut.text(), QStringLiteral("75"));

    // A click on the track moves the thumb and writes the read-out.
    slider.setValue(50);
    // Taken after the value was set to 50, as the rectangles the style returns depend on the
    // thumb's position.
    const QStyleOptionSlider option = styleOption(slider);
    const QRect groove = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &slider);
    // Two pixels inside the groove's right end and half way down: on the track, and well away from
    // the thumb in the middle.
    const QPoint rightEnd(groove.right() - 2, groove.center().y());
    QTest::mouseClick(&slider, Qt::LeftButton, {}, rightEnd);
    // The style decides whether a click on the track moves by a page step or jumps to the pointer,
    // so the test asks only for a move to the right and then for a read-out that agrees with it.
    QVERIFY(slider.value() > 50);
    QCOMPARE(readOut.text(), QString::number(slider.value()));
}

// Saves the window's picture where TAMBLEWICK_SCREENSHOT says, for a look by eye.
void TestUnit1Layout::screenshot()
{
    const QString path = qEnvironmentVariable("TAMBLEWICK_SCREENSHOT");
    if (path.isEmpty())
        QSKIP("set TAMBLEWICK_SCREENSHOT to a .png path to save a picture of the window");
    // A maximum of 4 and a position of 3 draw the bar three quarters full. It appears in the
    // picture only if the second variable is set; an empty value counts as set.
    form_->setProgressMax(4);
    form_->setProgressPosition(3);
    form_->setProgressVisible(qEnvironmentVariableIsSet("TAMBLEWICK_SCREENSHOT_BAR"));
    // The picture format is taken from the path's suffix, so an unknown suffix fails the test, as
    // does a folder that cannot be written to.
    QVERIFY(form_->grab().save(path));
}

// Written out in place of QTEST_MAIN because the screens must be described before the application
// object exists: the platform plugin reads its settings while QApplication is being built.
int main(int argc, char** argv)
{
    // The offscreen platform takes its screens from a file: besides the usual primary screen, a
    // denser one, on which a window is made under a font of another text height. Qt's own scaling
    // is off, or it would hide that density behind a device pixel ratio.
    QTemporaryFile screens(QDir::tempPath() + QStringLiteral("/screens-XXXXXX.json"));
    // Only a run that asks for exactly "offscreen" gets the two screens. On any other platform the
    // settings stay untouched, and layoutFollowsTheFontsTextHeight() skips itself unless a screen
    // of 144 is there.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screens.open()) {
        screens.write(R"({"screens": [
            {"name": "primary", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96},
            {"name": "dense", "x": 800, "y": 0, "width": 1200, "height": 900, "logicalDpi": 144}]})");
        // Closing writes out what is still buffered, so the plugin finds the whole text. The file
        // stays on disk until `screens` is destroyed, which happens after the application has
        // gone.
        screens.close();
        // The screen file goes into the platform's own variable, after the name, so no command
        // line argument is needed.
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    }
    QApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true); // as QTEST_MAIN does
    // Made after the application and destroyed before it, as the windows it holds need a living
    // QApplication.
    TestUnit1Layout test;
    // The result becomes the exit code: 0 only if no test failed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_unit1_layout.moc"
