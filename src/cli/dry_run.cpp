#include "cli/dry_run.h"

#include "cli/folder_error.h"
#include "conversion/bmp/bmp_bitmap_data.h"
#include "conversion/bmp/bmp_reader.h"
#include "conversion/jpeg/jpeg_writer.h"
#include "conversion/run/committed_outputs.h"
#include "conversion/run/output_collision.h"
#include "errors/errors.h"
#include "platform/case_folding.h"
#include "platform/file_stream.h"
#include "platform/path_parts.h"
#include "platform/safe_replace.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblewick::cli {

namespace {

constexpr int kFolderStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// How far the folders of an output exist, walked as the run walks them.
struct FolderReach {
    FileDescriptor deepest; // the deepest folder that exists, reached without a link
    std::string deepestPath;
    bool whole = false; // the output's own folder exists
    bool refused = false; // a link on the way, or no target: the run refuses the file when it makes it
};

// Walks the folders of `folders` ("a/b") below the named target as the run makes them: a link
// ends the walk, a missing folder must be makeable in a folder that can be written. Raises the
// run's folder errors.
FolderReach reachFolders(const std::string& target, const std::string& folders)
{
    FolderReach reach;
    reach.deepest = FileDescriptor(::open(target.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    reach.deepestPath = target;
    if (!reach.deepest.valid()) {
        if (!folders.empty())
            throw EFolderError::cannotCreate(target, errno);
        reach.refused = true;
        return reach;
    }
    for (std::size_t from = 0; from < folders.size();) {
        const std::size_t slash = std::min(folders.find('/', from), folders.size());
        const std::string name = folders.substr(from, slash - from);
        from = slash + 1;
        const std::string path = reach.deepestPath + "/" + name;
        struct stat status {};
        if (::fstatat(reach.deepest.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            const int missing = errno;
            if (missing != ENOENT)
                throw EFolderError::cannotCreate(path, missing);
            if (::faccessat(reach.deepest.get(), ".", W_OK | X_OK, 0) != 0)
                throw EFolderError::cannotCreate(path, EACCES);
            return reach; // made by the run, with all below it
        }
        if (S_ISLNK(status.st_mode)) {
            reach.refused = true;
            return reach;
        }
        if (!S_ISDIR(status.st_mode))
            throw EFolderError::cannotCreate(path, ENOTDIR);
        FileDescriptor next(::openat(reach.deepest.get(), name.c_str(), kFolderStep));
        if (!next.valid())
            throw EFolderError::cannotCreate(path, errno);
        reach.deepest = std::move(next);
        reach.deepestPath = path;
    }
    reach.whole = true;
    return reach;
}

// Reads the bitmap as the run's reader does before its pixels: the first bytes, as many as the
// reader's description needs, and that description; raises what the reader raises. Returns the
// picture's width and height (0 by 0 for an empty file).
std::pair<int, int> describedSides(const std::string& listedName)
{
    std::uint64_t size = 0;
    const FileDescriptor file = openFileForReading(listedName, size);
    if (size == 0)
        return {0, 0};
    constexpr std::size_t kSizeBytes = 18; // the bytes that say how long the headers are
    std::vector<std::uint8_t> prefix(static_cast<std::size_t>(std::min<std::uint64_t>(size, kSizeBytes)));
    std::size_t got = readAt(file.get(), prefix, 0);
    const std::size_t wanted = bmpDescriptionBytes({prefix.data(), got}, size);
    if (wanted > got && got == prefix.size()) {
        prefix.resize(wanted);
        got += readAt(file.get(), std::span<std::uint8_t>(prefix).subspan(got), got);
    }
    prefix.resize(std::min(got, wanted));
    // A file that shrank since it was opened ends where its bytes end, as for the reader.
    const std::uint64_t fileSize = got < wanted ? got : size;
    if (fileSize == 0)
        return {0, 0};
    const auto data = describeBmp(prefix, fileSize);
    return {data->width, data->height};
}

// Where the run's rename over an earlier entry is refused (a sticky folder, an entry that is
// neither this user's nor in this user's folder, for any user but the superuser), the run writes
// over the earlier file in place, which needs a regular file with one name that this user may
// write; anything else it cannot create.
void checkReplaceableInStickyFolder(int folder, const std::string& name, const std::string& path)
{
    struct stat place {};
    struct stat entry {};
    if (::fstat(folder, &place) != 0 || ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const uid_t user = ::geteuid();
    if ((place.st_mode & S_ISVTX) == 0 || user == 0 || entry.st_uid == user || place.st_uid == user)
        return;
    if (!S_ISREG(entry.st_mode) || entry.st_nlink != 1 || ::faccessat(folder, name.c_str(), W_OK, 0) != 0)
        throw EFCreateError(path);
}

// Rows that are never read: the encoder's own refusals come before it asks for the first.
class UnreadRows final : public RowSource {
public:
    struct Asked {};

    UnreadRows(int width, int height) noexcept : width_(width), height_(height) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    RowFormat format() const override { return RowFormat::Bgr3; }
    std::span<const std::uint8_t* const> rowsFrom(std::size_t) override { throw Asked{}; }

private:
    int width_;
    int height_;
};

class NoBytes final : public ByteSink {
public:
    void write(std::span<const std::uint8_t>) override { throw UnreadRows::Asked{}; }
};

} // namespace

DryRunForesight::DryRunForesight(std::string targetFolderText, std::function<void(const std::string&)> note)
    : target_(std::move(targetFolderText)), note_(std::move(note)), writer_(std::make_unique<JpegWriter>())
{
}

DryRunForesight::~DryRunForesight() = default;

bool DryRunForesight::foldsCase(int folder, const std::string& folderPath)
{
    if (const auto known = foldingByFolder_.find(folderPath); known != foldingByFolder_.end())
        return known->second;
    // The run's own rule, less its probe file: a dry run writes nothing.
    const CaseFolding folding = caseFoldingOf(folder, folderPath, FoldingProbe::Never);
    if (folding == CaseFolding::Unknown && note_)
        note_("tamblewick-cli: " + folderPath
              + ": cannot tell whether names that differ only in letter case are one name here; taken as two");
    const bool folds = folding == CaseFolding::Folds;
    foldingByFolder_.emplace(folderPath, folds);
    return folds;
}

// The encoder's own refusal of a picture's sides, as the run meets it once the file is made.
void DryRunForesight::checkEncodable(int width, int height)
{
    UnreadRows rows(width, height);
    NoBytes sink;
    try {
        // Its refusals of a picture's sides come before any setting counts.
        writer_->encode(rows, JpegSettings{}, sink);
    } catch (const UnreadRows::Asked&) {
    }
}

void DryRunForesight::check(const std::string& listedName, const std::string& output)
{
    // Only the program's own errors are told against a file; memory running out while the file is
    // looked at is one of them, as in the run.
    try {
        const FolderReach reach = reachFolders(target_, std::string(subfoldersOfName(listedName)));
        const auto [width, height] = describedSides(listedName);
        if (reach.refused)
            throw EFCreateError(output);
        const std::string name = std::string(nameOfPath(output));
        if (reach.whole) {
            placeForNewFile(reach.deepest.get(), name, output);
            checkReplaceableInStickyFolder(reach.deepest.get(), name, output);
        }
        checkEncodable(width, height);

        const bool folds = reach.deepest.valid() && foldsCase(reach.deepest.get(), reach.deepestPath);
        const std::string key = folds ? foldedCase(output) : output;
        if (const auto earlier = writers_.find(key); earlier != writers_.end())
            throw EOutputCollision(output, listedName, earlier->second);
        writers_.emplace(key, listedName);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

} // namespace tamblewick::cli
