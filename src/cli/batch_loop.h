#pragma once
// The loop of tamblewick-cli's run: the engine's loop with what a batch job needs around it.
// Before the first file it leaves out what -n or -u keep, and with --dry-run it only says what
// would be written; it makes each file's folder in the target as it goes (-r), gives each file
// its bitmap's times (-p), names each failing file, and counts what it did for the summary.

#include "cli/options.h"
#include "conversion/bmp/short_pixel_data.h"
#include "conversion/run/conversion_engine.h"
#include "conversion/run/conversion_run.h"
#include "platform/directory_tree.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tamblewick {
class BandHelp;
class PictureHolder;
class Transcoder;
} // namespace tamblewick

namespace tamblewick::cli {

class ConsoleWindow;

class BatchLoop final : public FileLoop, private RunObserver {
public:
    // `shownTarget`: the target folder as given, for the lines that name a target file.
    BatchLoop(const RunOptions& options, std::string shownTarget, ConsoleWindow& window, std::ostream& out);

    // For -r: fills the window's file list with the tree below the current directory.
    void listTree(WindowOperations& window);

    void convertListedFiles(WindowOperations& window, const RunSettings& settings, int count) override;

    // Also told of each file put in place, before a signal can come in between.
    void onCommitted(std::function<void(const std::string& listedName)> committed)
    {
        committed_ = std::move(committed);
    }

    // The listed name whose error ended the run; empty when no file's did.
    const std::string& stoppedAt() const noexcept { return stoppedAt_; }
    int failures() const noexcept { return failed_; }
    bool reachedTheFiles() const noexcept { return reachedTheFiles_; }

    // "3 files written, 1 skipped, 0 failed; 1.20 MB read, 0.25 MB written; 0.41 s", with
    // "3 files written (1 with missing rows), ..." when pixel data ended early
    std::string summary(std::chrono::steady_clock::duration elapsed) const;

private:
    // A listed name, where its .jpg goes, and whether -n or -u leave it out, decided before any
    // file is written.
    struct ListedFile {
        std::string name;
        std::string output;
        bool skipped = false;
    };
    using FilesByName = std::unordered_map<std::string_view, const ListedFile*>;

    static std::vector<ListedFile> listedFiles(const WindowOperations& window, const RunSettings& settings, int count);
    void markSkipped(std::vector<ListedFile>& files, const RunSettings& settings) const;
    void checkListed(const std::string& name) const;
    void reportFailure(const std::string& name, const std::string& message);
    void dryRun(const std::vector<ListedFile>& files, const RunSettings& settings);
    void convert(const RunSettings& settings, const std::vector<ListedFile>& files);
    ConversionEngine::Options engineOptions() const;
    // What the engine tells of each file.
    void placed(const std::string& listedName) override;
    void shown(const std::string& listedName) override;
    bool showsEachFile() const override { return options_.verbose; }
    void failed(const std::string& listedName, std::exception_ptr error) override;
    void endedAt(const std::string& listedName) override;
    void progressed(std::size_t filesDone) override;
    void filesInHandLimited(std::size_t jobsInFlight) override;
    void showWritten(const ListedFile& file, const RunSettings& settings);
    void warnIfShort(const std::string& name);
    std::string asGiven(const std::string& output, const RunSettings& settings) const;
    ConversionEngine::PrepareFile preparer(const RunSettings& run, BandHelp* help) const;
    PendingFile prepare(Transcoder& transcoder, const RunSettings& run, BandHelp* help, const std::string& name,
                        PictureHolder& holder) const;
    void removeLeftoversOfSkipped(const std::string& target, const std::vector<ListedFile>& files) const;

    const RunOptions& options_;
    std::string shownTarget_;
    ConsoleWindow& window_;
    std::ostream& out_;
    // Folders of the tree that could not be listed, by their listed name, with the system's code.
    std::map<std::string, int> unlistable_;
    std::function<void(const std::string&)> committed_;
    // While a run goes on: the run's settings and its files by name, for the lines shown.
    const RunSettings* settings_ = nullptr;
    const FilesByName* byName_ = nullptr;

    std::string stoppedAt_;
    bool reachedTheFiles_ = false;
    int written_ = 0;
    int skipped_ = 0;
    int failed_ = 0;
    int short_ = 0; // files written whose pixel data ended before their last row
    // Those files by listed name, noted by the workers that prepared them, until they are shown.
    mutable std::mutex shortMutex_;
    mutable std::unordered_map<std::string, ShortPixelData> shortFiles_;
    std::uint64_t bytesRead_ = 0;
    std::uint64_t bytesWritten_ = 0;
};

} // namespace tamblewick::cli
