#include "abcdialog/directory_window.h"

#include "abcdialog/dialog_frame.h"
#include "abcdialog/folder_list_accessible.h"
#include "abcdialog/folder_path.h"
#include "abcdialog/last_folders.h"
#include "abcdialog/network_connect_dialog.h"
#include "abcdialog/network_mount.h"
#include "ui_directory_window.h"
#include "widgets/application_title.h"
#include "widgets/crisp_pictures.h"
#include "widgets/frame_placement.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTreeWidgetItem>

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace tamblewick {

namespace {

constexpr int pathRole = Qt::UserRole;
const QString lineBreak = QStringLiteral("\n");

QIcon picture(const char* name)
{
    return crispIcon(QImage(QStringLiteral(":/abcdialog/%1.png").arg(QLatin1String(name))));
}

// The format takes the path and two line breaks, so each message reads as three lines.
QString messageText(const QString& format, const QString& path)
{
    // One call with all three arguments fills the places in a single pass, so a folder named
    // "a%2b" keeps its "%2"; chained arg calls would put a line break there.
    return format.arg(path, lineBreak, lineBreak);
}

// Adds a row that shows the last folder name, or "/" for the root, which has none, and carries the
// whole path under pathRole for folderDoubleClicked. The tree owns the item, so the returned
// pointer is good until the next clear.
QTreeWidgetItem* addFolderItem(QTreeWidget* list, QTreeWidgetItem* parent, const QString& path, const QIcon& icon)
{
    auto item = std::make_unique<QTreeWidgetItem>();
    const QString name = QFileInfo(path).fileName();
    item->setText(0, name.isEmpty() ? path : name);
    item->setIcon(0, icon);
    item->setData(0, pathRole, path);
    if (parent != nullptr)
        parent->addChild(item.get());
    else
        list->addTopLevelItem(item.get());
    return item.release();
}

} // namespace

DirectoryWindow::DirectoryWindow(const DirectoryDialogSettings& settings, QWidget* parent)
    : QDialog(parent, fixedDialogFrame), ui_(std::make_unique<Ui::DirectoryWindow>()), settings_(settings),
      volumes_(mountedVolumes())
{
    ui_->setupUi(this);
    // Before the list's name is set, which has its accessible reading made.
    offerFolderRowsAsOpenable(*ui_->folderList, [this](QTreeWidgetItem* item) { folderDoubleClicked(item); });
    ui_->folderList->setAccessibleName(QStringLiteral("Folders:"));
    ui_->folderList->installEventFilter(this);
    setWindowTitle(dialogCaption(settings_));
    ui_->folderLabel->setText(folderListLabel(settings_.labelStyle));

    if (settings_.buttonStyle == dbsBitBtn) {
        ui_->okButton->setIcon(picture("ok"));
        ui_->cancelButton->setIcon(picture("cancel"));
        ui_->networkButton->setIcon(picture("network"));
    }

    const bool hideDrives = settings_.options.testFlag(adrHideDrive);
    ui_->driveLabel->setVisible(!hideDrives);
    ui_->driveList->setVisible(!hideDrives);
    ui_->driveList->setEnabled(!settings_.options.testFlag(adrNoChangeDrive));
    for (const Volume& volume : volumes_)
        ui_->driveList->addItem(picture(volume.network ? "netdrive" : "drive"), volumeDisplayText(volume),
                                volume.rootPath);

    // As wide as the folder list above it, however long a mount path: its drop-down shows them whole.
    ui_->driveList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ui_->driveList->setMinimumContentsLength(1);
    ui_->driveList->setFixedWidth(ui_->folderList->maximumWidth());
    ui_->driveList->view()->setTextElideMode(Qt::ElideNone);
    ui_->driveList->view()->setMinimumWidth(ui_->driveList->view()->sizeHintForColumn(0));
    ui_->networkButton->setVisible(!settings_.options.testFlag(adrHideNetConnect));
    ui_->networkButton->setEnabled(networkMountFacilityFound());

    connect(ui_->folderList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { folderDoubleClicked(item); });
    connect(ui_->driveList, &QComboBox::activated, this, &DirectoryWindow::driveChosen);
    connect(ui_->driveList, &QComboBox::currentIndexChanged, this, &DirectoryWindow::markCurrentDrive);
    markCurrentDrive(ui_->driveList->currentIndex());
    connect(ui_->okButton, &QPushButton::clicked, this, &DirectoryWindow::okClicked);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &DirectoryWindow::reject);
    connect(ui_->networkButton, &QPushButton::clicked, this, &DirectoryWindow::networkClicked);

    layout()->activate();
    ui_->folderList->setFocus();
}

