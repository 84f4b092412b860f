#include "conversion/run/committed_outputs.h"

#include <utility>

namespace tamblewick {

const std::string* CommittedOutputs::writerOf(const std::string& path) const
{
    const auto identity = identityOf(path);
    for (const auto& output : outputs_) {
        if (output.path == path || (identity && output.identity && *identity == *output.identity))
            return &output.listedName;
    }
    return nullptr;
}

void CommittedOutputs::add(std::string path, std::optional<FileIdentity> identity, std::string listedName)
{
    outputs_.push_back(Output{std::move(path), identity, std::move(listedName)});
}

} // namespace tamblewick
