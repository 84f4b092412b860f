// The plain rules behind the folder dialog: the form a chosen folder must have, the shortened
// path label, the history order, and which mounted file systems count as drives.

#include "abcdialog/directory_dialog_settings.h"
#include "abcdialog/folder_path.h"
#include "abcdialog/mounted_volumes.h"

#include <QTest>

using namespace tamblewick;

// Lets a FolderProblem sit in a data table, whose cells are kept as QVariant. Qt Test runs a slot
// once for each row added by the slot of the same name ending in _data, and QFETCH copies the
// current row's cells into locals. Without this line the addColumn and QFETCH calls for the type
// would not compile.
Q_DECLARE_METATYPE(tamblewick::FolderProblem)

class TestAbcDirectoryDialogRules : public QObject {
    Q_OBJECT

private slots:
    void folderForm_data();
    void folderForm();
    void shortenedPath_data();
    void shortenedPath();
    void historyPutsTheChoiceOnTopOnce();
    void foldersDownToTheOpenedOne();
    void captionAndLabelFollowTheSettings();
    void mountTableFieldsAreUnescaped();
    void pickableMounts_data();
    void pickableMounts();
    void volumesOfATable();
    void volumeOfAFolderIsItsDeepestMount();
};

void TestAbcDirectoryDialogRules::folderForm_data()
{
    // Column names and types must match the QFETCH lines of the test itself; a mismatch shows up
    // only when the test runs.
    QTest::addColumn<QString>("path");
    QTest::addColumn<FolderProblem>("problem");
    // The limit holds for one name, not for the path: with "/data/" in front, the accepted path
    // below is 6 + 255 = 261 characters long.
    const QString longest(maxFolderNameBytes, u'n');
    // Two bytes a character in UTF-8: 128 of them are 256 bytes, one too many.
    const QString tooLongEncoded(128, QChar(0x00e9));

    // In this table the root is the one accepted path that ends in a separator.
    QTest::newRow("root") << "/" << FolderProblem::None;
    QTest::newRow("ordinary folder") << "/home/user/photos" << FolderProblem::None;
    // After C++ escaping the last name ends in h\i with a single backslash. Only the slash
    // separates names, so the backslash is an ordinary character here.
    QTest::newRow("characters other systems forbid") << "/data/a:b?c*d\"e<f>g|h\\i" << FolderProblem::None;
    QTest::newRow("blank and dots in a name") << "/data/my folder/..hidden./x" << FolderProblem::None;
    QTest::newRow("name of 255 bytes") << "/data/" + longest << FolderProblem::None;
    QTest::newRow("name of 256 bytes") << "/data/" + longest + "n" << FolderProblem::InvalidName;
    // Counting characters would let this name pass, as 128 is well under the limit; the row holds
    // only if the encoded length is measured.
    QTest::newRow("255 characters but more bytes") << "/data/" + tooLongEncoded << FolderProblem::InvalidName;
    QTest::newRow("empty name inside") << "/data//photos" << FolderProblem::InvalidName;
    // The slash at the end leaves an empty last name, so this fails for the same reason as the
    // doubled slash above.
    QTest::newRow("trailing separator") << "/data/photos/" << FolderProblem::InvalidName;
    QTest::newRow("double root") << "//" << FolderProblem::InvalidName;
    QTest::newRow("relative") << "data/photos" << FolderProblem::NotAbsolute;
    // Windows forms do not start with a slash, so they count as relative paths and not as bad
    // names.
    QTest::newRow("drive letter") << "C:\\Photos" << FolderProblem::NotAbsolute;
    QTest::newRow("network name") << "\\\\server\\share" << FolderProblem::NotAbsolute;
}

void TestAbcDirectoryDialogRules::folderForm()
{
    QFETCH(QString, path);
    QFETCH(FolderProblem, problem);
    // The exact problem is compared, so a path refused for the wrong reason fails too.
    QCOMPARE(checkFolderForm(path), problem);
}

void TestAbcDirectoryDialogRules::shortenedPath_data()
{
    // Every character one unit wide, so widths are lengths.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("shown");
    // The path is 5 + 5 + 7 = 17 long, so a width equal to the length still fits.
    QTest::newRow("fits") << "/home/user/photos" << 17 << "/home/user/photos";
    // One unit less and the first name gives way to dots: "/..." is 4, "/user" 5 and "/photos" 7,
    // exactly 16.
    QTest::newRow("one name dropped") << "/home/user/photos" << 16 << "/.../user/photos";
    // The full path is 20 long. Dropping two names gives "/.../ccc/dddd/eeeee" with 19, still too
    // wide; dropping three gives 15, which fits.
    QTest::newRow("as few dropped as will fit") << "/a/bb/ccc/dddd/eeeee" << 16 << "/.../dddd/eeeee";
    QTest::newRow("last name stays when too wide") << "/home/user/a-very-long-name" << 5 << "/.../a-very-long-name";
    // With nothing in front of the last name there is nothing to replace by dots, so the result
    // may be wider than asked.
    QTest::newRow("single name never shortened") << "/a-very-long-name" << 5 << "/a-very-long-name";
    QTest::newRow("root") << "/" << 0 << "/";
}