DirectoryWindow::~DirectoryWindow() = default;

void DirectoryWindow::openStartFolder(const QString& folder)
{
    if (!folder.isEmpty() && QFileInfo::exists(folder)) {
        QString errorText;
        if (openFolder(folder, &errorText))
            return;
        // The box gets the window's parent, since Execute opens the start folder before this
        // window is shown. A path to a plain file ends up here too: it exists, but chdir refuses
        // it.
        QMessageBox::critical(parentWidget(), QStringLiteral("Error"), errorText);
    }
    // With the current directory itself gone there is nothing better to show than the root.
    const QString current = QDir::currentPath();
    if (current.isEmpty() || !openFolder(current))
        openFolder(QStringLiteral("/"));
}

void DirectoryWindow::centreOnScreen()
{
    adjustSize();
    const QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    centreWithFrame(*this, screen->availableGeometry());
}

bool DirectoryWindow::openFolder(const QString& folder, QString* errorText)
{
    const QString absolute =
        QDir::cleanPath(QDir::isAbsolutePath(folder) ? folder : QDir::current().absoluteFilePath(folder));
    if (::chdir(QFile::encodeName(absolute).constData()) != 0) {
        if (errorText != nullptr) {
            const std::string reason = std::generic_category().message(errno);
            *errorText =
                QStringLiteral("Cannot open folder %1%2%3").arg(absolute, lineBreak, QString::fromStdString(reason));
        }
        return false;
    }
    opened_ = absolute;
    const int volume = volumeIndexOf(volumes_, opened_);
    if (volume >= 0)
        rememberOpenedFolder(volumes_[static_cast<std::size_t>(volume)].rootPath, opened_);
    showOpenedFolder();
    return true;
}

void DirectoryWindow::showOpenedFolder()
{
    fillFolderList();
    showPathLabel();
    selectOpenedVolume();
}

void DirectoryWindow::fillFolderList()
{
    QTreeWidget* list = ui_->folderList;
    list->clear();
    QTreeWidgetItem* parent = nullptr;
    for (const QString& folder : foldersDownTo(opened_))
        parent = addFolderItem(list, parent, folder, picture(parent == nullptr ? "drive" : "folder_open"));
    QTreeWidgetItem* const openedItem = parent;
    const QDir opened(opened_);
    const QIcon closedFolder = picture("folder_closed"); // one icon shared by every subfolder row
    for (const QString& name : visibleSubfolders(opened_))
        addFolderItem(list, openedItem, opened.filePath(name), closedFolder);
    // The rows on the path are unfolded to show the way down; the subfolders are shown closed.
    for (QTreeWidgetItem* item = openedItem; item != nullptr; item = item->parent())
        item->setExpanded(true);
    if (openedItem != nullptr)
        openedItem->setData(0, Qt::AccessibleDescriptionRole, opened_);
    list->setCurrentItem(openedItem);
    list->scrollToItem(openedItem);
}

void DirectoryWindow::showPathLabel()
{
    const QFontMetrics metrics = ui_->pathLabel->fontMetrics();
    // What OK returns, whole, for whoever cannot see the label beside the list.
    ui_->folderList->setAccessibleDescription(opened_);
    const int width = ui_->folderList->maximumWidth();
    ui_->pathLabel->setText(
        shortenedPath(opened_, width, [&](const QString& text) { return metrics.horizontalAdvance(text); }));
}

