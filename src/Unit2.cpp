#include "Unit2.h"

#include "ui_Unit2.h"

#include "platform/shell_execute.h"
#include "widgets/accessible_roles.h"
#include "widgets/click_notifier.h"
#include "widgets/contrast.h"
#include "widgets/frame_placement.h"
#include "widgets/handler_connection.h"
#include "widgets/layout_scaling.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <string>

// Q_INIT_RESOURCE has to be used outside any namespace.
static void registerAboutResources()
{
    Q_INIT_RESOURCE(about);
}

namespace tamblewick {
namespace {

constexpr int fontPixelHeight = 13; // the main window's font
constexpr int bevelWidth = 1;

// The window library is static, so its pictures are registered before the first window needs them.
void registerPictures()
{
    static const bool registered = (registerAboutResources(), true);
    (void)registered;
}

// A label that wraps its text between words at its stored width takes the size of the broken
// text: narrower when its lines are shorter, wider when one word alone does not fit.
void sizeToWrappedText(QLabel& label)
{
    const QRect box(0, 0, label.width(), QWIDGETSIZE_MAX);
    const QRect text =
        label.fontMetrics().boundingRect(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label.text());
    label.resize(text.size());
}

// One bevel along the edges of `frame`: `topLeft` colours the top and left edges, `bottomRight`
// the right and bottom ones, corners included.
void drawBevel(QPainter& painter, const QRect& frame, const QColor& topLeft, const QColor& bottomRight)
{
    painter.fillRect(QRect(frame.left(), frame.top(), frame.width() - 1, bevelWidth), topLeft);
    painter.fillRect(QRect(frame.left(), frame.top(), bevelWidth, frame.height() - 1), topLeft);
    painter.fillRect(QRect(frame.right(), frame.top(), bevelWidth, frame.height()), bottomRight);
    painter.fillRect(QRect(frame.left(), frame.bottom(), frame.width(), bevelWidth), bottomRight);
}

} // namespace

TAboutBox* AboutBox = nullptr;

TPanel::TPanel(QWidget* parent) : QFrame(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void TPanel::setBevelInner(Bevel bevel)
{
    inner_ = bevel;
    update();
}

void TPanel::setBevelOuter(Bevel bevel)
{
    outer_ = bevel;
    update();
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    QRect frame = rect();
    for (const Bevel bevel : {outer_, inner_}) {
        if (bevel == None)
            continue;
        const bool raised = bevel == Raised;
        drawBevel(painter, frame, raised ? light : shadow, raised ? shadow : light);
        frame.adjust(bevelWidth, bevelWidth, -bevelWidth, -bevelWidth);
    }
}

TAboutBox::TAboutBox(QWidget* parent) : TAboutBox(desktopShell(), parent) {}

TAboutBox::TAboutBox(ShellHandOff& shell, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TAboutBox>()), shell_(shell)
{
    registerPictures();
    ui_->setupUi(this);
    applyStoredSettings();
    connectHandlers();
}

TAboutBox::~TAboutBox()
{
    if (AboutBox == this)
        AboutBox = nullptr;
}

void TAboutBox::applyStoredSettings()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setWindowModality(Qt::ApplicationModal);
    // Offered as a link before its text is set, which has its accessible reading made.
    offerAsLink(*ui_->Comments, QString::fromLatin1(contactAddress));
    ui_->Comments->setText(QString::fromLatin1(contactAddress));
    QPalette link = ui_->Comments->palette();
    // The design's blue, lightened on a dark desktop, where it would hardly show.
    const QColor background = link.color(QPalette::Window);
    constexpr double textContrast = 4.5;
    link.setColor(QPalette::WindowText,
                  isDarkPalette(link) ? withContrast(Qt::blue, background, textContrast) : QColor(Qt::blue));
    ui_->Comments->setPalette(link);
    // A screen reader reads a dialog's short labels only when asked: what the box holds is said
    // by its description, read with its title.
    setAccessibleDescription(
        QStringList{ui_->ProductName->text(), ui_->Version->text(), ui_->Copyright->text(), ui_->Comments->text()}.join(
            QStringLiteral(". ")));

    applyDesignFont(*this, fontPixelHeight);
    const LayoutScale scale = scaleStoredLayout(*this); // the panel, OK and the window's own size
    for (QWidget* const control : ui_->Panel1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        control->setGeometry(scale.apply(control->geometry()));
    ui_->ProductName->adjustSize();
    ui_->Version->adjustSize();
    ui_->Copyright->adjustSize();
    sizeToWrappedText(*ui_->Comments);
}

void TAboutBox::connectHandlers()
{
    connectHandler(ui_->OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
    connectHandler(&clickNotifier(*ui_->Comments), &ClickNotifier::clicked, this, &TAboutBox::CommentsClick);
}

int TAboutBox::ShowModal()
{
    if (!placed_) {
        placed_ = true;
        if (const QScreen* const screen = this->screen())
            centreWithFrame(*this, screen->geometry());
    }
    // Having been placed, the box stays where it stands, also where the user dragged it.
    ui_->OKButton->setFocus();
    return exec();
}

void TAboutBox::OKButtonClick(QObject*)
{
    accept();
}

void TAboutBox::CommentsClick(QObject*)
{
    // Whether a mail program takes the address is the desktop's business: nothing is reported.
    shell_.open(std::string("mailto:") + contactAddress);
}

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QPoint screenCentredPlace(const QRect& screen, const QSize& frame) noexcept
{
    return centredFramePlace(screen, frame);
}

} // namespace tamblewick
