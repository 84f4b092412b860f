#include "abcdialog/last_folders.h"

#include <QHash>

namespace tamblewick {

namespace {
// Only the GUI thread opens folders, so the table needs no lock.
QHash<QString, QString>& lastFolders()
{
    static QHash<QString, QString> folders;
    return folders;
}
} // namespace

void rememberOpenedFolder(const QString& volumeRoot, const QString& folder)
{
    lastFolders().insert(volumeRoot, folder);
}

QString lastOpenedFolder(const QString& volumeRoot)
{
    return lastFolders().value(volumeRoot);
}

} // namespace tamblewick
