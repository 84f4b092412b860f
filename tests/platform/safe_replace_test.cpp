/*
 * Checks that replaceFile puts exactly the given bytes at a path, and that a refused or broken-off
 * attempt leaves the folder as it was. Each test works in its fixture's own temporary folder,
 * reads the result back through readWholeFile and lists the folder through entries(), where a
 * leftover temporary file would show as an extra name. Two parameterised suites let a function in
 * the row set up the folder first: one for paths that must be refused, also by checkFileCreatable,
 * and one for symbolic links standing in the file's place.
 */
#include "platform/safe_replace.h"

#include "errors/errors.h"
#include "platform/file_stream.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace tamblewick {
namespace {

namespace fs = std::filesystem;

const std::vector<std::uint8_t> kEarlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// The pattern repeats every 251 bytes, which fits no power-of-two block, so a block written twice
// or out of order changes the contents: byte 4096 is 80, not 0 as at the start.
std::vector<std::uint8_t> bytesOf(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 251);
    return bytes;
}

class SafeReplaceTest : public testing::Test {
protected:
    std::string pathOf(const char* name) const { return (dir_.path() / name).string(); }

    // Only the files a test made itself: no temporary file may stay behind.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path()))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives names in no fixed order, so they are sorted to compare with a
        // plain list.
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir_;
};

TEST_F(SafeReplaceTest, CreatesANewFileWithTheUsualPermissions)
{
    // The mask is set for the whole process, so the expected mode does not depend on who runs the
    // test: 0666 without the bits of 022 is 0644. A mode of 0600, as mkstemp gives, would fail
    // here.
    const mode_t previous = ::umask(022);
    replaceFile(pathOf("new.jpg"), bytesOf(10000));
    ::umask(previous);
    EXPECT_EQ(readWholeFile(pathOf("new.jpg")), bytesOf(10000));
    EXPECT_EQ(fs::status(pathOf("new.jpg")).permissions(), static_cast<fs::perms>(0644));
    EXPECT_EQ(entries(), std::vector<std::string>{"new.jpg"});
}

TEST_F(SafeReplaceTest, ReplacesAnEarlierFileAndWritesEmptyFiles)
{
    dir_.writeFile("photo.jpg", kEarlier);
    replaceFile(pathOf("photo.jpg"), bytesOf(3));
    EXPECT_EQ(readWholeFile(pathOf("photo.jpg")), bytesOf(3));
    // No bytes at all is a valid content: the three bytes written before must give way to an empty
    // file, not stay.
    replaceFile(pathOf("photo.jpg"), {});
    EXPECT_TRUE(readWholeFile(pathOf("photo.jpg")).empty());
    EXPECT_EQ(entries(), std::vector<std::string>{"photo.jpg"});
}

TEST_F(SafeReplaceTest, LongNamesStillGetATemporaryFile)
{
    // 250 letters and ".jpg" make 254 bytes, one below the usual limit of 255 for a name, so a
    // temporary name made by adding a suffix to the whole name would be too long.
    const std::string name = std::string(250, 'n') + ".jpg";
    replaceFile((dir_.path() / name).string(), bytesOf(5));
    EXPECT_EQ(entries(), std::vector<std::string>{name});
}

struct NotCreatableCase {
    const char* name;
    const char* path; // inside the test folder
    // A plain function pointer, so the lambdas in the rows can capture nothing and get the folder
    // as their argument.
    void (*prepare)(const fs::path& folder);
};

class FileNotCreatable : public SafeReplaceTest, public testing::WithParamInterface<NotCreatableCase> {};

TEST_P(FileNotCreatable, IsRefusedWithThePathAndChangesNothing)
{
    GetParam().prepare(dir_.path());
    // Taken after prepare, so that what the row itself put there counts as already present.
    const std::vector<std::string> before = entries();
    const std::string path = pathOf(GetParam().path);
    // The check goes first, on the untouched folder; the replacement then has to fail on the same
    // path.
    for (const bool replacing : {false, true}) {
        try {
            replacing ? replaceFile(path, bytesOf(100)) : checkFileCreatable(path);
            ADD_FAILURE() << (replacing ? "replaced" : "accepted");
        } catch (const EFCreateError& error) {
            EXPECT_EQ(error.what(), "Cannot create file " + path);
        } catch (const EWriteError&) {
            // Only the replacement may fail as late as the writing; from the check this type is a
            // test failure.
            EXPECT_FALSE(replacing) << "the check alone must find it";
        }
    }
    EXPECT_EQ(entries(), before);
}

void writeEarlier(const fs::path& file)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(kEarlier.data()), static_cast<std::streamsize>(kEarlier.size()));
}

