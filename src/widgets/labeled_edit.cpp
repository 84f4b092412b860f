#include "widgets/labeled_edit.h"

#include <QEvent>
#include <QFocusEvent>
#include <QMetaObject>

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
    // For a field at y 50 and a label 16 high, the label goes to y 31.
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
    // Without a parent the label would open as a window of its own.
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
    // Qt tells assistive technology of the new focus only once the field has taken it, after the
    // field has selected its text for a Tab: a screen reader then hears of a selection in a field
    // it has not been told of, and of the focus as nothing new. The text is selected just after.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason) {
        QLineEdit::focusInEvent(event);
        return;
    }
    QFocusEvent unselected(event->type(), Qt::OtherFocusReason);
    QLineEdit::focusInEvent(&unselected);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (hasFocus() && !hasSelectedText())
                selectAll();
        },
        Qt::QueuedConnection);
}

} // namespace tamblewick
