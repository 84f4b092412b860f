#include "cli/batch_loop.h"

#include "cli/console_window.h"
#include "cli/dry_run.h"
#include "cli/folder_error.h"
#include "cli/overwrite_policy.h"
#include "conversion/run/conversion_engine.h"
#include "conversion/run/window_operations.h"
#include "conversion/transcoding/output_path.h"
#include "conversion/transcoding/transcoder.h"
#include "errors/errors.h"
#include "platform/leftover_temporaries.h"
#include "platform/output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

namespace tamblewick::cli {

namespace {

std::string systemText(int error)
{
    return std::strerror(error);
}

std::string folderPart(const std::string& listedName)
{
    const std::size_t slash = listedName.rfind('/');
    return slash == std::string::npos ? std::string() : listedName.substr(0, slash);
}

// Makes each missing folder of `folders` ("a/b") below `base`, with the mode the umask leaves,
// following no link below `base`.
void makeFolders(const std::string& base, const std::string& folders)
{
    std::string failedAt;
    if (const int error = makeFoldersBelow(OutputFolder(base, folders), failedAt); error != 0)
        throw EFolderError::cannotCreate(failedAt, error);
}

// What killed runs left for the skipped names before `end`, removed as for the names written.
void removeLeftoversOfSkipped(const std::string& target, const std::vector<std::string>& names,
                              const std::vector<bool>& skipped, std::size_t end)
{
    for (std::size_t index = 0; index < std::min(end, names.size()); ++index)
        if (skipped[index])
            removeLeftoverTemporaryFiles(OutputFolder(target, folderPart(names[index])), outputName(names[index]));
}

std::uint64_t sizeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

std::string unlistableMessage(int error)
{
    return "Cannot list the folder: " + systemText(error);
}

} // namespace

std::string targetFolderFor(const std::string& targetFolderText, const std::string& listedName)
{
    const std::string folders = folderPart(listedName);
    return folders.empty() ? targetFolderText : targetFolderText + "/" + folders;
}

std::string targetPathFor(const std::string& targetFolderText, const std::string& listedName)
{
    return outputPath(targetFolderFor(targetFolderText, listedName), listedName);
}

BatchLoop::BatchLoop(const RunOptions& options, std::string shownTarget, ConsoleWindow& window, std::ostream& out)
    : options_(options), shownTarget_(std::move(shownTarget)), window_(window), out_(out)
{
}

void BatchLoop::listTree(WindowOperations& window)
{
    FolderIdentity target;
    const bool targetKnown = identifyFolder(options_.targetFolder, target);
    window.clearFileList();
    unlistable_.clear();
    for (TreeEntry& entry : tamblewick::listTree("*.bmp", targetKnown ? &target : nullptr)) {
        if (entry.listingError != 0)
            unlistable_[entry.path] = entry.listingError;
        window.addToFileList(entry.path);
    }
}

void BatchLoop::reportFailure(const std::string& name, const std::string& message)
{
    ++failed_;
    window_.writeLine("tamblewick-cli: " + name + ": " + errorBoxText(message));
}

void BatchLoop::dryRun(const std::vector<std::string>& names, const std::vector<bool>& skipped,
                       const RunSettings& settings)
{
    DryRunForesight foresight(settings.targetFolderText, [this](const std::string& note) { window_.writeLine(note); });
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::string& name = names[index];
        if (skipped[index]) {
            ++skipped_;
            window_.writeLineTo(out_, "skip " + name);
            continue;
        }
        try {
            if (const auto found = unlistable_.find(name); found != unlistable_.end())
                throw EFolderError(unlistableMessage(found->second));
            foresight.check(name);
        } catch (const Exception& error) {
            reportFailure(name, error.what());
            // Stopped where the run would stop.
            if (!options_.keepGoing)
                return;
            continue;
        }
        ++written_;
        window_.writeLineTo(out_, name + " -> " + targetPathFor(shownTarget_, name));
    }
}

