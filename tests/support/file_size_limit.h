#pragma once
// A full disk, simulated: the action runs in a child process whose files may not grow past a
// limit (RLIMIT_FSIZE, with SIGXFSZ ignored so that such a write fails with EFBIG instead).

#include <cstddef>
#include <functional>
#include <string>

namespace tamblewick::test {

// What the action did: "completed", "EWriteError: <message>", or "other error: <message>".
std::string runWithFileSizeLimit(std::size_t limitBytes, const std::function<void()>& action);

} // namespace tamblewick::test
