#pragma once
// The engine's inside: the slots through which worker threads prepare files and put them in place
// in list order, the workers themselves, and the band help they give one another.

#include "conversion/run/committed_outputs.h"
#include "conversion/run/conversion_engine.h"
#include "conversion/run/disk_waits.h"
#include "conversion/run/signal_taker.h"
#include "conversion/run/worker_start.h"
#include "conversion/transcoding/picture_bands.h"
#include "conversion/transcoding/picture_holder.h"
#include "platform/pending_file.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tamblewick::detail {

// One listed name on its way. Filled by the worker that prepares it, then by whichever worker puts
// it in place; read by the run's thread once it is settled.
struct FileSlot {
    bool ready = false; // prepared (or failed), waiting for its turn
    bool settled = false; // put in place, or failed; the run's thread may report it
    std::optional<PendingFile> file;
    PictureHolder holder;
    std::exception_ptr error;
};

class Worker;
struct EngineShared;
struct FileSlot;

// Prepares `name` into `slot` with `preparer` (made on first use); an error stays in the slot. The
// file's wait for the disk is left to finishInto() or to the run's DiskWaits.
void prepareInto(EngineShared& shared, FileSlot& slot, const std::string& name,
                 std::optional<ConversionEngine::PrepareFile>& preparer);
// Waits on this thread until a prepared file's bytes are on the disk; an error stays in the slot.
void finishInto(FileSlot& slot);
// Whether the slot's file, prepared, is to be handed to a DiskWaits rather than waited for here:
// not where its bytes never leave memory (tmpfs), nor in a build without the waits.
bool waitsElsewhere(const FileSlot& slot);
// Puts a prepared file in place and counts it, with no signal acted on in between; a failure
// becomes the slot's error. Then lets go of the file and of its picture.
void settle(EngineShared& shared, FileSlot& slot, const std::string& name);

// The run's side of band encoding: a picture is split while no whole file waits to start, and the
// workers with nothing else to do take its bands.
class RunBandHelp final : public BandHelp {
public:
    explicit RunBandHelp(EngineShared& shared) noexcept : shared_(shared) {}

    int bandRows(int width, int height) override;
    std::size_t bandsAheadOfJoin() const override;
    void bandMayBeTaken() override;
    void offer(std::shared_ptr<PictureBands> bands) override;
    void withdraw(const std::shared_ptr<PictureBands>& bands) override;

private:
    EngineShared& shared_;
};

// What the run's thread and the workers share; every field below the mutex is guarded by it.
struct EngineShared {
    EngineShared(const ConversionEngine::Options& options, RunObserver& observer, RunFiles& files,
                 const RunSettings& settings, std::size_t jobsInFlight, std::size_t filesInHand);

    const ConversionEngine::Options& options;
    RunObserver& observer;
    const RunSettings& settings;
    const std::size_t jobs;
    const std::size_t inHandLimit;
    const bool showsEachFile;
    // The run's thread wakes at each frame to report what has been placed meanwhile: a file placed
    // wakes it only when it ends the run.
    bool runPaced = false;
    // The run's thread prepares and places every file itself (one job, or one file, and no frames
    // to turn); other threads only help with bands.
    bool alone = false;

    std::mutex mutex;
    RunFiles& files; // its names_ are read under this mutex too, the files' own taken first
    // The slots of the files from firstSlot on: those told to the front end are let go, so that a
    // run of any length holds only the files in hand.
    std::deque<FileSlot> slots;
    std::size_t firstSlot = 0;
    std::size_t nextToStart = 0;
    std::size_t nextToPlace = 0;
    std::size_t reported = 0; // told to the front end by the run's thread
    std::size_t preparing = 0; // files started and not yet ready
    bool placerBusy = false; // a worker is putting files in place
    bool stopping = false; // nothing more starts or is put in place
    bool runWaiting = false;
    std::condition_variable runWoken; // the run's thread's own
    std::vector<Worker*> idle; // each waits on its own condition variable
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::shared_ptr<PictureBands>> offeredBands; // pictures whose bands others may take

    // Only the worker that is placing uses these.
    CommittedOutputs outputs;
    RunPicture runPicture;

