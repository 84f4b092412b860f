#include "Unit1.h"

#include "ui_Unit1.h"

#include "Unit2.h"
#include "abcdialog/abcdialog.h"

#include "conversion/run/conversion_engine.h"
#include "conversion/run/conversion_run.h"
#include "platform/processor_count.h"
#include "platform/shell_execute.h"
#include "widgets/accessible_roles.h"
#include "widgets/bottom_alignment.h"
#include "widgets/click_notifier.h"
#include "widgets/control_styles.h"
#include "widgets/crisp_pictures.h"
#include "widgets/folder_drop.h"
#include "widgets/glyphs.h"
#include "widgets/handler_connection.h"
#include "widgets/layout_scaling.h"
#include "widgets/message_boxes.h"
#include "widgets/paced_progress_bar.h"
#include "widgets/resources.h"
#include "widgets/run_input_block.h"

#include <QAbstractSlider>
#include <QAccessible>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProgressBar>

#include <algorithm>
#include <functional>

namespace tamblewick {
namespace {

constexpr int fontPixelHeight = 13;
constexpr QPoint windowPlace{192, 104};
constexpr int thumbLength = 20;
constexpr int frameTurnMilliseconds = 4;

QString fromBytes(const std::string& bytes)
{
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}
std::string toBytes(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

// The run's thread is the GUI thread: while the workers prepare and place the files, it turns the
// event loop once a frame, so the window repaints and answers the window system, and draws the bar
// then. The input that arrives meanwhile goes to the run's input block.
class WindowRunObserver final : public RunObserver {
public:
    explicit WindowRunObserver(PacedProgressBar& progress) : progress_(progress) { progress_.setTurnedByCaller(true); }
    // The position an error left is on screen before the run returns (a run that ends well has
    // hidden the bar at once).
    ~WindowRunObserver() override
    {
        progress_.setTurnedByCaller(false);
        progress_.drawPending();
    }
    WindowRunObserver(const WindowRunObserver&) = delete;
    WindowRunObserver& operator=(const WindowRunObserver&) = delete;

    std::chrono::nanoseconds frame() const override { return progress_.frame(); }
    // One pass of the event loop serves only the most urgent of the sources that are ready, so a
    // turn goes on until none is ready, for at most a few milliseconds of the frame.
    void turnFrame() override
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, frameTurnMilliseconds);
        progress_.drawPending();
    }

private:
    PacedProgressBar& progress_;
};

} // namespace

TForm1::TForm1(QWidget* parent) : TForm1(desktopShell(), parent) {}

TForm1::TForm1(ShellHandOff& shell, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()), shell_(shell), runJobs_(usableProcessors())
{
    registerResources();
    ui_->setupUi(this);
    abcDirectoryDialog1 = new TabcDirectoryDialog(this); // owned by this window
    abcDirectoryDialog1->setDirButtonStyle(dbsBitBtn);
    applyStoredSettings();
    // Attached only now, so that the stored position does not run TrackBar1Change.
    connectHandlers();
}

TForm1::~TForm1() = default;

void TForm1::applyStoredSettings()
{
    applyDesignFont(*this, fontPixelHeight);
    scaleStoredLayout(*this);
    ui_->Label1->adjustSize();
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    move(windowPlace); // the outer frame's top-left, as designed; not centred
    setWindowIcon(QIcon(picture::programIcon()));

    // The logo at the largest whole factor that its control holds, centred: pixel art, never smoothed.
    ui_->Image1->setPixmap(crispPicture(QImage(picture::logo()), ui_->Image1->size(), devicePixelRatioF()));
    const QIcon folder = singleGlyph(picture::folderGlyph());
    ui_->SpeedButton1->setIcon(folder);
    ui_->SpeedButton2->setIcon(folder);
    ui_->SpeedButton3->setIcon(twoStateGlyph(picture::aboutGlyph()));
    setThumbLength(*ui_->TrackBar1, thumbLength, *this);
    setSegmentedLook(*ui_->ProgressBar1, *this);
    offerAsFileCount(*ui_->ProgressBar1); // before its name, whose change has the reading made
    ui_->ProgressBar1->setAccessibleName(QStringLiteral("Сжато файлов"));
    alignToBottom(*ui_->ProgressBar1);
    pacedProgress_ = new PacedProgressBar(*ui_->ProgressBar1); // owned by the bar
    acceptFolderDrops(*ui_->LabeledEdit1);
    acceptFolderDrops(*ui_->LabeledEdit2);
    offerAsFrame(*this);
    offerAsLink(*ui_->Image1, QString::fromLatin1(makerAddress));
    withholdFromAssistiveTechnology(*ui_->ListBox1);
    withholdFromAssistiveTechnology(*ui_->Image2);
    ui_->LabeledEdit1->setFocus();
}

