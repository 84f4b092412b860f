/*
 * Runs the watch: checks the folders, converts what is already finished in the source, then
 * converts each later set of finished bitmaps until a batch or the watch reports that it cannot go
 * on. FolderWatch supplies the names, and Watch::convert passes them to the caller's ConvertBatch.
 * Watch also remembers which name wrote each output, so a later batch cannot replace another
 * bitmap's JPEG file. Batches run one after another in this loop.
 */
#include "cli/watch_loop.h"

#include "cli/command_line.h"
#include "cli/console_window.h"
#include "cli/standard_output.h"
#include "conversion/run/committed_outputs.h"
#include "conversion/run/output_collision.h"
#include "conversion/run/run_messages.h"
#include "conversion/transcoding/output_path.h"
#include "errors/errors.h"
#include "platform/directory_tree.h"
#include "platform/file_identity.h"
#include "platform/folder_watch.h"

#include <chrono>
#include <optional>
#include <utility>

#include <sys/stat.h>

namespace tamblewick::cli {

namespace {

// Follows links, so a link to a folder counts as one; a path that cannot be looked at does not.
bool isFolder(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Keeps references to all three arguments, so they must outlive it. One object serves the whole
// watch, since `written_` has to span its batches.
class Watch {
public:
    Watch(const RunOptions& options, ConsoleWindow& window, const ConvertBatch& convertBatch)
        : options_(options), window_(window), convertBatch_(convertBatch)
    {
    }

    // False when the batch found a folder gone: the watch ends.
    bool convert(const std::vector<std::string>& names)
    {
        std::vector<std::string> kept;
        kept.reserve(names.size());
        for (const std::string& name : names) {
            const std::string output = outputPathInTree(options_.targetFolder, name);
            const std::string* earlier = written_.writerOf(output);
            // The same name may write its output again, as a bitmap that has changed does; only a
            // different name is refused. Two names that clash within one batch are not caught
            // here, because `written_` grows only after the batch.
            if (earlier == nullptr || *earlier == name) {
                kept.push_back(name);
                continue;
            }
            window_.writeLine("tamblewick-cli: " + name + ": "
                              + errorBoxText(EOutputCollision(output, name, *earlier).what()));
        }
        // Refusing every name is no reason to end the watch, and no empty run is started.
        if (kept.empty())
            return true;
        BatchOutcome outcome;
        try {
            outcome = convertBatch_(kept);
        } catch (const OutputFailure&) {
            // Must stand before the catch-all, which would report the failure as a line and let
            // the watch go on with an output that no longer works.
            throw;
        } catch (...) {
            // Not a file's error (those are reported as with -k): a thread the system refused.
            window_.writeLine("tamblewick-cli: " + errorBoxText(errorMessage(std::current_exception())));
            // Nothing from this batch is recorded as written, and the watch goes on.
            return true;
        }
        // Only names put in place are recorded, and only now, when the identity read is that of
        // the file the batch left there.
        for (const std::string& name : outcome.written) {
            const std::string output = outputPathInTree(options_.targetFolder, name);
            written_.learnFolderOf(output);
            written_.add(output, identityOfFileEntry(output), name);
        }
        return outcome.end == RunEnd::Finished;
    }

private:
    const RunOptions& options_;
    ConsoleWindow& window_;
    const ConvertBatch& convertBatch_;
    // Across batches, as the engine keeps them within one.
    CommittedOutputs written_;
};

} // namespace

int watchAndConvert(const RunOptions& options, ConsoleWindow& window, const ConvertBatch& convertBatch)
{
    // The run's own checks, in its order, before anything is watched.
    const std::string_view finding = options.sourceFolder.empty() ? run_messages::noSourceFolder
        : options.targetFolder.empty()                            ? run_messages::noTargetFolder
        : !isFolder(options.targetFolder)                         ? run_messages::badTargetFolder
        : !isFolder(options.sourceFolder)                         ? run_messages::badSourceFolder
                                                                  : std::string_view();
    // The first finding wins: if neither path is a folder, the message is about the target.
    if (!finding.empty()) {
        window.showMessage(std::string(finding));
        return exitFailed;
    }

    FolderWatch::Settings settings;
    settings.recursive = options.recursive;
    settings.settleTime = std::chrono::milliseconds(options.settleMilliseconds);
    // A recursive watch could reach a target folder inside the source, so it is told to leave that
    // one out. If the target cannot be identified, the setting stays as it was.
    if (FolderIdentity target; options.recursive && identifyFolder(options.targetFolder, target))
        settings.leaveOut = target;
    const auto notice = [&window](const std::string& text) { window.writeLine("tamblewick-cli: " + text); };

    Watch watch(options, window, convertBatch);
    try {
        // Made inside the try, so that a folder found gone at this point ends the watch with the
        // same message as one lost later.
        FolderWatch folder(options.sourceFolder, settings, notice);
        // A bitmap still being written is left to the watch, which takes it once it is finished.
        bool goesOn = true;
        // With nothing finished yet, no batch is run and the loop goes straight to waiting.
        if (const std::vector<std::string> first = folder.finishedFiles(); !first.empty())
            goesOn = watch.convert(first);
        while (goesOn)
            goesOn = watch.convert(folder.nextFinished());
        window.writeLine("tamblewick-cli: the watch of " + options.sourceFolder + " ends.");
        // Reached only after a batch has returned false, so even this orderly end is a failed run.
        return exitFailed;
    } catch (const EFolderGone& gone) {
        window.writeLine("tamblewick-cli: " + errorBoxText(gone.what()) + " The watch ends.");
        return exitFailed;
    }
}

} // namespace tamblewick::cli
