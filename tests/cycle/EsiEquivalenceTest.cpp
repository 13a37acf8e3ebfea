// One world, served by the simulator as XML and as ESI: a cycle over the XML road and a cycle
// over ESI leave the desktop tables equal, row by row, but for what ESI cannot say.
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

#include "accounts/cEVEChar.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "cycle/cDownloadCycle.h"
#include "tests/support/CycleFixture.h"
#include "tests/support/EsiSimLogin.h"

namespace {

// A row as the test compares it: its columns' values by lower-case name.
using Row = QMap<QString, QString>;

// What ESI cannot fill: a column (of the rows a condition picks) or whole rows. The README's
// table of these is the same list.
struct Unfillable {
    const char* table;
    const char* column;  // nullptr: the rows themselves have no ESI source
    std::function<bool(const Row&)> applies;
};

bool corporationRow(const Row& row) {
    return row.value(QStringLiteral("charorcorp")) == QStringLiteral("2");
}

const QList<Unfillable>& unfillable() {
    static const QList<Unfillable> list{
        // A corporation's transactions do not name the member who made them.
        {"twnav_tWalletTransactions", "characterid", corporationRow},
        {"twnav_tWalletTransactions", "charactername", corporationRow},
        // ESI gives a sell order no minimum volume; it is stored as 1.
        {"twnav_tMarketOrders", "minvolume",
         [](const Row& row) { return row.value(QStringLiteral("bid")) == u"0"; }},
        // ESI's order lists hold open, expired and cancelled orders only.
        {"twnav_tMarketOrders", nullptr,
         [](const Row& row) {
             const QString state = row.value(QStringLiteral("orderstate"));
             return state == u"1" || state == u"4" || state == u"5";
         }},
    };
    return list;
}

// The feeds' tables, and those the cycle reads from. Row ids (and the alert's link to its
// order's row) are the database's own numbering, not data.
const char* const kTables[] = {"twnav_tWalletJournal", "twnav_tWalletTransactions",
                               "twnav_tMarketOrders",  "twnav_tMarketAlert",
                               "twnav_tAssets",        "twnav_tItemValue",
                               "twnav_tEVEChar",       "twnav_tCorpMemberList",
                               "twnav_tRefType"};
const char* const kFeedTables[] = {"twnav_tWalletJournal", "twnav_tWalletTransactions",
                                   "twnav_tMarketOrders",  "twnav_tMarketAlert",
                                   "twnav_tAssets",        "twnav_tXMLCache"};

bool numbering(const QString& column) {
    return column == u"id" || column == u"idorder";
}

class EsiEquivalenceTest : public CycleBackendTest {
protected:
    void SetUp() override {
        CycleBackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        settings = SimEsiSettings(sim, folder.path());
        startApplication(EsiIniSettings(settings));
        loadCharacters(3);
        // The four kinds; the hourly block is the same for both roads and stays out.
        for (int flag = 4; flag <= 7; ++flag) {
            Application->setUpdateFlag(flag, 0);
        }
    }

    QList<Row> rows(const QString& table) {
        QList<Row> list;
        cDBRecordset rs = Application->DBCon()->OpenRecordset(QStringLiteral("SELECT * FROM ") +
                                                              table + QStringLiteral(";"));
        for (; !rs.AtEnd(); rs.MoveNext()) {
            Row row;
            for (int c = 0; c < rs.FieldCount(); ++c) {
                const QString column = rs.FieldName(c).toLower();
                if (!numbering(column)) {
                    row.insert(column, rs.IsNull(rs.FieldName(c))
                                           ? QStringLiteral("NULL")
                                           : rs.Value(rs.FieldName(c)).toString());
                }
            }
            list << row;
        }
        return list;
    }

    // The table's rows as sorted lines, without what ESI cannot fill.
    QStringList comparable(const QString& table) {
        QStringList lines;
        for (Row row : rows(table)) {
            bool dropped = false;
            for (const Unfillable& gap : unfillable()) {
                if (table.compare(QLatin1String(gap.table), Qt::CaseInsensitive) != 0 ||
                    !gap.applies(row)) {
                    continue;
                }
                if (gap.column == nullptr) {
                    dropped = true;
                } else {
                    row.remove(QLatin1String(gap.column));
                }
            }
            if (!dropped) {
                QStringList cells;
                for (auto cell = row.cbegin(); cell != row.cend(); ++cell) {
                    cells << cell.key() + u'=' + cell.value();
                }
                lines << cells.join(QStringLiteral("; "));
            }
        }
        lines.sort();
        return lines;
    }

    QMap<QString, QStringList> snapshot() {
        QMap<QString, QStringList> tables;
        for (const char* table : kTables) {
            tables.insert(QLatin1String(table), comparable(QLatin1String(table)));
        }
        return tables;
    }

