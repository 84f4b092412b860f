#include "platform/pending_file.h"

#include "errors/errors.h"
#include "platform/safe_replace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace tamblewick {

namespace {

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

// A hidden name beside the final one: ".NAME.XXXXXX".
std::string temporaryStem(const std::string& finalPath)
{
    const std::size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    return folder + "." + name.substr(0, kMaxNameInTemporary) + ".";
}

} // namespace

PendingFile::PendingFile(std::string path) : path_(std::move(path))
{
    checkFileCreatable(path_);
    const std::string stem = temporaryStem(path_);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = stem + randomSuffix();
        // Mode 0666 lets the umask (or a default ACL) decide, as for any new file.
        FileDescriptor file(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (file.valid()) {
            temporaryPath_ = std::move(candidate);
            file_ = std::move(file);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    throw EFCreateError(path_);
}

PendingFile::~PendingFile()
{
    discard();
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), temporaryPath_(std::exchange(other.temporaryPath_, std::string())),
      file_(std::move(other.file_))
{
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept
{
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        temporaryPath_ = std::exchange(other.temporaryPath_, std::string());
        file_ = std::move(other.file_);
    }
    return *this;
}

void PendingFile::write(std::span<const std::uint8_t> bytes)
{
    if (!file_.valid() || !writeAll(file_.get(), bytes))
        throw EWriteError();
}

void PendingFile::commit()
{
    const auto identity = file_.valid() ? identityOfOpenFile(file_.get()) : std::nullopt;
    if (!file_.valid() || !file_.close()) {
        discard();
        throw EWriteError();
    }
    if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
        discard();
        throw EFCreateError(path_);
    }
    temporaryPath_.clear();
    committedIdentity_ = identity;
}

void PendingFile::discard() noexcept
{
    file_.close();
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
}

} // namespace tamblewick
