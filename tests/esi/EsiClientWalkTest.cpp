// The walk over a paged route: every page from one snapshot, a restart when the snapshot
// changes under the walk, the end of the pages, and a walk that finds nothing new.
#include <QUrlQuery>
#include <algorithm>
#include <map>

#include "api/RequestPrefetcher.h"
#include "app/db/cDBTransaction.h"
#include "tests/esi/EsiClientFixture.h"

namespace {

using namespace esitest;

const QString kJournal = QStringLiteral("/characters/90000001/wallet/journal");

class EsiClientWalkTest : public EsiClientTest {
protected:
    // A journal of `pages` pages whose snapshot is `snapshot`; the server moves to a newer
    // snapshot when page 2 is asked for while `changesLeft` is above 0.
    void serveJournal(int pages) {
        handler = [this, pages](const HttpRequest& request) {
            const int page = QUrlQuery(QString::fromUtf8(request.query))
                                 .queryItemValue(QStringLiteral("page"))
                                 .toInt();
            if (page == 2 && changesLeft > 0) {
                --changesLeft;
                snapshot += 3600;
            }
            if (page > pages) {
                return json(404, R"({"error":"Requested page does not exist!"})");
            }
            const QByteArray tag = QByteArray::number(snapshot) + '-' + QByteArray::number(page);
            const QByteArray id = QByteArray::number(snapshot * 10 + page);
            eveapisim::HeaderList headers{{"ETag", '"' + tag + '"'},
                                          {"Expires", httpDate(snapshot + 3600)},
                                          {"Last-Modified", httpDate(snapshot)},
                                          {"X-Pages", QByteArray::number(pages)}};
            if (measuredBucket) {
                headers.append({{"X-Ratelimit-Group", "char-wallet"},
                                {"X-Ratelimit-Limit", "150/15m"},
                                {"X-Ratelimit-Remaining", "100"}});
            }
            return json(200, "[{\"id\":" + id + "}]", headers);
        };
    }
    std::vector<int> pagesOf() const {
        std::vector<int> numbers;
        for (const HttpRequest& request : requests) {
            numbers.push_back(QUrlQuery(QString::fromUtf8(request.query))
                                  .queryItemValue(QStringLiteral("page"))
                                  .toInt());
        }
        return numbers;
    }

    qint64 snapshot = kStart.toSecsSinceEpoch() - 60;
    int changesLeft = 0;
    // The answers say how many tokens the bucket has left (plenty).
    bool measuredBucket = false;
};

// Pages of two snapshots are never handed over together: a change restarts the walk from
// page 1 once (asking again for the page 1 just stored, since the server has moved on), a
// second change fails it.
TEST_P(EsiClientWalkTest, AChangedSnapshotRestartsTheWalkOnceAndFailsItTheSecondTime) {
    struct Case {
        const char* name;
        int changes;
        bool completes;
        int restarts;
        std::vector<int> asked;
        std::vector<int> handed;
    };
    const std::vector<Case> cases = {
        {"one snapshot", 0, true, 0, {1, 2, 3}, {1, 2, 3}},
        {"changes once", 1, true, 1, {1, 2, 1, 2, 3}, {1, 1, 2, 3}},
        {"changes twice", 2, false, 1, {1, 2, 1, 2}, {1, 1}},
    };
    serveJournal(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        changesLeft = c.changes;
        std::vector<int> handed;
        std::vector<qint64> lastModified;
        EsiWalkResult result;
        const bool completed = client->Walk(
            {kJournal, kCharacter},
            [&](int page, const EsiAnswer& answer) {
                handed.push_back(page);
                lastModified.push_back(answer.lastModified);
                // As an import does: the page's rows and its cache row in one transaction.
                cDBTransaction import(&db());
                return client->StoreCacheRow(answer) && import.Commit();
            },
            &result);
        EXPECT_EQ(completed, c.completes) << result.error.toStdString();
        EXPECT_EQ(result.restarts, c.restarts);
        EXPECT_EQ(pagesOf(), c.asked);
        EXPECT_EQ(handed, c.handed);
        if (c.completes) {
            EXPECT_EQ(result.outcome, Outcome::Fresh);
            EXPECT_TRUE(result.changed);
            EXPECT_EQ(result.pages, 3);
            // The pages of the completed pass all come from the snapshot it began with.
            ASSERT_GE(lastModified.size(), 3u);
            EXPECT_EQ(std::vector<qint64>(lastModified.end() - 3, lastModified.end()),
                      std::vector<qint64>(3, snapshot));
        } else {
            EXPECT_EQ(result.outcome, Outcome::Failed);
            EXPECT_EQ(result.error,
                      QStringLiteral("The pages of %1 changed twice during one walk; the feed "
                                     "fails for this cycle.")
                          .arg(kJournal));
        }
        snapshot += 7200;  // the next case begins after every stored Expires
        clock.set(QDateTime::fromSecsSinceEpoch(snapshot + 60, QTimeZone::utc()));
    }
}

// A page past X-Pages answers 404 or [] (which of them ESI does is not known): both end the
// walk, which completes with the pages before.
TEST_P(EsiClientWalkTest, APageAnsweringNotFoundOrEmptyEndsTheWalk) {
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "[]" : "404");
        requests.clear();
        script = {json(200, "[{\"id\":1}]", {{"X-Pages", "2"}}),
                  json(200, "[{\"id\":2}]", {{"X-Pages", "3"}}),
                  empty ? json(200, "[]", {{"X-Pages", "3"}})
                        : json(404, R"({"error":"Requested page does not exist!"})")};
        EsiWalkResult result;
        EXPECT_TRUE(client->Walk({QStringLiteral("/corporations/98000001/assets"), kCharacter},
                                 nullptr, &result))
            << result.error.toStdString();
        EXPECT_EQ(result.pages, 2);
        ASSERT_EQ(result.answers.size(), 2);
        EXPECT_EQ(result.answers[1].body, "[{\"id\":2}]");
        EXPECT_EQ(pagesOf(), (std::vector<int>{1, 2, 3}));
    }
    EXPECT_FALSE(logText().contains(QStringLiteral("ESI answered 404")));
}

