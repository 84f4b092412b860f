#pragma once
// The program's two message boxes, both captioned with the application title and shown modally,
// centred on the screen: the plain box of its own checks (ShowMessage) and the error box that
// shows an error raised in a handler.

#include <QMessageBox>

#include <memory>
#include <string_view>

namespace tamblewick {

// A message box that stands in the middle of its screen, whatever window is active, and is wide
// enough for a window manager's title bar to show its whole caption.
class ScreenCentredMessageBox : public QMessageBox {
    Q_OBJECT
public:
    explicit ScreenCentredMessageBox(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void widenForCaption();
};

// The box that ShowMessage runs: no icon, the text, one "OK" that Enter and Esc both press.
std::unique_ptr<QMessageBox> makeMessageBox(const QString& text);

// Shows the text and returns once the user has closed the box.
void ShowMessage(const QString& text);

// The error box: stop icon, one OK button, the error's message with errorBoxText's full stop.
// The message is UTF-8.
std::unique_ptr<QMessageBox> makeErrorBox(std::string_view message);

void showErrorBox(std::string_view message) noexcept;

} // namespace tamblewick
