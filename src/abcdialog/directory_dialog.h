#pragma once
// The folder dialog component: holds the settings, the folder chosen last and the history of
// chosen folders, and shows a fresh modal dialog window on each Execute.

#include "abcdialog/directory_dialog_settings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tamblewick {

class TabcDirectoryDialog : public QObject {
    Q_OBJECT

public:
    explicit TabcDirectoryDialog(QWidget* owner);

    // Shows the dialog modally; true when OK closed it, and Directory is then the folder
    // chosen. Whatever the outcome, the current directory stays at the last folder shown.
    bool Execute();

    QString Directory() const { return directory_; }
    void setDirectory(const QString& directory) { directory_ = directory; }

    // The chosen folders, most recent first.
    QStringList HistoryList() const { return history_; }
    void setHistoryList(const QStringList& history) { history_ = history; }

    QString Title() const { return settings_.title; }
    void setTitle(const QString& title) { settings_.title = title; }

    TabcDirLabelStyle DirLabelStyle() const { return settings_.labelStyle; }
    void setDirLabelStyle(TabcDirLabelStyle style) { settings_.labelStyle = style; }

    TabcDirButtonStyle DirButtonStyle() const { return settings_.buttonStyle; }
    void setDirButtonStyle(TabcDirButtonStyle style) { settings_.buttonStyle = style; }

    TabcDirEditStyle DirEditStyle() const { return settings_.editStyle; }
    void setDirEditStyle(TabcDirEditStyle style) { settings_.editStyle = style; }

    TabcDirDialogStyle DirDialogStyle() const { return settings_.dialogStyle; }
    void setDirDialogStyle(TabcDirDialogStyle style) { settings_.dialogStyle = style; }

    TabcDirectoryOptions Options() const { return settings_.options; }
    void setOptions(TabcDirectoryOptions options) { settings_.options = options; }

    bool Ctl3D() const { return settings_.ctl3D; }
    void setCtl3D(bool ctl3D) { settings_.ctl3D = ctl3D; }

    int HelpContext() const { return settings_.helpContext; }
    void setHelpContext(int helpContext) { settings_.helpContext = helpContext; }

    // Once at start-up, before the main window: whether the Network button can be offered.
    static void probeNetwork();
    static bool networkAvailable();

private:
    QPointer<QWidget> owner_;
    DirectoryDialogSettings settings_;
    QString directory_;
    QStringList history_;
};

} // namespace tamblewick
