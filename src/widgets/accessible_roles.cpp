#include "widgets/accessible_roles.h"

#include "widgets/accessible_extents.h"
#include "widgets/click_notifier.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace tamblewick {
namespace {

constexpr const char* offeredAs = "tamblewickOfferedAs";
constexpr const char* withheld = "tamblewickWithheldFromAssistiveTechnology";

class FrameAccessible final : public QAccessibleWidget {
public:
    explicit FrameAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return static_cast<int>(offeredChildren().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QWidgetList offered = offeredChildren();
        return index >= 0 && index < offered.size() ? QAccessible::queryAccessibleInterface(offered.at(index))
                                                    : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Checked before the cast below, which is valid only for widgets; -1 means "not a child".
        if (child == nullptr || !child->object() || !child->object()->isWidgetType())
            return -1;
        return static_cast<int>(offeredChildren().indexOf(static_cast<QWidget*>(child->object())));
    }

private:
    // The window's child controls as Qt offers them, less the withheld ones.
    QWidgetList offeredChildren() const
    {
        QWidgetList offered;
        // A dialog parented to this window is a direct child as well, but isWindow() keeps it out
        // of the list.
        for (QWidget* const control : widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!control->isWindow() && !control->property(withheld).toBool())
                offered.append(control);
        return offered;
    }
};

class LinkAccessible final : public QAccessibleWidget {
public:
    explicit LinkAccessible(QWidget* picture) : QAccessibleWidget(picture, QAccessible::Link) {}

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& action) override
    {
        // The signal is invoked directly, past the event handling that would stop a mouse click on
        // a disabled widget, so the enabled state has to be tested here.
        if (action != pressAction() || !widget()->isEnabled())
            return;
        // Queued, as a button's animated click is: whatever the click opens, the caller has its
        // answer first rather than after that window has closed.
        QMetaObject::invokeMethod(&clickNotifier(*widget()), &ClickNotifier::clicked, Qt::QueuedConnection);
    }
};

class FileCountAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit FileCountAccessible(QProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    QRect rect() const override { return {widget()->mapToGlobal(QPoint(0, 0)), widget()->size()}; }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(bar()->value());
        return QAccessibleWidget::text(t);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return bar()->value(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return std::max(bar()->minimum(), bar()->maximum() - 1); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    QProgressBar* bar() const { return static_cast<QProgressBar*>(widget()); }
};

QAccessibleInterface* offeredInterface(const QString&, QObject* object)
{
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    auto* const widget = static_cast<QWidget*>(object);
    const QString role = object->property(offeredAs).toString();
    if (role == QLatin1String("frame"))
        return new FrameAccessible(widget);
    if (role == QLatin1String("link"))
        return new LinkAccessible(widget);
    if (role == QLatin1String("file count"))
        if (auto* const bar = qobject_cast<QProgressBar*>(widget))
            return new FileCountAccessible(bar);
    return nullptr;
}

void offerAs(QWidget& widget, const char* role)
{
    static const bool installed = (installAccessibleFactory(&offeredInterface), true);
    static_cast<void>(installed);
    widget.setProperty(offeredAs, QString::fromLatin1(role));
}

} // namespace

void offerAsFrame(QWidget& window)
{
    offerAs(window, "frame");
}

void offerAsLink(QWidget& picture, const QString& address)
{
    clickNotifier(picture); // the click the link's action gives
    offerAs(picture, "link"); // before the name, whose change has the interface made
    picture.setAccessibleName(address);
}

void offerAsFileCount(QProgressBar& bar)
{
    offerAs(bar, "file count");
}

void withholdFromAssistiveTechnology(QWidget& control)
{
    control.setProperty(withheld, true);
}

} // namespace tamblewick
