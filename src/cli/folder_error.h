#pragma once
// The error of a file whose folder cannot be listed or made (-r).

#include "errors/errors.h"

#include <cstring>
#include <string>

namespace tamblewick::cli {

class EFolderError : public Exception {
public:
    using Exception::Exception;

    // "Cannot create folder T/sub: Permission denied"
    static EFolderError cannotCreate(const std::string& folder, int error)
    {
        return EFolderError("Cannot create folder " + folder + ": " + std::strerror(error));
    }
};

} // namespace tamblewick::cli
