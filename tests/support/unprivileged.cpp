/*
 * Finds out what a user without superuser rights may do by trying it in a child process and
 * reading the answer from its exit code. The permission probes share one helper that turns an open
 * attempt into an Access value, and the temporary folder's constructor uses the same child runner
 * to test each candidate parent. Replacing a file goes through a child of its own, whose whole end
 * state is handed to the caller.
 */
#include "unprivileged.h"

#include "platform/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>
#include <vector>

namespace tamblewick::test {

namespace fs = std::filesystem;

namespace {

int accessCode(Access access)
{
    return static_cast<int>(access);
}

// Runs `attempt` (which returns a file descriptor or -1 with errno set) as the limited user.
Access tryAsLimitedUser(const std::function<int()>& attempt, const std::function<void()>& undo = {})
{
    const auto code = runWithoutSuperuserRights([&] {
        const int descriptor = attempt();
        // The undo step runs here in the child, as the user who made the file. On failure only
        // EACCES and EPERM count as a refusal; ENOENT, for instance, gives failedOtherwise.
        if (descriptor >= 0) {
            ::close(descriptor);
            if (undo)
                undo();
            return accessCode(Access::allowed);
        }
        return accessCode(errno == EACCES || errno == EPERM ? Access::refused : Access::failedOtherwise);
    });
    // Exit codes 0, 1 and 2 stand for the three Access values; a larger one, such as 3, names none
    // of them and must not be cast.
    if (!code || *code > accessCode(Access::failedOtherwise))
        return Access::failedOtherwise;
    return static_cast<Access>(*code);
}

bool reachableByLimitedUser(const fs::path& folder)
{
    const auto code = runWithoutSuperuserRights([&] { return ::access(folder.c_str(), X_OK) == 0 ? 0 : 1; });
    // An empty optional never equals 0, so a child that failed to run counts as unreachable.
    return code == 0;
}

} // namespace

std::optional<int> runWithoutSuperuserRights(const std::function<int()>& work)
{
    ChildProcess child(work, {.nobody = true});
    const ChildEnd& end = child.wait();
    if (!end.notStarted.empty() || !end.exited)
        return std::nullopt;
    return end.exitCode;
}

Access limitedUserMayCreateIn(const fs::path& folder)
{
    const fs::path probe = folder / ".permission-probe";
    // With O_EXCL a probe file that already exists fails with EEXIST, so it is neither taken for
    // permission nor unlinked.
    return tryAsLimitedUser([&] { return ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600); },
                            [&] { ::unlink(probe.c_str()); });
}

Access limitedUserMayRead(const fs::path& file)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe.
    return tryAsLimitedUser([&] { return ::open(file.c_str(), O_RDONLY | O_NONBLOCK); });
}

std::optional<std::string> refusalMissing(Access access, const std::string& operation)
{
    const std::string who = ::geteuid() == 0 ? "nobody" : "this user";
    switch (access) {
    case Access::refused: return std::nullopt;
    case Access::allowed:
        return "permission bits do not bind " + who + " here: it may " + operation
            + ", so this test cannot see the program refused";
    case Access::failedOtherwise: break;
    }
    return "could not find out whether " + who + " may " + operation
        + " (the check failed for another reason, or the superuser could not give up its rights)";
}

ReachableTempDir::ReachableTempDir()
{
    std::vector<fs::path> parents{fs::temp_directory_path()};
    if (::geteuid() == 0)
        for (const char* shared : {"/tmp", "/var/tmp", "/dev/shm"})
            parents.emplace_back(shared);
    for (const auto& parent : parents) {
        std::error_code error;
        if (!fs::is_directory(parent, error))
            continue;
        try {
            dir_.emplace(parent);
        } catch (const std::exception&) {
            continue;
        }
        // mkdtemp creates the folder with mode 0700; this makes it 0711, so others can pass
        // through but not list it.
        fs::permissions(dir_->path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, error);
        if (!error && reachableByLimitedUser(dir_->path()))
            return;
        // Deletes the rejected folder before the next parent is tried, and leaves the optional
        // empty if this was the last.
        dir_.reset();
    }
    whyNot_ = "no temporary folder that nobody can reach: the test's own (" + fs::temp_directory_path().string()
        + ") lies below a private folder, and neither /tmp, /var/tmp nor /dev/shm will do";
}

ChildEnd replaceAsNobody(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::chrono::seconds limit)
{
    ChildProcess child(
        [&] {
            PendingFile file(path.string());
            file.write(bytes);
            // Only the commit is guarded, so an exception from opening or writing does not turn
            // into exit code 1.
            try {
                file.commit();
            } catch (const std::exception&) {
                return 1;
            }
            return 0;
        },
        {.nobody = true});
    return child.wait(limit);
}

} // namespace tamblewick::test
