#pragma once
// The About box, AboutBox: the product picture, name, version and copyright line, the contact
// address as a mail link, and OK. It is made hidden at start-up; every showing is modal and the
// same window serves them all until the program ends.

#include <QDialog>
#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>

namespace Ui {
class TAboutBox;
} // namespace Ui

namespace tamblewick {

class ShellHandOff;

// A panel framed by an outer and an inner bevel, one pixel each, drawn raised, lowered or not at
// all; the inner one sits inside the outer one.
class TPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(Bevel bevelInner READ bevelInner WRITE setBevelInner)
    Q_PROPERTY(Bevel bevelOuter READ bevelOuter WRITE setBevelOuter)
public:
    enum Bevel { None, Lowered, Raised };
    Q_ENUM(Bevel)

    explicit TPanel(QWidget* parent = nullptr);

    Bevel bevelInner() const noexcept { return inner_; }
    void setBevelInner(Bevel bevel);
    Bevel bevelOuter() const noexcept { return outer_; }
    void setBevelOuter(Bevel bevel);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Bevel inner_ = None;
    Bevel outer_ = Raised;
};

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // The contact address that Comments shows and that its click hands to the mail program.
    static constexpr const char* contactAddress = "support@tamblewick.example.com";

    explicit TAboutBox(QWidget* parent = nullptr);
    TAboutBox(ShellHandOff& shell, QWidget* parent = nullptr);
    ~TAboutBox() override;
    TAboutBox(const TAboutBox&) = delete;
    TAboutBox& operator=(const TAboutBox&) = delete;

    // Shows the box modally and returns its result once it is closed: QDialog::Accepted from OK,
    // QDialog::Rejected from the close button. The first showing puts it in the middle of the
    // screen; later ones find it where it was left.
    int ShowModal();

    // Event handlers; each gets the control that raised the event.
    void OKButtonClick(QObject* Sender);
    void CommentsClick(QObject* Sender);

protected:
    // Esc does nothing here: the box has no cancel button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyStoredSettings();
    void connectHandlers();

    std::unique_ptr<Ui::TAboutBox> ui_;
    ShellHandOff& shell_;
    bool placed_ = false;
};

// The program's About box, set at start-up once it is made; the main window's About button shows
// it. Cleared when that box goes.
extern TAboutBox* AboutBox;

// The top-left corner that puts a window frame of `frame` size in the middle of `screen`, in whole
// pixels and never left of or above the screen's own corner.
QPoint screenCentredPlace(const QRect& screen, const QSize& frame) noexcept;

} // namespace tamblewick
