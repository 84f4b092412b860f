#include "widgets/paced_progress_bar.h"

#include <QEvent>
#include <QProgressBar>
#include <QScreen>

#include <algorithm>

namespace tamblewick {

PacedProgressBar::PacedProgressBar(QProgressBar& bar) : QObject(&bar), bar_(bar)
{
    bar_.installEventFilter(this);
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer); // never early, so never two drawings in one frame
    connect(&timer_, &QTimer::timeout, this, &PacedProgressBar::drawWhenDue);
    sinceDrawn_.start();
}

std::chrono::nanoseconds PacedProgressBar::frame() const
{
    const QScreen* const screen = bar_.screen();
    // A screen that reports no sensible rate is taken as an ordinary 60 Hz one.
    const double rate =
        screen != nullptr && screen->refreshRate() >= 20 ? std::min(screen->refreshRate(), 500.0) : 60.0;
    return std::chrono::nanoseconds(static_cast<long long>(1e9 / rate));
}

void PacedProgressBar::setPosition(int position)
{
    position_ = position;
    pending_ = true;
    if (!turnedByCaller_ && !timer_.isActive())
        drawWhenDue();
}

void PacedProgressBar::setTurnedByCaller(bool turned)
{
    turnedByCaller_ = turned;
    timer_.stop();
}

void PacedProgressBar::drawPending()
{
    if (pending_)
        draw();
}

void PacedProgressBar::drawNow()
{
    draw();
    if (QWidget* const parent = bar_.parentWidget(); parent != nullptr && !bar_.isVisible())
        parent->repaint(bar_.geometry());
}

// A drawing as soon as a frame has passed since the last one, from the event loop.
void PacedProgressBar::drawWhenDue()
{
    const auto drawnAgo = std::chrono::nanoseconds(sinceDrawn_.nsecsElapsed());
    const auto due = frame() - drawnAgo;
    if (due <= std::chrono::nanoseconds::zero()) {
        draw();
        return;
    }
    timer_.start(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due).count()));
}

void PacedProgressBar::draw()
{
    timer_.stop();
    pending_ = false;
    // The bar paints a new value at once only when it reckons the change at least a segment wide,
    // else later, from the event loop, which a run does not turn before its error box: so a
    // drawing that the bar did not paint itself is painted here.
    paintedByBar_ = false;
    bar_.setValue(std::clamp(position_, bar_.minimum(), bar_.maximum()));
    if (!paintedByBar_ && bar_.isVisible())
        bar_.repaint();
    sinceDrawn_.restart();
}

bool PacedProgressBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &bar_ && event->type() == QEvent::Paint)
        paintedByBar_ = true;
    return false;
}

} // namespace tamblewick