    void logInEveryone() {
        QString error;
        ASSERT_TRUE(LogInEveryCharacter(sim, settings, *Application->DBCon(), &error))
            << error.toStdString();
    }

    int requestsTo(const QString& suffix) const {
        int made = 0;
        for (const RecordedRequest& request : sim.requests()) {
            made += request.path.endsWith(suffix) ? 1 : 0;
        }
        return made;
    }

    // One more cycle at the clock's time, whenever the timer would run it.
    void runCycle() {
        sim.clearRequests();
        sink.clear();
        task->Cycle().MainGetAPI();
    }

    // Where two snapshots differ: the tables and their first differing lines.
    static QString differences(const QMap<QString, QStringList>& a,
                               const QMap<QString, QStringList>& b) {
        QString text;
        for (auto table = a.cbegin(); table != a.cend(); ++table) {
            const QStringList& other = b.value(table.key());
            QStringList onlyA;
            QStringList onlyB;
            std::set_difference(table->cbegin(), table->cend(), other.cbegin(), other.cend(),
                                std::back_inserter(onlyA));
            std::set_difference(other.cbegin(), other.cend(), table->cbegin(), table->cend(),
                                std::back_inserter(onlyB));
            if (!onlyA.isEmpty() || !onlyB.isEmpty()) {
                text += QStringLiteral(
                            "%1: %2 rows against %3\n  first only before: %4\n  "
                            "first only after: %5\n")
                            .arg(table.key())
                            .arg(table->size())
                            .arg(other.size())
                            .arg(onlyA.value(0), onlyB.value(0));
            }
        }
        return text;
    }

    qint64 largestID(const QString& table) {
        cDBRecordset rs = Application->DBCon()->OpenRecordset(
            QStringLiteral("SELECT MAX(ID) AS Largest FROM ") + table + QStringLiteral(";"));
        return rs.AtEnd() ? 0 : rs.GetInt64(QStringLiteral("Largest"), 0);
    }

    QTemporaryDir folder;
    EsiSettings settings;
};

TEST_P(EsiEquivalenceTest, EsiCycleStoresWhatTheXmlCycleStores) {
    task->Tick();
    ASSERT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    const QMap<QString, QStringList> fromXml = snapshot();
    for (const char* table : {"twnav_tWalletJournal", "twnav_tWalletTransactions",
                              "twnav_tMarketOrders", "twnav_tMarketAlert", "twnav_tAssets"}) {
        ASSERT_GT(count(QLatin1String(table)), 0) << table;  // the world has rows of each
    }

    // The same database without what the feeds stored: the ESI cycle starts where the XML one
    // did.
    for (const char* table : kFeedTables) {
        ASSERT_TRUE(Application->DBCon()->Execute(QStringLiteral("DELETE FROM ") +
                                                  QLatin1String(table) + QStringLiteral(";")));
    }
    logInEveryone();
    ASSERT_FALSE(HasFatalFailure());
    runCycle();
    ASSERT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    EXPECT_EQ(requestsTo(QStringLiteral(".xml.aspx")), 0);
    EXPECT_FALSE(
        sink.matching(QStringLiteral("status: Downloading ")).filter(u" (ESI) - ").isEmpty());
    const QMap<QString, QStringList> fromEsi = snapshot();
    const QString roads = differences(fromXml, fromEsi);
    EXPECT_TRUE(roads.isEmpty()) << roads.toStdString();

    // Within Expires a second cycle asks nothing.
    runCycle();
    EXPECT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    EXPECT_TRUE(sim.requests().isEmpty()) << sim.requests().value(0).path.toStdString();

    // After Expires every answer is asked with its ETag, found unchanged, and nothing is
    // imported again.
    QMap<QString, qint64> largest;
    for (const char* table : kFeedTables) {
        largest.insert(QLatin1String(table), largestID(QLatin1String(table)));
    }
    WorldConfig later = worldConfig();
    later.anchor = later.now;
    later.now = later.now.addSecs(2 * 3600);
    clock->advanceSeconds(2 * 3600);
    sim.setWorld(later);
    runCycle();
    EXPECT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    EXPECT_FALSE(sim.requests().isEmpty());
    for (const RecordedRequest& request : sim.requests()) {
        // The feeds' routes; the login's keys and names are no feed.
        if (request.method == u"GET" && (request.path.startsWith(u"/characters/") ||
                                         request.path.startsWith(u"/corporations/"))) {
            EXPECT_FALSE(request.header("If-None-Match").isEmpty()) << request.path.toStdString();
        }
    }
    for (auto table = largest.cbegin(); table != largest.cend(); ++table) {
        EXPECT_EQ(largestID(table.key()), table.value()) << table.key().toStdString();
    }
    const QString unchanged = differences(fromEsi, snapshot());
    EXPECT_TRUE(unchanged.isEmpty()) << unchanged.toStdString();
}

FOXFETCH_ON_BOTH_BACKENDS(EsiEquivalenceTest);

}  // namespace
