#include "cli/dry_run.h"

#include "cli/folder_error.h"
#include "conversion/run/committed_outputs.h"
#include "conversion/run/output_collision.h"
#include "errors/errors.h"
#include "platform/case_folding.h"
#include "platform/safe_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tamblewick::cli {

namespace {

bool isFolder(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The deepest folder of `folder`'s path that exists; `folder` itself when it does.
std::string nearestExisting(std::string folder)
{
    while (!isFolder(folder)) {
        const std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return slash == 0 ? "/" : ".";
        folder.resize(slash);
    }
    return folder;
}

} // namespace

DryRunForesight::DryRunForesight(std::string targetFolderText, std::function<void(const std::string&)> note)
    : target_(std::move(targetFolderText)), note_(std::move(note))
{
}

// The folders below the target, as the run walks them: never through a link, and made where
// missing, which needs a folder that can be written.
void DryRunForesight::checkFolders(const std::string& listedName, const std::string& output) const
{
    std::string path = target_;
    std::size_t from = 0;
    for (std::size_t slash = listedName.find('/'); slash != std::string::npos; slash = listedName.find('/', from)) {
        path += '/';
        path.append(listedName, from, slash - from);
        from = slash + 1;
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0) {
            if (S_ISLNK(status.st_mode))
                throw EFCreateError(output);
            if (!S_ISDIR(status.st_mode))
                throw EFolderError::cannotCreate(path, ENOTDIR);
            continue;
        }
        const int missing = errno;
        const std::string parent = path.substr(0, path.rfind('/'));
        if (missing != ENOENT)
            throw EFolderError::cannotCreate(path, missing);
        if (::access(parent.c_str(), W_OK | X_OK) != 0)
            throw EFolderError::cannotCreate(path, EACCES);
        return; // made by the run, with all below it
    }
}

bool DryRunForesight::foldsCase(const std::string& folder)
{
    const std::string existing = nearestExisting(folder);
    if (const auto known = foldingByFolder_.find(existing); known != foldingByFolder_.end())
        return known->second;
    // The run's own rule, less its probe file: a dry run writes nothing.
    const CaseFolding folding = caseFoldingOf(existing, FoldingProbe::Never);
    if (folding == CaseFolding::Unknown && note_)
        note_("tamblewick-cli: " + existing
              + ": cannot tell whether names that differ only in letter case are one name here; taken as two");
    const bool folds = folding == CaseFolding::Folds;
    foldingByFolder_.emplace(existing, folds);
    return folds;
}

void DryRunForesight::check(const std::string& listedName, const std::string& output)
{
    checkFolders(listedName, output);
    // What fails before the bitmap's bytes are looked at fails here too.
    struct stat bitmap {};
    if (::stat(listedName.c_str(), &bitmap) != 0 || S_ISDIR(bitmap.st_mode) || ::access(listedName.c_str(), R_OK) != 0)
        throw EFOpenError(listedName);

    const std::string folder = output.substr(0, output.rfind('/'));
    if (isFolder(folder))
        checkFileCreatable(output);
    const std::string key = foldsCase(folder) ? foldedCase(output) : output;
    if (const auto earlier = writers_.find(key); earlier != writers_.end())
        throw EOutputCollision(output, listedName, earlier->second);
    writers_.emplace(key, listedName);
}

} // namespace tamblewick::cli
