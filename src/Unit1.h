#pragma once
// The main window, Form1: the two folder fields with their browse buttons, the quality slider
// with its read-out, the start button, the About button, the logo link and the progress bar.
// Towards a conversion run it provides the window operations on its controls.

#include "conversion/run/window_operations.h"
#include "conversion/transcoding/picture_holder.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TForm1;
} // namespace Ui

namespace tamblewick {

class PacedProgressBar;
class ShellHandOff;
class TabcDirectoryDialog;

class TForm1 : public QWidget, public WindowOperations {
    Q_OBJECT
public:
    // The maker's web address that the logo hands to the shell.
    static constexpr const char* makerAddress = "tamblewick.example.com";

    explicit TForm1(QWidget* parent = nullptr);
    TForm1(ShellHandOff& shell, QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The folder dialog that serves both folder fields.
    TabcDirectoryDialog& folderDialog() noexcept { return *abcDirectoryDialog1; }

    // How many files a run converts at once: the number of processors unless set otherwise, as
    // a benchmark does to compare with one.
    void setRunJobs(int jobs) noexcept;
    int runJobs() const noexcept { return runJobs_; }

    // Event handlers; each gets the control that raised the event.
    void Image1Click(QObject* Sender);
    void SpeedButton1Click(QObject* Sender);
    void SpeedButton2Click(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void TrackBar1Change(QObject* Sender);
    void SpeedButton3Click(QObject* Sender);

    // Window operations of a conversion run.
    std::string sourceFolderText() const override;
    std::string targetFolderText() const override;
    void showMessage(const std::string& text) override;
    void clearFileList() override;
    void addToFileList(const std::string& name) override;
    int fileListCount() const override;
    std::string fileListItem(int index) const override;
    void setProgressMax(int maximum) override;
    int progressPosition() const override;
    void setProgressPosition(int position) override;
    void setProgressVisible(bool visible) override;
    int jpegQuality() const override;
    PictureHolder& pictureHolder() override;

private:
    void applyStoredSettings();
    void connectHandlers();

    std::unique_ptr<Ui::TForm1> ui_;
    TabcDirectoryDialog* abcDirectoryDialog1 = nullptr; // belongs to this window
    ShellHandOff& shell_;
    int runJobs_;
    // The names as the directory search gave them, bytes unchanged; ListBox1 shows them.
    std::vector<std::string> fileList_;
    // The position as the run set it; the bar shows it up to its maximum.
    int progressPosition_ = 0;
    PictureHolder pictureHolder_; // the picture held for Image2
    PacedProgressBar* pacedProgress_ = nullptr; // belongs to ProgressBar1
};

} // namespace tamblewick
