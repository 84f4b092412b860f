#include "widgets/run_input_block.h"

#include <QApplication>
#include <QDropEvent>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace tamblewick {
namespace {

bool isDrag(QEvent::Type type)
{
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
}

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::Gesture:
    case QEvent::NativeGesture: return true;
    default: return isDrag(type);
    }
}

// A box the run has opened itself, such as one of its messages, must still be answerable.
bool isInsideModalBox(const QObject* receiver)
{
    const QWidget* const modal = QApplication::activeModalWidget();
    if (modal == nullptr)
        return false;
    if (const auto* const widget = qobject_cast<const QWidget*>(receiver))
        return widget->window() == modal;
    if (const auto* const window = qobject_cast<const QWindow*>(receiver))
        return window == modal->windowHandle();
    return false;
}

} // namespace

RunInputBlock::RunInputBlock(QWidget& window) : window_(window)
{
    QCoreApplication::instance()->installEventFilter(this);
}

RunInputBlock::~RunInputBlock()
{
    // Whatever the user did while the run held the thread may still wait in the queue; it is
    // delivered now, to this filter, rather than to the window once the run has ended.
    try {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } catch (...) {
        // Nothing of the run depends on the queue being empty; the filter goes in any case.
    }
    QCoreApplication::instance()->removeEventFilter(this);
}

bool RunInputBlock::isTheWindow(const QObject* receiver) const
{
    return receiver == &window_ || (receiver != nullptr && receiver == window_.windowHandle());
}

bool RunInputBlock::eventFilter(QObject* receiver, QEvent* event)
{
    if (event->type() == QEvent::Close && isTheWindow(receiver)) {
        event->ignore(); // refused: the window stays open and the run goes on
        return true;
    }
    if (isUserInput(event->type()) && !isInsideModalBox(receiver)) {
        if (isDrag(event->type())) {
            // Refused rather than taken: a drag source told of a move would delete what it sent.
            auto* const drag = static_cast<QDropEvent*>(event);
            drag->setDropAction(Qt::IgnoreAction);
            drag->ignore();
        } else {
            event->accept(); // taken and dropped, so it travels no further up the parents
        }
        return true;
    }
    return false;
}

} // namespace tamblewick
