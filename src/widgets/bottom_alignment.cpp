/*
 * Places a control against its parent's bottom edge, once on construction and again at each resize
 * of the parent, which it sees through an event filter.
 */
#include "widgets/bottom_alignment.h"

#include <QEvent>
#include <QWidget>

namespace tamblewick {

BottomAlignment::BottomAlignment(QWidget& control) : QObject(&control), control_(control)
{
    if (QWidget* const window = control.parentWidget())
        window->installEventFilter(this);
    align();
}

void BottomAlignment::align()
{
    const QWidget* const window = control_.parentWidget();
    if (window == nullptr)
        return;
    const int height = control_.height();
    // A control 20 high in a window of 300 by 200 goes to y 180 with width 300.
    control_.setGeometry(0, window->height() - height, window->width(), height);
}

bool BottomAlignment::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == control_.parentWidget() && event->type() == QEvent::Resize)
        align();
    return false;
}

void alignToBottom(QWidget& control)
{
    new BottomAlignment(control); // owned by the control
}

} // namespace tamblewick
