#include "platform/safe_replace.h"

#include "conversion/errors.h"
#include "platform/file_stream.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblewick {

namespace {

struct PathParts {
    std::string folder; // with its trailing "/", or empty for the current directory
    std::string name;
};

PathParts splitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool isReadOnly(const std::string& path, const struct stat& status)
{
    constexpr mode_t anyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
    return (status.st_mode & anyWriteBit) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// Keeps the temporary file's name within NAME_MAX however long the final name is.
constexpr std::size_t kMaxNameInTemporary = 200;
constexpr int kNameAttempts = 100;

std::string randomSuffix()
{
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string suffix(6, ' ');
    for (char& c : suffix)
        c = alphabet[pick(engine)];
    return suffix;
}

// A hidden file beside the final one, removed again unless it has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& finalPath)
    {
        const PathParts parts = splitPath(finalPath);
        const std::string stem = parts.folder + "." + parts.name.substr(0, kMaxNameInTemporary) + ".";
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::string candidate = stem + randomSuffix();
            // Mode 0666 lets the umask (or a default ACL) decide, as for any new file.
            FileDescriptor file(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
            if (file.valid()) {
                path_ = std::move(candidate);
                file_ = std::move(file);
                return;
            }
            if (errno != EEXIST)
                break;
        }
        throw EFCreateError(finalPath);
    }
    ~TemporaryFile()
    {
        file_.close();
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const noexcept { return file_.get(); }
    bool close() noexcept { return file_.close(); }
    bool renameTo(const std::string& finalPath) noexcept
    {
        if (::rename(path_.c_str(), finalPath.c_str()) != 0)
            return false;
        path_.clear();
        return true;
    }

private:
    std::string path_;
    FileDescriptor file_;
};

} // namespace

void checkFileCreatable(const std::string& path)
{
    const PathParts parts = splitPath(path);
    const std::string folder = parts.folder.empty() ? std::string(".") : parts.folder;
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || ::access(folder.c_str(), W_OK | X_OK) != 0)
        throw EFCreateError(path);
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode) || isReadOnly(path, status))
            throw EFCreateError(path);
    } else if (errno != ENOENT) {
        throw EFCreateError(path);
    }
}

void replaceFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    checkFileCreatable(path);
    TemporaryFile temporary(path);
    if (!writeAll(temporary.fd(), bytes) || !temporary.close())
        throw EWriteError();
    if (!temporary.renameTo(path))
        throw EFCreateError(path);
}

} // namespace tamblewick
