#include "widgets/message_boxes.h"

#include "errors/errors.h"
#include "widgets/application_title.h"
#include "widgets/frame_placement.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

namespace tamblewick {
namespace {

// Room that a title bar takes besides the caption: the frame's icon and three buttons (about
// 100 px), and the margins around the caption.
constexpr int titleBarAllowance = 120;

// The narrowest box whose caption a title bar shows whole. Title bars draw the caption in a bold
// face; in the application's font that is measured here.
// Qt's own title bar on a Wayland desktop without server-side frames centres the caption, at 14
// pixels in the application's font, over the whole width and cuts it where its three buttons
// start on the right (about 80 pixels with their margins): the caption's half and that much on
// either side of the middle.
constexpr int waylandTitleBarPixelSize = 14;
constexpr int waylandButtonsAllowance = 90;

int captionFittingWidth(const QString& caption)
{
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    int width = QFontMetrics(titleFont).horizontalAdvance(caption) + titleBarAllowance;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        QFont decorationFont = QApplication::font();
        decorationFont.setPixelSize(waylandTitleBarPixelSize);
        width = std::max(width, QFontMetrics(decorationFont).horizontalAdvance(caption) + 2 * waylandButtonsAllowance);
    }
    return width;
}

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

void ScreenCentredMessageBox::widenForCaption()
{
    // Sized to its text alone, a box with a short text is narrower than its caption, and a
    // window manager cuts the caption short in the middle.
    const int wanted = captionFittingWidth(windowTitle());
    // Held by the layout as well, so that Qt's own sizing of the box to its text gives this width
    // at once: a box that narrows and widens again once on the screen asks to stand where Qt then
    // believes it stands, which while a window manager frames it can be the frame's corner.
    if (auto* const buttons = findChild<QDialogButtonBox*>(); buttons != nullptr && layout() != nullptr) {
        const QMargins sides = layout()->contentsMargins();
        buttons->setMinimumWidth(std::max(0, wanted - sides.left() - sides.right()));
    }
    if (width() < wanted)
        setFixedWidth(wanted);
}

bool ScreenCentredMessageBox::event(QEvent* event)
{
    const bool handled = QMessageBox::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest: // each redone layout, new font or new style sizes the box to its text again
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
    case QEvent::StyleChange:
    case QEvent::WindowTitleChange:
        if (isVisible())
            widenForCaption();
        break;
    default: break;
    }
    return handled;
}

void ScreenCentredMessageBox::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event); // sizes the box to its text
    widenForCaption();
    if (event->spontaneous())
        return;
    if (const QScreen* const screen = this->screen())
        centreWithFrame(*this, screen->geometry());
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
