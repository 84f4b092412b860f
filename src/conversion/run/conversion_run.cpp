#include "conversion/run/conversion_run.h"

#include "conversion/run/conversion_engine.h"
#include "conversion/run/run_messages.h"
#include "conversion/run/window_operations.h"
#include "platform/current_directory.h"
#include "platform/directory_search.h"

namespace tamblewick {

namespace {

RunEnd endWithMessage(WindowOperations& window, std::string_view message)
{
    window.showMessage(std::string(message));
    return RunEnd::Reported;
}

// Empties the file list and fills it with the bitmaps of the current directory; the search's own
// failure only ends the listing early.
void listBitmaps(WindowOperations& window)
{
    DirectorySearch search("*.bmp");
    window.clearFileList();
    while (auto name = search.next())
        window.addToFileList(*name);
    search.close();
}

} // namespace

void advanceProgress(WindowOperations& window)
{
    window.setProgressPosition(window.progressPosition() + 1);
}

RunEnd runConversion(WindowOperations& window, FileLoop& loop)
{
    return runConversion(window, loop, &listBitmaps);
}

RunEnd runConversion(WindowOperations& window, FileLoop& loop, const ListFiles& listFiles)
{
    const std::string sourceFolder = window.sourceFolderText();
    if (sourceFolder.empty())
        return endWithMessage(window, run_messages::noSourceFolder);
    const std::string targetFolder = window.targetFolderText();
    if (targetFolder.empty())
        return endWithMessage(window, run_messages::noTargetFolder);

    // Target first: a relative source folder is taken relative to the target folder.
    if (!changeCurrentDirectory(targetFolder))
        return endWithMessage(window, run_messages::badTargetFolder);
    if (!changeCurrentDirectory(sourceFolder))
        return endWithMessage(window, run_messages::badSourceFolder);

    listFiles(window);
    const int count = window.fileListCount();
    window.setProgressMax(count + 1);
    window.setProgressVisible(true);
    if (count == 0) {
        window.setProgressVisible(false);
        return endWithMessage(window, run_messages::noBitmapsFound);
    }

    // An error here leaves the bar shown at the position reached, on purpose.
    loop.convertListedFiles(window, RunSettings{targetFolder, window.jpegQuality()}, count);

    window.setProgressVisible(false);
    return RunEnd::Finished;
}

void runConversion(WindowOperations& window)
{
    ConversionEngine engine(ConversionEngine::Options{});
    runConversion(window, engine);
}

} // namespace tamblewick
