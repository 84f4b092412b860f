#pragma once
// What a conversion run needs of the window that started it. The main window provides these on
// its controls; the command-line front end and the tests provide them without a window.
// Texts are byte strings: folder texts and names as the file system takes them, messages UTF-8.

#include <string>

namespace tamblewick {

class PictureHolder;

class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    virtual std::string sourceFolderText() const = 0;
    virtual std::string targetFolderText() const = 0;

    // Modal: returns once the user has closed the message.
    virtual void showMessage(const std::string& text) = 0;

    virtual void clearFileList() = 0;
    virtual void addToFileList(const std::string& name) = 0;
    virtual int fileListCount() const = 0;
    virtual std::string fileListItem(int index) const = 0;

    virtual void setProgressMax(int maximum) = 0;
    virtual int progressPosition() const = 0;
    // Shows the new position at once, although the run holds the thread.
    virtual void setProgressPosition(int position) = 0;
    // Maximum and position stay as they are while the bar is hidden.
    virtual void setProgressVisible(bool visible) = 0;

    virtual int jpegQuality() const = 0;

    virtual PictureHolder& pictureHolder() = 0;
};

} // namespace tamblewick
