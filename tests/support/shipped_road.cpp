/*
 * Writes a bitmap held in memory to a temporary file and takes it through the band reader or the
 * transcoder, giving back pixels, sides or JPEG bytes. For a banded conversion, ThreadsBandHelp
 * supplies the extra threads: offer starts them on the shared PictureBands, bandMayBeTaken wakes
 * them and withdraw joins them. Its mutex guards the generation counter and the stop flag.
 * transcodedAsShipped changes the current folder of the whole process, so calls must not overlap.
 */
#include "support/shipped_road.h"

#include "conversion/bmp/bmp_band_reader.h"
#include "conversion/pixels/jpeg_side_limit.h"
#include "conversion/transcoding/picture_bands.h"
#include "conversion/transcoding/picture_holder.h"
#include "conversion/transcoding/transcoder.h"
#include "platform/file_stream.h"
#include "support/photo_pixels.h"
#include "support/temp_dir.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace tamblewick::test {

namespace {

namespace fs = std::filesystem;

// Helpers that take bands of the one picture offered, as the run's idle workers would.
class ThreadsBandHelp final : public BandHelp {
public:
    explicit ThreadsBandHelp(Banding banding) : banding_(banding) {}
    // Joins the threads even when withdraw was not called; destroying a joinable std::thread would
    // end the program.
    ~ThreadsBandHelp() override { stopHelpers(); }

    int bandRows(int, int) override { return banding_.bandRows; }
    std::size_t bandsAheadOfJoin() const override { return 3; }
    void bandMayBeTaken() override
    {
        {
            // Raised under the lock so that a helper about to wait cannot miss it. The
            // notification comes after the unlock, so a woken helper need not block on the mutex
            // at once.
            const std::lock_guard lock(mutex_);
            ++generation_;
        }
        changed_.notify_all();
    }
    void offer(std::shared_ptr<PictureBands> bands) override
    {
        // Counts from 1 because the preparing thread is one of the jobs: 4 jobs start 3 helpers, 1
        // job starts none. Each thread holds its own shared_ptr, which keeps the bands alive until
        // it ends.
        for (int i = 1; i < banding_.jobs; ++i)
            helpers_.emplace_back([this, bands] { help(*bands); });
    }
    void withdraw(const std::shared_ptr<PictureBands>&) override { stopHelpers(); }

private:
    void help(PictureBands& bands)
    {
        BandWorker worker;
        for (;;) {
            std::uint64_t seen = 0;
            {
                const std::lock_guard lock(mutex_);
                if (stopped_)
                    return;
                // Noted before the bands are looked at. If it is 5 here and an announcement makes
                // it 6 during takeBands, the wait below ends at once; noted afterwards, that
                // announcement would be lost.
                seen = generation_;
            }
            bands.takeBands(worker);
            if (bands.allTaken())
                return;
            std::unique_lock lock(mutex_);
            // The 20 ms limit makes the helper look again even when no announcement comes.
            changed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return stopped_ || generation_ != seen; });
        }
    }
    void stopHelpers()
    {
        {
            // stopped_ is not set back, so one object serves one picture: helpers started later
            // would return at once.
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        // Joined without holding the mutex, which the helpers need in order to see stopped_. A
        // helper inside takeBands finishes that call first.
        for (std::thread& helper : helpers_)
            helper.join();
        // Lets the destructor call this again after withdraw without joining a thread twice.
        helpers_.clear();
    }

    const Banding banding_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t generation_ = 0;
    bool stopped_ = false;
    std::vector<std::thread> helpers_;
};

// Makes a folder current for as long as it lives, as the run does with the source folder.
struct CurrentFolder {
    explicit CurrentFolder(const fs::path& folder) : previous(fs::current_path()) { fs::current_path(folder); }
    ~CurrentFolder() { fs::current_path(previous); }
    fs::path previous;
};

} // namespace

std::vector<std::uint8_t> transcodedAsShipped(std::span<const std::uint8_t> bmp, int quality, Banding banding,
                                              std::optional<ShortPixelData>* shortData)
{
    // Declared before `current`, so the earlier folder is current again by the time this one is
    // destroyed.
    const TempDir dir;
    dir.writeFile("picture.bmp", bmp);
    fs::create_directory(dir.path() / "out");
    const CurrentFolder current(dir.path());
    Transcoder transcoder;
    PictureHolder holder;
    if (banding.bandRows == 0) {
        transcoder.prepare("picture.bmp", std::string("out"), quality, holder).commit();
    } else {
        ThreadsBandHelp help(banding);
        transcoder.prepare("picture.bmp", std::string("out"), quality, holder, &help).commit();
    }
    if (shortData != nullptr)
        *shortData = transcoder.shortPixelData();
    return readFileBytes(dir.path() / "out" / "picture.jpg");
}

namespace {

void openAsShipped(const TempDir& dir, std::span<const std::uint8_t> bmp, BmpBandReader& reader)
{
    const fs::path path = dir.writeFile("picture.bmp", bmp);
    std::uint64_t size = 0;
    FileDescriptor file = openFileForReading(path.string(), size);
    // The reader takes over the descriptor and goes on reading after this function returns; the
    // caller's `dir` has to outlive that reading.
    reader.open(std::move(file), size);
}

} // namespace

std::pair<int, int> sidesAsShipped(std::span<const std::uint8_t> bmp)
{
    const TempDir dir;
    BmpBandReader reader;
    openAsShipped(dir, bmp, reader);
    const auto height = static_cast<std::size_t>(reader.height());
    // The programs never ask for the rows of a picture JPEG cannot hold.
    if (height > 0 && sidesFitInJpeg(reader.width(), reader.height())) {
        // The rows are requested only for the errors that reading them may raise. With 100 rows
        // and a first band of 16, the second call asks for row 99; a first band that covers the
        // whole picture needs no second call.
        const std::size_t band = reader.rowsFrom(0).size();
        if (band < height)
            reader.rowsFrom(height - 1);
    }
    return {reader.width(), reader.height()};
}

PixelGrid pixelsAsShipped(std::span<const std::uint8_t> bmp)
{
    const TempDir dir;
    BmpBandReader reader;
    openAsShipped(dir, bmp, reader);
    const auto width = static_cast<std::size_t>(reader.width());
    const auto height = static_cast<std::size_t>(reader.height());
    const RowFormat format = reader.format();
    const std::size_t step = static_cast<std::size_t>(bytesPerPixel(format));
    // Where blue, green and red sit in a pixel of each format.
    const std::array<int, 3> at = format == RowFormat::Rgbx4 ? std::array{2, 1, 0}
        : format == RowFormat::Xbgr4                         ? std::array{1, 2, 3}
        : format == RowFormat::Xrgb4                         ? std::array{3, 2, 1}
                                                             : std::array{0, 1, 2};
    PixelGrid grid;
    // The grid's size is both the count of rows copied and the next row to ask for. rowsFrom is
    // called once per band, before the inner loop adds rows, and must return at least one row for
    // the loop to end.
    while (grid.size() < height) {
        for (const std::uint8_t* row : reader.rowsFrom(grid.size())) {
            std::vector<std::uint32_t>& out = grid.emplace_back();
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t* p = row + x * step;
                // For Xbgr4, `at` is {1, 2, 3}: p[3] is red, p[2] green and p[1] blue, and the
                // unused p[0] is left out.
                out.push_back(static_cast<std::uint32_t>(p[at[2]] << 16 | p[at[1]] << 8 | p[at[0]]));
            }
        }
    }
    return grid;
}

} // namespace tamblewick::test
