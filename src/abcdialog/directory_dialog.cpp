#include "abcdialog/directory_dialog.h"

#include "abcdialog/directory_window.h"
#include "abcdialog/folder_path.h"
#include "abcdialog/network_mount.h"

// The pictures are compiled into a static library, whose resources have to be registered by
// hand, and from outside any namespace.
static void registerDialogPictures()
{
    Q_INIT_RESOURCE(abcdialog);
}

namespace tamblewick {

TabcDirectoryDialog::TabcDirectoryDialog(QWidget* owner) : QObject(owner), owner_(owner)
{
    registerDialogPictures();
}

bool TabcDirectoryDialog::Execute()
{
    DirectoryWindow window(settings_, owner_);
    window.openStartFolder(directory_);
    window.centreOnScreen();
    if (window.exec() != QDialog::Accepted)
        return false;
    directory_ = window.openedFolder();
    if (settings_.options.testFlag(adrUpdateHistory))
        history_ = historyWithChoice(history_, directory_);
    return true;
}

void TabcDirectoryDialog::probeNetwork()
{
    probeNetworkMountFacility();
}

bool TabcDirectoryDialog::networkAvailable()
{
    return networkMountFacilityFound();
}

} // namespace tamblewick
