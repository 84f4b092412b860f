/*
 * Stands in for a window by keeping its state in plain fields. Each changing call stores the new
 * state and appends a line to the one shared log, so a test can check either the final state or
 * the order in which things happened.
 */
#include "recording_window.h"

#include <cstddef>

namespace tamblewick::test {

void RecordingWindow::showMessage(const std::string& text)
{
    messages.push_back(text);
    calls.push_back("showMessage " + text);
}

void RecordingWindow::clearFileList()
{
    fileList.clear();
    calls.emplace_back("clearFileList");
}

void RecordingWindow::addToFileList(const std::string& name)
{
    fileList.push_back(name);
    calls.push_back("addToFileList " + name);
}

std::string RecordingWindow::fileListItem(int index) const
{
    // A window's list would fail the same way; the run must never ask past the end.
    return fileList.at(static_cast<std::size_t>(index));
}

void RecordingWindow::setProgressMax(int maximum)
{
    progressMax = maximum;
    calls.push_back(std::string("setProgressMax ") + std::to_string(maximum));
}

void RecordingWindow::setProgressPosition(int newPosition)
{
    position = newPosition;
    // Stored and logged before the callback runs, so a callback that reads the position or the log
    // already finds the new value.
    calls.push_back(std::string("setProgressPosition ") + std::to_string(newPosition));
    if (onProgress)
        onProgress(newPosition);
}

void RecordingWindow::setProgressVisible(bool visible)
{
    progressVisible = visible;
    calls.push_back(std::string("setProgressVisible ") + (visible ? "1" : "0"));
}

std::vector<std::string> RecordingWindow::callsOf(const std::string& operation) const
{
    std::vector<std::string> found;
    // A plain prefix match: "setProgress" collects three operations, and "setProgressPosition 1"
    // also finds "setProgressPosition 10".
    for (const auto& call : calls)
        if (call.compare(0, operation.size(), operation) == 0)
            found.push_back(call);
    return found;
}

} // namespace tamblewick::test
