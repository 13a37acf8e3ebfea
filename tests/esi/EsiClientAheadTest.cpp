// Requests sent ahead by the request prefetcher pass the same limits as the client's own: a
// rate bucket with too few tokens for them sends nothing ahead.
#include <QEventLoop>
#include <QTimer>

#include "api/RequestPrefetcher.h"
#include "tests/esi/EsiClientFixture.h"

namespace {

using namespace esitest;

// The prefetcher at work for one test, and at rest after it.
struct InFlight {
    explicit InFlight(int count) { RequestPrefetcher::instance().setMaxInFlight(count); }
    ~InFlight() { RequestPrefetcher::instance().setMaxInFlight(1); }
};

void turnEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Three requests of the char-wallet bucket planned after the balance said how many tokens the
// bucket has left (150/15m: below 16 it is low). Each may cost two tokens: as many go ahead as
// leave the bucket above its low mark with those already on their way; a bucket not measured
// yet takes one at a time.
TEST_P(EsiClientTest, ABucketSendsAheadOnlyWhatItsTokensCover) {
    struct Case {
        const char* name;
        const char* remaining;  // nullptr: the answer names no bucket
        std::size_t sentAhead;
    };
    const std::vector<Case> cases = {
        {"full", "100", 3},
        {"room for one", "19", 1},
        {"near empty", "16", 0},
        {"not measured", nullptr, 1},
    };
    const InFlight inFlight(8);
    client->setHeldTokenProvider([](qint64) { return std::optional<QString>(kToken); });
    handler = [](const HttpRequest&) { return json(200, "[]"); };
    const QString wallet = QStringLiteral("/characters/90000001/wallet");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eveapisim::HeaderList rate;
        if (c.remaining) {
            rate = {{"X-Ratelimit-Group", "char-wallet"},
                    {"X-Ratelimit-Limit", "150/15m"},
                    {"X-Ratelimit-Remaining", c.remaining}};
        }
        // Each case is its own character: its own bucket.
        const qint64 character = kCharacter + (&c - cases.data());
        script = {json(200, "1", rate)};
        ASSERT_EQ(client->Get(EsiRequest(wallet, character)).outcome, Outcome::Fresh);
        requests.clear();
        std::vector<RequestPrefetcher::Request> plan;
        for (const EsiRequest& request :
             {EsiRequest(wallet + QStringLiteral("/journal"), character, 1),
              EsiRequest(wallet + QStringLiteral("/journal"), character, 2),
              EsiRequest(wallet + QStringLiteral("/transactions"), character)}) {
            const std::optional<RequestPrefetcher::Request> planned = client->Ahead(request);
            ASSERT_TRUE(planned.has_value());
            plan.push_back(*planned);
        }
        RequestPrefetcher::instance().Plan(plan);
        turnEventLoop(300);
        EXPECT_EQ(requests.size(), c.sentAhead);
        RequestPrefetcher::instance().Clear();
    }
}

}  // namespace
