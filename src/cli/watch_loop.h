#pragma once
// tamblewick-cli --watch: the run over what the source folder holds, then a batch for each set of
// bitmaps whose writers have finished with them, until a signal ends the program. Every batch goes
// through the one ConvertBatch the caller gives, as a run of those names; each failing file is
// reported as with -k and tried again only once it changes. A name whose JPEG file is one that an
// earlier batch wrote for another name (A.BMP after a.bmp where the target folds case) is refused
// as within a run. Files removed from the source leave their JPEG files alone.

#include "cli/options.h"
#include "conversion/run/conversion_run.h"

#include <functional>
#include <string>
#include <vector>

namespace tamblewick::cli {

class ConsoleWindow;

struct BatchOutcome {
    RunEnd end = RunEnd::Finished;
    std::vector<std::string> written; // the listed names put in place
};

// Converts `names` (relative to the source folder) as a run converts its listed files.
using ConvertBatch = std::function<BatchOutcome(const std::vector<std::string>& names)>;

// Returns only when the watch cannot go on (the source or the target folder gone, a failing
// standard output raises OutputFailure): exitFailed, with the reason shown on `window`.
int watchAndConvert(const RunOptions& options, ConsoleWindow& window, const ConvertBatch& convertBatch);

} // namespace tamblewick::cli
