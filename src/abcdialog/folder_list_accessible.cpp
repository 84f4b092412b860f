/*
 * Gives a folder tree an accessible reading in which the shown rows are children that a screen
 * reader can focus or press to open. offerFolderRowsAsOpenable marks the list with a property and
 * stores its opener; for a marked list the factory then makes a FolderListAccessible, which
 * numbers the rows in display order and makes a FolderRowAccessible when one is asked for. A press
 * travels from the row through a queued call to the stored opener, which may refill the list. Row
 * interfaces are therefore given up before their rows leave the model, and the cached row order is
 * rebuilt at the next question.
 */
#include "abcdialog/folder_list_accessible.h"

#include "widgets/accessible_extents.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <utility>
#include <vector>

namespace tamblewick {
namespace {

constexpr const char* folderListProperty = "tamblewickFolderList";

using Opener = std::function<void(QTreeWidgetItem*)>;

// Keyed by the list's address. The entry goes when the list is destroyed, so a later list at the
// same address does not inherit an old opener.
QHash<const QObject*, Opener>& openers()
{
    static QHash<const QObject*, Opener> table;
    return table;
}

// Climbs to the top-level ancestor, then comes back down by row numbers: row 2 under row 0 of the
// first top-level item is topLevelItem(0)->child(0)->child(2). An invalid index, or an ancestor
// without an item, gives null.
QTreeWidgetItem* itemAt(QTreeWidget& list, const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    const QModelIndex parent = index.parent();
    if (!parent.isValid())
        return list.topLevelItem(index.row());
    QTreeWidgetItem* const parentItem = itemAt(list, parent);
    return parentItem != nullptr ? parentItem->child(index.row()) : nullptr;
}

// One row of the list, which has no QObject of its own. Once registered by rowInterface it belongs
// to Qt's accessibility cache and is deleted through its id.
class FolderRowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    FolderRowAccessible(QTreeWidget* list, const QModelIndex& index) : list_(list), index_(index) {}

    // The guarded pointer turns null when the list dies and the persistent index turns invalid
    // when the row is removed, so an interface a client still asks about answers empty instead of
    // reaching a dead row.
    bool isValid() const override { return list_ && index_.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: return index_.data(Qt::DisplayRole).toString();
        case QAccessible::Description: return index_.data(Qt::AccessibleDescriptionRole).toString();
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        QWidget* const viewport = list_->viewport();
        // visualRect is in viewport coordinates and may reach past its edge: a 20-pixel row
        // starting at y = -10 is reported as the 10 pixels from y = 0. A row scrolled wholly out
        // of view gives an empty rectangle.
        const QRect shown = list_->visualRect(index_).intersected(viewport->rect());
        return shown.isEmpty()
            ? QRect()
            : placeForAssistiveTechnology(shown.translated(viewport->mapToGlobal(QPoint(0, 0))), *list_);
    }

    QAccessible::Role role() const override { return QAccessible::TreeItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.selectable = true;
        state.focusable = true;
        state.selected = list_->selectionModel()->isSelected(index_);
        // Being current is not enough: without keyboard focus in the list, no row is reported as
        // focused.
        state.focused = list_->currentIndex() == index_ && list_->hasFocus();
        state.invisible = !list_->visualRect(index_).intersects(list_->viewport()->rect());
        // Only a row whose folder's subfolders the list shows is expandable; the others are
        // opened, not unfolded.
        const bool hasRows = list_->model()->rowCount(index_) > 0;
        state.expandable = hasRows;
        state.expanded = hasRows && list_->isExpanded(index_);
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }

