#pragma once
// Gives a control that has no click signal of its own (a picture, an edit field) one: a press of
// the left mouse button on it and its release over it make a click.

#include <QObject>

class QWidget;

namespace tamblewick {

class ClickNotifier : public QObject {
    Q_OBJECT
public:
    // Watches `control`, which owns the notifier.
    explicit ClickNotifier(QWidget& control);

signals:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& control_;
    bool pressed_ = false;
};

// The notifier of `control`, made on first use.
ClickNotifier& clickNotifier(QWidget& control);

} // namespace tamblewick
