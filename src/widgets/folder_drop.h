#pragma once
// A folder dragged from a file manager onto a folder field: one local folder sets the field's text
// to its absolute path, with no trailing "/" except at the root. Anything else that names files or
// addresses (a file, several items, a remote address) is refused and leaves the field as it was,
// whether or not the drag also carries text; a drag of plain text only is the field's own affair.
// Nothing is dropped while another window of the program is modal.

#include <QObject>

#include <optional>

class QLineEdit;
class QMimeData;
class QString;

namespace tamblewick {

class FolderDrop final : public QObject {
public:
    // Watches `field`; owned by it.
    explicit FolderDrop(QLineEdit& field);

    // The field's text for a dragged folder; nothing when the drag names something else.
    static std::optional<QString> folderText(const QMimeData& data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit& field_;
};

void acceptFolderDrops(QLineEdit& field);

} // namespace tamblewick
