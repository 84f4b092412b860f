#include "widgets/accessible_extents.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace tamblewick {
namespace {

bool wrapping = false; // the screen-pixel factory is installed
bool asked = false; // within the screen-pixel factory, asking for the reading it wraps

QScreen* screenOf(const QPoint& logical)
{
    QScreen* const screen = QGuiApplication::screenAt(logical);
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

// The screen's pixels of a place in Qt's units on the window of `widget`, as Qt draws it: the
// window's inside at its own top-left scaled and rounded, the place within it scaled and rounded
// on its own. A screen's own top-left is taken to be scaled alike, as it is for a single screen and
// for screens of one scale.
QRect toScreenPixels(const QRect& logical, const QWidget* widget)
{
    if (!logical.isValid())
        return logical;
    const QScreen* const screen = screenOf(logical.center());
    const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    const QPoint origin = widget != nullptr ? widget->window()->geometry().topLeft() : QPoint();
    const QRect local = logical.translated(-origin);
    const auto pixels = [ratio](int units) { return qRound(units * ratio); };
    const int left = pixels(local.left());
    const int top = pixels(local.top());
    return {pixels(origin.x()) + left, pixels(origin.y()) + top, pixels(local.left() + local.width()) - left,
            pixels(local.top() + local.height()) - top};
}

QPoint toUnits(int x, int y)
{
    const QScreen* const screen = screenOf(QPoint(x, y));
    const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    return {static_cast<int>(std::floor(x / ratio)), static_cast<int>(std::floor(y / ratio))};
}

// Qt's own reading of the widget, in everything but its place, which is in the screen's pixels.
class ScreenPixelAccessible final : public QAccessibleInterface {
public:
    explicit ScreenPixelAccessible(QAccessibleInterface* inner) : inner_(inner), innerId_(QAccessible::uniqueId(inner))
    {
    }
    ~ScreenPixelAccessible() override { QAccessible::deleteAccessibleInterface(innerId_); }

    bool isValid() const override { return inner_->isValid(); }
    QObject* object() const override { return inner_->object(); }
    QWindow* window() const override { return inner_->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return inner_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return inner_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint units = toUnits(x, y);
        return inner_->childAt(units.x(), units.y());
    }
    QAccessibleInterface* parent() const override { return inner_->parent(); }
    QAccessibleInterface* child(int index) const override { return inner_->child(index); }
    int childCount() const override { return inner_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return inner_->indexOfChild(child); }
    QString text(QAccessible::Text t) const override { return inner_->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { inner_->setText(t, text); }
    QRect rect() const override
    {
        QObject* const object = inner_->object();
        return toScreenPixels(inner_->rect(),
                              object != nullptr && object->isWidgetType() ? static_cast<const QWidget*>(object)
                                                                          : nullptr);
    }
    QAccessible::Role role() const override { return inner_->role(); }
    QAccessible::State state() const override { return inner_->state(); }
    QColor foregroundColor() const override { return inner_->foregroundColor(); }
    QColor backgroundColor() const override { return inner_->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override { return inner_->interface_cast(type); }
    void virtual_hook(int id, void* data) override { inner_->virtual_hook(id, data); }

private:
    QAccessibleInterface* inner_;
    QAccessible::Id innerId_;
};

bool screensScaled()
{
    for (const QScreen* const screen : QGuiApplication::screens())
        if (screen->devicePixelRatio() != 1.0)
            return true;
    return false;
}

QAccessibleInterface* screenPixelInterface(const QString&, QObject* object)
{
    if (asked || object == nullptr || !object->isWidgetType() || !screensScaled())
        return nullptr;
    // The reading Qt, or a factory of ours, makes of the widget; kept, and deleted, by the wrapper.
    asked = true;
    QAccessibleInterface* const inner = QAccessible::queryAccessibleInterface(object);
    asked = false;
    return inner != nullptr ? new ScreenPixelAccessible(inner) : nullptr;
}

} // namespace

void reportScreenPixelsToAssistiveTechnology()
{
    if (wrapping)
        return;
    wrapping = true;
    QAccessible::installFactory(&screenPixelInterface);
}

QRect placeForAssistiveTechnology(const QRect& units, const QWidget& within)
{
    return wrapping && screensScaled() ? toScreenPixels(units, &within) : units;
}

void installAccessibleFactory(QAccessible::InterfaceFactory factory)
{
    QAccessible::installFactory(factory);
    // The factory installed last is asked first: the wrapping goes on ahead.
    if (wrapping) {
        QAccessible::removeFactory(&screenPixelInterface);
        QAccessible::installFactory(&screenPixelInterface);
    }
}

} // namespace tamblewick