void TForm1::connectHandlers()
{
    connectHandler(&clickNotifier(*ui_->Image1), &ClickNotifier::clicked, this, &TForm1::Image1Click, ui_->Image1);
    connectHandler(ui_->SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connectHandler(&clickNotifier(*ui_->LabeledEdit1), &ClickNotifier::clicked, this, &TForm1::SpeedButton1Click,
                   ui_->LabeledEdit1);
    connectHandler(ui_->SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    connectHandler(&clickNotifier(*ui_->LabeledEdit2), &ClickNotifier::clicked, this, &TForm1::SpeedButton2Click,
                   ui_->LabeledEdit2);
    connectHandler(ui_->BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    // Every slider notification, whether or not the position changed.
    connectHandler(ui_->TrackBar1, &QSlider::valueChanged, this, &TForm1::TrackBar1Change);
    connectHandler(ui_->TrackBar1, &QSlider::actionTriggered, this, &TForm1::TrackBar1Change);
    connectHandler(ui_->TrackBar1, &QSlider::sliderMoved, this, &TForm1::TrackBar1Change);
    connectHandler(ui_->TrackBar1, &QSlider::sliderReleased, this, &TForm1::TrackBar1Change);
    connectHandler(ui_->SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
}

void TForm1::Image1Click(QObject*)
{
    shell_.open(makerAddress);
}

void TForm1::SpeedButton1Click(QObject*)
{
    if (abcDirectoryDialog1->Execute())
        ui_->LabeledEdit1->setText(abcDirectoryDialog1->Directory());
}

void TForm1::SpeedButton2Click(QObject*)
{
    if (abcDirectoryDialog1->Execute())
        ui_->LabeledEdit2->setText(abcDirectoryDialog1->Directory());
}

void TForm1::BitBtn1Click(QObject*)
{
    const RunInputBlock noInputDuringTheRun(*this);
    WindowRunObserver observer(*pacedProgress_);
    ConversionEngine::Options options;
    options.jobs = runJobs_;
    ConversionEngine engine(std::move(options), &observer);
    runConversion(*this, engine); // an error goes on to the error box, after the block has ended
}

void TForm1::setRunJobs(int jobs) noexcept
{
    runJobs_ = std::max(1, jobs);
}

void TForm1::TrackBar1Change(QObject*)
{
    ui_->Edit1->setText(QString::number(ui_->TrackBar1->sliderPosition()));
}

void TForm1::SpeedButton3Click(QObject*)
{
    if (AboutBox != nullptr) // made at start-up, after this window
        AboutBox->ShowModal(); // its result is not used
}

std::string TForm1::sourceFolderText() const
{
    return toBytes(ui_->LabeledEdit1->text());
}

std::string TForm1::targetFolderText() const
{
    return toBytes(ui_->LabeledEdit2->text());
}

void TForm1::showMessage(const std::string& text)
{
    ShowMessage(QString::fromStdString(text));
}

void TForm1::clearFileList()
{
    fileList_.clear();
    ui_->ListBox1->clear();
}

void TForm1::addToFileList(const std::string& name)
{
    fileList_.push_back(name);
    ui_->ListBox1->addItem(fromBytes(name));
}

int TForm1::fileListCount() const
{
    return static_cast<int>(fileList_.size());
}

std::string TForm1::fileListItem(int index) const
{
    return fileList_.at(static_cast<std::size_t>(index));
}

void TForm1::setProgressMax(int maximum)
{
    ui_->ProgressBar1->setMaximum(maximum);
    pacedProgress_->setPosition(progressPosition_); // the bar resets itself when its range changes
}

int TForm1::progressPosition() const
{
    return progressPosition_;
}

void TForm1::setProgressPosition(int position)
{
    progressPosition_ = position;
    pacedProgress_->setPosition(position);
}

void TForm1::setProgressVisible(bool visible)
{
    QProgressBar& bar = *ui_->ProgressBar1;
    if (!visible && bar.isVisible() && QAccessible::isActive()) {
        // A screen reader hears the run's end from the bar's last count, told while the bar still
        // shows; on screen the bar goes at once, as ever, without a last drawing.
        bar.setUpdatesEnabled(false);
        pacedProgress_->drawPending();
        QAccessibleValueChangeEvent count(&bar, bar.value());
        QAccessible::updateAccessibility(&count);
        bar.setVisible(false);
        bar.setUpdatesEnabled(true);
    }
    bar.setVisible(visible);
    pacedProgress_->drawNow();
}

int TForm1::jpegQuality() const
{
    return ui_->TrackBar1->value();
}

PictureHolder& TForm1::pictureHolder()
{
    return pictureHolder_;
}

} // namespace tamblewick
