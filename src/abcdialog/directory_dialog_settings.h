#pragma once
// The folder dialog's settings, with the values a freshly made component starts from.

#include <QFlags>
#include <QString>

namespace tamblewick {

enum TabcDirLabelStyle : int { dlsFolder, dlsDirectory };
enum TabcDirButtonStyle : int { dbsButton, dbsBitBtn };
enum TabcDirEditStyle : int { desLabel, desEdit, desCombo };
enum TabcDirDialogStyle : int { ddsBtnBottom, ddsBtnRight };

enum TabcDirectoryOption : unsigned {
    adrCreate = 1U << 0,
    adrCreatePrompt = 1U << 1,
    adrExistPrompt = 1U << 2,
    adrNoChangeDrive = 1U << 3,
    adrHideDrive = 1U << 4,
    adrHideNetConnect = 1U << 5,
    adrNoValidate = 1U << 6,
    adrPathMustExist = 1U << 7,
    adrPathNotExist = 1U << 8,
    adrShowHelp = 1U << 9,
    adrUpdateHistory = 1U << 10,
};
Q_DECLARE_FLAGS(TabcDirectoryOptions, TabcDirectoryOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TabcDirectoryOptions)

// What one opening of the dialog window needs to know of its component.
struct DirectoryDialogSettings {
    QString title;
    TabcDirLabelStyle labelStyle = dlsFolder;
    TabcDirButtonStyle buttonStyle = dbsButton;
    TabcDirEditStyle editStyle = desLabel;
    TabcDirDialogStyle dialogStyle = ddsBtnBottom;
    TabcDirectoryOptions options = TabcDirectoryOptions(adrPathMustExist) | adrUpdateHistory;
    bool ctl3D = true;
    int helpContext = 0;
};

// The window caption: the title when one is set, else the one that goes with the label style.
QString dialogCaption(const DirectoryDialogSettings& settings);
// The text above the folder list, with its access key.
QString folderListLabel(TabcDirLabelStyle style);

} // namespace tamblewick