void TestAbcDirectoryDialogRules::shortenedPath()
{
    QFETCH(QString, path);
    QFETCH(int, width);
    QFETCH(QString, shown);
    // The namespace must be spelled out because this class has a member of the same name, which
    // would hide the function. The text measure is passed in, so the rule can be checked without a
    // font.
    QCOMPARE(tamblewick::shortenedPath(path, width, [](const QString& text) { return static_cast<int>(text.size()); }),
             shown);
}

void TestAbcDirectoryDialogRules::historyPutsTheChoiceOnTopOnce()
{
    QCOMPARE(historyWithChoice({}, "/a"), QStringList{"/a"});
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    QCOMPARE(historyWithChoice({"/b", "/a"}, "/c"), (QStringList{"/c", "/b", "/a"}));
    // The choice moves up from the last place and the others keep their order among themselves.
    QCOMPARE(historyWithChoice({"/b", "/a", "/c"}, "/a"), (QStringList{"/a", "/b", "/c"}));
    QCOMPARE(historyWithChoice({"/a", "/b"}, "/a"), (QStringList{"/a", "/b"}));
    // Names differing in case are different folders here.
    QCOMPARE(historyWithChoice({"/A"}, "/a"), (QStringList{"/a", "/A"}));
}

void TestAbcDirectoryDialogRules::foldersDownToTheOpenedOne()
{
    // The root is its own only ancestor and must be listed once.
    QCOMPARE(foldersDownTo("/"), QStringList{"/"});
    QCOMPARE(foldersDownTo("/home/user"), (QStringList{"/", "/home", "/home/user"}));
}

void TestAbcDirectoryDialogRules::captionAndLabelFollowTheSettings()
{
    // One settings object is changed step by step, so the order matters: the defaults have to be
    // compared before anything is assigned.
    DirectoryDialogSettings settings;
    QCOMPARE(settings.options, TabcDirectoryOptions(adrPathMustExist) | adrUpdateHistory);
    QCOMPARE(settings.buttonStyle, dbsButton);
    // With no title set, the caption takes its wording from the label style.
    QCOMPARE(dialogCaption(settings), QStringLiteral("Choose Folder"));
    QCOMPARE(folderListLabel(settings.labelStyle), QStringLiteral("&Folders:"));
    settings.labelStyle = dlsDirectory;
    QCOMPARE(dialogCaption(settings), QStringLiteral("Choose Directory"));
    QCOMPARE(folderListLabel(settings.labelStyle), QStringLiteral("&Directories:"));
    settings.title = QStringLiteral("Pick one");
    // A title of its own wins over the style, which is still dlsDirectory at this point.
    QCOMPARE(dialogCaption(settings), QStringLiteral("Pick one"));
}

void TestAbcDirectoryDialogRules::mountTableFieldsAreUnescaped()
{
    // The doubled backslashes put octal escapes into the table text: \040 is 32, a blank, and \134
    // is 64 + 24 + 4 = 92, a backslash. The mount point is the fifth field; the type and the
    // device follow the lone hyphen.
    const auto table = parseMountInfo("40 1 8:17 / /media/My\\040Stick rw - vfat /dev/sdb1 rw\n"
                                      "short line\n"
                                      "\n"
                                      "41 1 0:50 / /mnt/share rw - cifs //srv/a\\134b rw\n"
                                      "42 1 0:51 / /home/user/\\303\\251t\\303\\251 rw - fuse.sshfs host:/ rw");
    // Five lines go in, and the short one and the empty one are skipped without ending the parse.
    // The last line counts although no line break follows it.
    QCOMPARE(table.size(), std::size_t{3});
    const ListedMount stick = listedMountOf(table[0]);
    QCOMPARE(stick.device, QStringLiteral("/dev/sdb1"));
    QCOMPARE(stick.mountPoint, QStringLiteral("/media/My Stick"));
    QCOMPARE(stick.type, QStringLiteral("vfat"));
    QCOMPARE(listedMountOf(table[1]).device, QStringLiteral("//srv/a\\b"));
    // The type keeps its FUSE subtype, and names come in the file names' encoding.
    const ListedMount remote = listedMountOf(table[2]);
    QCOMPARE(remote.type, QStringLiteral("fuse.sshfs"));
    // \303\251 is the byte pair C3 A9, one accented letter in UTF-8, so unescaping has to yield
    // bytes first and decode them afterwards.
    QCOMPARE(remote.mountPoint, QString::fromUtf8("/home/user/\xc3\xa9t\xc3\xa9"));
}

