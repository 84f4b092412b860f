#pragma once
// The loop over the listed names for every front end and every number of jobs. Worker threads
// prepare files ahead, each with a transcoder of its own and at most twice `jobs` files in hand,
// since a prepared file holds only its JPEG; without `wait` or `eachFrame` the run's thread is one
// of the jobs, preparing files itself whenever the one whose turn it is is not ready. A prepared
// file is put in place, and the progress raised, strictly in list order on the run's thread. When
// a file fails, nothing after it is put in place: the later files' temporary files are dropped, no
// new file is started, and its error ends the run as a one-file-at-a-time run would end. With
// keep-going each failure is reported in list order and every other file is written. A name whose
// output is a file that an earlier name of the run has already written fails instead of replacing
// it.

#include "conversion/run/conversion_run.h"
#include "platform/pending_file.h"

#include <chrono>
#include <exception>
#include <functional>
#include <string>

namespace tamblewick {

class BandHelp;
class PictureHolder;

class ConversionEngine final : public FileLoop {
public:
    // Told of each failing file, on the run's thread, in list order.
    using ReportFailure = std::function<void(const std::string& listedName, std::exception_ptr error)>;
    // Prepares one listed name of the current directory and returns the JPEG waiting to be put in
    // place; `holder` takes the picture once its pixel data have all been read, so a file that
    // fails before that leaves the window's holder as it was. Each worker thread gets one of its own.
    using PrepareFile = std::function<PendingFile(const std::string& listedName, PictureHolder& holder)>;
    using MakePreparer = std::function<PrepareFile(const RunSettings&)>;
    // A preparer on the single-file transcoding, which splits a large picture into bands through
    // `help` as the default one does.
    using MakeBandedPreparer = std::function<PrepareFile(const RunSettings&, BandHelp* help)>;

    struct Options {
        int jobs = 1;
        ReportFailure keepGoing; // empty: the first failure in list order ends the run
        // Called on the run's thread with the name of the file whose error ends the run, just
        // before that error is raised. May be empty.
        std::function<void(const std::string& listedName)> endsAt;
        // The run's thread waits here until ready() is true; a front end with an event
        // loop keeps it turning meanwhile. Empty: a plain blocking wait.
        std::function<void(const std::function<bool()>& ready)> wait;
        // Called from a worker thread each time a file's outcome is known, so that a
        // `wait` blocked in an event loop looks at ready() again. May be empty.
        std::function<void()> wake;
        // With two or more jobs: called on the run's thread about once per `frame` while the run
        // goes on (between commits, or while it waits for the next file in list order), never
        // sooner than a frame after the last call, so that a front end with an event loop turns
        // it at the display's rate rather than at each file. It replaces `wait` and `wake` there.
        std::function<void()> eachFrame;
        std::chrono::nanoseconds frame{};
        // Called on the run's thread each time a file has been put in place, before a signal that
        // ends the program can come in between: the signals are held, so it must not wait on
        // anything (a pipe, a terminal). May be empty.
        std::function<void(const std::string& listedName)> committed;
        // Called on the run's thread after `committed`, with the signals no longer held, to show
        // the file written; it may wait on a slow reader. An error it raises ends the run at that
        // point, also with keep-going, as nothing more could be shown. May be empty.
        std::function<void(const std::string& listedName)> shown;
        // False for a front end that never shows the picture holder: the window's holder is left
        // alone and each picture is let go as soon as its JPEG is made, so that its transcoder
        // can use the storage again for its next file.
        bool keepPicture = true;
        // Empty: the single-file transcoding, with one Transcoder per worker (or makeBandedPreparer's
        // preparers, when that is set). A preparer of its own never splits pictures into bands.
        MakePreparer makePreparer;
        MakeBandedPreparer makeBandedPreparer;
        // When a large picture is split into bands that idle workers help to encode (the JPEG's
        // bytes are the same either way): only while no whole file waits to start, always (every
        // picture of more than one MCU row, also with one job: for tests), or never.
        enum class Bands { WhenIdle, Always, Never };
        Bands bands = Bands::WhenIdle;
    };

    explicit ConversionEngine(Options options);

    void convertListedFiles(WindowOperations& window, const RunSettings& settings, int count) override;

    // The single-file transcoding as a preparer: a Transcoder of its own for one worker, which
    // splits pictures as `help` says.
    static PrepareFile transcodingPreparer(const RunSettings& settings, BandHelp* help = nullptr);

private:
    Options options_;
};

} // namespace tamblewick