// A walk whose pages the import stored walks again before their Expires without a request,
// and says that nothing changed.
TEST_P(EsiClientWalkTest, AWalkBeforeExpiresSendsNothingAndReportsNoChange) {
    serveJournal(2);
    const auto importPage = [this](int, const EsiAnswer& answer) {
        cDBTransaction import(&db());
        return client->StoreCacheRow(answer) && import.Commit();
    };
    EsiWalkResult first;
    ASSERT_TRUE(client->Walk({kJournal, kCharacter}, importPage, &first));
    EXPECT_TRUE(first.changed);
    requests.clear();
    clock.advanceSeconds(600);
    std::vector<Outcome> outcomes;
    EsiWalkResult second;
    ASSERT_TRUE(client->Walk(
        {kJournal, kCharacter},
        [&](int, const EsiAnswer& answer) {
            outcomes.push_back(answer.outcome);
            return true;
        },
        &second));
    EXPECT_FALSE(second.changed);
    EXPECT_EQ(second.outcome, Outcome::NotModified);
    EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::NotModified, Outcome::NotModified}));
    EXPECT_TRUE(requests.empty());
}

// Seconds before page 1 expires, a walk would run into the next snapshot: it waits until
// after Expires and asks for page 1 again.
TEST_P(EsiClientWalkTest, AWalkDoesNotBeginSecondsBeforePageOneExpires) {
    snapshot = kStart.toSecsSinceEpoch() - 3597;  // expires 3 s from now
    serveJournal(2);
    EsiWalkResult result;
    ASSERT_TRUE(client->Walk({kJournal, kCharacter}, nullptr, &result))
        << result.error.toStdString();
    EXPECT_EQ(waits, std::vector<qint64>{4000});
    EXPECT_EQ(pagesOf(), (std::vector<int>{1, 1, 2}));
}

// With requests in flight the further pages go out together once page 1 said how many there
// are; the one-snapshot rule holds all the same: page 3, sent ahead from the old snapshot, is
// dropped when page 2 shows the change, never handed over.
TEST_P(EsiClientWalkTest, PagesInFlightKeepTheOneSnapshotRule) {
    struct Case {
        const char* name;
        int inFlight;
        std::vector<int> asked;  // sorted
    };
    const std::vector<Case> cases = {
        {"one at a time", 1, {1, 1, 2, 2, 3}},
        {"four in flight", 4, {1, 1, 2, 2, 3, 3}},
    };
    client->setHeldTokenProvider([](qint64) { return std::optional<QString>(kToken); });
    measuredBucket = true;
    serveJournal(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestPrefetcher::instance().setMaxInFlight(c.inFlight);
        requests.clear();
        changesLeft = 1;
        std::vector<int> handed;
        std::vector<qint64> lastModified;
        EsiWalkResult result;
        const bool completed = client->Walk(
            {kJournal, kCharacter},
            [&](int page, const EsiAnswer& answer) {
                handed.push_back(page);
                lastModified.push_back(answer.lastModified);
                cDBTransaction import(&db());
                return client->StoreCacheRow(answer) && import.Commit();
            },
            &result);
        EXPECT_EQ(RequestPrefetcher::instance().Pending(), 0);
        RequestPrefetcher::instance().setMaxInFlight(1);
        EXPECT_TRUE(completed) << result.error.toStdString();
        EXPECT_EQ(result.restarts, 1);
        std::vector<int> asked = pagesOf();
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(handed, (std::vector<int>{1, 1, 2, 3}));
        ASSERT_EQ(lastModified.size(), 4u);
        EXPECT_EQ(std::vector<qint64>(lastModified.end() - 3, lastModified.end()),
                  std::vector<qint64>(3, snapshot));
        snapshot += 7200;
        clock.set(QDateTime::fromSecsSinceEpoch(snapshot + 60, QTimeZone::utc()));
    }
}

FOXFETCH_ON_BOTH_BACKENDS(EsiClientWalkTest);

}  // namespace
