#pragma once
// The error of a listed name whose JPEG file would replace the one an earlier name of the same
// run has written, as a.BMP after a.bmp: the earlier file stays and the later name fails.

#include "errors/errors.h"

#include <string>
#include <string_view>

namespace tamblewick {

class EOutputCollision : public EFCreateError {
public:
    EOutputCollision(std::string_view outputPath, std::string_view listedName, std::string_view earlierName)
        : EFCreateError(std::string(outputPath) + " for " + std::string(listedName) + ": already written for "
                        + std::string(earlierName))
    {
    }
};

} // namespace tamblewick
