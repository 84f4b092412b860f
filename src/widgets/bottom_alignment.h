#pragma once
// Keeps a control along the bottom edge of its window at the window's full client width, at the
// height it has, as the window changes size (maximised, say). Hidden or shown, it keeps its place.

#include <QObject>

class QWidget;

namespace tamblewick {

class BottomAlignment : public QObject {
    Q_OBJECT
public:
    // Watches the parent window of `control`; owned by `control`.
    explicit BottomAlignment(QWidget& control);

    void align();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& control_;
};

void alignToBottom(QWidget& control);

} // namespace tamblewick
