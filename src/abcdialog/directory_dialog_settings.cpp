/*
 * Chooses the window's fixed wording from the settings, which DirectoryWindow copies and reads in
 * its constructor, so later changes leave an open window's caption alone.
 */
#include "abcdialog/directory_dialog_settings.h"

namespace tamblewick {

QString dialogCaption(const DirectoryDialogSettings& settings)
{
    if (!settings.title.isEmpty())
        return settings.title;
    return settings.labelStyle == dlsDirectory ? QStringLiteral("Choose Directory") : QStringLiteral("Choose Folder");
}

QString folderListLabel(TabcDirLabelStyle style)
{
    return style == dlsDirectory ? QStringLiteral("&Directories:") : QStringLiteral("&Folders:");
}

} // namespace tamblewick
