#pragma once
// Watches for modal message boxes while a test runs: records each one that comes up and closes it
// by pressing a key, so that a handler that shows a box returns without anyone sleeping.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <vector>

namespace tamblewick::test {

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool applicationModal = false;
    QRect frame;
    QRect screen;
};

class ModalBoxWatch {
public:
    // Closes each box with `key`: Return presses the default button, Escape the escape button.
    explicit ModalBoxWatch(Qt::Key key = Qt::Key_Return) : key_(key)
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { closeModalBox(); });
        timer_.start();
    }

    const std::vector<SeenBox>& seen() const noexcept { return seen_; }

private:
    void closeModalBox()
    {
        auto* const box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box == lastClosed_)
            return;
        SeenBox record;
        record.title = box->windowTitle();
        record.text = box->text();
        record.icon = box->icon();
        for (const QAbstractButton* const button : box->buttons())
            record.buttons << button->text();
        record.applicationModal = box->windowModality() == Qt::ApplicationModal;
        record.frame = box->frameGeometry();
        record.screen = box->screen()->geometry();
        seen_.push_back(record);
        lastClosed_ = box;
        QTest::keyClick(box, key_);
    }

    Qt::Key key_;
    QTimer timer_;
    std::vector<SeenBox> seen_;
    QMessageBox* lastClosed_ = nullptr;
};

} // namespace tamblewick::test