// The file is written before its permissions are taken away, since an ordinary user could not open
// it for writing afterwards.
void makeReadOnly(const fs::path& folder, fs::perms perms)
{
    writeEarlier(folder / "photo.jpg");
    fs::permissions(folder / "photo.jpg", perms);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FileNotCreatable,
    testing::Values(
        NotCreatableCase{"MissingFolder", "absent/photo.jpg", [](const fs::path&) {}},
        NotCreatableCase{"FolderOfThatName", "photo.jpg",
                         [](const fs::path& f) { fs::create_directory(f / "photo.jpg"); }},
        NotCreatableCase{"FileInPlaceOfTheFolder", "plain/photo.jpg",
                         [](const fs::path& f) { writeEarlier(f / "plain"); }},
        NotCreatableCase{"ReadOnlyFile", "photo.jpg",
                         [](const fs::path& f) { makeReadOnly(f, fs::perms::owner_read | fs::perms::group_read); }},
        NotCreatableCase{"NoWriteBitAtAll", "photo.jpg", [](const fs::path& f) { makeReadOnly(f, fs::perms::none); }}),
    [](const auto& row) { return std::string(row.param.name); });

// A link in the file's place is replaced, never followed: what it leads to, whether a read-only
// file, a folder or nothing at all, neither stops the new file nor is changed by it.
struct LinkCase {
    const char* name;
    const char* leadsTo; // inside the folder "behind" beside the link
    void (*prepare)(const fs::path& behind);
};

class LinkInThePlace : public SafeReplaceTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(LinkInThePlace, IsReplacedAndWhatItLeadsToStays)
{
    const fs::path behind = dir_.path() / "behind";
    fs::create_directories(behind);
    GetParam().prepare(behind);
    // The link's target is relative and is resolved from the link's own folder, so
    // "behind/kept.jpg" is found whatever the current folder is.
    fs::create_symlink(fs::path("behind") / GetParam().leadsTo, dir_.path() / "photo.jpg");
    // symlink_status reports a missing file as a type of its own instead of throwing, so the
    // dangling row can be compared before and after like the others.
    const auto before = fs::symlink_status(behind / GetParam().leadsTo);

    replaceFile(pathOf("photo.jpg"), bytesOf(100));

    EXPECT_FALSE(fs::is_symlink(dir_.path() / "photo.jpg"));
    EXPECT_EQ(readWholeFile(pathOf("photo.jpg")), bytesOf(100));
    const auto after = fs::symlink_status(behind / GetParam().leadsTo);
    EXPECT_EQ(after.type(), before.type());
    EXPECT_EQ(after.permissions(), before.permissions());
    // Only the read-only file has contents to compare; the folder and the missing target are
    // covered by type and permissions.
    if (fs::is_regular_file(after)) {
        EXPECT_EQ(readWholeFile((behind / GetParam().leadsTo).string()), kEarlier);
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"behind", "photo.jpg"}));
}

INSTANTIATE_TEST_SUITE_P(Links, LinkInThePlace,
                         testing::Values(LinkCase{"ToAReadOnlyFile", "kept.jpg",
                                                  [](const fs::path& b) {
                                                      makeReadOnly(b, fs::perms::owner_read);
                                                      // makeReadOnly always names its file photo.jpg, so
                                                      // it is renamed to what the link leads to. Renaming
                                                      // needs write permission on the folder, not on the
                                                      // file.
                                                      fs::rename(b / "photo.jpg", b / "kept.jpg");
                                                  }},
                                         LinkCase{"ToAFolder", "folder",
                                                  [](const fs::path& b) { fs::create_directory(b / "folder"); }},
                                         LinkCase{"Dangling", "nothing.jpg", [](const fs::path&) {}}),
                         [](const auto& row) { return std::string(row.param.name); });

// A full disk, simulated by a file size limit in a child process: the write stops short and
// must be reported, and neither the earlier file nor a temporary one may be changed or left.
TEST_F(SafeReplaceTest, ShortWriteIsAnErrorAndKeepsTheEarlierFile)
{
    dir_.writeFile("photo.jpg", kEarlier);
    const std::string path = pathOf("photo.jpg");
    // Of the 100000 bytes only 4096 fit under the limit. The exception is raised in the child, so
    // it comes back as text, its type before its message, while the files are checked from here.
    EXPECT_EQ(test::runWithFileSizeLimit(4096, [&] { replaceFile(path, bytesOf(100000)); }),
              "EWriteError: Stream write error");
    EXPECT_EQ(readWholeFile(path), kEarlier);
    EXPECT_EQ(entries(), std::vector<std::string>{"photo.jpg"});
}

} // namespace
} // namespace tamblewick
