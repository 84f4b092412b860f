/*
 * Checks laterAt, which says whether a bitmap's time is later than an earlier file's once both are
 * cut to a given resolution in nanoseconds.
 */
#include "cli/overwrite_policy.h"

#include <gtest/gtest.h>

namespace tamblewick::cli {
namespace {

constexpr long long nanosecond = 1;
// Two seconds in nanoseconds, the step in which FAT stores modification times.
constexpr long long fat = 2'000'000'000;

struct Comparison {
    const char* label;
    timespec bitmap;
    timespec earlier;
    long long resolution;
    bool later;
};

class LaterAtTest : public ::testing::TestWithParam<Comparison> {};

TEST_P(LaterAtTest, ComparesAtTheCoarserResolution)
{
    const auto& row = GetParam();
    EXPECT_EQ(laterAt(row.bitmap, row.earlier, row.resolution), row.later);
}

// Times round down, also below zero: at 2 s, -1 and -2 share the step starting at -2, while 0
// starts the next. Rounding toward zero would put -1 with 0 and flip both rows before 1970. At a
// tenth of a second, 100.15 and 100.12 both become 100.1.
INSTANTIATE_TEST_SUITE_P(
    Times, LaterAtTest,
    ::testing::Values(Comparison{"one_nanosecond_later", {100, 2}, {100, 1}, nanosecond, true},
                      Comparison{"equal", {100, 1}, {100, 1}, nanosecond, false},
                      Comparison{"earlier", {99, 999'999'999}, {100, 0}, nanosecond, false},
                      // A copy to FAT keeps the time to 2 s: 101.5 s becomes 100 s there.
                      Comparison{"fat_same_two_seconds", {101, 500'000'000}, {100, 0}, fat, false},
                      Comparison{"fat_next_two_seconds", {102, 0}, {101, 999'999'999}, fat, true},
                      Comparison{"fat_before_1970", {-1, 0}, {-2, 0}, fat, false},
                      Comparison{"fat_before_1970_later", {0, 0}, {-1, 0}, fat, true},
                      Comparison{"tenth_of_a_second", {100, 150'000'000}, {100, 120'000'000}, 100'000'000, false}),
    [](const auto& row) { return std::string(row.param.label); });

} // namespace
} // namespace tamblewick::cli
