/*
 * Checks the one-line progress display at two levels. renderProgress is tested as a function from
 * counts, name, rate and terminal width to text, including how it shortens and cleans names.
 * ProgressLine is tested through a string stream that plays the terminal and records the carriage
 * returns and blanks used to redraw and wipe the line.
 */
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace tamblewick::cli {
namespace {

// Counts UTF-8 characters by leaving out continuation bytes, those of the form 10xxxxxx; a
// Cyrillic letter has two bytes and counts once.
std::size_t characters(const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The bar has 20 cells, so 5 of 10 fills 10 of them. An empty name and a rate of 0.0 are left out
// together with their spacing.
TEST(ProgressLineTest, ShowsBarCountNameAndRate)
{
    EXPECT_EQ(renderProgress(5, 10, "photo.bmp", 2.0, 80), "[##########..........] 5/10  photo.bmp  2.0 files/s");
    EXPECT_EQ(renderProgress(0, 3, "a.bmp", 0.0, 80), "[....................] 0/3  a.bmp");
    EXPECT_EQ(renderProgress(3, 3, "", 10.0, 80), "[####################] 3/3  10.0 files/s");
}

struct Width {
    const char* label;
    std::string name;
    std::size_t columns;
};

class ProgressWidthTest : public ::testing::TestWithParam<Width> {};

TEST_P(ProgressWidthTest, NeverWrapsTheTerminalLine)
{
    const auto& row = GetParam();
    const std::string line = renderProgress(123, 4567, row.name, 12345.6, row.columns);
    // One column stays free, so a width of 2 leaves room for one character. The subtraction is
    // unsigned: a row with 0 columns would wrap to a huge limit and check nothing.
    EXPECT_LE(characters(line), row.columns - 1) << line;
    EXPECT_EQ(line.find_first_of("\r\n\t\x1b"), std::string::npos) << "no control byte reaches the terminal";
}

INSTANTIATE_TEST_SUITE_P(Names, ProgressWidthTest,
                         ::testing::Values(Width{"short_name_wide_terminal", "a.bmp", 200},
                                           Width{"long_name", std::string(300, 'n') + ".bmp", 80},
                                           Width{"cyrillic_name", "фотография-с-длинным-названием-для-проверки.bmp",
                                                 60},
                                           Width{"control_bytes", "evil\r\x1b[2Jname\n.bmp", 80},
                                           Width{"narrow_terminal", "a.bmp", 12}, Width{"tiny_terminal", "a.bmp", 2}),
                         [](const auto& row) { return std::string(row.param.label); });

// The two bytes of U+009B give one question mark, not two. The literals are split after \x9b
// because a hex escape would swallow the 2 that follows as another digit.
TEST(ProgressLineTest, ControlCharactersOfTheNameShowAsQuestionMarks)
{
    // ESC, U+009B (CSI) in UTF-8, a lone CSI byte and a lone 0x85; U+201B ends in 0x9B and stays.
    EXPECT_EQ(renderProgress(1, 2,
                             "a\x1b[2J b\xc2\x9b"
                             "2J c\x9b"
                             "2J d\x85 \xe2\x80\x9b.bmp",
                             0.0, 80),
              "[##########..........] 1/2  a?[2J b?2J c?2J d? \xe2\x80\x9b.bmp");
}

TEST(ProgressLineTest, LongNameKeepsItsEndAndWholeCharacters)
{
    const std::string line = renderProgress(1, 2, "начало-очень-длинного-имени-файла-конец.bmp", 0.0, 50);
    // With the full bar and count, the 43-character name would need 71 columns where 49 are
    // usable, so it loses its front and keeps the extension.
    EXPECT_NE(line.find("конец.bmp"), std::string::npos) << line;
    const auto dots = line.find("...");
    ASSERT_NE(dots, std::string::npos) << line;
    EXPECT_NE(static_cast<unsigned char>(line[dots + 3]) & 0xC0, 0x80) << "a character was cut in half: " << line;
}

TEST(ProgressLineTest, RedrawsInPlaceAndWipesItselfAtTheEnd)
{
    std::ostringstream terminal;
    {
        // The inner block ends the object's life before the last check, so that check also covers
        // what its destructor writes.
        ProgressLine progress(terminal, 80);
        progress.start(2);
        progress.update(0, "a.bmp");
        progress.update(2, "");
        progress.clear();
        const std::string drawn = terminal.str();
        EXPECT_EQ(drawn.rfind("\r[....................] 0/2  a.bmp", 0), 0u) << drawn;
        EXPECT_NE(drawn.find("\r[####################] 2/2"), std::string::npos) << drawn;
        // The search starts before the final carriage return and finds the one that opened the
        // wipe, so the piece holds both and the blanks between them.
        const std::string wiped = drawn.substr(drawn.rfind('\r', drawn.size() - 2));
        EXPECT_EQ(wiped.find_first_not_of(" \r"), std::string::npos) << "the last thing written is blanks";
        EXPECT_EQ(drawn.back(), '\r');
    }
    EXPECT_EQ(terminal.str().back(), '\r') << "nothing more once wiped";
}

// Neither start nor clear draws anything by itself; without an update the stream stays empty, even
// after destruction.
TEST(ProgressLineTest, WritesNothingWhenNeverDrawn)
{
    std::ostringstream terminal;
    {
        ProgressLine progress(terminal, 80);
        progress.start(5);
        progress.clear();
    }
    EXPECT_TRUE(terminal.str().empty());
}

} // namespace
} // namespace tamblewick::cli
