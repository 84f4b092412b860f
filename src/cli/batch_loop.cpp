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
#include "platform/path_parts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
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

std::uint64_t sizeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

std::string unlistableMessage(int error)
{
    return "Cannot list the folder: " + systemText(error);
}

// Where the .jpg of a listed name goes: its folder part ("sub/" of "sub/a.bmp") below the target
// folder text.
std::string outputOf(const std::string& targetFolderText, const std::string& listedName)
{
    const std::string folders = folderPart(listedName);
    return outputPath(folders.empty() ? targetFolderText : targetFolderText + "/" + folders, listedName);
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
        convert(window, settings, files);
}

std::vector<BatchLoop::ListedFile> BatchLoop::listedFiles(const WindowOperations& window, const RunSettings& settings,
                                                          int count)
{
    std::vector<ListedFile> files;
    for (int index = 0; index < count; ++index) {
        std::string name = window.fileListItem(index);
        std::string output = outputOf(settings.targetFolderText, name);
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

void BatchLoop::convert(WindowOperations& window, const RunSettings& settings, const std::vector<ListedFile>& files)
{
    const int toConvert = leaveOutSkipped(window, files);
    FilesByName byName;
    for (const ListedFile& file : files)
        byName.emplace(file.name, &file);
    try {
        ConversionEngine(engineOptions(settings, byName)).convertListedFiles(window, settings, toConvert);
    } catch (...) {
        // An error of no file (a thread the system refuses, a failing standard output) belongs to
        // the run: no skipped name counts as reached then.
        if (!stoppedAt_.empty())
            removeLeftoversOfSkipped(settings.targetFolderText, files);
        throw;
    }
    removeLeftoversOfSkipped(settings.targetFolderText, files);
}

// Leaves the skipped files out of the window's list, counted as done; returns how many remain.
int BatchLoop::leaveOutSkipped(WindowOperations& window, const std::vector<ListedFile>& files)
{
    const auto skipped = std::count_if(files.begin(), files.end(), [](const ListedFile& file) { return file.skipped; });
    if (skipped == 0)
        return static_cast<int>(files.size());
    skipped_ += static_cast<int>(skipped);
    window.clearFileList();
    for (const ListedFile& file : files)
        if (!file.skipped)
            window.addToFileList(file.name);
    window_.countAsDone(static_cast<int>(skipped));
    return static_cast<int>(files.size() - static_cast<std::size_t>(skipped));
}

ConversionEngine::Options BatchLoop::engineOptions(const RunSettings& settings, const FilesByName& files)
{
    ConversionEngine::Options engine;
    engine.jobs = options_.jobs;
    engine.keepPicture = false; // nothing shows it here
    engine.committed = [this](const std::string& name) {
        ++written_;
        if (committed_)
            committed_(name);
    };
    engine.endsAt = [this](const std::string& name) {
        ++failed_;
        stoppedAt_ = name;
    };
    if (options_.verbose)
        engine.shown = [this, &settings, &files](const std::string& name) { showWritten(*files.at(name), settings); };
    if (options_.keepGoing) {
        engine.keepGoing = [this](const std::string& name, const std::exception_ptr& error) {
            reportFailure(name, errorMessage(error));
        };
    }
    engine.makeBandedPreparer = [this](const RunSettings& run, BandHelp* help) { return preparer(run, help); };
    return engine;
}

// The -v line of a file written, whose sizes go into the summary.
void BatchLoop::showWritten(const ListedFile& file, const RunSettings& settings)
{
    bytesRead_ += sizeOf(file.name);
    bytesWritten_ += sizeOf(file.output);
    window_.writeLineTo(out_, file.name + " -> " + asGiven(file.output, settings));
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
    const std::string folders = folderPart(name);
    if (!folders.empty())
        makeFolders(run.targetFolderText, folders);
    struct stat bitmap {};
    // Taken before the bitmap is read, which may move its access time.
    const bool timesKnown = options_.preserveTimes && ::stat(name.c_str(), &bitmap) == 0;
    PendingFile file = transcoder.prepare(name, OutputFolder(run.targetFolderText, folders), run.quality, holder, help);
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
            removeLeftoverTemporaryFiles(OutputFolder(target, folderPart(file.name)),
                                         std::string(nameOfPath(file.output)));
    }
}

std::string BatchLoop::summary(std::chrono::steady_clock::duration elapsed) const
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    char line[200];
    std::snprintf(line, sizeof line, "%d %s written, %d skipped, %d failed; %.2f MB read, %.2f MB written; %.2f s",
                  written_, written_ == 1 ? "file" : "files", skipped_, failed_, bytesRead_ / 1e6, bytesWritten_ / 1e6,
                  seconds);
    return line;
}

} // namespace tamblewick::cli
