// A bitmap whose pixel data end before its last row (one caught while being written, run-length
// data without their end, an image size smaller than the rows) is written as it reads, with its
// missing rows zero, and said on standard error; the exit status stays that of a written file.

#include "cli_folders.h"
#include "run_program.h"
#include "support/bmp_builder.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// 40 x 20 pixels, each row its own colour; `zeroFrom` on (in the file's order) zero pixels.
test::BmpRecipe rows24(std::size_t zeroFrom = 20)
{
    test::BmpRecipe recipe;
    recipe.width = 40;
    recipe.height = 20;
    for (std::size_t y = 0; y < 20; ++y) {
        const std::size_t stored = 19 - y; // bottom row first
        recipe.rows.emplace_back(40, stored < zeroFrom ? static_cast<std::uint32_t>(0x402010 + y * 0x050301) : 0);
    }
    return recipe;
}

// 8-bit run-length rows of one run each and an end of line, without an end of bitmap; the table's
// first colour is not black, and stands for every pixel the data leave out.
test::BmpRecipe runLength(std::size_t rows)
{
    test::BmpRecipe recipe;
    recipe.width = 40;
    recipe.height = 20;
    recipe.bitsPerPixel = 8;
    recipe.compression = 1;
    recipe.palette = {{90, 80, 70}, {200, 100, 50}};
    for (std::size_t y = 0; y < rows; ++y)
        recipe.rawPixels.insert(recipe.rawPixels.end(), {40, 1, 0, 0});
    return recipe;
}

class CliShortFileTest : public test::CliFoldersTest {
protected:
    void SetUp() override
    {
        test::CliFoldersTest::SetUp();
        if (IsSkipped())
            return;
        test::BmpRecipe half = rows24();
        half.truncateTo = 14 + 40 + 120 * 10; // 10 of its 20 rows
        writeFile(in() / "half.bmp", test::buildBmp(half));
        test::BmpRecipe sized = rows24();
        sized.imageSize = 120 * 7;
        writeFile(in() / "sized.bmp", test::buildBmp(sized));
        std::vector<std::uint8_t> cut = test::buildBmp(runLength(20));
        cut.resize(14 + 40 + 8 + 4 * 12 + 2); // 12 rows, and the run of the next without its end of line
        writeFile(in() / "cut-rle.bmp", cut);
        writeFile(in() / "whole.bmp", test::buildBmp(rows24()));

        // The same pictures with their missing rows written out as zero pixels.
        fs::create_directories(temp.path() / "filled");
        writeFile(temp.path() / "filled" / "half.bmp", test::buildBmp(rows24(10)));
        writeFile(temp.path() / "filled" / "sized.bmp", test::buildBmp(rows24(7)));
        test::BmpRecipe filledRle = runLength(13);
        filledRle.rawPixels.insert(filledRle.rawPixels.end(), {0, 1}); // the end of bitmap
        writeFile(temp.path() / "filled" / "cut-rle.bmp", test::buildBmp(filledRle));
        writeFile(temp.path() / "filled" / "whole.bmp", test::buildBmp(rows24()));
    }

    // Each JPEG is that of the same picture with its missing rows written out as zero pixels.
    void expectJpegsOfTheFilledPictures()
    {
        fs::create_directories(temp.path() / "filled-out");
        const auto filled = test::runProgram(TAMBLEWICK_CLI, {"filled", "filled-out"}, setting());
        ASSERT_EQ(filled.exitStatus, 0) << filled.err;
        EXPECT_EQ(filled.err, "") << "a file holding all its rows is not short";
        for (const char* name : {"half.jpg", "sized.jpg", "cut-rle.jpg", "whole.jpg"})
            EXPECT_TRUE(test::readWhole(out() / name) == test::readWhole(temp.path() / "filled-out" / name)) << name;
    }

    // One line each.
    static void expectTheThreeWarnings(const std::string& err)
    {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
        for (const char* warning : {halfWarning, sizedWarning, rleWarning})
            EXPECT_THAT(err, HasSubstr(std::string(warning) + "\n"));
    }

    static constexpr const char* halfWarning =
        "tamblewick-cli: half.bmp: warning: the pixel data end after 10 of 20 rows; the rest is filled with zero "
        "pixels";
    static constexpr const char* sizedWarning =
        "tamblewick-cli: sized.bmp: warning: the pixel data end after 7 of 20 rows; the rest is filled with zero "
        "pixels";
    static constexpr const char* rleWarning =
        "tamblewick-cli: cut-rle.bmp: warning: the pixel data end after 12 of 20 rows; the rest is filled with zero "
        "pixels";
};

TEST_F(CliShortFileTest, ToAPipeEachShortFileIsWarnedOfAndCounted)
{
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const auto run = test::runProgram(TAMBLEWICK_CLI, {"-v", "-j", jobs, "in", "out"}, setting());
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        expectTheThreeWarnings(run.err);
        EXPECT_THAT(run.out, HasSubstr("4 files written (3 with missing rows), 0 skipped, 0 failed; "));
        expectJpegsOfTheFilledPictures();
    }
    const auto quiet = test::runProgram(TAMBLEWICK_CLI, {"in", "out"}, setting());
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.out, "");
    expectTheThreeWarnings(quiet.err);
}

TEST_F(CliShortFileTest, OnATerminalTheWarningIsALineOfItsOwn)
{
    test::ChildProcess child(TAMBLEWICK_CLI, {"-v", "-j", "2", "in", "out"},
                             {.terminalColumns = 200, .workingDirectory = temp.path()});
    const std::string seen = child.readOutput(60s);
    const int status = child.wait(10s).waitStatus;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* warning : {halfWarning, sizedWarning, rleWarning})
        EXPECT_THAT(seen, HasSubstr(std::string("\r") + warning + "\r\n")) << seen;
    EXPECT_THAT(seen, HasSubstr("4 files written (3 with missing rows)"));
    expectJpegsOfTheFilledPictures();
}

} // namespace
} // namespace tamblewick
