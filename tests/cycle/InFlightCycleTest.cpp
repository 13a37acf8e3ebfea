// A cycle with requests in flight asks for the same documents and stores the same rows as one
// that asks for each document when its step needs it; a stop ends it at once and leaves nothing
// half stored.

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <iterator>
#include <string>

#include "accounts/CorporationKeys.h"
#include "api/RequestPrefetcher.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "cycle/CyclePlan.h"
#include "cycle/cDownloadCycle.h"
#include "tests/support/CycleFixture.h"
#include "tests/support/TableLines.h"

namespace {

const char* const kFeedTables[] = {"twnav_tWalletJournal", "twnav_tWalletTransactions",
                                   "twnav_tMarketOrders",  "twnav_tMarketAlert",
                                   "twnav_tAssets",        "twnav_tXMLCache"};

class InFlightCycleTest : public CycleBackendTest {
protected:
    // Journals of two pages, so that walks plan their next page while one is imported.
    WorldConfig worldConfig() const override {
        WorldConfig config = CycleTest::worldConfig();
        config.journalRowsPerWallet = 3000;
        return config;
    }

    // A fresh application object with `maxInFlight`, every character on both sides, the four
    // kinds only, and the simulator answering after `latencyMs`.
    void configure(int maxInFlight, int latencyMs) {
        startApplication({{QStringLiteral("Foxfetch/MaxInFlight"), QString::number(maxInFlight)}});
        loadCharacters(3);
        for (int flag = 4; flag <= 7; ++flag) {
            Application->setUpdateFlag(flag, 0);
        }
        sim.setLatencyMs(latencyMs);
    }

    void runCycle() {
        sim.clearRequests();
        sink.clear();
        task->Cycle().MainGetAPI();
    }

    // The requests the simulator received, as "path?body", in the order they came.
    QStringList requests() const {
        QStringList lines;
        for (const RecordedRequest& request : sim.requests()) {
            lines << request.path + u'?' + QString::fromUtf8(request.body);
        }
        return lines;
    }

    QStringList snapshot() { return TableLines(*Application->DBCon(), kFeedTables); }

    void emptyFeedTables() {
        for (const char* table : kFeedTables) {
            ASSERT_TRUE(Application->DBCon()->Execute(QStringLiteral("DELETE FROM ") +
                                                      QLatin1String(table) + QStringLiteral(";")));
        }
    }

    static std::string text(const QStringList& lines) { return lines.join(u'\n').toStdString(); }
    // The first lines only one of two sorted snapshots holds; empty when they are equal.
    static std::string differences(const QStringList& before, const QStringList& after) {
        QStringList onlyBefore;
        QStringList onlyAfter;
        std::set_difference(before.cbegin(), before.cend(), after.cbegin(), after.cend(),
                            std::back_inserter(onlyBefore));
        std::set_difference(after.cbegin(), after.cend(), before.cbegin(), before.cend(),
                            std::back_inserter(onlyAfter));
        if (onlyBefore.isEmpty() && onlyAfter.isEmpty()) {
            return {};
        }
        return QStringLiteral("%1 rows against %2\nonly before: %3\nonly after: %4")
            .arg(before.size())
            .arg(after.size())
            .arg(onlyBefore.mid(0, 3).join(u'\n'), onlyAfter.mid(0, 3).join(u'\n'))
            .toStdString();
    }
    static QStringList sorted(QStringList lines) {
        lines.sort();
        return lines;
    }
};

TEST_P(InFlightCycleTest, SameRequestsAndRowsWithOneOrFourInFlight) {
    configure(1, 20);
    // The cycle's plan is the order in which a cycle asking one document at a time makes its
    // requests, but the further pages of the walks and the corporation keys' characters
    // documents, read while it is made.
    QStringList planned;
    CorporationKeys corporations;
    for (const RequestPrefetcher::Request& request : PlanCycleRequests({}, corporations)) {
        planned << QUrl(request.url).path() + u'?' + request.params;
    }
    // The cycle reads the characters documents itself, as the run below does.
    ASSERT_TRUE(Application->DBCon()->Execute(
        QStringLiteral("DELETE FROM twnav_tXMLCache WHERE XMLQueryType = 0;")));
    runCycle();
    ASSERT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    const QStringList oneByOne = requests();
    const QStringList rows = snapshot();
    EXPECT_EQ(sim.maxInFlight(), 1);
    QStringList firstPages = oneByOne;
    firstPages.removeIf([](const QString& line) {
        return line.contains(QRegularExpression(QStringLiteral("fromID=[1-9]"))) ||
               line.startsWith(QStringLiteral("/account/Characters.xml.aspx?"));
    });
    EXPECT_EQ(text(firstPages), text(planned));
    // Second pages of the journals were walked.
    EXPECT_FALSE(oneByOne.filter(QStringLiteral("WalletJournal.xml.aspx"))
                     .filter(QRegularExpression(QStringLiteral("fromID=[1-9]")))
                     .isEmpty());

    emptyFeedTables();
    ASSERT_FALSE(HasFatalFailure());
    configure(4, 20);
    runCycle();
    ASSERT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    EXPECT_EQ(text(sorted(requests())), text(sorted(oneByOne)));
    EXPECT_GT(sim.maxInFlight(), 1);
    EXPECT_LE(sim.maxInFlight(), 4);
    const std::string changed = differences(rows, snapshot());
    EXPECT_TRUE(changed.empty()) << changed;
    EXPECT_EQ(RequestPrefetcher::instance().Pending(), 0);
}

// The stop comes while the first journal page imports and the next documents are open: the
// cycle ends within two seconds, drops what is open, and the next cycle stores exactly what an
// uninterrupted one does.
TEST_P(InFlightCycleTest, StopDropsOpenRequestsAndStoresNoHalfPage) {
    configure(4, 0);
    runCycle();
    ASSERT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    const QStringList whole = snapshot();
    emptyFeedTables();
    ASSERT_FALSE(HasFatalFailure());

    configure(4, 300);
    const std::int64_t droppedBefore = RequestPrefetcher::instance().figures().dropped;
    QElapsedTimer sinceStop;
    sink.onLine = [&](const QString& line) {
        if (!sinceStop.isValid() &&
            line.startsWith(QStringLiteral("status: Attempting to "
                                           "download")) &&
            line.contains(QStringLiteral("WalletJournal"))) {
            RunState.Request = RunStateRecord::Pause;
            sinceStop.start();
        }
    };
    runCycle();
    sink.onLine = nullptr;
    ASSERT_TRUE(sinceStop.isValid());
    EXPECT_LT(sinceStop.elapsed(), 2000);
    EXPECT_EQ(RequestPrefetcher::instance().Pending(), 0);
    EXPECT_GT(RequestPrefetcher::instance().figures().dropped, droppedBefore);

    RunState.Request = RunStateRecord::Run;
    sim.setLatencyMs(0);
    runCycle();
    ASSERT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    const std::string changed = differences(whole, snapshot());
    EXPECT_TRUE(changed.empty()) << changed;
}

FOXFETCH_ON_BOTH_BACKENDS(InFlightCycleTest);

}  // namespace
