#include "abcdialog/directory_window.h"

#include "abcdialog/dialog_frame.h"
#include "abcdialog/folder_path.h"
#include "abcdialog/last_folders.h"
#include "abcdialog/network_connect_dialog.h"
#include "abcdialog/network_mount.h"
#include "ui_directory_window.h"
#include "widgets/application_title.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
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
    return QIcon(QStringLiteral(":/abcdialog/%1.png").arg(QLatin1String(name)));
}

// The format takes the path and two line breaks, so each message reads as three lines.
QString messageText(const QString& format, const QString& path)
{
    return format.arg(path, lineBreak, lineBreak);
}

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

    ui_->networkButton->setVisible(!settings_.options.testFlag(adrHideNetConnect));
    ui_->networkButton->setEnabled(networkMountFacilityFound());

    connect(ui_->folderList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { folderDoubleClicked(item); });
    connect(ui_->driveList, &QComboBox::activated, this, &DirectoryWindow::driveChosen);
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
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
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
    list->expandAll();
    list->setCurrentItem(openedItem);
    list->scrollToItem(openedItem);
}

void DirectoryWindow::showPathLabel()
{
    const QFontMetrics metrics = ui_->pathLabel->fontMetrics();
    const int width = ui_->folderList->maximumWidth();
    ui_->pathLabel->setText(
        shortenedPath(opened_, width, [&](const QString& text) { return metrics.horizontalAdvance(text); }));
}

void DirectoryWindow::selectOpenedVolume()
{
    ui_->driveList->setCurrentIndex(volumeIndexOf(volumes_, opened_));
}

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
