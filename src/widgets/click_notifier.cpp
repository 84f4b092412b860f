#include "widgets/click_notifier.h"

#include <QMouseEvent>
#include <QWidget>

namespace tamblewick {

ClickNotifier::ClickNotifier(QWidget& control) : QObject(&control), control_(control)
{
    control.installEventFilter(this);
}

bool ClickNotifier::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &control_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: pressed_ = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton; break;
    case QEvent::MouseButtonRelease: {
        const auto* const mouse = static_cast<QMouseEvent*>(event);
        const bool click =
            pressed_ && mouse->button() == Qt::LeftButton && control_.rect().contains(mouse->position().toPoint());
        pressed_ = false;
        if (click)
            emit clicked();
        break;
    }
    default: break;
    }
    return false; // the control still handles its own mouse events
}

ClickNotifier& clickNotifier(QWidget& control)
{
    if (auto* const existing = control.findChild<ClickNotifier*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new ClickNotifier(control); // owned by the control
}

} // namespace tamblewick
