#include "cli/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace tamblewick::cli {

namespace {

std::string writeErrorText(int error)
{
    std::string text = "write error";
    if (error != 0) {
        text += ": ";
        text += std::strerror(error);
    }
    return text;
}

} // namespace

OutputFailure::OutputFailure(int error) : std::runtime_error(writeErrorText(error)) {}

void writeChecked(std::ostream& out, std::string_view text)
{
    // The stream keeps no error code of its own; the failing write leaves it in errno.
    errno = 0;
    out << text;
    out.flush();
    if (!out)
        throw OutputFailure(errno);
}

void keepStandardDescriptorsTaken() noexcept
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is the one just found closed. A path-only descriptor can be
        // neither read nor written: output to it fails with EBADF as to the closed one.
        const int opened = ::open("/dev/null", O_PATH | O_CLOEXEC);
        if (opened != descriptor && opened >= 0)
            ::close(opened);
    }
}

bool closeStandardOutput(std::ostream& err, bool alreadyReported)
{
    const bool closed = std::fclose(stdout) == 0;
    if (alreadyReported)
        return false;
    if (closed)
        return true;
    err << "tamblewick-cli: " << writeErrorText(errno) << '\n';
    err.flush();
    return false;
}

} // namespace tamblewick::cli
