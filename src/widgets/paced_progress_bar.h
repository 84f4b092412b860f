#pragma once
// Draws a progress bar at the screen's pace rather than at the pace of the positions set on it: a
// run may set thousands of positions a second, yet the user sees at most one drawing a frame. A
// position set now is on screen by the next frame; each drawing paints the latest position set, as
// the bar shows it, however small the change. Between drawings the bar keeps the position it last
// drew.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

class QProgressBar;

namespace tamblewick {

class PacedProgressBar final : public QObject {
public:
    explicit PacedProgressBar(QProgressBar& bar);

    // One frame of the screen the bar is on.
    std::chrono::nanoseconds frame() const;

    // The position to show, above the maximum shown as a full bar; drawn at the next frame.
    void setPosition(int position);

    // While true, the caller turns the frames itself, once a frame, through drawPending(); no
    // timer of the bar's own draws meanwhile.
    void setTurnedByCaller(bool turned);
    // Draws a position set since the last drawing, now: at a frame's turn, or at a run's end.
    void drawPending();

    // Draws the bar as it stands, or the place it leaves when hidden, at once: a run's end.
    void drawNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void draw();
    void drawWhenDue();

    QProgressBar& bar_;
    QTimer timer_;
    QElapsedTimer sinceDrawn_;
    int position_ = 0;
    bool pending_ = false;
    bool paintedByBar_ = false; // within a drawing
    bool turnedByCaller_ = false;
};

} // namespace tamblewick
