#include "conversion/run/committed_outputs.h"

#include "platform/path_parts.h"

#include <locale.h>
#include <utility>
#include <wctype.h>

namespace tamblewick {

namespace {

// Code point and length of the UTF-8 sequence at `at`; length 0 for an invalid one.
std::pair<char32_t, std::size_t> decodeUtf8(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return {0, 0};
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {0, 0};
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {0, 0};
    return {code, length};
}

void appendUtf8(std::string& text, char32_t code)
{
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Unicode's simple case mapping, whatever locale the program runs in; none where the system has
// no UTF-8 locale, and then only ASCII letters fold.
locale_t unicodeCaseMapping()
{
    static const locale_t mapping = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return mapping;
}

} // namespace

std::string foldedCase(const std::string& path)
{
    const locale_t mapping = unicodeCaseMapping();
    std::string folded;
    folded.reserve(path.size());
    for (std::size_t at = 0; at < path.size();) {
        const char c = path[at];
        if (static_cast<unsigned char>(c) < 0x80) {
            folded += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            ++at;
            continue;
        }
        const auto [code, length] = decodeUtf8(path, at);
        if (length == 0 || mapping == locale_t{}) {
            folded += c;
            ++at;
            continue;
        }
        appendUtf8(folded, static_cast<char32_t>(::towupper_l(static_cast<wint_t>(code), mapping)));
        at += length;
    }
    return folded;
}

std::size_t CommittedOutputs::IdentityHash::operator()(const FileIdentity& identity) const noexcept
{
    const std::size_t device = std::hash<dev_t>{}(identity.device);
    return std::hash<ino_t>{}(identity.inode) ^ (device + 0x9E3779B97F4A7C15ull + (device << 6) + (device >> 2));
}

void CommittedOutputs::learnFolderOf(const std::string& path, int folder)
{
    std::string folderPath = folderOfPath(path);
    if (!folders_.contains(folderPath)) {
        const CaseFolding folding = caseFoldingOf(folder, folderPath);
        folders_.emplace(std::move(folderPath), folding);
    }
}

void CommittedOutputs::learnFolderOf(const std::string& path)
{
    std::string folder = folderOfPath(path);
    if (!folders_.contains(folder)) {
        const CaseFolding folding = caseFoldingOf(folder);
        folders_.emplace(std::move(folder), folding);
    }
}

CaseFolding CommittedOutputs::foldingOfFolderOf(const std::string& path) const
{
    const auto found = folders_.find(folderOfPath(path));
    return found == folders_.end() ? CaseFolding::Unknown : found->second;
}

const std::string* CommittedOutputs::writerOf(const std::string& path)
{
    if (const auto found = byName_.find(nameKey(path)); found != byName_.end())
        return &outputs_[found->second].listedName;
    // What names cannot show: the very file an earlier name put in place, under this name too.
    return byIdentity_.empty() ? nullptr : writerByIdentity(identityOfFileEntry(path));
}

const std::string* CommittedOutputs::writerOf(const PendingFile& file)
{
    const std::string& path = file.path();
    // Noted before anything can return: every folder an output may have gone to counts.
    const bool namesDecide = namesDecideFor(file);
    if (const auto found = byName_.find(nameKey(path)); found != byName_.end())
        return &outputs_[found->second].listedName;
    if (byIdentity_.empty() || (namesDecide && file.nameWasFree()))
        return nullptr;
    return writerByIdentity(identityOfFileEntry(file.folder(), std::string(nameOfPath(path))));
}

bool CommittedOutputs::namesDecideFor(const PendingFile& file)
{
    const auto folder = file.folderIdentity();
    if (!folder) {
        folderReachedTwice_ = true;
        return false;
    }
    std::string folderPath = folderOfPath(file.path());
    const auto [known, added] = folderPaths_.try_emplace(*folder, folderPath);
    if (!added && known->second != folderPath)
        folderReachedTwice_ = true;
    learnFolderOf(file.path(), file.folder());
    return !folderReachedTwice_ && foldingOfFolderOf(file.path()) != CaseFolding::Unknown;
}

const std::string* CommittedOutputs::writerByIdentity(const std::optional<FileIdentity>& entry) const
{
    if (!entry)
        return nullptr;
    if (const auto found = byIdentity_.find(*entry); found != byIdentity_.end()) {
        const Output& output = outputs_[found->second];
        if (sameStamp(output.identity, *entry) && stillInPlace(output))
            return &output.listedName;
    }
    return nullptr;
}

// Times are only as fine as the kernel's clock tick, so a file that took a freed inode number
// within the same tick and has the same size shows the same stamp; but then the output's own
// name no longer leads to it.
bool CommittedOutputs::stillInPlace(const Output& output)
{
    const auto now = identityOfFileEntry(output.path);
    return now && *now == output.identity && sameStamp(*now, output.identity);
}

std::string CommittedOutputs::nameKey(const std::string& path)
{
    learnFolderOf(path);
    // Marked, so that no folded key can equal a path kept as it stands.
    if (foldingOfFolderOf(path) != CaseFolding::Folds)
        return path;
    std::string key = foldedCase(path);
    key.insert(key.begin(), '\x01');
    return key;
}

void CommittedOutputs::add(const std::string& path, std::optional<FileIdentity> placed, std::string listedName)
{
    const std::size_t index = outputs_.size();
    // The name counts even where the file cannot be looked at.
    outputs_.push_back(Output{placed.value_or(FileIdentity{}), path, std::move(listedName)});
    if (placed)
        byIdentity_.insert_or_assign(*placed, index);
    byName_.insert_or_assign(nameKey(path), index);
}

} // namespace tamblewick
