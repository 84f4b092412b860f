#pragma once
// Child processes for the tests: a function of the test's own run in a forked copy, or a program
// started with exact argument bytes. Its standard streams, user, resource limits, folder and
// environment are chosen before it starts, and waiting for it never hangs: past the limit its
// process group is killed and its end says so. A child nobody waited for is killed and reaped when
// its ChildProcess goes.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamblewick::test {

// Long enough for a loaded machine and a sanitizer's slowness; a child past it is taken as hung.
// Shorter than the system tests' own limit, so that the test says which child hung.
inline constexpr std::chrono::milliseconds kChildLimit{90'000};

// Builds with AddressSanitizer or ThreadSanitizer reserve terabytes of address space up front, so
// an address-space limit cannot be applied to them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceLimitWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kAddressSpaceLimitWorks = false;
#else
inline constexpr bool kAddressSpaceLimitWorks = true;
#endif
#else
inline constexpr bool kAddressSpaceLimitWorks = true;
#endif

inline constexpr uid_t nobodyUser = 65534;
inline constexpr gid_t nobodyGroup = 65534;

// Gives up the superuser's rights for the rest of this process (meant for a child): afterwards it
// is nobody, without supplementary groups. Does nothing for any other user. False when the rights
// could not be given up. System calls only.
bool dropSuperuserRights() noexcept;

// Where one standard stream of the child goes.
class Stream {
public:
    enum class Kind { inherited, nowhere, file, pipe, descriptor, closed };

    static Stream inherited() { return Stream(Kind::inherited); }
    static Stream nowhere() { return Stream(Kind::nowhere); } // /dev/null
    // Standard input reads the file; standard output or error replaces what it held.
    static Stream file(std::filesystem::path path) { return Stream(Kind::file, std::move(path)); }
    // A pipe whose other end the ChildProcess keeps.
    static Stream pipe() { return Stream(Kind::pipe); }
    // A descriptor of the test's own, which stays the test's.
    static Stream descriptor(int descriptor) { return Stream(Kind::descriptor, {}, descriptor); }
    static Stream closed() { return Stream(Kind::closed); }

    Kind kind() const noexcept { return kind_; }
    const std::filesystem::path& path() const noexcept { return path_; }
    int fd() const noexcept { return descriptor_; }

private:
    explicit Stream(Kind kind, std::filesystem::path path = {}, int descriptor = -1)
        : kind_(kind), path_(std::move(path)), descriptor_(descriptor)
    {
    }

    Kind kind_;
    std::filesystem::path path_;
    int descriptor_;
};

struct ResourceLimits {
    // SIGXFSZ is ignored unless `fileSizeSignalAtDefault`, so that a write past the limit fails
    // with EFBIG, as on a full disk. Only the soft limit is lowered: the child may lift it again,
    // as a disk that is cleaned up.
    std::optional<rlim_t> fileSizeBytes{};
    bool fileSizeSignalAtDefault = false; // as `ulimit -f` leaves a program: it must ignore SIGXFSZ itself
    std::optional<rlim_t> addressSpaceBytes{};
    std::optional<rlim_t> openFiles{};
    std::optional<rlim_t> cpuSeconds{}; // soft only too: SIGXCPU ends the child there, not SIGKILL
    std::optional<rlim_t> processes{}; // RLIMIT_NPROC, counted for the user the child runs as
};

struct UserAndGroup {
    uid_t user;
    gid_t group;
};

struct ChildSetup {
    Stream in = Stream::inherited();
    Stream out = Stream::inherited();
    Stream err = Stream::inherited();
    bool errToOut = false; // standard error goes wherever standard output goes
    // A pseudo-terminal as the child's controlling terminal and all three streams, `columns` wide;
    // its other side is read through readOutput.
    std::optional<unsigned short> terminalColumns{};
    // Rights given up before anything else runs: `nobody` makes the superuser nobody (and leaves
    // any other user as it is); `user` makes it exactly that user. Supplementary groups are cleared.
    bool nobody = false;
    std::optional<UserAndGroup> user{};
    ResourceLimits limits{};
    std::filesystem::path workingDirectory{}; // empty: the test's own
    std::vector<std::pair<std::string, std::string>> environment{}; // added to, or replacing, the test's
    // A session of its own outlives a kill of the test's process group; otherwise the child leads
    // a process group of its own, which the time limit kills whole.
    bool ownSession = false;
};

// How a child ended, for EXPECT_* messages as much as for checks.
struct ChildEnd {
    bool exited = false;
    int exitCode = -1;
    int signalNumber = 0;
    bool killedAtLimit = false; // it was still running when the wait's limit came
    std::chrono::milliseconds limit{0}; // that limit
    std::string notStarted{}; // the step that failed before the child ran, and why
    bool rightsKept = false; // that step was giving up its rights
    int waitStatus = -1; // as waitpid reports it; -1 when there was none
    long maxResidentKb = 0;

    bool exitedWith(int code) const noexcept { return exited && exitCode == code; }
    bool endedBy(int signal) const noexcept { return signalNumber == signal && !killedAtLimit; }
    std::string describe() const;
};

std::ostream& operator<<(std::ostream& out, const ChildEnd& end);

// A program's full path: PATH first, then the superuser's folders, where system tools live but
// which an ordinary user's PATH often leaves out. A name with a slash is taken as it stands.
std::optional<std::string> findProgram(const std::string& name);

class ChildProcess {
public:
    // Runs `work` in a forked copy of this process and ends it with what `work` returns; an
    // exception that leaves it ends it with 125. The copy has the test's threads no more, so
    // `work` should do what the test would do without them.
    explicit ChildProcess(const std::function<int()>& work, ChildSetup setup = {});
    // Starts `program` (found as findProgram finds it) with `arguments` after its name. Nothing is
    // allocated between fork and exec: the test program may have threads holding the allocator.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, ChildSetup setup = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    pid_t pid() const noexcept { return pid_; }
    bool running() const noexcept { return pid_ > 0 && !end_; }

    // Sends `signalNumber` to the child alone, while it has not been waited for.
    bool signal(int signalNumber) const noexcept;
    // Waits for the child's end; past `limit` it is killed with its process group.
    const ChildEnd& wait(std::chrono::milliseconds limit = kChildLimit);
    // Kills it with its process group and waits for it.
    const ChildEnd& kill();

    // What arrives on the far end of a pipe or terminal until `atMost` bytes have come, the child
    // closes its end, or `limit` passes. Empty for a stream that is not a pipe.
    std::string readOutput(std::chrono::milliseconds limit = kChildLimit, std::size_t atMost = SIZE_MAX);
    std::string readError(std::chrono::milliseconds limit = kChildLimit, std::size_t atMost = SIZE_MAX);
    // What a function child sent with reportToParent.
    std::string readReport(std::chrono::milliseconds limit = kChildLimit, std::size_t atMost = SIZE_MAX);
    // The test's end of the child's standard input pipe, or -1; closeInput ends the child's input.
    int inputEnd() const noexcept { return inEnd_; }
    void closeInput() noexcept;

private:
    void start(const std::function<int()>* work, const std::string* program, std::vector<std::string>* words,
               const ChildSetup& setup);
    void reap(int options);
    void release() noexcept; // kills and reaps a running child and closes the pipes

    pid_t pid_ = -1;
    int inEnd_ = -1;
    int outEnd_ = -1;
    int errEnd_ = -1;
    int reportEnd_ = -1;
    std::optional<ChildEnd> end_;
    std::string notStarted_;
    bool rightsKept_ = false;
};

// In a function child: sends `bytes` to the parent's readReport. Only write(2) is used, so it may
// be called from a signal handler.
bool reportToParent(std::string_view bytes) noexcept;
// In a function child: the descriptor reportToParent writes to, for a signal handler of the code
// under test; -1 anywhere else.
int reportDescriptor() noexcept;

} // namespace tamblewick::test