void BatchLoop::convertListedFiles(WindowOperations& window, const RunSettings& settings, int count)
{
    reachedTheFiles_ = true;
    std::vector<std::string> names;
    for (int index = 0; index < count; ++index)
        names.push_back(window.fileListItem(index));

    // Which earlier files stay is decided before any file is written.
    std::vector<bool> skipped(names.size(), false);
    if (options_.overwrite != Overwrite::replace) {
        const OverwritePolicy policy(options_.overwrite, ".", settings.targetFolderText);
        for (std::size_t index = 0; index < names.size(); ++index)
            skipped[index] = !unlistable_.contains(names[index])
                             && policy.skips(names[index], targetPathFor(settings.targetFolderText, names[index]));
    }
    if (options_.dryRun) {
        dryRun(names, skipped, settings);
        return;
    }

    std::vector<std::string> toConvert;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (skipped[index])
            ++skipped_;
        else
            toConvert.push_back(names[index]);
    }
    if (skipped_ > 0) {
        window.clearFileList();
        for (const std::string& name : toConvert)
            window.addToFileList(name);
        window_.countAsDone(skipped_);
    }

    ConversionEngine::Options engine;
    engine.jobs = options_.jobs;
    engine.keepPicture = false; // nothing shows it here
    engine.committed = [this](const std::string& name) {
        ++written_;
        if (committed_)
            committed_(name);
    };
    if (options_.verbose) {
        engine.shown = [this, &settings](const std::string& name) {
            bytesRead_ += sizeOf(name);
            bytesWritten_ += sizeOf(targetPathFor(settings.targetFolderText, name));
            window_.writeLineTo(out_, name + " -> " + targetPathFor(shownTarget_, name));
        };
    }
    if (options_.keepGoing) {
        engine.keepGoing = [this](const std::string& name, const std::exception_ptr& error) {
            reportFailure(name, errorMessage(error));
        };
    }
    engine.makeBandedPreparer = [this](const RunSettings& run, BandHelp* help) -> ConversionEngine::PrepareFile {
        auto transcoder = std::make_shared<Transcoder>();
        transcoder->keepDensity(options_.keepDensity);
        return [this, transcoder, run, help](const std::string& name, PictureHolder& holder) {
            if (const auto found = unlistable_.find(name); found != unlistable_.end())
                throw EFolderError(unlistableMessage(found->second));
            const std::string folders = folderPart(name);
            if (!folders.empty())
                makeFolders(run.targetFolderText, folders);
            struct stat bitmap {};
            // Taken before the bitmap is read, which may move its access time.
            const bool timesKnown = options_.preserveTimes && ::stat(name.c_str(), &bitmap) == 0;
            PendingFile file = transcoder->prepare(name, OutputFolder(run.targetFolderText, folders), run.quality, holder, help);
            if (timesKnown)
                file.keepTimes(bitmap.st_atim, bitmap.st_mtim);
            return file;
        };
    };

    const int failedBefore = failed_;
    try {
        ConversionEngine(std::move(engine)).convertListedFiles(window, settings, static_cast<int>(toConvert.size()));
    } catch (const Exception&) {
        // A file's own error; without keep-going every file before the failing one was written.
        // Anything else (a thread the system refuses) belongs to the run, not to a file.
        const std::size_t at = static_cast<std::size_t>(written_ + (failed_ - failedBefore));
        if (at < toConvert.size()) {
            stoppedAt_ = toConvert[at];
            const auto stop = std::find(names.begin(), names.end(), stoppedAt_);
            removeLeftoversOfSkipped(settings.targetFolderText, names, skipped, static_cast<std::size_t>(stop - names.begin()));
        }
        ++failed_;
        throw;
    }
    removeLeftoversOfSkipped(settings.targetFolderText, names, skipped, names.size());
}

std::string BatchLoop::summary(std::chrono::steady_clock::duration elapsed) const
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    char line[200];
    std::snprintf(line, sizeof line, "%d %s written, %d skipped, %d failed; %.2f MB read, %.2f MB written; %.2f s",
                  written_, written_ == 1 ? "file" : "files", skipped_, failed_, bytesRead_ / 1e6,
                  bytesWritten_ / 1e6, seconds);
    return line;
}

} // namespace tamblewick::cli
