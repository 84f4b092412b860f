#pragma once
// Permission tests for whoever runs them. Permission bits bind a normal user, who owns the test's
// folders, through the owner's bits; they do not bind the superuser, so a test run as root runs
// the program under test as nobody, whom the other bits bind. Each test then makes sure the
// refusal it relies on really happens for that user before it counts on it.

#include "child_process.h"
#include "temp_dir.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace tamblewick::test {

// Runs `work` in a forked child that has given up the superuser's rights, and returns its exit
// code; nullopt when the child could not be started, could not give up its rights or was killed.
std::optional<int> runWithoutSuperuserRights(const std::function<int()>& work);

// Replaces the file at `path` with `bytes` through the program's pending file, in a child that
// runs as nobody: it exits 0 when the commit went through and 1 when it was refused.
ChildEnd replaceAsNobody(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::chrono::seconds limit);

// What a file operation tried by the limited user came to.
enum class Access { allowed, refused, failedOtherwise };

// Whether the limited user may make a new file in `folder` (the probe file is removed again).
Access limitedUserMayCreateIn(const std::filesystem::path& folder);
// Whether the limited user may open `file` for reading.
Access limitedUserMayRead(const std::filesystem::path& file);

// Why a test that needs `operation` refused cannot rely on it; nullopt when it is refused.
std::optional<std::string> refusalMissing(Access access, const std::string& operation);

// A temporary folder that the limited user can reach. Under TMPDIR when it can; a superuser whose
// TMPDIR lies below a private folder gets one below the first shared temporary folder that
// nobody can pass through (/tmp, /var/tmp, /dev/shm). The folder is open to others for passing
// through only; what lies inside is the test's to open.
class ReachableTempDir {
public:
    ReachableTempDir();

    // Empty when no such folder could be made; then `whyNot()` says why.
    const std::optional<TempDir>& dir() const noexcept { return dir_; }
    const std::string& whyNot() const noexcept { return whyNot_; }

private:
    std::optional<TempDir> dir_;
    std::string whyNot_;
};

} // namespace tamblewick::test
