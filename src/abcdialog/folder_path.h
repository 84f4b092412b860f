#pragma once
// Plain rules about folder paths: the form a chosen folder must have, the shortened form the
// path label shows, and the order of the history of chosen folders.

#include <QString>
#include <QStringList>

#include <functional>

namespace tamblewick {

enum class FolderProblem {
    None,
    NotAbsolute, // the "Drive does not exist" message
    InvalidName, // the "Invalid Filename" message
};

// Longest folder name the file systems take, in bytes of the file-name encoding.
inline constexpr int maxFolderNameBytes = 255;

// Only what the file system itself refuses is wrong: an empty name (as in "//" or a trailing
// "/") or one longer than maxFolderNameBytes. Every other character may appear in a name.
FolderProblem checkFolderForm(const QString& path);

// The path as the label shows it: whole when it fits, else with the leading folder names
// replaced by "..." (as in "/.../photos/2024"), dropping as few as possible. The last name
// always stays, even when it alone is too wide.
QString shortenedPath(const QString& path, int maxWidth, const std::function<int(const QString&)>& widthOf);

// The history after choosing a folder: the folder on top, and nowhere else.
QStringList historyWithChoice(QStringList history, const QString& folder);

// The folders from the root down to the path itself: "/a/b" gives "/", "/a", "/a/b".
QStringList foldersDownTo(const QString& absolutePath);

// The visible subfolders of a folder by name, sorted as a reader would: no hidden ones
// (names beginning with "."), no "." or "..".
QStringList visibleSubfolders(const QString& folder);

} // namespace tamblewick
