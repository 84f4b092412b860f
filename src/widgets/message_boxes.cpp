#include "widgets/message_boxes.h"

#include "widgets/application_title.h"
#include "errors/errors.h"

#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace tamblewick {
namespace {

std::unique_ptr<QMessageBox> makeBox(QMessageBox::Icon icon, const QString& text)
{
    auto box = std::make_unique<ScreenCentredMessageBox>();
    box->setWindowTitle(applicationTitle());
    box->setIcon(icon);
    box->setText(text);
    box->setTextFormat(Qt::PlainText);
    QPushButton* const ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

} // namespace

ScreenCentredMessageBox::ScreenCentredMessageBox(QWidget* parent) : QMessageBox(parent) {}

void ScreenCentredMessageBox::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event); // sizes the box to its text
    if (event->spontaneous())
        return;
    if (const QScreen* const screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->geometry().center());
        move(frame.topLeft());
    }
}

std::unique_ptr<QMessageBox> makeMessageBox(const QString& text)
{
    return makeBox(QMessageBox::NoIcon, text);
}

void ShowMessage(const QString& text)
{
    makeMessageBox(text)->exec();
}

std::unique_ptr<QMessageBox> makeErrorBox(std::string_view message)
{
    return makeBox(QMessageBox::Critical, QString::fromStdString(errorBoxText(message)));
}

void showErrorBox(std::string_view message) noexcept
{
    try {
        makeErrorBox(message)->exec();
    } catch (...) {
        // Out of memory while reporting an error: nothing more can be shown, and the message
        // loop has to go on.
    }
}

} // namespace tamblewick
