#include "abcdialog/network_connect_dialog.h"

#include "abcdialog/dialog_frame.h"
#include "abcdialog/network_mount.h"
#include "ui_network_connect_dialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace tamblewick {

NetworkConnectDialog::NetworkConnectDialog(QWidget* parent)
    : QDialog(parent, fixedDialogFrame), ui_(std::make_unique<Ui::NetworkConnectDialog>())
{
    ui_->setupUi(this);
    ui_->statusLabel->hide();
    connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &NetworkConnectDialog::accept);
    connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &NetworkConnectDialog::reject);
    connect(ui_->addressEdit, &QLineEdit::textChanged, this, &NetworkConnectDialog::addressChanged);
    connect(&mount_, &QProcess::finished, this, &NetworkConnectDialog::mountFinished);
    connect(&mount_, &QProcess::errorOccurred, this, &NetworkConnectDialog::mountFailedToStart);
    mount_.setStandardInputFile(QProcess::nullDevice());
    addressChanged();
}

NetworkConnectDialog::~NetworkConnectDialog()
{
    // Destroying a running QProcess kills it and can emit finished; disconnected first, it cannot
    // call mountFinished on a half-destroyed dialog.
    mount_.disconnect(this);
}

void NetworkConnectDialog::accept()
{
    const QString address = ui_->addressEdit->text();
    if (!isMountableAddress(address) || mount_.state() != QProcess::NotRunning)
        return;
    setBusy(true);
    mount_.start(networkMountProgram(), networkMountArguments(address));
}

void NetworkConnectDialog::addressChanged()
{
    ui_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(isMountableAddress(ui_->addressEdit->text()));
}

void NetworkConnectDialog::mountFinished(int exitCode, QProcess::ExitStatus status)
{
    setBusy(false);
    if (status == QProcess::NormalExit && exitCode == 0) {
        // The base class is named because this class's own accept would start another mount.
        QDialog::accept();
        return;
    }
    showFailure(QString::fromLocal8Bit(mount_.readAllStandardError()).trimmed());
}

void NetworkConnectDialog::mountFailedToStart(QProcess::ProcessError error)
{
    // A crash also emits finished and is reported by mountFinished; a failed start emits no
    // finished, so it is handled here.
    if (error != QProcess::FailedToStart)
        return;
    setBusy(false);
    showFailure(mount_.errorString());
}

void NetworkConnectDialog::showFailure(const QString& reason)
{
    QString text = QStringLiteral("Cannot connect %1").arg(ui_->addressEdit->text().trimmed());
    if (!reason.isEmpty())
        text += QStringLiteral("\n") + reason;
    QMessageBox::critical(this, QStringLiteral("Error"), text);
}

void NetworkConnectDialog::setBusy(bool busy)
{
    ui_->statusLabel->setText(busy ? QStringLiteral("Connecting...") : QString());
    ui_->statusLabel->setVisible(busy);
    ui_->addressEdit->setEnabled(!busy);
    ui_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!busy && isMountableAddress(ui_->addressEdit->text()));
}

} // namespace tamblewick
