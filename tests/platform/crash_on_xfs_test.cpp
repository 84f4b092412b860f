// A crash of the machine, as XFS's forced shutdown makes one (its log kept, data not yet written
// lost, as at a power cut), during and after runs of tamblewick-cli: every output it said it wrote
// is complete, and an output the crash came in the middle of is the earlier file or the complete
// new one. One XFS image for the whole program; each case remounts it after its crash.

#include "cli/run_program.h"
#include "support/bmp_builder.h"
#include "support/loop_mount.h"
#include "support/photo_pixels.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <thread>

namespace tamblewick::test {
namespace {

constexpr int kFiles = 24;
constexpr int kEarlierQuality = 40;
constexpr int kNewQuality = 85;

class CrashOnXfsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        work_ = new TempDir();
        // Below 300 MiB only a test file system; the image is sparse.
        mount_ = new LoopMount(work_->path(), 320, {"mkfs.xfs", "-q", "-f"});
        if (!mount_->mounted())
            return;
        sources_ = new TempDir();
        for (int i = 0; i < kFiles; ++i) {
            BmpRecipe recipe;
            recipe.width = 320;
            recipe.height = 240;
            recipe.rows = photoLikeRgbRows(recipe.width, recipe.height, static_cast<std::uint32_t>(i + 1));
            sources_->writeFile(std::string("p") + std::to_string(i) + ".bmp", buildBmp(recipe));
        }
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = std::string("p") + std::to_string(i) + ".bmp";
            earlier_[name] = jpegConvertedAlone(sources_->path(), name, kEarlierQuality);
            expected_[name] = jpegConvertedAlone(sources_->path(), name, kNewQuality);
        }
    }

    static void TearDownTestSuite()
    {
        delete mount_;
        delete sources_;
        delete work_;
        mount_ = nullptr;
        sources_ = nullptr;
        work_ = nullptr;
    }

    void SetUp() override
    {
        if (std::string(TAMBLEWICK_CLI).empty())
            GTEST_SKIP() << "tamblewick-cli is not built in this configuration";
        if (!mount_->mounted())
            GTEST_SKIP() << "no XFS image: " << mount_->whyNot();
        target_ = mount_->root() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directory(target_);
    }

    // Earlier outputs in the target, on the disk before the run starts.
    void writeEarlierOutputs() const
    {
        for (const auto& [name, bytes] : earlier_) {
            std::ofstream out(target_ / jpegNameFor(name), std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        ASSERT_TRUE(succeededCommand({"sync"}));
    }

    std::vector<std::string> runArguments(int jobs) const
    {
        return {
            "-q", std::to_string(kNewQuality), "-j", std::to_string(jobs), sources_->path().string(), target_.string()};
    }

    static bool succeededCommand(const std::vector<std::string>& words)
    {
        const CommandOutcome done = runCommand(words, std::chrono::seconds(30));
        return done.finished && done.exitStatus == 0;
    }

    // The crash, and the machine started again once a run still going (`running`) has let go of
    // the mount, as every call fails on it now.
    static void crashAndRemount(ChildProcess* running = nullptr)
    {
        const CommandOutcome shut = mount_->runOnMount({"xfs_io", "-x", "-c", "shutdown -f"});
        ASSERT_TRUE(shut.finished && shut.exitStatus == 0) << shut.output;
        if (running != nullptr)
            running->wait(std::chrono::seconds(30));
        ASSERT_TRUE(mount_->remount()) << mount_->whyNot();
    }

    static std::vector<std::uint8_t> bytesOf(const std::filesystem::path& path) { return fileBytes(path); }

    static inline TempDir* work_ = nullptr;
    static inline LoopMount* mount_ = nullptr;
    static inline TempDir* sources_ = nullptr;
    static inline std::map<std::string, std::vector<std::uint8_t>> earlier_;
    static inline std::map<std::string, std::vector<std::uint8_t>> expected_;
    std::filesystem::path target_;
    TempDir logs_;
};

// What the run says it wrote, it wrote: right after exit 0, with nothing synced by anyone else.
TEST_F(CrashOnXfsTest, EveryOutputOfARunThatEndedIsCompleteAfterACrash)
{
    for (const bool overEarlier : {false, true}) {
        SCOPED_TRACE(overEarlier ? "over earlier outputs" : "into an empty folder");
        std::filesystem::remove_all(target_);
        std::filesystem::create_directory(target_);
        if (overEarlier)
            writeEarlierOutputs();
        const ProgramResult run =
            runProgram(TAMBLEWICK_CLI, runArguments(4), {target_, logs_.path(), std::nullopt, false});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        crashAndRemount();
        for (const auto& [name, bytes] : expected_) {
            const std::vector<std::uint8_t> found = bytesOf(target_ / jpegNameFor(name));
            EXPECT_TRUE(found == bytes) << name << ": " << found.size() << " bytes, not the " << bytes.size()
                                        << " of the new JPEG";
        }
    }
}

// The crash after the k-th output has taken its place: each output is the earlier file or the
// complete new one, never an empty or partial file.
TEST_F(CrashOnXfsTest, ACrashInTheMiddleOfARunLeavesEachOutputEarlierOrComplete)
{
    for (const int k : {1, 6, 15}) {
        SCOPED_TRACE(std::string("crash after output ") + std::to_string(k));
        std::filesystem::remove_all(target_);
        std::filesystem::create_directory(target_);
        writeEarlierOutputs();
        std::map<std::string, ino_t> earlierInodes;
        for (const auto& [name, bytes] : earlier_) {
            struct stat status {};
            ASSERT_EQ(::stat((target_ / jpegNameFor(name)).c_str(), &status), 0);
            earlierInodes[name] = status.st_ino;
        }
        ChildProcess run(TAMBLEWICK_CLI, runArguments(2), {.out = Stream::nowhere(), .err = Stream::nowhere()});
        // A replaced output is a new file under the old name.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int replaced = 0;
        while (replaced < k && std::chrono::steady_clock::now() < deadline) {
            replaced = 0;
            for (const auto& [name, inode] : earlierInodes) {
                struct stat status {};
                if (::stat((target_ / jpegNameFor(name)).c_str(), &status) == 0 && status.st_ino != inode)
                    ++replaced;
            }
        }
        ASSERT_GE(replaced, k);
        crashAndRemount(&run);
        int complete = 0;
        for (const auto& [name, bytes] : expected_) {
            const std::vector<std::uint8_t> found = bytesOf(target_ / jpegNameFor(name));
            if (found == bytes)
                ++complete;
            else
                EXPECT_TRUE(found == earlier_.at(name)) << name << ": " << found.size() << " bytes";
        }
        EXPECT_GE(complete, k);
    }
}

} // namespace
} // namespace tamblewick::test
