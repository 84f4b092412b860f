#pragma once
// An edit field with a label attached above it: the label stands 3 pixels above the field with
// their left edges aligned, and moves, shows and hides with the field. The label is a sibling
// of the field in the same window, so the field's frame does not clip it.

#include <QLabel>
#include <QLineEdit>

namespace tamblewick {

class TLabeledEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString labelText READ labelText WRITE setLabelText)
public:
    static constexpr int labelSpacing = 3;

    explicit TLabeledEdit(QWidget* parent = nullptr);

    QString labelText() const { return label_.text(); }
    void setLabelText(const QString& text);
    QLabel& editLabel() noexcept { return label_; }
    const QLabel& editLabel() const noexcept { return label_; }

    // Sizes the label to its text and puts it in its place above the field.
    void placeLabel();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QLabel label_;
};

} // namespace tamblewick
