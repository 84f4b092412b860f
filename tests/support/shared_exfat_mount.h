#pragma once
// One FUSE exFAT mount for every case of a test suite that runs tamblewick-cli onto it: made as
// the suite starts, in a folder that nobody can reach when the tests run as root, and taken down
// as it ends. Each case skips, saying why, where the program is not built or there is no mount.

#include "support/fuse_exfat_mount.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The program under test; empty in a build that does not make it.
#ifndef TAMBLEWICK_CLI
#define TAMBLEWICK_CLI ""
#endif

namespace tamblewick::test {

template <class Base = ::testing::Test> class SharedExfatMountTest : public Base {
protected:
    static void SetUpTestSuite() { mountForSuite(); }
    static void TearDownTestSuite()
    {
        mount_.reset();
        place_.reset();
    }

    // False where there is no folder or no mount; SetUp then says why.
    static bool mountForSuite(int megabytes = 32, const std::string& options = {})
    {
        place_ = std::make_unique<ReachableTempDir>();
        if (!place_->dir())
            return false;
        mount_ = std::make_unique<FuseExfatMount>(place_->dir()->path(), megabytes, options);
        return mount_->mounted();
    }

    void SetUp() override
    {
        if (std::string(TAMBLEWICK_CLI).empty())
            GTEST_SKIP() << "tamblewick-cli is not built in this configuration";
        if (!place_->dir())
            GTEST_SKIP() << place_->whyNot();
        if (!mount_->mounted())
            GTEST_SKIP() << "no FUSE exFAT mount (made by the superuser, or by a user who may open /dev/fuse): "
                         << mount_->whyNot();
    }

    static inline std::unique_ptr<ReachableTempDir> place_;
    static inline std::unique_ptr<FuseExfatMount> mount_;
};

} // namespace tamblewick::test
