#include "abcdialog/folder_path.h"

#include <QDir>
#include <QFile>

namespace tamblewick {

namespace {
constexpr QChar separator = u'/';
const QString ellipsisFolder = QStringLiteral("...");
} // namespace

FolderProblem checkFolderForm(const QString& path)
{
    if (!path.startsWith(separator))
        return FolderProblem::NotAbsolute;
    // The root has no names; the split below would give one empty name and refuse it.
    if (path.size() == 1)
        return FolderProblem::None;
    const QStringList names = path.mid(1).split(separator);
    for (const QString& name : names) {
        // Measured in encoded bytes: in UTF-8, 128 letters "é" take 256 bytes and are too long.
        if (name.isEmpty() || QFile::encodeName(name).size() > maxFolderNameBytes)
            return FolderProblem::InvalidName;
    }
    return FolderProblem::None;
}

QString shortenedPath(const QString& path, int maxWidth, const std::function<int(const QString&)>& widthOf)
{
    if (widthOf(path) <= maxWidth)
        return path;
    const QStringList names = path.split(separator, Qt::SkipEmptyParts);
    if (names.size() < 2)
        return path;
    QString shortened;
    // With "/a/b/c" this tries "/.../b/c", then "/.../c", and stops at the first that fits;
    // dropped stays below the number of names, so the last one survives.
    for (qsizetype dropped = 1; dropped < names.size(); ++dropped) {
        shortened = separator + ellipsisFolder + separator + names.mid(dropped).join(separator);
        if (widthOf(shortened) <= maxWidth)
            break;
    }
    return shortened;
}

QStringList historyWithChoice(QStringList history, const QString& folder)
{
    // Removing comes first, or the new top entry would go as well.
    history.removeAll(folder);
    history.prepend(folder);
    return history;
}

QStringList foldersDownTo(const QString& absolutePath)
{
    QStringList folders{QString(separator)};
    QString folder;
    for (const QString& name : absolutePath.split(separator, Qt::SkipEmptyParts)) {
        folder += separator + name;
        folders.append(folder);
    }
    return folders;
}

QStringList visibleSubfolders(const QString& folder)
{
    // Without QDir::Hidden the listing leaves out names beginning with "."; the filter below
    // only makes that independent of the platform's idea of hidden.
    QStringList names =
        QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    names.removeIf([](const QString& name) { return name.startsWith(u'.'); });
    return names;
}

} // namespace tamblewick
