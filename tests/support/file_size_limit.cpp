#include "file_size_limit.h"

#include "errors/errors.h"

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tamblewick::test {

namespace {

std::string outcomeOf(const std::function<void()>& action)
{
    try {
        action();
        return "completed";
    } catch (const EWriteError& error) {
        return std::string("EWriteError: ") + error.what();
    } catch (const std::exception& error) {
        return std::string("other error: ") + error.what();
    }
}

} // namespace

std::string runWithFileSizeLimit(std::size_t limitBytes, const std::function<void()>& action)
{
    int channel[2];
    if (::pipe(channel) != 0)
        throw std::runtime_error("cannot make a pipe");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot fork");
    if (child == 0) {
        ::close(channel[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limitBytes, limitBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string outcome = outcomeOf(action);
        const ssize_t written = ::write(channel[1], outcome.data(), outcome.size());
        ::_exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string outcome;
    char chunk[256];
    ssize_t got = 0;
    while ((got = ::read(channel[0], chunk, sizeof chunk)) > 0)
        outcome.append(chunk, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed: " + outcome;
    return outcome;
}

} // namespace tamblewick::test
