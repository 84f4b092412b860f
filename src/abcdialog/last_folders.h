#pragma once
// The folder last opened on each volume in this program run, the way a system with drive
// letters keeps a current folder for every drive. Choosing a volume in the drive list goes back
// there.

#include <QString>

namespace tamblewick {

void rememberOpenedFolder(const QString& volumeRoot, const QString& folder);

// Empty when no folder on that volume has been opened yet.
QString lastOpenedFolder(const QString& volumeRoot);

} // namespace tamblewick
