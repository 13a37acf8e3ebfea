#include "ui/modListViewAdjustColumnWidth.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace modListViewAdjustColumnWidth {

void AdjustColumnWidth(QTreeWidget* list) {
    if (!list || list->columnCount() == 0) {
        return;
    }
    const bool updates = list->updatesEnabled();
    list->setUpdatesEnabled(false);
    const int last = list->columnCount() - 1;
    int others = 0;
    for (int column = 0; column <= last; ++column) {
        // The widest item, as the list view's automatic width has it; the header may be cut.
        const QAbstractItemView* view = list;
        list->setColumnWidth(column, view->sizeHintForColumn(column));
        if (column < last) {
            others += list->columnWidth(column);
        }
    }
    // The last column fills the rest of the client width, but never shrinks below its content.
    const int client = list->viewport()->width();
    if (client - others > list->columnWidth(last)) {
        list->setColumnWidth(last, client - others);
    }
    list->setUpdatesEnabled(updates);
    list->viewport()->update();
}

}  // namespace modListViewAdjustColumnWidth
