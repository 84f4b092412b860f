/*
 * Keeps the state a conversion window would have (position, visibility, file list) and lets
 * drawProgress turn it into a line on the terminal. Whatever writes a line of text clears the
 * progress line first, and the next change of position draws it again while it is visible. Without
 * a ProgressLine the state is kept all the same.
 */
#include "cli/console_window.h"

#include "cli/shown_text.h"
#include "cli/standard_output.h"

#include <cstddef>
#include <utility>

namespace tamblewick::cli {

ConsoleWindow::ConsoleWindow(std::string sourceFolder, std::string targetFolder, int quality, std::ostream& errors,
                             std::unique_ptr<ProgressLine> progress, bool outIsTerminal, bool errIsTerminal)
    : sourceFolder_(std::move(sourceFolder)), targetFolder_(std::move(targetFolder)), quality_(quality),
      errors_(errors), progress_(std::move(progress)), outIsTerminal_(outIsTerminal), errIsTerminal_(errIsTerminal)
{
}

void ConsoleWindow::showMessage(const std::string& text)
{
    messageShown_ = true;
    writeLine(text);
}

std::string ConsoleWindow::fileListItem(int index) const
{
    return fileList_.at(static_cast<std::size_t>(index));
}

void ConsoleWindow::setProgressPosition(int position)
{
    position_ = position;
    if (progressVisible_)
        drawProgress();
}

void ConsoleWindow::setProgressVisible(bool visible)
{
    // The base position is taken only on the change from hidden to shown, so a repeated call does
    // not set the count back.
    if (visible && !progressVisible_) {
        positionWhenShown_ = position_;
        if (progress_)
            progress_->start(progressMax_ - 1); // the run sets the maximum one above the count
    }
    progressVisible_ = visible;
    if (!progress_)
        return;
    if (visible)
        drawProgress();
    else
        progress_->clear();
}

void ConsoleWindow::writeLine(const std::string& text)
{
    if (progress_)
        progress_->clear();
    errors_ << shownText(text, errIsTerminal_) << '\n';
    errors_.flush();
}

void ConsoleWindow::writeLineTo(std::ostream& out, const std::string& text)
{
    if (progress_)
        progress_->clear();
    writeChecked(out, shownText(text, outIsTerminal_) + '\n');
}

void ConsoleWindow::countAsDone(int files)
{
    // Stored before the position moves, because that move draws. With 3 files left out and 7
    // listed, done is 3 and inList 0, so the first listed name is shown.
    doneBeforeList_ = files;
    setProgressPosition(position_ + files);
}

void ConsoleWindow::drawProgress()
{
    if (!progress_)
        return;
    const int done = position_ - positionWhenShown_;
    const int inList = done - doneBeforeList_;
    const std::string next = (inList >= 0 && inList < fileListCount()) ? fileListItem(inList) : std::string();
    progress_->update(done, next);
}

} // namespace tamblewick::cli
