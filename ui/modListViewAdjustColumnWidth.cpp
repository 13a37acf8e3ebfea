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
        list->resizeColumnToContents(column);
        if (column < last) {
            others += list->columnWidth(column);
        }
    }
    const int client = list->viewport()->width();
    if (client > others) {
        list->setColumnWidth(last, client - others);
    }
    list->setUpdatesEnabled(updates);
    list->viewport()->update();
}

}  // namespace modListViewAdjustColumnWidth
