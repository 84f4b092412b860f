#pragma once
// The start button's loop: one file after the other on the calling thread, into the window's own
// picture holder, ending at the first error.

#include "conversion/conversion_run.h"

namespace tamblewick {

class SequentialLoop final : public FileLoop {
public:
    void convertListedFiles(WindowOperations& window, const RunSettings& settings, int count) override;
};

} // namespace tamblewick
