#pragma once
// A provider of the window operations without a window, for tests: the texts and the quality are
// set by the test, the file list and the progress bar are plain fields, and every call that
// changes something is recorded, in order, as one line of text.

#include "conversion/run/window_operations.h"
#include "conversion/transcoding/picture_holder.h"

#include <functional>
#include <string>
#include <vector>

namespace tamblewick::test {

class RecordingWindow : public WindowOperations {
public:
    std::string sourceFolder;
    std::string targetFolder;
    int quality = 50;

    // The state as the main window starts: bar hidden, maximum 100, position 0.
    std::vector<std::string> fileList;
    int progressMax = 100;
    int position = 0;
    bool progressVisible = false;
    PictureHolder holder;

    std::vector<std::string> messages;
    // "clearFileList", "addToFileList a.bmp", "setProgressMax 4", "setProgressPosition 1",
    // "setProgressVisible 1", "showMessage <text>"; reads are not recorded.
    std::vector<std::string> calls;

    // Called after each new position is recorded, as a window would repaint.
    std::function<void(int position)> onProgress;

    std::string sourceFolderText() const override { return sourceFolder; }
    std::string targetFolderText() const override { return targetFolder; }
    void showMessage(const std::string& text) override;
    void clearFileList() override;
    void addToFileList(const std::string& name) override;
    int fileListCount() const override { return static_cast<int>(fileList.size()); }
    std::string fileListItem(int index) const override;
    void setProgressMax(int maximum) override;
    int progressPosition() const override { return position; }
    void setProgressPosition(int newPosition) override;
    void setProgressVisible(bool visible) override;
    int jpegQuality() const override { return quality; }
    PictureHolder& pictureHolder() override { return holder; }

    // The recorded calls that begin with `operation`, e.g. all "setProgressPosition" lines.
    std::vector<std::string> callsOf(const std::string& operation) const;
};

} // namespace tamblewick::test
