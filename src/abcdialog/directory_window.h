#pragma once
// The modal window of one opening of the folder dialog. The opened folder is the process's
// current directory for as long as the window shows it, and stays so after it closes.

#include "abcdialog/directory_dialog_settings.h"
#include "abcdialog/mounted_volumes.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class QTreeWidgetItem;

namespace tamblewick {

namespace Ui {
class DirectoryWindow;
}

class DirectoryWindow : public QDialog {
    Q_OBJECT

public:
    DirectoryWindow(const DirectoryDialogSettings& settings, QWidget* parent);
    ~DirectoryWindow() override;

    // Opens the start folder: the given folder, or the current directory when it is empty or
    // gone. A start folder that exists but cannot be opened is reported in an "Error" box.
    void openStartFolder(const QString& folder);

    void centreOnScreen();

    QString openedFolder() const { return opened_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class MessageKind { Warning, Error };

    // Makes the folder the current directory and shows it; false (and nothing changes) when the
    // system refuses. errorText, when given, gets the system's reason.
    bool openFolder(const QString& folder, QString* errorText = nullptr);
    void showOpenedFolder();
    void fillFolderList();
    void showPathLabel();
    void selectOpenedVolume();

    void folderDoubleClicked(QTreeWidgetItem* item);
    void markCurrentDrive(int index);
    void driveChosen(int index);
    void okClicked();
    void networkClicked();

    void showMessage(MessageKind kind, const QString& text);

    std::unique_ptr<Ui::DirectoryWindow> ui_;
    DirectoryDialogSettings settings_;
    std::vector<Volume> volumes_;
    QString opened_;
};

} // namespace tamblewick