    SignalTaker* signals = nullptr;
    RunBandHelp help{*this};
    std::exception_ptr runError; // of no file: no worker could be had
    // Where workers hand their files' waits for the disk: for a run of more than one file.
    std::unique_ptr<DiskWaits> diskWaits;

    // The methods below are called with the mutex held.
    FileSlot& slot(std::size_t index) { return slots[index - firstSlot]; }
    // Lets go of the slots of the files before `told`, reported to the front end and placed.
    void dropSlotsBefore(std::size_t told)
    {
        while (firstSlot < told && firstSlot < nextToPlace && !slots.empty()) {
            slots.pop_front();
            ++firstSlot;
        }
    }
    std::size_t listed() const { return files.names_.size(); }
    const std::string& name(std::size_t index) const { return files.names_[index]; }
    bool listClosed() const { return files.closed_; }
    bool fileCanStart() const
    {
        // With one job a file starts only once those before it are told, but for the one whose
        // wait for the disk it overlaps.
        const std::size_t done = jobs == 1 ? reported : nextToPlace;
        return !alone && !stopping && nextToStart < listed() && nextToStart < done + inHandLimit;
    }
    // Whether a free thread may put the next file in place now.
    bool canPlaceNext() const
    {
        return !stopping && !placerBusy && nextToPlace < firstSlot + slots.size()
            && slots[nextToPlace - firstSlot].ready && (!showsEachFile || nextToPlace <= reported);
    }
    std::shared_ptr<PictureBands> openBands() const;
    // Wakes up to `count` idle workers, then starts new ones while fewer than `count` were idle,
    // up to `upTo` workers in all (a thread the system refuses is left out: its work waits for the
    // others, unless there is no other).
    void wakeWorkers(std::size_t count, std::size_t upTo);
    // Nothing more starts or is put in place; every worker is woken to see it.
    void stop();
    void wakeRun();
    // The workers a list of this many files can keep busy.
    std::size_t workersWanted() const;

    // Called from RunFiles::add and close with the mutex held.
    void fileAdded();
    void listEnded();
};

// Puts in place, in list order, every file whose turn has come and that is ready; `lock` holds the
// mutex. A worker that goes on to take a file itself (`takesOne`) wakes one worker fewer.
void placeInOrder(EngineShared& shared, std::unique_lock<std::mutex>& lock, bool takesOne);

// A worker thread: awaits a file (or bands of another's picture), prepares it, puts it in place
// when its turn has come, with every later file already prepared, tells the run's thread, and
// goes on to the next.
class Worker {
public:
    explicit Worker(EngineShared& shared);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Raises std::system_error when the system gives no thread.
    void start(std::size_t position);
    void join();

    // With the mutex held.
    void wake()
    {
        woken_ = true;
        woken.notify_one();
    }

private:
    void work();
    enum class Task { None, File, Bands, Place };
    Task awaitTask(std::optional<std::size_t>& file, std::shared_ptr<PictureBands>& bands);
    // True when the file's wait for the disk was handed on: it becomes ready there.
    bool prepare(std::size_t index);

    EngineShared& shared_;
    std::optional<ConversionEngine::PrepareFile> preparer_;
    BandWorker bandWorker_;
    std::condition_variable woken;
    bool woken_ = false;
    std::thread thread_;
};

// The workers of one run; however the run's thread leaves, no new file is started, and the files
// in hand are finished and their temporary files dropped before it goes on.
class PreparingThreads {
public:
    // Raises std::system_error when a thread cannot be started (too many threads for this user,
    // no memory for its stack); the threads already started are then stopped and joined first, so
    // the run ends with that error and nothing in hand.
    // `workers`: whether to start the workers for the files, or only to let threads be started
    // for bands.
    PreparingThreads(EngineShared& shared, bool workers);
    ~PreparingThreads();
    PreparingThreads(const PreparingThreads&) = delete;
    PreparingThreads& operator=(const PreparingThreads&) = delete;

private:
    void stopAndJoin() noexcept;

    EngineShared& shared_;
};

} // namespace tamblewick::detail
