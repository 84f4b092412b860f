#pragma once
// The files a run has put in place, to tell when a later name would replace one of them.

#include "platform/file_identity.h"

#include <optional>
#include <string>
#include <vector>

namespace tamblewick {

class CommittedOutputs {
public:
    // The listed name that wrote the file now at `path`, when this run wrote it.
    const std::string* writerOf(const std::string& path) const;

    void add(std::string path, std::optional<FileIdentity> identity, std::string listedName);

private:
    struct Output {
        std::string path;
        std::optional<FileIdentity> identity;
        std::string listedName;
    };
    std::vector<Output> outputs_;
};

} // namespace tamblewick
