/*
 * Runs an action in a child process under a file size limit and sums up its end in one string. The
 * child turns whatever the action throws into text and reports it; the parent reads that, then
 * checks the exit status.
 */
#include "file_size_limit.h"

#include "child_process.h"
#include "errors/errors.h"

#include <stdexcept>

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
    // Status 1 means only that the report could not be sent; an action that throws a standard
    // exception still exits with 0.
    ChildProcess child([&] { return reportToParent(outcomeOf(action)) ? 0 : 1; },
                       {.limits = {.fileSizeBytes = limitBytes}});
    const std::string outcome = child.readReport();
    const ChildEnd& end = child.wait();
    if (!end.exitedWith(0))
        return "child failed (" + end.describe() + "): " + outcome;
    return outcome;
}

} // namespace tamblewick::test
