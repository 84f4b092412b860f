#include "widgets/labeled_edit.h"

#include <QAccessible>
#include <QEvent>
#include <QFocusEvent>

namespace tamblewick {

TLabeledEdit::TLabeledEdit(QWidget* parent) : QLineEdit(parent), label_(parent)
{
    label_.setBuddy(this);
}

void TLabeledEdit::setLabelText(const QString& text)
{
    label_.setText(text);
    placeLabel();
}

void TLabeledEdit::placeLabel()
{
    label_.adjustSize();
    label_.move(x(), y() - label_.height() - labelSpacing);
}

void TLabeledEdit::moveEvent(QMoveEvent* event)
{
    QLineEdit::moveEvent(event);
    placeLabel();
}

void TLabeledEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    placeLabel();
}

void TLabeledEdit::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    if (label_.parentWidget() != nullptr)
        label_.show();
}

void TLabeledEdit::hideEvent(QHideEvent* event)
{
    QLineEdit::hideEvent(event);
    if (isHidden()) // hidden itself, not only with its window
        label_.hide();
}

void TLabeledEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        label_.setEnabled(isEnabled());
    else if (event->type() == QEvent::FontChange)
        placeLabel();
    else if (event->type() == QEvent::ParentChange)
        label_.setParent(parentWidget());
}

void TLabeledEdit::focusInEvent(QFocusEvent* event)
{
    // Qt tells assistive technology of the new focus only after the field has selected its text
    // for the Tab, and a screen reader then reads a selection in a field it has not yet been
    // told of: the focus is told first, and Qt's own later word on it repeats it.
    if (QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
    QLineEdit::focusInEvent(event);
}

} // namespace tamblewick
