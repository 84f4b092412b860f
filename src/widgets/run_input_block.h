#pragma once
// While a conversion run goes on, the window turns its event loop so that it repaints and answers
// the window system, yet the user must not be able to do anything in it: no second run, no field
// changed. For its lifetime this block throws away every user input event of the application
// (clicks, keys, wheel turns, shortcuts), refuses every drag and drop, so that the drag source is
// told nothing was taken, and refuses a request to close the window. Input still queued when the
// block ends is thrown away as well, so nothing done during the run is acted on after it. A modal
// box that the run itself shows (a message) takes input as usual.

#include <QObject>

class QWidget;

namespace tamblewick {

class RunInputBlock final : public QObject {
public:
    explicit RunInputBlock(QWidget& window);
    ~RunInputBlock() override;
    RunInputBlock(const RunInputBlock&) = delete;
    RunInputBlock& operator=(const RunInputBlock&) = delete;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    bool isTheWindow(const QObject* receiver) const;

    QWidget& window_;
};

} // namespace tamblewick
