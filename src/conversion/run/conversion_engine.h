#pragma once
// The loop over the listed names for every front end and every number of jobs. Worker threads
// prepare files, each with a transcoder of its own, at most twice `jobs` files in hand (fewer when
// the open-file limit would not have room for them), hand each file's wait for the disk to threads
// that only wait (DiskWaits), and put them in place strictly in list order:
// the thread that finishes the file (or its wait) whose turn it is puts it in place, and every later
// file already prepared. The run's thread only tells the front end, in list order, what became of
// each file, and turns its frames. When a file fails, nothing after it is put in place: the later
// files' temporary files are dropped, no new file is started, and its error ends the run as a
// one-file-at-a-time run would end. With keep-going each failure is reported in list order and
// every other file is written. A name whose output is a file that an earlier name of the run has
// already written fails instead of replacing it. While the run goes on, every thread of it holds
// the termination signals and one thread of the run's own takes them, each once no file is being
// put in place.

#include "conversion/run/conversion_run.h"
#include "platform/pending_file.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

namespace tamblewick {

class BandHelp;
class PictureHolder;

namespace detail {
struct EngineShared;
}

// What a run tells its front end. Every call but placed() comes on the run's thread, in list order.
class RunObserver {
public:
    virtual ~RunObserver() = default;

    // On the thread that has just put the file in place, before a signal that ends the program can
    // come in between: the signals wait meanwhile, so it must not wait on anything (a pipe, a
    // terminal, a lock another thread keeps). Called for one file at a time, in list order.
    virtual void placed(const std::string& /*listedName*/) {}
    // The file written, to show; it may wait on a slow reader. An error it raises ends the run at
    // that point, also with keep-going, as nothing more could be shown.
    virtual void shown(const std::string& /*listedName*/) {}
    // True for a front end whose shown() says something of each file: then no file is put in place
    // before every file ahead of it has been shown, so that a run whose showing fails has written
    // what a one-file-at-a-time run would have.
    virtual bool showsEachFile() const { return false; }
    // With keep-going, each failing file.
    virtual void failed(const std::string& /*listedName*/, std::exception_ptr /*error*/) {}
    // The file whose error ends the run, just before that error is raised.
    virtual void endedAt(const std::string& /*listedName*/) {}
    // After each file reported above, with the number of files done so far.
    virtual void progressed(std::size_t /*filesDone*/) {}
    // Fewer files in hand than the jobs asked for, as the open-file limit allows; told once, before
    // the first file.
    virtual void filesInHandLimited(std::size_t /*jobsInFlight*/) {}

    // The run's thread calls turnFrame() about once per frame() while the run goes on, never sooner
    // than a frame after the last call, so that a front end with an event loop turns it at the
    // display's rate rather than at each file. Zero: the run's thread just sleeps until it has
    // something to tell.
    virtual std::chrono::nanoseconds frame() const { return {}; }
    virtual void turnFrame() {}
};

// The names a run converts, in list order: given before it starts, or added while it goes on
// (from any thread) until close() says no more will come.
class RunFiles {
public:
    RunFiles() = default;
    explicit RunFiles(std::deque<std::string> names);
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    void add(std::string listedName);
    void close();

private:
    friend struct detail::EngineShared;
    friend class ConversionEngine;

    std::mutex mutex_;
    std::deque<std::string> names_;
    bool closed_ = false;
    detail::EngineShared* run_ = nullptr; // told of each name added, while a run goes on
};

class ConversionEngine final : public FileLoop {
public:
    // Prepares one listed name of the current directory and returns the JPEG waiting to be put in
    // place; `holder` takes the picture once its pixel data have all been read, so a file that
    // fails before that leaves the window's holder as it was. Each worker thread gets one of its own.
    using PrepareFile = std::function<PendingFile(const std::string& listedName, PictureHolder& holder)>;
    // A preparer for one worker, which may split a large picture into bands through `help`.
    using MakePreparer = std::function<PrepareFile(const RunSettings&, BandHelp* help)>;

    struct Options {
        int jobs = 1;
        // False: the first failure in list order ends the run.
        bool keepGoing = false;
        // False for a front end that never shows the picture holder: the window's holder is left
        // alone and each picture is let go as soon as its JPEG is made, so that its transcoder
        // can use the storage again for its next file.
        bool keepPicture = true;
        // Empty: the single-file transcoding, with one Transcoder per worker.
        MakePreparer makePreparer;
        // When a large picture is split into bands that idle workers help to encode (the JPEG's
        // bytes are the same either way): only while no whole file waits to start, always (every
        // picture of more than one MCU row, also with one job: for tests), or never.
        enum class Bands { WhenIdle, Always, Never };
        Bands bands = Bands::WhenIdle;
    };

    explicit ConversionEngine(Options options, RunObserver* observer = nullptr);

    // The files of `files` as they come, until it is closed and every one is done; `holder`, when
    // given, gets the picture a one-file-at-a-time run would have left in it.
    void run(RunFiles& files, const RunSettings& settings, RunObserver& observer, PictureHolder* holder);

    // The first `count` names of the window's list, told to the observer given at construction and
    // to the window's progress bar.
    void convertListedFiles(WindowOperations& window, const RunSettings& settings, int count) override;

    // The single-file transcoding as a preparer: a Transcoder of its own for one worker, which
    // splits pictures as `help` says.
    static PrepareFile transcodingPreparer(const RunSettings& settings, BandHelp* help = nullptr);

private:
    Options options_;
    RunObserver* observer_;
};

} // namespace tamblewick
