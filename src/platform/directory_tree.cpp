/*
 * Collects matching paths by depth-first recursion over open descriptors. listTree opens the
 * current directory, TreeWalk::walk lists one folder, and descend checks and opens each subfolder
 * before handing it back to walk. Both add to the one entries_ list, and walking_ carries the
 * folder identities that descend compares against to stop loops. Subfolders are opened relative to
 * their parent's descriptor, so the process's current directory never moves.
 */
#include "platform/directory_tree.h"

#include "platform/directory_search.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string_view>
#include <utility>

namespace tamblewick {

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

bool sameFolder(const FolderIdentity& a, const FolderIdentity& b) noexcept
{
    return a.device == b.device && a.inode == b.inode;
}

class TreeWalk {
public:
    TreeWalk(std::string pattern, const FolderIdentity* leaveOut) : pattern_(std::move(pattern)), leaveOut_(leaveOut) {}

    // `folder` is open on the folder at `prefix` ("" or "sub/"), which it takes over.
    void walk(int folder, const std::string& prefix)
    {
        Directory directory(::fdopendir(folder));
        // Once fdopendir succeeds, the stream owns the descriptor and closes it; only after a
        // failure must it be closed here.
        if (!directory) {
            ::close(folder);
            return;
        }
        struct stat own {};
        if (::fstat(folder, &own) == 0)
            walking_.push_back({own.st_dev, own.st_ino});

        std::vector<std::string> subfolders;
        while (const dirent* entry = ::readdir(directory.get())) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            switch (kindOf(folder, *entry)) {
            case Kind::Folder: subfolders.emplace_back(name); break;
            case Kind::LinkToFolder: break;
            case Kind::Other:
                if (matchesWildcard(pattern_, name))
                    entries_.push_back({prefix + std::string(name), 0});
                break;
            }
        }
        // Descending waits until the listing is finished, so that a folder's own files come before
        // those below it. `directory` stays open meanwhile, because descend needs `folder`; each
        // level of depth therefore holds one descriptor.
        for (const std::string& name : subfolders)
            descend(folder, prefix, name);
        if (!walking_.empty())
            walking_.pop_back();
    }

    std::vector<TreeEntry> take() { return std::move(entries_); }

private:
    enum class Kind { Folder, LinkToFolder, Other };

    static Kind kindOf(int folder, const dirent& entry)
    {
        unsigned char type = entry.d_type;
        // Some file systems do not fill in d_type, so the entry itself is looked at. DT_REG here
        // merely stands for anything that is neither folder nor link.
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                return Kind::Other;
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR)
            return Kind::Folder;
        if (type == DT_LNK) {
            struct stat target {};
            // Following the link tells links to folders from the rest; a dangling link fails here
            // and counts as Other, so its name can still be listed.
            if (::fstatat(folder, entry.d_name, &target, 0) == 0 && S_ISDIR(target.st_mode))
                return Kind::LinkToFolder;
        }
        return Kind::Other;
    }

    void descend(int parent, const std::string& prefix, const std::string& name)
    {
        struct stat status {};
        // A failure here skips only the two identity checks; the openat below still decides
        // whether the folder is walked or recorded with an error.
        if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            const FolderIdentity identity{status.st_dev, status.st_ino};
            if (leaveOut_ != nullptr && sameFolder(identity, *leaveOut_))
                return;
            for (const FolderIdentity& open : walking_)
                if (sameFolder(identity, open))
                    return;
        }
        const std::string path = prefix + name + "/";
        // The entry may have been replaced since it was classified: with these flags a link or a
        // plain file in its place fails to open and is recorded, not followed.
        const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            entries_.push_back({path, errno});
            return;
        }
        walk(folder, path);
    }

    std::string pattern_;
    const FolderIdentity* leaveOut_;
    std::vector<FolderIdentity> walking_;
    std::vector<TreeEntry> entries_;
};

} // namespace

std::vector<TreeEntry> listTree(const std::string& pattern, const FolderIdentity* leaveOut)
{
    TreeWalk walk(pattern, leaveOut);
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
        walk.walk(folder, "");
    return walk.take();
}

bool identifyFolder(const std::string& path, FolderIdentity& identity)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    identity = {status.st_dev, status.st_ino};
    return true;
}

} // namespace tamblewick
