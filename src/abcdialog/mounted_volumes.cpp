#include "abcdialog/mounted_volumes.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <array>
#include <string>

namespace tamblewick {

namespace {

const QString labelFolder = QStringLiteral("/dev/disk/by-label");
const QString desktopNetworkMountType = QStringLiteral("fuse.gvfsd-fuse");

// File systems of the kernel and of the system's own plumbing.
constexpr std::array pseudoTypes{
    "autofs",   "binfmt_misc", "bpf",        "cgroup",     "cgroup2",   "configfs", "debugfs", "devpts",
    "devtmpfs", "efivarfs",    "fusectl",    "hugetlbfs",  "mqueue",    "nsfs",     "proc",    "pstore",
    "ramfs",    "rootfs",      "rpc_pipefs", "securityfs", "selinuxfs", "sysfs",    "tracefs",
};

constexpr std::array networkTypes{
    "9p", "afs", "ceph", "cifs", "fuse.sshfs", "glusterfs", "ncpfs", "nfs", "nfs4", "smb3", "smbfs",
};

// Folders whose mounts belong to the system: device and run-time folders, packaged snapshots
// and the layers of container engines.
constexpr std::array systemFolders{
    "/dev", "/proc", "/run", "/snap", "/sys", "/var/lib/containers", "/var/lib/docker",
};

// Removable media mounted by the desktop live under /run but are the user's.
const QString removableMediaFolder = QStringLiteral("/run/media");

// Compares whole names: "/run/x" is under "/run", but "/runner" is not, thanks to the added "/".
bool isUnder(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + u'/');
}

template <std::size_t N> bool contains(const std::array<const char*, N>& names, const QString& name)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const char* candidate) { return name == QLatin1String(candidate); });
}

// udev writes "\xNN" for the bytes of a label that are not safe in a file name.
QString unescapeLabel(const QString& name)
{
    QByteArray bytes;
    const QByteArray raw = QFile::encodeName(name);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        bool ok = false;
        // For "A\x20B" the digits "20" give 32, a blank, and the index moves on to the last digit.
        // If the two characters are no hexadecimal number, ok is false and the backslash is kept.
        if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
            const int value = raw.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                bytes.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        bytes.append(raw[i]);
    }
    return QString::fromUtf8(bytes);
}

// Device path (resolved) to volume label, from the links udev keeps.
QHash<QString, QString> volumeLabels()
{
    QHash<QString, QString> labels;
    // QDir::System is needed because the links lead to device nodes, which a listing of plain
    // files leaves out.
    QDirIterator links(labelFolder, QDir::Files | QDir::System);
    while (links.hasNext()) {
        const QFileInfo link(links.next());
        const QString device = link.canonicalFilePath();
        // A link whose device is gone resolves to an empty path.
        if (!device.isEmpty())
            labels.insert(device, unescapeLabel(link.fileName()));
    }
    return labels;
}

// Makes a volume of each subfolder, as the shares appear side by side under the single mount; the
// folder name serves as the volume's name.
void addDesktopNetworkMounts(const QString& mountPoint, std::vector<Volume>& volumes)
{
    const QDir folder(mountPoint);
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        volumes.push_back(Volume{folder.filePath(name), name, true});
}

} // namespace

ListedMount listedMountOf(const MountEntry& entry)
{
    const auto text = [](const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); };
    const std::string type = entry.subtype.empty() ? entry.type : entry.type + '.' + entry.subtype;
    return ListedMount{text(entry.source), text(entry.mountPoint), text(type)};
}

bool isPickableMount(const ListedMount& mount)
{
    if (contains(pseudoTypes, mount.type) || mount.type == desktopNetworkMountType)
        return false;
    if (isUnder(mount.mountPoint, removableMediaFolder))
        return true;
    return std::none_of(systemFolders.begin(), systemFolders.end(),
                        [&](const char* folder) { return isUnder(mount.mountPoint, QLatin1String(folder)); });
}

QString volumeDisplayText(const Volume& volume)
{
    if (volume.name.isEmpty())
        return volume.rootPath;
    return QStringLiteral("%1 [%2]").arg(volume.rootPath, volume.name);
}

std::vector<Volume> volumesOfMountTable(const std::vector<MountEntry>& table)
{
    const QHash<QString, QString> labels = volumeLabels();
    QHash<QString, Volume> byMountPoint;
    std::vector<Volume> desktopNetworkMounts;
    for (const MountEntry& platformEntry : table) {
        const ListedMount entry = listedMountOf(platformEntry);
        if (entry.type == desktopNetworkMountType) {
            addDesktopNetworkMounts(entry.mountPoint, desktopNetworkMounts);
            continue;
        }
        if (!isPickableMount(entry))
            continue;
        Volume volume{entry.mountPoint, {}, contains(networkTypes, entry.type)};
        if (volume.network)
            volume.name = entry.device;
        else if (entry.device.startsWith(u'/'))
            volume.name = labels.value(QFileInfo(entry.device).canonicalFilePath());
        byMountPoint.insert(entry.mountPoint, volume);
    }
    for (const Volume& volume : desktopNetworkMounts)
        byMountPoint.insert(volume.rootPath, volume);
    if (!byMountPoint.contains(QStringLiteral("/")))
        byMountPoint.insert(QStringLiteral("/"), Volume{QStringLiteral("/"), {}, false});

    std::vector<Volume> volumes(byMountPoint.cbegin(), byMountPoint.cend());
    std::sort(volumes.begin(), volumes.end(), [](const Volume& a, const Volume& b) { return a.rootPath < b.rootPath; });
    return volumes;
}

std::vector<Volume> mountedVolumes()
{
    return volumesOfMountTable(mountTable());
}

int volumeIndexOf(const std::vector<Volume>& volumes, const QString& folder)
{
    int best = -1;
    for (int i = 0; i < static_cast<int>(volumes.size()); ++i) {
        const QString& root = volumes[static_cast<std::size_t>(i)].rootPath;
        // The root needs its own test, as isUnder would look for a leading "//". The longest root
        // wins: with "/" and "/mnt/a", the folder "/mnt/a/b" belongs to "/mnt/a".
        const bool holds = root == QStringLiteral("/") || isUnder(folder, root);
        if (holds && (best < 0 || root.size() > volumes[static_cast<std::size_t>(best)].rootPath.size()))
            best = i;
    }
    return best;
}

} // namespace tamblewick
