#pragma once

class QTreeWidget;

// Fits a report-style list: every column as wide as its widest content, and the last column
// takes whatever client width the others leave (when that is more than its content needs).
namespace modListViewAdjustColumnWidth {

void AdjustColumnWidth(QTreeWidget* list);

}  // namespace modListViewAdjustColumnWidth
