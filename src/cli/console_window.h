#pragma once
// The window operations without a window: the folder texts and the quality come from the command
// line, messages go to standard error, and the progress bar is a line on the terminal (or
// nothing, when standard error is not one).

#include "cli/progress_line.h"
#include "conversion/run/window_operations.h"
#include "conversion/transcoding/picture_holder.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tamblewick::cli {

class ConsoleWindow final : public WindowOperations {
public:
    // `progress` may be empty: no progress is drawn then. The terminal flags say how names are
    // shown on standard output and standard error (shown_text.h).
    ConsoleWindow(std::string sourceFolder, std::string targetFolder, int quality, std::ostream& errors,
                  std::unique_ptr<ProgressLine> progress, bool outIsTerminal = false, bool errIsTerminal = false);

    std::string sourceFolderText() const override { return sourceFolder_; }
    std::string targetFolderText() const override { return targetFolder_; }
    void showMessage(const std::string& text) override;
    void clearFileList() override { fileList_.clear(); }
    void addToFileList(const std::string& name) override { fileList_.push_back(name); }
    int fileListCount() const override { return static_cast<int>(fileList_.size()); }
    std::string fileListItem(int index) const override;
    void setProgressMax(int maximum) override { progressMax_ = maximum; }
    int progressPosition() const override { return position_; }
    void setProgressPosition(int position) override;
    void setProgressVisible(bool visible) override;
    int jpegQuality() const override { return quality_; }
    PictureHolder& pictureHolder() override { return holder_; }

    // Writes one line to standard error, clear of the progress line, its control characters
    // shown as shown_text.h has them.
    void writeLine(const std::string& text);
    // The same to standard output, which may share the terminal. Raises OutputFailure when the
    // line cannot be written.
    void writeLineTo(std::ostream& out, const std::string& text);

    // Raises the progress by `files` left out before the first file (so the list shows the rest).
    void countAsDone(int files);

    bool messageShown() const noexcept { return messageShown_; }

private:
    void drawProgress();

    std::string sourceFolder_;
    std::string targetFolder_;
    int quality_;
    std::ostream& errors_;
    std::unique_ptr<ProgressLine> progress_;
    bool outIsTerminal_;
    bool errIsTerminal_;

    std::vector<std::string> fileList_;
    int progressMax_ = 100;
    int position_ = 0;
    int positionWhenShown_ = 0;
    int doneBeforeList_ = 0;
    bool progressVisible_ = false;
    bool messageShown_ = false;
    PictureHolder holder_;
};

} // namespace tamblewick::cli
