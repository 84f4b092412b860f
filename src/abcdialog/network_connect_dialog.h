#pragma once
// The small dialog behind the Network button: an address, handed to the desktop's
// network-mount facility as one argument of its command.

#include <QDialog>
#include <QProcess>

#include <memory>

namespace tamblewick {

namespace Ui {
class NetworkConnectDialog;
}

class NetworkConnectDialog : public QDialog {
    Q_OBJECT

public:
    explicit NetworkConnectDialog(QWidget* parent);
    ~NetworkConnectDialog() override;

    // Starts mounting the address; the dialog closes once the mount has succeeded and stays
    // open with an "Error" box when it has failed.
    void accept() override;

private:
    void addressChanged();
    void mountFinished(int exitCode, QProcess::ExitStatus status);
    void mountFailedToStart(QProcess::ProcessError error);
    void showFailure(const QString& reason);
    void setBusy(bool busy);

    std::unique_ptr<Ui::NetworkConnectDialog> ui_;
    // Destroying the dialog ends a mount still under way.
    QProcess mount_;
};

} // namespace tamblewick
