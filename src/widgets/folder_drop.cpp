#include "widgets/folder_drop.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace tamblewick {

FolderDrop::FolderDrop(QLineEdit& field) : QObject(&field), field_(field)
{
    field_.installEventFilter(this);
}

std::optional<QString> FolderDrop::folderText(const QMimeData& data)
{
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1)
        return std::nullopt;
    QUrl url = urls.front();
    // A file address naming another host is a remote one, even where a folder at the top of this
    // one bears the host's name; "localhost" is this one.
    if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
        return std::nullopt;
    url.setHost(QString()); // else read as the network path //localhost/...
    const QFileInfo folder(url.toLocalFile());
    if (!folder.isAbsolute() || !folder.isDir())
        return std::nullopt;
    return QDir::cleanPath(folder.filePath()); // no trailing "/" but the root's
}

bool FolderDrop::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched != &field_ || (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop))
        return false;
    auto& drag = static_cast<QDropEvent&>(*event);
    const QWidget* const modal = QApplication::activeModalWidget();
    const bool underModal = modal != nullptr && modal != field_.window();
    const QMimeData* const data = drag.mimeData();
    if (!underModal && (data == nullptr || !data->hasUrls()))
        return false; // plain text: the field inserts it, as it always has
    const std::optional<QString> folder = underModal || data == nullptr ? std::nullopt : folderText(*data);
    if (!folder) {
        drag.ignore();
        return true;
    }
    drag.setDropAction(Qt::CopyAction);
    drag.accept();
    if (type == QEvent::Drop)
        field_.setText(*folder);
    return true;
}

void acceptFolderDrops(QLineEdit& field)
{
    new FolderDrop(field);
}

} // namespace tamblewick
