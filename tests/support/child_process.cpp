/*
 * Starts a child by fork, either to run a function or to exec a program, and gives the parent its
 * streams and its end. start gathers what the child needs in Prepared, forks, and the child goes
 * through setUpChild before runWork or runProgram takes over. A failure pipe joins the two sides:
 * a failed step sends its number and errno, while closing without data means that the child has
 * begun. From then on the parent works with a pid and pipe ends; wait and kill go through reap,
 * which fills end_, and a filled end_ stops any further signal or wait on that pid.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace tamblewick::test {

namespace {

using namespace std::chrono_literals;

// The exit code alone does not mark a failed start: a program may return 127 itself, so the parent
// relies on the failure pipe.
constexpr int kNotStartedCode = 127;
constexpr int kWorkThrewCode = 125;

int reportWriteEnd = -1; // set in a function child only

// The steps a child takes before it runs; the one that fails is sent to the parent by number,
// since the child may not allocate a message.
enum class Step : int {
    processGroup = 1,
    streams,
    terminal,
    workingDirectory,
    rights,
    limits,
    environment,
    exec,
};

const char* stepName(Step step)
{
    switch (step) {
    case Step::processGroup: return "a process group of its own";
    case Step::streams: return "its standard streams";
    case Step::terminal: return "its terminal";
    case Step::workingDirectory: return "its working folder";
    case Step::rights: return "giving up its rights";
    case Step::limits: return "its resource limits";
    case Step::environment: return "its environment";
    case Step::exec: return "starting the program";
    }
    return "an unknown step";
}

// Travels as raw bytes between two copies of the same process, so the layout agrees on both sides.
// It is far smaller than PIPE_BUF, so the pipe takes it whole.
struct Failure {
    Step step;
    int error;
};

// Owns one descriptor and closes it unless release hands it on. After the fork parent and child
// each have their own copy, and closing one leaves the other open.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read;
    Descriptor write;

    bool open()
    {
        int ends[2];
        // Close-on-exec removes both ends when the program starts; a copy made by dup2 loses the
        // flag and survives as a standard stream. The failure pipe depends on this, as a
        // successful exec closes its write end and so tells the parent.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        read.reset(ends[0]);
        write.reset(ends[1]);
        return true;
    }
};

// Everything the child needs, made before the fork.
struct Prepared {
    const ChildSetup* setup = nullptr;
    std::string inPath, outPath, errPath; // the streams' files, as C strings for open(2)
    Pipe in, out, err, report, failure;
    Descriptor terminalMain, terminalSide;
    std::vector<std::string> environmentWords;
    // Points into environmentWords, which must not change once these pointers are made.
    std::vector<char*> environment; // a program's whole environment
    std::vector<char*> argv;
    std::string programPath;
};

[[noreturn]] void failChild(int failureEnd, Step step) noexcept
{
    // errno is taken before any other call can overwrite it. Leaving through _exit skips the exit
    // handlers and buffered output copied from the test.
    const Failure failure{step, errno};
    [[maybe_unused]] const ssize_t sent = ::write(failureEnd, &failure, sizeof failure);
    ::_exit(kNotStartedCode);
}

bool placeStream(const Stream& stream, int target, const std::string& path, const Pipe& pipe, bool childReads)
{
    switch (stream.kind()) {
    case Stream::Kind::inherited: return true;
    // EBADF means that the stream was closed already, which is the state asked for.
    case Stream::Kind::closed: return ::close(target) == 0 || errno == EBADF;
    case Stream::Kind::nowhere:
    case Stream::Kind::file: {
        const char* name = stream.kind() == Stream::Kind::nowhere ? "/dev/null" : path.c_str();
        const int fd = ::open(name, childReads ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        // If the target was closed beforehand, open may return that very number. It is then in
        // place already, and closing it would undo the work.
        const bool placed = fd == target || ::dup2(fd, target) >= 0;
        if (fd != target)
            ::close(fd);
        return placed;
    }
    case Stream::Kind::pipe: return ::dup2(childReads ? pipe.read.get() : pipe.write.get(), target) >= 0;
    case Stream::Kind::descriptor: return ::dup2(stream.fd(), target) >= 0;
    }
    return false;
}

bool giveUpRights(const ChildSetup& setup)
{
    // The groups go first, because after setuid the process no longer has the right to change
    // them. An explicit user takes precedence over `nobody`.
    if (setup.user)
        return ::setgroups(0, nullptr) == 0 && ::setgid(setup.user->group) == 0 && ::setuid(setup.user->user) == 0;
    return !setup.nobody || dropSuperuserRights();
}

bool lowerLimit(int resource, const std::optional<rlim_t>& value, bool softOnly)
{
    if (!value)
        return true;
    // The present values are read first so that a soft-only change keeps the hard limit. A soft
    // value above that hard limit makes setrlimit fail, and with it the limits step.
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0)
        return false;
    limit.rlim_cur = *value;
    if (!softOnly)
        limit.rlim_max = *value;
    return ::setrlimit(resource, &limit) == 0;
}

bool applyLimits(const ResourceLimits& limits)
{
    // An ignored signal stays ignored across exec, so this reaches a started program too. It has
    // to follow defaultSignals, which would undo it.
    if (limits.fileSizeBytes && !limits.fileSizeSignalAtDefault)
        ::signal(SIGXFSZ, SIG_IGN);
    return lowerLimit(RLIMIT_FSIZE, limits.fileSizeBytes, true)
        && lowerLimit(RLIMIT_AS, limits.addressSpaceBytes, false) && lowerLimit(RLIMIT_NOFILE, limits.openFiles, false)
        && lowerLimit(RLIMIT_CPU, limits.cpuSeconds, true) && lowerLimit(RLIMIT_NPROC, limits.processes, false);
}

// Signals as a shell leaves them to a program it starts: none ignored, none held.
void defaultSignals()
{
    // Exec resets handlers by itself but passes on ignored signals and the signal mask, hence both
    // parts here. SIGKILL and SIGSTOP refuse the change, and that result is not looked at.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        ::sigaction(signalNumber, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The child's side, between fork and exec or the work: system calls only.
void setUpChild(Prepared& prepared, bool forProgram)
{
    // The order matters. The session comes before the terminal, since only a session leader can
    // take a controlling terminal. Stream files are opened before the folder changes, so relative
    // paths start from the test's folder, and before rights are given up, so they open with the
    // test's rights. Limits come last, so a low openFiles cannot get in the way of placing the
    // streams.
    const ChildSetup& setup = *prepared.setup;
    const int failure = prepared.failure.write.get();
    const bool ownSession = setup.ownSession || setup.terminalColumns;
    // setsid creates a new process group as well, so in both cases the group's number is the
    // child's pid, which kill relies on.
    if (ownSession ? ::setsid() < 0 : ::setpgid(0, 0) != 0)
        failChild(failure, Step::processGroup);
    if (forProgram)
        defaultSignals();
    // With a terminal, the choices in `in`, `out`, `err` and `errToOut` are not applied. Without
    // one, output is placed before error, because errToOut copies whatever descriptor 1 has
    // become.
    if (setup.terminalColumns) {
        const int side = prepared.terminalSide.get();
        if (::ioctl(side, TIOCSCTTY, 0) != 0)
            failChild(failure, Step::terminal);
        for (const int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            if (::dup2(side, target) < 0)
                failChild(failure, Step::terminal);
    } else if (!placeStream(setup.in, STDIN_FILENO, prepared.inPath, prepared.in, true)
               || !placeStream(setup.out, STDOUT_FILENO, prepared.outPath, prepared.out, false)
               || (setup.errToOut ? ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0
                                  : !placeStream(setup.err, STDERR_FILENO, prepared.errPath, prepared.err, false))) {
        failChild(failure, Step::streams);
    }
    if (!setup.workingDirectory.empty() && ::chdir(setup.workingDirectory.c_str()) != 0)
        failChild(failure, Step::workingDirectory);
    if (!giveUpRights(setup))
        failChild(failure, Step::rights);
    if (!applyLimits(setup.limits))
        failChild(failure, Step::limits);
}

[[noreturn]] void runWork(Prepared& prepared, const std::function<int()>& work)
{
    setUpChild(prepared, false);
    // putenv keeps the pointer itself, not a copy, so the words must live as long as the work.
    // They do, since this function ends in _exit.
    for (std::size_t i = 0; i < prepared.environmentWords.size(); ++i)
        if (::putenv(prepared.environmentWords[i].data()) != 0)
            failChild(prepared.failure.write.get(), Step::environment);
    reportWriteEnd = prepared.report.write.get();
    prepared.failure.write.reset(); // the parent now knows the work has begun
    int code = kWorkThrewCode;
    try {
        code = work();
    } catch (...) {
    }
    // _exit does not flush stdio, so what the work printed would be lost without this.
    std::fflush(nullptr);
    ::_exit(code);
}

[[noreturn]] void runProgram(Prepared& prepared)
{
    setUpChild(prepared, true);
    ::execve(prepared.programPath.c_str(), prepared.argv.data(), prepared.environment.data());
    // Reached only when execve fails, as success does not return.
    failChild(prepared.failure.write.get(), Step::exec);
}

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& additions)
{
    std::vector<std::string> words;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view word(*entry);
        // The '=' check compares whole names: an addition named PATH replaces "PATH=/bin" but not
        // "PATHS=/bin", whose character at index 4 is 'S'. The size test keeps that index inside
        // the word.
        const bool replaced = std::any_of(additions.begin(), additions.end(), [&](const auto& addition) {
            return word.size() > addition.first.size() && word.starts_with(addition.first)
                && word[addition.first.size()] == '=';
        });
        if (!replaced)
            words.emplace_back(word);
    }
    for (const auto& [name, value] : additions)
        words.push_back(name + "=" + value);
    return words;
}

// The pointers hold as long as `words` is neither resized nor edited. The closing null is the end
// mark that execve looks for in both of its lists.
std::vector<char*> pointersTo(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

bool openStreams(Prepared& prepared)
{
    const ChildSetup& setup = *prepared.setup;
    // Converted here because making a string may allocate, which the child must avoid after the
    // fork.
    prepared.inPath = setup.in.path().string();
    prepared.outPath = setup.out.path().string();
    prepared.errPath = setup.err.path().string();
    if (setup.terminalColumns) {
        winsize size{};
        size.ws_col = *setup.terminalColumns;
        size.ws_row = 24;
        int main = -1;
        int side = -1;
        if (::openpty(&main, &side, nullptr, nullptr, &size) != 0)
            return false;
        // openpty cannot set close-on-exec itself, so the flag is added to both sides afterwards.
        prepared.terminalMain.reset(main);
        prepared.terminalSide.reset(side);
        ::fcntl(main, F_SETFD, FD_CLOEXEC);
        ::fcntl(side, F_SETFD, FD_CLOEXEC);
    }
    const auto pipeFor = [](const Stream& stream, Pipe& pipe) {
        return stream.kind() != Stream::Kind::pipe || pipe.open();
    };
    return pipeFor(setup.in, prepared.in) && pipeFor(setup.out, prepared.out) && pipeFor(setup.err, prepared.err)
        && prepared.failure.open();
}

// What arrives on `fd` until `atMost` bytes, its end, or the deadline.
std::string readUntil(int fd, std::chrono::milliseconds limit, std::size_t atMost)
{
    // An empty result can mean a closed end, an error, a passed deadline or no descriptor at all;
    // callers cannot tell these apart from the text.
    std::string text;
    if (fd < 0)
        return text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (text.size() < atMost) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready{fd, POLLIN, 0};
        // One poll lasts at most a second, which also keeps the value within int. A quiet second
        // or an interruption goes round again, and the time left is worked out afresh.
        const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (polled < 0 && errno != EINTR)
            break;
        if (polled <= 0)
            continue;
        char chunk[4096];
        // A hang-up wakes poll too, and read then returns 0. Asking for no more than the remainder
        // leaves later bytes in the pipe for the next call.
        const ssize_t got = ::read(fd, chunk, std::min(sizeof chunk, atMost - text.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the end, or EIO once a terminal's last user has gone
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

void closeEnd(int& fd) noexcept
{
    if (fd >= 0)
        ::close(fd);
    // Marking it closed makes a second call harmless, as when closeInput is followed by the
    // destructor.
    fd = -1;
}

} // namespace

bool dropSuperuserRights() noexcept
{
    if (::geteuid() != 0)
        return true;
    // Run as the superuser, setuid replaces the real, effective and saved ids together, so there
    // is no way back; that is why the groups are changed before it.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGroup) != 0 || ::setuid(nobodyUser) != 0)
        return false;
    return ::geteuid() != 0 && ::getegid() != 0;
}

std::string ChildEnd::describe() const
{
    std::ostringstream text;
    // The order decides what is reported. A child whose set-up failed also exited with 127, and
    // one killed at the limit also has signal 9, so those two causes are tested before the plain
    // ones. A lone signal 9 reads "ended by SIGKILL (9)".
    if (!notStarted.empty())
        text << "not started: " << notStarted;
    else if (killedAtLimit)
        text << "still running after " << limit.count() << " ms, so killed with its process group";
    else if (exited)
        text << "exited with " << exitCode;
    else if (signalNumber != 0)
        text << "ended by SIG" << (::sigabbrev_np(signalNumber) != nullptr ? ::sigabbrev_np(signalNumber) : "?") << " ("
             << signalNumber << ")";
    else
        text << "not waited for";
    return text.str();
}

std::ostream& operator<<(std::ostream& out, const ChildEnd& end)
{
    return out << end.describe();
}

std::optional<std::string> findProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    // An unset PATH leaves an empty first entry, which the loop skips, so the search goes straight
    // to the fixed folders.
    std::stringstream folders(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

ChildProcess::ChildProcess(const std::function<int()>& work, ChildSetup setup)
{
    start(&work, nullptr, nullptr, setup);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments, ChildSetup setup)
{
    // The program receives its name as the caller wrote it, not the path that findProgram
    // returned.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    start(nullptr, &program, &words, setup);
}

void ChildProcess::start(const std::function<int()>* work, const std::string* program, std::vector<std::string>* words,
                         const ChildSetup& setup)
{
    Prepared prepared;
    prepared.setup = &setup;
    if (program) {
        const auto found = findProgram(*program);
        if (!found) {
            notStarted_ = *program + " is not installed";
            end_ = ChildEnd{.notStarted = notStarted_};
            return;
        }
        prepared.programPath = *found;
        prepared.environmentWords = environmentWith(setup.environment);
        prepared.environment = pointersTo(prepared.environmentWords);
        prepared.argv = pointersTo(*words);
    } else {
        // Only the additions are needed here: a forked copy already has the test's environment,
        // whereas execve replaces it whole.
        for (const auto& [name, value] : setup.environment)
            prepared.environmentWords.push_back(name + "=" + value);
        if (!prepared.report.open()) {
            end_ = ChildEnd{.notStarted = "no pipe for its reports"};
            return;
        }
    }
    if (!openStreams(prepared)) {
        end_ = ChildEnd{.notStarted = std::string("no pipe or terminal for its streams: ") + std::strerror(errno)};
        return;
    }
    std::fflush(nullptr); // else the child's exit writes the test's buffered output a second time
    pid_ = ::fork();
    if (pid_ == 0) {
        // Neither branch returns, so the child never reaches the parent's code below.
        if (work)
            runWork(prepared, *work);
        runProgram(prepared);
    }
    if (pid_ < 0) {
        end_ = ChildEnd{.notStarted = std::string("fork: ") + std::strerror(errno)};
        return;
    }
    // The parent's copies of the write ends must go, or the read below would not see the pipe's
    // end after a successful start and would sit out its 30 seconds. The terminal's child side is
    // closed for the same reason: reading the main side ends once its last user has gone.
    prepared.failure.write.reset();
    prepared.report.write.reset();
    prepared.terminalSide.reset();
    if (setup.in.kind() == Stream::Kind::pipe)
        inEnd_ = prepared.in.write.release();
    outEnd_ = setup.terminalColumns ? prepared.terminalMain.release() : prepared.out.read.release();
    errEnd_ = prepared.err.read.release();
    reportEnd_ = prepared.report.read.release();

    // Either the failing step arrives, or the end of the pipe once the program or work has begun.
    const std::string said = readUntil(prepared.failure.read.get(), 30s, sizeof(Failure));
    // Only a whole Failure counts as a failed step.
    if (said.size() == sizeof(Failure)) {
        Failure failure{};
        std::memcpy(&failure, said.data(), sizeof failure);
        // end_ stays empty here, because the child exists and still has to be reaped. reap copies
        // this text into the end it records.
        notStarted_ = words ? words->front() + ": " : std::string();
        notStarted_ += std::string(stepName(failure.step)) + ": " + std::strerror(failure.error);
        rightsKept_ = failure.step == Step::rights;
    }
}

ChildProcess::~ChildProcess()
{
    release();
}

// The source is left with no pid and no descriptors, so its destructor neither kills the child nor
// closes pipes that now belong here. exchange also empties end_, since a moved-from optional would
// still hold a value.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), inEnd_(std::exchange(other.inEnd_, -1)),
      outEnd_(std::exchange(other.outEnd_, -1)), errEnd_(std::exchange(other.errEnd_, -1)),
      reportEnd_(std::exchange(other.reportEnd_, -1)), end_(std::exchange(other.end_, std::nullopt)),
      notStarted_(std::move(other.notStarted_)), rightsKept_(other.rightsKept_)
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        // The child held so far is killed and reaped first; overwriting its pid would leave it
        // running with nobody to wait for it.
        release();
        pid_ = std::exchange(other.pid_, -1);
        inEnd_ = std::exchange(other.inEnd_, -1);
        outEnd_ = std::exchange(other.outEnd_, -1);
        errEnd_ = std::exchange(other.errEnd_, -1);
        reportEnd_ = std::exchange(other.reportEnd_, -1);
        end_ = std::exchange(other.end_, std::nullopt);
        notStarted_ = std::move(other.notStarted_);
        rightsKept_ = other.rightsKept_;
    }
    return *this;
}

void ChildProcess::release() noexcept
{
    if (running())
        kill();
    closeEnd(inEnd_);
    closeEnd(outEnd_);
    closeEnd(errEnd_);
    closeEnd(reportEnd_);
}

bool ChildProcess::signal(int signalNumber) const noexcept
{
    // Once the child is reaped its pid may be given to another process, so running() must be asked
    // first.
    return running() && ::kill(pid_, signalNumber) == 0;
}

void ChildProcess::reap(int options)
{
    int status = 0;
    rusage usage{};
    pid_t ended = 0;
    // wait4 is used because it also returns the resource usage of this one child. An interrupted
    // call is repeated.
    while ((ended = ::wait4(pid_, &status, options, &usage)) < 0 && errno == EINTR) {
    }
    // Recording an end here makes running() false, so that wait does not go on polling for a child
    // it cannot collect.
    if (ended < 0)
        end_ = ChildEnd{.notStarted = std::string("lost: ") + std::strerror(errno)};
    // With WNOHANG a result of 0 means still running, and end_ stays empty.
    if (ended != pid_)
        return;
    ChildEnd end;
    end.waitStatus = status;
    end.exited = WIFEXITED(status);
    end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
    end.signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.maxResidentKb = usage.ru_maxrss;
    end.notStarted = notStarted_;
    end.rightsKept = rightsKept_;
    end_ = end;
}

const ChildEnd& ChildProcess::wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Pauses double from 200 microseconds through 400 and 800 up to 10 ms, so short children are
    // noticed quickly and long ones cost little.
    auto pause = std::chrono::microseconds(200);
    while (running()) {
        // Reaping comes before the deadline check, so a child that has already ended is reported
        // as it ended, even with a limit of zero.
        reap(WNOHANG);
        if (!running())
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill();
            // kill has filled end_ by now, because its blocking reap records either a status or an
            // error. With the flag set, endedBy(SIGKILL) is false, which separates a hung child
            // from one killed by something else.
            end_->killedAtLimit = true;
            end_->limit = limit;
            break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, 10ms);
    }
    if (!end_)
        end_ = ChildEnd{.notStarted = "never started"};
    return *end_;
}

const ChildEnd& ChildProcess::kill()
{
    if (running()) {
        // A negative pid addresses the whole group, including processes the child started that are
        // still in it. If no such group can be signalled, the child alone is.
        if (::kill(-pid_, SIGKILL) != 0)
            ::kill(pid_, SIGKILL);
        // SIGKILL can be neither caught nor ignored, so this blocking wait comes to an end.
        reap(0);
    }
    if (!end_)
        end_ = ChildEnd{.notStarted = "never started"};
    return *end_;
}

std::string ChildProcess::readOutput(std::chrono::milliseconds limit, std::size_t atMost)
{
    return readUntil(outEnd_, limit, atMost);
}

std::string ChildProcess::readError(std::chrono::milliseconds limit, std::size_t atMost)
{
    return readUntil(errEnd_, limit, atMost);
}

std::string ChildProcess::readReport(std::chrono::milliseconds limit, std::size_t atMost)
{
    return readUntil(reportEnd_, limit, atMost);
}

void ChildProcess::closeInput() noexcept
{
    closeEnd(inEnd_);
}

bool reportToParent(std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        // write may take only part of the bytes, so the rest is sent in further rounds. Outside a
        // function child the descriptor is -1, and a non-empty report returns false.
        const ssize_t written = ::write(reportWriteEnd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

int reportDescriptor() noexcept
{
    return reportWriteEnd;
}

} // namespace tamblewick::test
