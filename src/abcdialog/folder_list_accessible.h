#pragma once
// What assistive technology is told of the folder dialog's folder list: each row is a tree item
// whose default action opens its folder, as a double click does, where Qt's own reading offers only
// a toggle of the selection. Expanded and expandable are what the list shows, not a guess.

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace tamblewick {

// To be called before the list's accessible reading is first made. `open` is called, queued,
// with the row's item when a client carries out a row's default action.
void offerFolderRowsAsOpenable(QTreeWidget& list, std::function<void(QTreeWidgetItem*)> open);

} // namespace tamblewick
