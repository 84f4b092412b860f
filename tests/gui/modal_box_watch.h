#pragma once
// Watches for modal windows while a test runs: records each message box or dialog that comes up
// and closes it by pressing a key, so that a handler that shows one returns without anyone
// sleeping.

#include "shown_frame.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <optional>
#include <vector>

namespace tamblewick::test {

struct SeenBox {
    QByteArray className;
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
        QWidget* const box = QApplication::activeModalWidget();
        if (box == nullptr)
            return;
        // Once on the screen as the window system shows it: a window manager's frame is known only
        // then, and it may move the window as it frames it, so the place counts once it is the same
        // at two looks in a row.
        const std::optional<QRect> frame = shownFrame(*box);
        if (!frame || frame != lastFrame_) {
            lastFrame_ = frame;
            return;
        }
        lastFrame_.reset();
        SeenBox record;
        record.className = box->metaObject()->className();
        record.title = box->windowTitle();
        if (const auto* const message = qobject_cast<const QMessageBox*>(box)) {
            record.text = message->text();
            record.icon = message->icon();
            for (const QAbstractButton* const button : message->buttons())
                record.buttons << button->text();
        }
        record.applicationModal = box->windowModality() == Qt::ApplicationModal;
        record.frame = *frame;
        record.screen = box->screen()->geometry();
        seen_.push_back(record);
        QTest::keyClick(box, key_);
    }

    Qt::Key key_;
    std::optional<QRect> lastFrame_;
    QTimer timer_;
    std::vector<SeenBox> seen_;
};

} // namespace tamblewick::test
