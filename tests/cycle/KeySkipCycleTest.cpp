// A key that answers error 222 (key expired) in three cycles running: from the fourth cycle on
// its character is skipped with one line and no request, the other keys are downloaded as
// before, and a changed vCode asks the key again.
#include <QSet>
#include <algorithm>

#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "cycle/cDownloadCycle.h"
#include "feedstatus/FeedStatusTable.h"
#include "tests/support/CycleFixture.h"

namespace {

constexpr int kExpiredKey = 2;         // the personal key of the world's second account
constexpr qint64 kSkipped = 90000003;  // its only character
const QString kLine = QStringLiteral(
    "The EVE API key 2 answered error 222 (key expired) in 3 cycles running; its characters are "
    "skipped until the key is changed.");

class KeySkipCycleTest : public CycleBackendTest {
protected:
    WorldConfig worldConfig() const override {
        WorldConfig world = CycleBackendTest::worldConfig();
        world.expiredKeys = {kExpiredKey};
        return world;
    }

    // One cycle after every document's cache time; the requests it made, by key id, as
    // "path characterID".
    QHash<int, QSet<QString>> cycle() {
        clock->advanceSeconds(2 * 86400);
        const qsizetype before = sim.requests().size();
        sink.clear();
        task->Cycle().MainGetAPI();
        QHash<int, QSet<QString>> byKey;
        const QList<RecordedRequest> requests = sim.requests();
        for (qsizetype i = before; i < requests.size(); ++i) {
            const RecordedRequest& request = requests[i];
            if (!request.param(u"keyID").isEmpty()) {
                byKey[request.param(u"keyID").toInt()].insert(request.path + u' ' +
                                                              request.param(u"characterID"));
            }
        }
        return byKey;
    }

    QList<FeedStatusRow> skippedRows() {
        QString error;
        QList<FeedStatusRow> rows =
            FeedStatusTable::Load(*Application->DBCon(), &error).value_or(QList<FeedStatusRow>{});
        rows.removeIf([](const FeedStatusRow& row) { return row.characterID != kSkipped; });
        return rows;
    }
};

TEST_P(KeySkipCycleTest, ExpiredKeyIsSkippedFromTheFourthCycle) {
    ASSERT_EQ(sim.world().accounts().at(1).keyIDChar, kExpiredKey);
    loadCharacters(1);
    QHash<int, QSet<QString>> before;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const QHash<int, QSet<QString>> requests = cycle();
        before = requests;
        // The key is asked for the balance and each document, and answers 222 each time.
        EXPECT_GE(requests.value(kExpiredKey).size(), 5) << sink.lines.join(u'\n').toStdString();
        EXPECT_TRUE(sink.matching(QStringLiteral("status: The EVE API key")).isEmpty());
    }
    ASSERT_FALSE(before.value(1).isEmpty());
    QString skippedText;
    for (int p = 1; p <= EVEChars->Count(); ++p) {
        if (EVEChars->Item(p)->EVEcharID() == kSkipped) {
            skippedText = charText(p);
        }
    }
    ASSERT_FALSE(skippedText.isEmpty());
    for (const FeedStatusRow& row : skippedRows()) {
        EXPECT_TRUE(row.lastError.contains(QStringLiteral("222"))) << row.lastError.toStdString();
    }

    for (int n = 4; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const qint64 start = clock->secsSinceEpoch() + 2 * 86400;
        const QHash<int, QSet<QString>> requests = cycle();
        EXPECT_FALSE(requests.contains(kExpiredKey)) << requests.value(kExpiredKey).size();
        // The other keys are downloaded as in the cycle before.
        EXPECT_EQ(requests.value(1), before.value(1));
        EXPECT_EQ(requests.value(1001), before.value(1001));
        EXPECT_EQ(requests.value(1002), before.value(1002));
        EXPECT_EQ(sink.matching(QStringLiteral("status: ") + kLine).size(), 1)
            << sink.lines.join(u'\n').toStdString();
        EXPECT_EQ(logText().count(kLine), n - 3);
        // Every step of the character is a failure that says why, in the table too.
        const QList<FeedStatusRow> rows = skippedRows();
        EXPECT_EQ(rows.size(), 4);
        for (const FeedStatusRow& row : rows) {
            SCOPED_TRACE(row.feed.toStdString());
            EXPECT_EQ(row.lastError, kLine);
            EXPECT_GE(row.lastAttempt, start);
        }
        const QList<CycleOutcome::Step> failed = task->Cycle().Outcome().failedSteps;
        EXPECT_EQ(std::count_if(failed.cbegin(), failed.cend(),
                                [&](const CycleOutcome::Step& step) {
                                    return step.character == skippedText;
                                }),
                  5);  // the personal balance and the four personal documents
        EXPECT_EQ(failed.size(), 5);
    }

    // A new vCode is asked again (the simulator refuses it with 203, a count from one).
    ASSERT_TRUE(Application->DBCon()->ExecuteNative(
        QStringLiteral("UPDATE twnav_tEVEAPIKeys SET vCodeChar = 'renewed' WHERE keyIDChar = 2")));
    const QHash<int, QSet<QString>> renewed = cycle();
    EXPECT_GE(renewed.value(kExpiredKey).size(), 5);
    EXPECT_TRUE(sink.matching(QStringLiteral("status: The EVE API key")).isEmpty());
}

FOXFETCH_ON_BOTH_BACKENDS(KeySkipCycleTest);

}  // namespace
