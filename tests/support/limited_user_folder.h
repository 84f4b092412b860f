#pragma once
// A fresh folder "out" that the limited user can reach, for tests that write into it as that
// user (nobody, when the tests run as root); each case skips, saying why, where there is none.

#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tamblewick::test {

class LimitedUserFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!place.dir())
            GTEST_SKIP() << place.whyNot();
        folder = place.dir()->path() / "out";
        std::filesystem::create_directory(folder);
    }

    const ReachableTempDir place;
    std::filesystem::path folder;
};

} // namespace tamblewick::test
