/*
 * Shows either a table of feed status rows or a single message line in its place. Refresh reads
 * the report again on each call, picks which of the two widgets is visible from whether the report
 * has error text, and rebuilds every cell. The timer runs only while the dialog is visible:
 * showEvent refreshes and starts it, and hideEvent stops it. The constructor refreshes once as
 * well, so the dialog holds data before it is first shown.
 */
#include "ui/frmFeedStatus.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "feedstatus/FeedStatusReport.h"
#include "ui/Twips.h"

frmFeedStatus::frmFeedStatus(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmFeedStatus"));
    setWindowTitle(QStringLiteral("Feed status"));
    if (parent) {
        setWindowIcon(parent->window()->windowIcon());
    }
    resize(TwipsToPixels(13500), TwipsToPixels(4500));

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->hide();

    const QStringList headers = FeedStatusReport::Headers();
    // The column count comes from the headers; each row's cells are written by index into these
    // columns.
    m_table = new QTableWidget(0, static_cast<int>(headers.size()), this);
    m_table->setObjectName(QStringLiteral("tblFeedStatus"));
    m_table->setHorizontalHeaderLabels(headers);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_table);

    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &frmFeedStatus::Refresh);
    Refresh();
}

QString frmFeedStatus::message() const {
    return m_message->isHidden() ? QString() : m_message->text();
}

void frmFeedStatus::Refresh() {
    cDBConnection* db = Application ? Application->DBCon() : nullptr;
    // While a transaction is open, the previous contents stay as they are until a later refresh.
    if (db && db->InTransaction()) {
        return;
    }
    const FeedStatusReport::Report report =
        db ? FeedStatusReport::Read(*db, Application->Connection())
           : FeedStatusReport::Report{{}, {}, QStringLiteral("the database is not open")};
    m_message->setText(report.error);
    m_message->setVisible(!report.error.isEmpty());
    m_table->setVisible(report.error.isEmpty());

    // Setting the row count first trims or extends the table, and setItem then replaces each
    // cell's old item, so stale rows never remain.
    m_table->setRowCount(static_cast<int>(report.rows.size()));
    for (int r = 0; r < m_table->rowCount(); ++r) {
        const QStringList cells = FeedStatusReport::Cells(report.rows[r], report.names);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // The stored-rows column is right-aligned, as numbers are.
            if (c == FeedStatusReport::Rows) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            m_table->setItem(r, c, item);
        }
    }
    m_table->resizeColumnsToContents();
}

void frmFeedStatus::showEvent(QShowEvent* event) {
    // Refreshing before the timer starts shows current data at once, instead of after the first
    // 5000 ms.
    Refresh();
    m_timer.start();
    QDialog::showEvent(event);
}

void frmFeedStatus::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QDialog::hideEvent(event);
}
