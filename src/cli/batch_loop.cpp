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
#include "platform/file_stream.h"
#include "platform/leftover_temporaries.h"
#include "platform/output_folder.h"
#include "platform/path_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tamblewick::cli {

namespace {

std::string systemText(int error)
{
    return std::strerror(error);
}

// Makes each missing folder of `folders` ("a/b") below `base`, with the mode the umask leaves,
// following no link below `base`.
void makeFolders(const std::string& base, const std::string& folders)
{
    std::string failedAt;
    if (const int error = makeFoldersBelow(OutputFolder(base, folders), failedAt); error != 0)
        throw EFolderError::cannotCreate(failedAt, error);
}

std::uint64_t sizeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// The size of the output just written, looked at in its folder reached as the run reached it:
// no link below the target is followed.
std::uint64_t outputSizeOf(const std::string& target, const std::string& listedName, const std::string& output)
{
    const FileDescriptor folder = openOutputFolder(OutputFolder(target, std::string(subfoldersOfName(listedName))));
    struct stat status {};
    const std::string name = std::string(nameOfPath(output));
    if (!folder.valid() || ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

std::string unlistableMessage(int error)
{
    return "Cannot list the folder: " + systemText(error);
}

} // namespace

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

void BatchLoop::convertListedFiles(WindowOperations& window, const RunSettings& settings, int count)
{
    reachedTheFiles_ = true;
    std::vector<ListedFile> files = listedFiles(window, settings, count);
    markSkipped(files, settings);
    if (options_.dryRun)
        dryRun(files, settings);
    else
        convert(settings, files);
}

std::vector<BatchLoop::ListedFile> BatchLoop::listedFiles(const WindowOperations& window, const RunSettings& settings,
                                                          int count)
{
    std::vector<ListedFile> files;
    for (int index = 0; index < count; ++index) {
        std::string name = window.fileListItem(index);
        std::string output = outputPathInTree(settings.targetFolderText, name);
        files.push_back({std::move(name), std::move(output)});
    }
    return files;
}

// Which earlier files stay is decided before any file is written.
void BatchLoop::markSkipped(std::vector<ListedFile>& files, const RunSettings& settings) const
{
    if (options_.overwrite == Overwrite::Replace)
        return;
    const OverwritePolicy policy(options_.overwrite, ".", settings.targetFolderText);
    for (ListedFile& file : files)
        file.skipped = !unlistable_.contains(file.name) && policy.skips(file.name, file.output);
}

// A name in a folder of the tree that could not be listed fails with that folder's error.
void BatchLoop::checkListed(const std::string& name) const
{
    if (const auto found = unlistable_.find(name); found != unlistable_.end())
        throw EFolderError(unlistableMessage(found->second));
}

void BatchLoop::dryRun(const std::vector<ListedFile>& files, const RunSettings& settings)
{
    DryRunForesight foresight(settings.targetFolderText, [this](const std::string& note) { window_.writeLine(note); });
    for (const ListedFile& file : files) {
        if (file.skipped) {
            ++skipped_;
            window_.writeLineTo(out_, "skip " + file.name);
            continue;
        }
        try {
            checkListed(file.name);
            foresight.check(file.name, file.output);
        } catch (const Exception& error) {
            reportFailure(file.name, error.what());
            // Stopped where the run would stop.
            if (!options_.keepGoing)
                return;
            continue;
        }
        ++written_;
        window_.writeLineTo(out_, file.name + " -> " + asGiven(file.output, settings));
    }
}

void BatchLoop::convert(const RunSettings& settings, const std::vector<ListedFile>& files)
{
    FilesByName byName;
    std::deque<std::string> toConvert;
    int skipped = 0;
    for (const ListedFile& file : files) {
        byName.emplace(file.name, &file);
        if (file.skipped)
            ++skipped;
        else
            toConvert.push_back(file.name);
    }
    // The skipped files count as done.
    if (skipped > 0) {
        skipped_ += skipped;
        window_.countAsDone(skipped);
    }
    RunFiles runFiles(std::move(toConvert));
    runFiles.close();
    settings_ = &settings;
    byName_ = &byName;
    try {
        ConversionEngine(engineOptions()).run(runFiles, settings, *this, nullptr);
    } catch (...) {
        settings_ = nullptr;
        byName_ = nullptr;
        // An error of no file (a thread the system refuses, a failing standard output) belongs to
        // the run: no skipped name counts as reached then.
        if (!stoppedAt_.empty())
            removeLeftoversOfSkipped(settings.targetFolderText, files);
        throw;
    }
    settings_ = nullptr;
    byName_ = nullptr;
    removeLeftoversOfSkipped(settings.targetFolderText, files);
}

ConversionEngine::Options BatchLoop::engineOptions() const
{
    ConversionEngine::Options engine;
    engine.jobs = options_.jobs;
    engine.keepPicture = false; // nothing shows it here
    engine.keepGoing = options_.keepGoing;
    engine.makePreparer = [this](const RunSettings& run, BandHelp* help) { return preparer(run, help); };
    return engine;
}

// On the thread that placed the file, one file at a time.
void BatchLoop::placed(const std::string& name)
{
    ++written_;
    if (committed_)
        committed_(name);
}

void BatchLoop::shown(const std::string& name)
{
    warnIfShort(name);
    if (options_.verbose)
        showWritten(*byName_->at(name), *settings_);
}

void BatchLoop::failed(const std::string& name, std::exception_ptr error)
{
    reportFailure(name, errorMessage(error));
}

void BatchLoop::progressed(std::size_t)
{
    advanceProgress(window_);
}

void BatchLoop::endedAt(const std::string& name)
{
    ++failed_;
    stoppedAt_ = name;
}

void BatchLoop::filesInHandLimited(std::size_t jobsInFlight)
{
    if (options_.verbose)
        window_.writeLine("tamblewick-cli: " + std::to_string(jobsInFlight) + (jobsInFlight == 1 ? " job" : " jobs")
                          + " at a time, as the limit of open files allows");
}

// The -v line of a file written, whose sizes go into the summary.
void BatchLoop::showWritten(const ListedFile& file, const RunSettings& settings)
{
    bytesRead_ += sizeOf(file.name);
    bytesWritten_ += outputSizeOf(settings.targetFolderText, file.name, file.output);
    window_.writeLineTo(out_, file.name + " -> " + asGiven(file.output, settings));
}

// A file whose pixel data end early is written as its reading says, but said: it may be one that
// was still being written.
void BatchLoop::warnIfShort(const std::string& name)
{
    ShortPixelData cut;
    {
        const std::lock_guard lock(shortMutex_);
        const auto found = shortFiles_.find(name);
        if (found == shortFiles_.end())
            return;
        cut = found->second;
        shortFiles_.erase(found);
    }
    ++short_;
    window_.writeLine("tamblewick-cli: " + name + ": warning: the pixel data end after " + std::to_string(cut.wholeRows)
                      + " of " + std::to_string(cut.rows) + " rows; the rest is filled with zero pixels");
}

// For the lines that name an output: the target folder as the command line gave it.
std::string BatchLoop::asGiven(const std::string& output, const RunSettings& settings) const
{
    return shownTarget_ + output.substr(settings.targetFolderText.size());
}

// One worker's: a transcoder of its own.
ConversionEngine::PrepareFile BatchLoop::preparer(const RunSettings& run, BandHelp* help) const
{
    auto transcoder = std::make_shared<Transcoder>();
    transcoder->keepDensity(options_.keepDensity);
    return [this, transcoder, run, help](const std::string& name, PictureHolder& holder) {
        return prepare(*transcoder, run, help, name, holder);
    };
}

// On a worker thread: reads nothing of this loop that the run's thread changes meanwhile.
PendingFile BatchLoop::prepare(Transcoder& transcoder, const RunSettings& run, BandHelp* help, const std::string& name,
                               PictureHolder& holder) const
{
    checkListed(name);
    const std::string folders = std::string(subfoldersOfName(name));
    if (!folders.empty())
        makeFolders(run.targetFolderText, folders);
    struct stat bitmap {};
    // Taken before the bitmap is read, which may move its access time.
    const bool timesKnown = options_.preserveTimes && ::stat(name.c_str(), &bitmap) == 0;
    PendingFile file = transcoder.prepare(name, OutputFolder(run.targetFolderText, folders), run.quality, holder, help);
    if (const std::optional<ShortPixelData>& cut = transcoder.shortPixelData()) {
        const std::lock_guard lock(shortMutex_);
        shortFiles_.insert_or_assign(name, *cut);
    }
    if (timesKnown)
        file.keepTimes(bitmap.st_atim, bitmap.st_mtim);
    return file;
}

// What killed runs left for the skipped names the run reached (those before the file that ended
// it), removed as for the names written.
void BatchLoop::removeLeftoversOfSkipped(const std::string& target, const std::vector<ListedFile>& files) const
{
    for (const ListedFile& file : files) {
        if (file.name == stoppedAt_)
            return;
        if (file.skipped)
            removeLeftoverTemporaryFiles(OutputFolder(target, std::string(subfoldersOfName(file.name))),
                                         std::string(nameOfPath(file.output)));
    }
}

std::string BatchLoop::summary(std::chrono::steady_clock::duration elapsed) const
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    char line[200];
    const std::string shortFiles = short_ > 0 ? " (" + std::to_string(short_) + " with missing rows)" : "";
    std::snprintf(line, sizeof line, "%d %s written%s, %d skipped, %d failed; %.2f MB read, %.2f MB written; %.2f s",
                  written_, written_ == 1 ? "file" : "files", shortFiles.c_str(), skipped_, failed_, bytesRead_ / 1e6,
                  bytesWritten_ / 1e6, seconds);
    return line;
}

} // namespace tamblewick::cli
