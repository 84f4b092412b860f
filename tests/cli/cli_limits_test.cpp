// tamblewick-cli refuses a picture the encoder cannot take before it does any work on it.

#include "run_program.h"
#include "support/bmp_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 20 MB of run-length data, every two bytes ending a row, under a header that declares `rows`.
void writeTallRunLengthFile(const fs::path& path, std::int32_t rows)
{
    test::BmpRecipe recipe;
    recipe.width = 1;
    recipe.height = rows;
    recipe.bitsPerPixel = 8;
    recipe.compression = 1;
    recipe.coloursUsed = 2;
    recipe.palette = {{0, 0, 0}, {255, 255, 255}};
    recipe.rawPixels.assign(20'000'000, 0); // "00 00": end of row
    const auto bytes = test::buildBmp(recipe);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Outcome {
    int status = -1;
    long peakKilobytes = 0;
    std::string err;
};

Outcome convertAlone(const fs::path& folder, const fs::path& logs)
{
    const fs::path errPath = logs / "stderr.txt";
    test::ChildProcess child =
        test::startProgram({"-j", "1", (folder / "in").string(), (folder / "out").string()}, folder, -1, errPath);
    // A limit of its own: the walk it must not make takes seconds, not minutes.
    const test::ChildEnd& end = child.wait(60s);
    Outcome outcome;
    outcome.status = end.waitStatus;
    outcome.peakKilobytes = end.maxResidentKb;
    outcome.err = test::readWhole(errPath);
    return outcome;
}

TEST(CliLimitsTest, ARunLengthFileDeclaringMillionsOfRowsIsRefusedWithoutWalkingIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime takes memory of its own";
#endif
    if (std::string(TAMBLEWICK_CLI).empty())
        GTEST_SKIP() << "tamblewick-cli is not built in this configuration";
    const test::TempDir temp;
    const test::TempDir logs;
    fs::create_directories(temp.path() / "in");
    fs::create_directories(temp.path() / "out");
    writeTallRunLengthFile(temp.path() / "in" / "tall.bmp", 50'000'000);

    const Outcome outcome = convertAlone(temp.path(), logs.path());

    ASSERT_TRUE(WIFEXITED(outcome.status)) << "ended by signal " << WTERMSIG(outcome.status);
    EXPECT_EQ(WEXITSTATUS(outcome.status), 1);
    EXPECT_EQ(outcome.err, "tamblewick-cli: tall.bmp: JPEG error #40.\n");
    // Walking it notes where each of its ten million rows begins: hundreds of megabytes.
    EXPECT_LT(outcome.peakKilobytes, 60 * 1024) << "peak resident size in KiB";
    EXPECT_TRUE(fs::is_empty(temp.path() / "out"));
}

} // namespace
} // namespace tamblewick