void DirectoryWindow::selectOpenedVolume()
{
    // setCurrentIndex does not raise activated, so this cannot start driveChosen again; an index
    // of -1 leaves no row selected.
    ui_->driveList->setCurrentIndex(volumeIndexOf(volumes_, opened_));
}

void DirectoryWindow::markCurrentDrive(int index)
{
    // The drop-down's list otherwise marks no row selected until it has been opened, and a
    // screen reader then names no current drive.
    QAbstractItemView* const view = ui_->driveList->view();
    // A screen reader takes a drop-down's label for its name and finds no value in Qt's reading of
    // it: the current drive is its description too.
    ui_->driveList->setAccessibleDescription(ui_->driveList->itemText(index));
    if (index < 0) {
        view->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex row = ui_->driveList->model()->index(index, ui_->driveList->modelColumn());
    view->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
}

bool DirectoryWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui_->folderList && event->type() == QEvent::KeyPress) {
        const auto* const key = static_cast<QKeyEvent*>(event);
        QTreeWidgetItem* const highlighted = ui_->folderList->currentItem();
        // Right opens the highlighted folder, as a double click does; Enter stays with OK. On the
        // opened folder itself Right goes down into its subfolders, as in any tree.
        if (key->key() == Qt::Key_Right && key->modifiers() == Qt::NoModifier && highlighted != nullptr
            && highlighted->data(0, pathRole).toString() != opened_) {
            folderDoubleClicked(highlighted);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The path is copied out of the item before use, because a successful openFolder clears the tree
// and deletes the item.
void DirectoryWindow::folderDoubleClicked(QTreeWidgetItem* item)
{
    // A folder that has gone meanwhile leaves the list as it is, without a word.
    if (item != nullptr)
        openFolder(item->data(0, pathRole).toString());
}

void DirectoryWindow::driveChosen(int index)
{
    if (index < 0 || index >= static_cast<int>(volumes_.size()))
        return;
    const QString root = volumes_[static_cast<std::size_t>(index)].rootPath;
    // The folder last opened on that volume is tried first, then its root, both without a message.
    // If both fail, the selection goes back to the volume of the folder still open.
    const QString last = lastOpenedFolder(root);
    if (!last.isEmpty() && openFolder(last))
        return;
    if (!openFolder(root))
        selectOpenedVolume();
}

void DirectoryWindow::okClicked()
{
    const QString candidate = opened_;
    if (candidate.isEmpty())
        return;
    if (!settings_.options.testFlag(adrNoValidate)) {
        switch (checkFolderForm(candidate)) {
        case FolderProblem::None: break;
        case FolderProblem::NotAbsolute:
            showMessage(
                MessageKind::Error,
                messageText(QStringLiteral("%1%2Drive does not exist.%3Please choose a different drive."), candidate));
            return;
        case FolderProblem::InvalidName:
            showMessage(
                MessageKind::Error,
                messageText(QStringLiteral("%1%2Invalid Filename.%3Please enter a different path."), candidate));
            return;
        }
    }
    if (settings_.options.testFlag(adrPathMustExist) && !QFileInfo(candidate).isDir()) {
        showMessage(
            MessageKind::Warning,
            messageText(QStringLiteral("%1%2This path does not exist.%3Please enter a different path."), candidate));
        return;
    }
    accept();
}

void DirectoryWindow::networkClicked()
{
    // The drive list stays as it is; a new mount shows at the next opening.
    NetworkConnectDialog connectDialog(this);
    connectDialog.exec();
}

void DirectoryWindow::showMessage(MessageKind kind, const QString& text)
{
    const bool warning = kind == MessageKind::Warning;
    // Pictured buttons go with the message dialog titled by its kind; plain ones with a box
    // under the application title.
    const QString title = settings_.buttonStyle == dbsBitBtn
        ? (warning ? QStringLiteral("Warning") : QStringLiteral("Error"))
        : applicationTitle();
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Critical, title, text, QMessageBox::Ok, this);
    box.exec();
}

} // namespace tamblewick
