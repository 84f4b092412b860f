// The bands of one picture shared among threads: no helper runs further ahead of the join than the
// window allows, and the picture's file is the same however its bands were taken.

#include "conversion/transcoding/picture_bands.h"

#include "conversion/pixels/vector_sink.h"
#include "platform/file_stream.h"
#include "support/bmp_builder.h"
#include "support/photo_pixels.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 48;
constexpr int kHeight = 160; // ten bands of one MCU row
constexpr std::size_t kWindow = 2;
const JpegSettings kSettings{75, std::nullopt};

void writePhoto(const fs::path& path)
{
    test::BmpRecipe recipe;
    recipe.width = kWidth;
    recipe.height = kHeight;
    recipe.rows = test::photoLikeRgbRows(kWidth, kHeight, 3);
    const std::vector<std::uint8_t> bytes = test::buildBmp(recipe);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class PictureBandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writePhoto(path_);
        file_ = openFileForReading(path_.string(), size_);
        FileDescriptor own = openFileForReading(path_.string(), size_);
        reader_.open(std::move(own), size_);
    }

    std::vector<int> everyMcuRow() const
    {
        std::vector<int> starts;
        for (int row = 0; row < kHeight; row += 16)
            starts.push_back(row);
        return starts;
    }

    // The picture encoded whole, as a file too small to split is.
    std::vector<std::uint8_t> encodedWhole()
    {
        BmpBandReader reader;
        std::uint64_t size = 0;
        FileDescriptor file = openFileForReading(path_.string(), size);
        reader.open(std::move(file), size);
        JpegWriter writer;
        VectorSink sink;
        writer.encode(reader, kSettings, sink);
        return sink.bytes();
    }

    // The preparing thread's part, given a short limit: a band left to no one would hang it.
    std::vector<std::uint8_t> joined(PictureBands& bands)
    {
        VectorSink sink;
        auto done = std::async(std::launch::async, [&] { bands.encode(reader_, writer_, sink); });
        if (done.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "the picture's bands were not all encoded and joined";
            std::abort(); // the waiting thread cannot be stopped, nor left behind
        }
        done.get();
        return sink.bytes();
    }

    test::TempDir temp_;
    const fs::path path_ = temp_.path() / "photo.bmp";
    std::uint64_t size_ = 0;
    FileDescriptor file_;
    BmpBandReader reader_;
    JpegWriter writer_;
};

TEST_F(PictureBandsTest, AHelperTakesNoMoreBandsThanTheWindowBeforeTheJoin)
{
    PictureBands bands(file_.get(), size_, kSettings, everyMcuRow(), kHeight, kWindow, {});
    ASSERT_TRUE(bands.open());

    BandWorker helper;
    bands.takeBands(helper); // returns once it finds nothing more to take
    EXPECT_FALSE(bands.open()) << "the window is full until the join catches up";
    EXPECT_FALSE(bands.allTaken()) << "one helper took every band, far ahead of the join";

    EXPECT_EQ(joined(bands), encodedWhole());
    EXPECT_TRUE(bands.allTaken());
}

TEST_F(PictureBandsTest, HelpersWorkingAlongsideTheJoinGiveTheWholePicturesFile)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    PictureBands bands(file_.get(), size_, kSettings, everyMcuRow(), kHeight, kWindow, [&] {
        {
            const std::lock_guard lock(mutex);
        }
        changed.notify_all();
    });
    std::vector<std::jthread> helpers;
    for (int i = 0; i < 2; ++i)
        helpers.emplace_back([&] {
            BandWorker worker;
            std::unique_lock lock(mutex);
            while (!stop) {
                lock.unlock();
                bands.takeBands(worker);
                lock.lock();
                changed.wait_for(lock, 5ms, [&] { return stop || bands.open(); });
            }
        });
    const std::vector<std::uint8_t> file = joined(bands);
    {
        const std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    helpers.clear();
    EXPECT_EQ(file, encodedWhole());
}

} // namespace
} // namespace tamblewick
