// The paced progress bar as the screen gets it: each drawing leaves on screen what a full paint of
// the bar at that moment shows, however small the step, and a burst of positions set in a row
// costs at most a drawing a frame.

#include "widgets/control_styles.h"
#include "widgets/paced_progress_bar.h"

#include <QProgressBar>
#include <QScreen>
#include <QWindow>
#include <QtTest>

namespace {

// The main window's bar: segmented, along the bottom of a window of the designed client size.
struct BarWindow {
    QWidget window;
    QProgressBar* bar = new QProgressBar(&window);
    tamblewick::PacedProgressBar* paced = nullptr;

    explicit BarWindow(int maximum)
    {
        window.resize(593, 249);
        bar->setGeometry(0, 231, 593, 18);
        bar->setTextVisible(false);
        bar->setRange(0, maximum);
        tamblewick::setSegmentedLook(*bar, window);
        paced = new tamblewick::PacedProgressBar(*bar);
    }

    // The bar's pixels as they stand in the window's backing store: what the screen shows.
    QImage onScreen() const
    {
        return window.screen()->grabWindow(window.winId(), bar->x(), bar->y(), bar->width(), bar->height()).toImage();
    }
};

// Counts the paints that reach a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

} // namespace

class TestPacedProgressBar : public QObject {
    Q_OBJECT
private slots:
    void eachDrawingShowsTheBarsRealState_data();
    void eachDrawingShowsTheBarsRealState();
    void positionsInARowPaintOnceAFrame();
};

void TestPacedProgressBar::eachDrawingShowsTheBarsRealState_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("turnedByCaller");
    // A run's maximum is the number of files plus one; an error at file k leaves k - 1 drawn.
    QTest::newRow("2 of 301, the run turning the frames") << 301 << 2 << true;
    QTest::newRow("2 of 301, the bar's own timer") << 301 << 2 << false;
    QTest::newRow("499 of 1001, the run turning the frames") << 1001 << 499 << true;
}

void TestPacedProgressBar::eachDrawingShowsTheBarsRealState()
{
    QFETCH(int, files);
    QFETCH(int, position);
    QFETCH(bool, turnedByCaller);
    BarWindow shown(files + 1);
    shown.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    shown.paced->setTurnedByCaller(turnedByCaller);

    // One drawing for each position, as a run of slow files gets; no event is handled between
    // them, as none is before the error box.
    for (int step = 1; step <= position; ++step) {
        shown.paced->setPosition(step);
        if (turnedByCaller)
            shown.paced->drawPending();
        else
            shown.paced->drawNow();
    }
    QCOMPARE(shown.bar->value(), position);
    const QImage drawn = shown.onScreen();
    shown.bar->repaint(); // an explicit full paint of the same state
    QCOMPARE(drawn, shown.onScreen());
}

void TestPacedProgressBar::positionsInARowPaintOnceAFrame()
{
    BarWindow shown(1000);
    shown.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    PaintCounter counter;
    shown.bar->installEventFilter(&counter);
    QTest::qWait(100); // well past a frame since anything was drawn

    for (int position = 1; position <= 50; ++position)
        shown.paced->setPosition(position);
    // The first is drawn at once, the rest wait for the next frame, where only the last is drawn.
    QVERIFY2(counter.paints <= 1, qPrintable(QStringLiteral("%1 paints in a row").arg(counter.paints)));
    QTRY_COMPARE(shown.bar->value(), 50);
    QTest::qWait(100);
    QVERIFY2(counter.paints <= 2, qPrintable(QStringLiteral("%1 paints for 50 positions").arg(counter.paints)));
    const QImage drawn = shown.onScreen();
    shown.bar->repaint();
    QCOMPARE(drawn, shown.onScreen());
}

QTEST_MAIN(TestPacedProgressBar)
#include "tst_paced_progress_bar.moc"
