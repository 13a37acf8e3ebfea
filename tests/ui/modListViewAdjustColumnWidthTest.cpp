/*
 * Checks AdjustColumnWidth on a shown 400 by 200 list with one row. The columns together fill the
 * viewport, and the last column keeps at least its content's width even when an earlier column is
 * wide.
 */
#include <gtest/gtest.h>

#include <QTreeWidget>

#include "ui/modListViewAdjustColumnWidth.h"

namespace {

// A report list of a fixed size with one row.
struct FittedList {
    // Builds, shows and fits in one step; the list is shown before fitting, so the viewport has
    // its real width.
    explicit FittedList(const QStringList& row) {
        list.setColumnCount(static_cast<int>(row.size()));
        list.setRootIsDecorated(false);
        list.resize(400, 200);
        list.addTopLevelItem(new QTreeWidgetItem(row));
        list.show();
        modListViewAdjustColumnWidth::AdjustColumnWidth(&list);
    }
    // Sums the width of every column except the last.
    int others() const {
        int sum = 0;
        for (int column = 0; column + 1 < list.columnCount(); ++column) {
            sum += list.columnWidth(column);
        }
        return sum;
    }
    QTreeWidget list;
};

TEST(modListViewAdjustColumnWidth, LastColumnFillsTheClientWidth) {
    FittedList fitted({QStringLiteral("1"), QStringLiteral("Aria"), QStringLiteral("12.00")});
    EXPECT_EQ(fitted.others() + fitted.list.columnWidth(2), fitted.list.viewport()->width());
}

TEST(modListViewAdjustColumnWidth, LastColumnIsNeverCutBelowItsContent) {
    // The middle column leaves the last one half of what its content needs.
    const QString amount = QStringLiteral("1,234,567,890.00");
    QTreeWidget probe;
    probe.resize(400, 200);
    probe.show();
    const int content = probe.fontMetrics().horizontalAdvance(amount);
    QString wide;
    // Grows the middle text until less than half of the amount's width is left before the viewport
    // edge. For example, with a 380 viewport and an amount 120 wide, it stops once the text
    // reaches 320.
    while (probe.fontMetrics().horizontalAdvance(wide) < probe.viewport()->width() - content / 2) {
        wide += u'W';
    }
    FittedList fitted({QStringLiteral("1"), wide, amount});
    ASSERT_LT(fitted.others(), fitted.list.viewport()->width());
    EXPECT_GE(fitted.list.columnWidth(2), content);
}

}  // namespace