    QString localizedActionDescription(const QString& action) const override
    {
        if (action == pressAction())
            return QStringLiteral("Opens the folder");
        return QAccessibleActionInterface::localizedActionDescription(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        // The key that DirectoryWindow's event filter takes for opening the highlighted folder.
        return action == pressAction() ? QStringList{QStringLiteral("Right")} : QStringList{};
    }

    // Focusing takes effect at once, pressing only when the event loop next runs. Other action
    // names are ignored.
    void doAction(const QString& action) override
    {
        if (!isValid())
            return;
        if (action == setFocusAction()) {
            list_->setFocus();
            list_->setCurrentIndex(index_);
            return;
        }
        if (action != pressAction())
            return;
        // Queued, as a button's click is: the client has its answer before the list is refilled.
        QMetaObject::invokeMethod(
            list_.data(),
            [list = list_, index = index_] {
                // The call holds its own guarded copies and not this interface, which may be
                // deleted before the call runs. If the list or the row has gone by then, nothing
                // is opened.
                if (!list || !index.isValid())
                    return;
                const auto opener = openers().constFind(list.data());
                QTreeWidgetItem* const item = itemAt(*list, index);
                if (opener != openers().constEnd() && item != nullptr)
                    (*opener)(item);
            },
            Qt::QueuedConnection);
    }

    QModelIndex index() const { return index_; }

private:
    QPointer<QTreeWidget> list_;
    QPersistentModelIndex index_;
};

// The list with the rows it shows as its children, after its (hidden) header: the places Qt's
// own focus and selection events give a row are counted so.
class FolderListAccessible final : public QAccessibleWidget {
public:
    explicit FolderListAccessible(QTreeWidget* list) : QAccessibleWidget(list, QAccessible::Tree)
    {
        QAbstractItemModel* const model = list->model();
        // Connected to the signals sent before the change, while the row indexes still stand.
        const auto forgetRows = [this] { forgetRowInterfaces(); };
        // Inserting, unfolding or folding leaves existing rows valid, so their interfaces are kept
        // and only the display order is worked out again.
        const auto relayRows = [this] { shownRowsKnown_ = false; };
        // The list is the context object because this class is no QObject. The connections would
        // thus outlive this interface, and the destructor has to cut them.
        connections_ = {
            QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, list, forgetRows),
            QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, list, forgetRows),
            QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, list, forgetRows),
            QObject::connect(model, &QAbstractItemModel::rowsInserted, list, relayRows),
            QObject::connect(list, &QTreeView::expanded, list, relayRows),
            QObject::connect(list, &QTreeView::collapsed, list, relayRows),
        };
    }

    ~FolderListAccessible() override
    {
        // Cut first: the handlers hold this pointer, and a later model change would call into a
        // destroyed object.
        for (const QMetaObject::Connection& connection : connections_)
            QObject::disconnect(connection);
        forgetRowInterfaces();
    }

    // The header counts as one child: with 3 rows shown the count is 4, with child 0 the header
    // and children 1 to 3 the rows.
    int childCount() const override { return 1 + static_cast<int>(shownRows().size()); }

    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(list()->header());
        const std::vector<QPersistentModelIndex>& rows = shownRows();
        if (index < 1 || index > static_cast<int>(rows.size()))
            return nullptr;
        return rowInterface(rows[static_cast<std::size_t>(index - 1)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child == nullptr)
            return -1;
        if (child->object() == list()->header())
            return 0;
        // Only rows made here are tree items without an object; the static cast below relies on
        // this check.
        if (child->role() != QAccessible::TreeItem || child->object() != nullptr)
            return -1;
        const QModelIndex index = static_cast<const FolderRowAccessible*>(child)->index();
        const std::vector<QPersistentModelIndex>& rows = shownRows();
        for (std::size_t row = 0; row < rows.size(); ++row)
            if (rows[row] == index)
                return static_cast<int>(row) + 1;
        // A row that lies under a folded parent is not among the shown ones and has no place.
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        QWidget* const viewport = list()->viewport();
        const QModelIndex index = list()->indexAt(viewport->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? rowInterface(index) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = list()->currentIndex();
        return list()->hasFocus() && current.isValid() ? rowInterface(current) : nullptr;
    }

private:
    QTreeWidget* list() const { return static_cast<QTreeWidget*>(widget()); }

    // Rebuilt only when asked for after a change, so refilling the list costs no walk per inserted
    // row. The members are mutable because Qt asks through const methods.
    const std::vector<QPersistentModelIndex>& shownRows() const
    {
        if (!shownRowsKnown_) {
            shownRows_.clear();
            addShownRows(QModelIndex());
            shownRowsKnown_ = true;
        }
        return shownRows_;
    }

    // Goes depth first, each parent before its children, as the tree draws them: an unfolded "/"
    // holding an unfolded "home" with "a" and "b" gives "/", "home", "a", "b", which become
    // children 1 to 4. Folded rows are listed without their descendants.
    void addShownRows(const QModelIndex& parent) const
    {
        const QAbstractItemModel* const model = list()->model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            shownRows_.emplace_back(index);
            if (list()->isExpanded(index))
                addShownRows(index);
        }
    }

    // Gives the same interface for the same row each time while it is registered, so a client sees
    // one stable object. Registering hands the new interface to Qt's cache; only its id is kept
    // here.
    QAccessibleInterface* rowInterface(const QModelIndex& index) const
    {
        const QPersistentModelIndex key(index);
        const auto known = rowIds_.constFind(key);
        if (known != rowIds_.constEnd())
            return QAccessible::accessibleInterface(*known);
        auto* const row = new FolderRowAccessible(list(), index);
        rowIds_.insert(key, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    void forgetRowInterfaces()
    {
        shownRowsKnown_ = false;
        // The table is emptied before the interfaces are deleted, so no lookup during the
        // deletions can find an id that is being given up.
        const QHash<QPersistentModelIndex, QAccessible::Id> ids = std::exchange(rowIds_, {});
        for (const QAccessible::Id id : ids)
            QAccessible::deleteAccessibleInterface(id);
    }

    std::vector<QMetaObject::Connection> connections_;
    // Persistent indexes as keys follow their rows when others are inserted above them.
    mutable QHash<QPersistentModelIndex, QAccessible::Id> rowIds_;
    mutable std::vector<QPersistentModelIndex> shownRows_;
    mutable bool shownRowsKnown_ = false;
};

// Goes by the property and not by the class name, so unmarked trees get null here and keep their
// usual reading.
QAccessibleInterface* folderListInterface(const QString&, QObject* object)
{
    if (object == nullptr || !object->property(folderListProperty).toBool())
        return nullptr;
    auto* const list = qobject_cast<QTreeWidget*>(object);
    return list != nullptr ? new FolderListAccessible(list) : nullptr;
}

} // namespace

void offerFolderRowsAsOpenable(QTreeWidget& list, std::function<void(QTreeWidgetItem*)> open)
{
    // The static's initialiser runs once, so the factory is installed a single time however many
    // lists are offered.
    static const bool installed = (installAccessibleFactory(&folderListInterface), true);
    static_cast<void>(installed);
    // Has to precede the query below, which may call the factory for this list.
    list.setProperty(folderListProperty, true);
    // Setting up the list under a screen reader may already have made Qt's own reading of it.
    if (QAccessible::isActive()) {
        QAccessibleInterface* const made = QAccessible::queryAccessibleInterface(&list);
        // A reading of another class is dropped from the cache, so the next query goes through the
        // factory. One already made here is kept.
        if (made != nullptr && dynamic_cast<FolderListAccessible*>(made) == nullptr)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    // Offering the same list again replaces its opener.
    openers().insert(&list, std::move(open));
    // Only the address is captured, as a key: by the time destroyed is sent the tree part of the
    // object is already gone.
    QObject::connect(&list, &QObject::destroyed, [key = static_cast<const QObject*>(&list)] { openers().remove(key); });
}

} // namespace tamblewick
