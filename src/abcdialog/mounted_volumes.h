#pragma once
// The "drives" of the drive list: the mounted file systems a user would pick a folder on.

#include <QByteArray>
#include <QString>

#include <vector>

namespace tamblewick {

struct MountEntry {
    QString device;
    QString mountPoint;
    QString type;
};

// The lines of a mount table (the format of /proc/self/mounts), with the octal escapes of
// blanks and backslashes undone. Lines with fewer than three fields are skipped.
std::vector<MountEntry> parseMountTable(const QByteArray& table);

// False for the kernel's and the system's own file systems (proc, sysfs, cgroups, device and
// run-time folders, container layers), true for the ones that hold a user's folders.
bool isPickableMount(const MountEntry& entry);

struct Volume {
    QString rootPath;
    QString name; // volume label or network name; may be empty
    bool network = false;
};

// "/media/stick [HOLIDAYS]", or the bare mount path when the volume has no name.
QString volumeDisplayText(const Volume& volume);

// The pickable volumes of a mount table, sorted by mount path, one per mount path (the mount
// made last wins), the root always among them. Desktop network mounts, which the desktop keeps
// as folders of one user-space file system, each count as a volume of their own.
std::vector<Volume> volumesOfMountTable(const QByteArray& table);

// The volumes mounted now.
std::vector<Volume> mountedVolumes();

// The index of the volume that holds the folder: the one with the longest mount path that
// contains it; -1 when none does.
int volumeIndexOf(const std::vector<Volume>& volumes, const QString& folder);

} // namespace tamblewick
