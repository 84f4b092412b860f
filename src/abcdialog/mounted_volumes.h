#pragma once
// The "drives" of the drive list: the mounted file systems a user would pick a folder on.

#include "platform/mount_table.h"

#include <QString>

#include <vector>

namespace tamblewick {

// A mount as the drive list weighs it: the platform's entry in the file names' encoding, with
// the type whole ("fuse.sshfs").
struct ListedMount {
    QString device;
    QString mountPoint;
    QString type;
};

ListedMount listedMountOf(const MountEntry& entry);

// False for the kernel's and the system's own file systems (proc, sysfs, cgroups, device and
// run-time folders, container layers), true for the ones that hold a user's folders.
bool isPickableMount(const ListedMount& mount);

struct Volume {
    QString rootPath;
    QString name; // volume label or network name; may be empty
    bool network = false;
};

// "/media/stick [HOLIDAYS]", or the bare mount path when the volume has no name.
QString volumeDisplayText(const Volume& volume);

// The pickable volumes of a mount table (platform/mount_table.h reads it), sorted by mount path, one per mount path
// (the mount made last wins), the root always among them. Desktop network mounts, which the desktop keeps as folders of
// one user-space file system, each count as a volume of their own.
std::vector<Volume> volumesOfMountTable(const std::vector<MountEntry>& table);

// The volumes mounted now.
std::vector<Volume> mountedVolumes();

// The index of the volume that holds the folder: the one with the longest mount path that
// contains it; -1 when none does.
int volumeIndexOf(const std::vector<Volume>& volumes, const QString& folder);

} // namespace tamblewick