// Neither column decides alone: overlay is accepted at the root but not below /var/lib/docker, and
// tmpfs is accepted at /tmp but not at /dev/shm.
void TestAbcDirectoryDialogRules::pickableMounts_data()
{
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("pickable");
    QTest::newRow("root") << "/"
                          << "ext4" << true;
    QTest::newRow("container root") << "/"
                                    << "overlay" << true;
    QTest::newRow("home partition") << "/home"
                                    << "btrfs" << true;
    // This lies below /run like the refused tmpfs row further down, so that prefix must not rule
    // out a mount by itself.
    QTest::newRow("removable medium") << "/run/media/user/STICK"
                                      << "vfat" << true;
    QTest::newRow("network share") << "/mnt/share"
                                   << "cifs" << true;
    QTest::newRow("temporary folder") << "/tmp"
                                      << "tmpfs" << true;
    QTest::newRow("proc") << "/proc"
                          << "proc" << false;
    QTest::newRow("sysfs") << "/sys"
                           << "sysfs" << false;
    QTest::newRow("cgroup") << "/sys/fs/cgroup/cpu"
                            << "cgroup" << false;
    QTest::newRow("cgroup2") << "/sys/fs/cgroup/unified"
                             << "cgroup2" << false;
    QTest::newRow("devpts") << "/dev/pts"
                            << "devpts" << false;
    QTest::newRow("mqueue") << "/dev/mqueue"
                            << "mqueue" << false;
    QTest::newRow("shared memory") << "/dev/shm"
                                   << "tmpfs" << false;
    QTest::newRow("run-time tmpfs") << "/run/user/1000"
                                    << "tmpfs" << false;
    QTest::newRow("container layer") << "/var/lib/docker/overlay2/x/merged"
                                     << "overlay" << false;
    QTest::newRow("packaged snapshot") << "/snap/core/1"
                                       << "squashfs" << false;
    QTest::newRow("desktop's network mounts") << "/run/user/1000/gvfs"
                                              << "fuse.gvfsd-fuse" << false;
}

void TestAbcDirectoryDialogRules::pickableMounts()
{
    QFETCH(QString, mountPoint);
    QFETCH(QString, type);
    QFETCH(bool, pickable);
    // The members are filled by position and are all strings, so swapping two would still compile.
    // The device is the same in all rows and has no part in the verdicts.
    QCOMPARE(isPickableMount(ListedMount{QStringLiteral("device"), mountPoint, type}), pickable);
}

void TestAbcDirectoryDialogRules::volumesOfATable()
{
    // The table has no entry for the root, one kernel file system to leave out, and /media mounted
    // twice. /mnt/nfs comes before /media here but after it in the result.
    const auto volumes = volumesOfMountTable(parseMountInfo("20 1 0:20 / /proc rw - proc proc rw\n"
                                                            "21 1 0:40 / /mnt/nfs rw - nfs4 server:/export rw\n"
                                                            "22 1 0:41 / /media rw - tmpfs tmpfs rw\n"
                                                            "23 22 8:33 / /media rw - vfat /dev/sdc1 rw\n"));
    QStringList shown;
    for (const Volume& volume : volumes)
        shown.append(volumeDisplayText(volume));
    // The root is always offered; a mount path mounted twice counts once, by its last mount.
    QCOMPARE(shown, (QStringList{"/", "/media", "/mnt/nfs [server:/export]"}));
    // The indexes rely on the comparison above, which leaves the test on failure, so there are
    // three volumes by now.
    QVERIFY(volumes[2].network);
    QVERIFY(!volumes[1].network);
}

void TestAbcDirectoryDialogRules::volumeOfAFolderIsItsDeepestMount()
{
    const std::vector<Volume> volumes{{"/", {}, false}, {"/home", {}, false}, {"/home/user/share", {}, true}};
    QCOMPARE(volumeIndexOf(volumes, "/"), 0);
    QCOMPARE(volumeIndexOf(volumes, "/etc"), 0);
    QCOMPARE(volumeIndexOf(volumes, "/home"), 1);
    // "/homework" begins with the text "/home" but is not inside it; a match has to end at a
    // separator, which leaves the root.
    QCOMPARE(volumeIndexOf(volumes, "/homework"), 0);
    // All three mount paths contain this folder, and the longest one wins.
    QCOMPARE(volumeIndexOf(volumes, "/home/user/share/docs"), 2);
    // With no volumes the result is -1, so a caller must test it before using it as an index.
    QCOMPARE(volumeIndexOf({}, "/etc"), -1);
}

// No application object is created, so tests added here must do without widgets and an event loop.
QTEST_APPLESS_MAIN(TestAbcDirectoryDialogRules)
#include "tst_abcdirectorydialog_rules.moc"
