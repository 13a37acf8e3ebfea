// The ESI client against a scripted server on 127.0.0.1 and a real database: what it sends, what
// it asks of the cache, how the limits hold it back, and how it fails.
#include <QElapsedTimer>
#include <QTimer>

#include "EveApiSim.h"
#include "app/db/cDBPrepared.h"
#include "app/db/cDBTransaction.h"
#include "tests/esi/EsiClientFixture.h"

namespace {

using namespace esitest;

// The wallet request names a character and must carry the bearer token. /status names none and
// goes without Authorization. Both carry the same headers built from the fixture's settings.
TEST_P(EsiClientTest, SendsTheHeadersEsiAsksForAndTheBearerOnlyOnCharacterRoutes) {
    script = {json(200, "29500.01"), json(200, R"({"players":1})")};
    const EsiAnswer wallet =
        client->Get({QStringLiteral("/characters/90000001/wallet"), kCharacter});
    const EsiAnswer status = client->Get({QStringLiteral("/status")});
    ASSERT_EQ(wallet.outcome, Outcome::Fresh) << wallet.error.toStdString();
    EXPECT_EQ(wallet.body, "29500.01");
    ASSERT_EQ(status.outcome, Outcome::Fresh);
    ASSERT_EQ(requests.size(), 2u);
    for (const HttpRequest& sent : requests) {
        EXPECT_EQ(sent.header("X-Compatibility-Date"), "2026-08-18");
        EXPECT_EQ(sent.header("User-Agent"), "Foxfetch/1.4.0 (ops@example.com)");
        EXPECT_EQ(sent.header("Accept"), "application/json");
        EXPECT_TRUE(sent.header("Accept-Encoding").contains("gzip"));
    }
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/characters/90000001/wallet");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + kToken.toUtf8());
    EXPECT_TRUE(requests[1].header("Authorization").isEmpty());
}

TEST_P(EsiClientTest, WithoutATokenNothingIsSentAndTheAnswerSaysWhy) {
    // The provider refuses and fills in the error; the client must pass that text on unchanged and
    // send nothing.
    client->setTokenProvider([](qint64, QString* error) {
        *error = QStringLiteral("Character 90000001 must log in again.");
        return std::optional<QString>();
    });
    const EsiAnswer answer =
        client->Get({QStringLiteral("/characters/90000001/wallet"), kCharacter});
    EXPECT_EQ(answer.outcome, Outcome::Failed);
    EXPECT_EQ(answer.error, QStringLiteral("Character 90000001 must log in again."));
    EXPECT_TRUE(requests.empty());
}

TEST_P(EsiClientTest, PostsAJsonBodyAndNeverCachesTheAnswer) {
    script = {json(200, R"([{"id":95465499,"name":"A","category":"character"}])"),
              json(200, R"([{"id":95465499,"name":"A","category":"character"}])")};
    EsiRequest names{QStringLiteral("/universe/names")};
    // storeAtOnce is set, yet no cache row appears, so a POST answer is not stored even when the
    // request asks for it.
    names.postBody = "[95465499]";
    names.storeAtOnce = true;
    EXPECT_EQ(client->Post(names).outcome, Outcome::Fresh);
    EXPECT_EQ(client->Post(names).outcome, Outcome::Fresh);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "[95465499]");
    EXPECT_TRUE(requests[0].header("Content-Type").startsWith("application/json"));
    // Looks the route up under character 0, the key used here for a request made without a
    // character.
    EXPECT_FALSE(row(0, QStringLiteral("/universe/names")).has_value());
}

TEST_P(EsiClientTest, BeforeExpiresTheStoredAnswerServesWithoutARequest) {
    // The answer lives 86400 s. After 86000 s it is still 400 s from expiring, so the second Get
    // is served from the row without reaching the server.
    script = {json(200, R"({"corporation_id":98000001})", cacheHeaders("\"v1\"", 86400))};
    EsiRequest character{QStringLiteral("/characters/90000001")};
    character.storeAtOnce = true;
    const EsiAnswer first = client->Get(character);
    ASSERT_EQ(first.outcome, Outcome::Fresh);
    clock.advanceSeconds(86000);
    const EsiAnswer second = client->Get(character);
    EXPECT_EQ(second.outcome, Outcome::NotModified);
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(requests.size(), 1u);
}

// After Expires the request carries the stored ETag; a 304 hands back the stored body as not
// modified, and the row takes the 304's Expires when it gives one (else keeps its own).
TEST_P(EsiClientTest, AfterExpiresA304AnswersFromTheStoredBody) {
    struct Case {
        const char* name;
        bool renews;
    };
    for (const Case& c : {Case{"304 with Expires", true}, Case{"304 without Expires", false}}) {
        SCOPED_TRACE(c.name);
        requests.clear();
        clock.advanceSeconds(7200);  // past what the case before stored
        const QString route = QStringLiteral("/characters/90000001/wallet/transactions");
        script = {json(200, R"([{"transaction_id":1}])", cacheHeaders("W/\"abc\"", 3600))};
        EsiRequest transactions{route, kCharacter};
        transactions.storeAtOnce = true;
        ASSERT_EQ(client->Get(transactions).outcome, Outcome::Fresh);
        const qint64 storedExpires = row(kCharacter, route)->expires;
        // 3601 s puts the clock one second past the 3600 s Expires, so this Get must go out with
        // the stored ETag.
        clock.advanceSeconds(3601);
        eveapisim::HeaderList headers;
        if (c.renews) {
            headers = {{"Expires", httpDate(now() + 3600)}};
        }
        script = {json(304, "", headers)};
        const EsiAnswer answer = client->Get(transactions);
        EXPECT_EQ(answer.outcome, Outcome::NotModified);
        EXPECT_EQ(answer.httpStatus, 304);
        EXPECT_EQ(answer.body, R"([{"transaction_id":1}])");
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].header("If-None-Match"), "W/\"abc\"");
        EXPECT_EQ(row(kCharacter, route)->expires, c.renews ? now() + 3600 : storedExpires);
    }
}

// A fresh body's row is stored by the import's transaction: until it commits, the old row
// stands, and a rolled-back import leaves it so.
TEST_P(EsiClientTest, AFreshAnswerIsStoredOnlyWithinTheCallersTransaction) {
    const QString route = QStringLiteral("/characters/90000001/orders");
    script = {json(200, "[1]", cacheHeaders("\"one\"", 1200))};
    // Without storeAtOnce, Get leaves the cache alone; the row is written only by StoreCacheRow.
    EsiAnswer first = client->Get({route, kCharacter});
    ASSERT_EQ(first.outcome, Outcome::Fresh);
    EXPECT_FALSE(row(kCharacter, route).has_value());
    {
        // This transaction is destroyed without Commit, and the check below expects that to roll
        // the row back.
        cDBTransaction rolledBack(&db());
        ASSERT_TRUE(client->StoreCacheRow(first));
    }
    EXPECT_FALSE(row(kCharacter, route).has_value());
    {
        cDBTransaction import(&db());
        ASSERT_TRUE(client->StoreCacheRow(first));
        ASSERT_TRUE(import.Commit());
    }
    const std::optional<EsiCacheRow> stored = row(kCharacter, route);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->etag, QStringLiteral("\"one\""));
    EXPECT_EQ(stored->body, "[1]");
    // The clock has not moved since the answer arrived, so the 1200 s lifetime still lands on
    // now() + 1200.
    EXPECT_EQ(stored->expires, now() + 1200);
}

// Few errors left (the margin) or a 420 hold back every ESI request, of every route and
// character and of another client on the same database, until the window's reset.
TEST_P(EsiClientTest, TheErrorLimitHoldsEveryRequestBackUntilItsReset) {
    struct Case {
        const char* name;
        HttpResponse answer;
    };
    const std::vector<Case> cases = {
        {"margin reached",
         json(404, R"({"error":"Not found"})",
              {{"X-ESI-Error-Limit-Remain", "10"}, {"X-ESI-Error-Limit-Reset", "40"}})},
        {"420", json(420, R"({"error":"This software has exceeded the error limit for ESI."})",
                     {{"X-ESI-Error-Limit-Remain", "0"}, {"X-ESI-Error-Limit-Reset", "40"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        script = {c.answer};
        // Only this call's reaching the server matters here; its answer sets the limit for the
        // calls after it.
        client->Get({QStringLiteral("/universe/stations/60003760")});
        ASSERT_EQ(requests.size(), 1u);
        const EsiAnswer held =
            client->Get({QStringLiteral("/characters/90000001/wallet"), kCharacter});
        EXPECT_EQ(held.outcome, Outcome::Refused);
        EXPECT_TRUE(held.error.contains(QStringLiteral("error limit"))) << held.error.toStdString();
        EXPECT_FALSE(held.error.contains(u'\n'));
        // A second client on the same database is held as well, so the limit is read from the
        // database rather than kept in one client.
        EsiClient other(settings, &db());
        EXPECT_EQ(other.Get({QStringLiteral("/status")}).outcome, Outcome::Refused);
        EXPECT_EQ(requests.size(), 1u);
        // 41 s is past the 40 s reset, so the held route goes out again and the request count
        // reaches two.
        clock.advanceSeconds(41);
        script = {json(200, "1.5")};
        EXPECT_EQ(client->Get({QStringLiteral("/characters/90000001/wallet"), kCharacter}).outcome,
                  Outcome::Fresh);
        EXPECT_EQ(requests.size(), 2u);
    }
}

// A 429 waits for Retry-After, in seconds or as a date (without one, a bounded backoff), and
// then asks again.
TEST_P(EsiClientTest, ATooManyRequestsAnswerWaitsThenAsksAgain) {
    struct Case {
        const char* name;
        eveapisim::HeaderList headers;
        qint64 wait;
    };
    // Waits are in milliseconds: a date 30 s ahead gives 30000, "7" gives 7000, and no header
    // gives the client's default.
    const std::vector<Case> cases = {
        {"Retry-After as a date", {{"Retry-After", httpDate(now() + 30)}}, 30000},
        {"Retry-After", {{"Retry-After", "7"}, {"X-Ratelimit-Group", "char-wallet"}}, 7000},
        {"no header", {}, EsiClient::kDefaultRateWaitSeconds * 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        waits.clear();
        script = {json(429, R"({"error":"Too many requests"})", c.headers), json(200, "12.5")};
        const EsiAnswer answer =
            client->Get({QStringLiteral("/characters/90000001/wallet"), kCharacter});
        EXPECT_EQ(answer.outcome, Outcome::Fresh);
        EXPECT_EQ(requests.size(), 2u);
        // Exactly one wait per case, because the retry after it succeeds.
        EXPECT_EQ(waits, std::vector<qint64>{c.wait});
    }
}

TEST_P(EsiClientTest, AStopRequestEndsTheWaitForRetryAfterAtOnce) {
    client->setWaiter(nullptr);  // the real, stop-aware wait
    script = {json(429, "{}", {{"Retry-After", "120"}})};
    // Fires 200 ms into the 120 s Retry-After wait; setting Exit must end that wait.
    QTimer::singleShot(200, [] { RunState.Request = RunStateRecord::Exit; });
    QElapsedTimer timer;
    timer.start();
    const EsiAnswer answer =
        client->Get({QStringLiteral("/characters/90000001/wallet"), kCharacter});
    EXPECT_EQ(answer.outcome, Outcome::Stopped);
    // 10 s is far below the 120 s wait, so passing means the wait broke off instead of running
    // out.
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(requests.size(), 1u);
}

// A failing server (502, 503, 504, or a connection that breaks) is asked three times with
// doubling waits, then the answer fails with one line naming the route.
TEST_P(EsiClientTest, ServerFailuresAreTriedThreeTimesThenFailWithOneLine) {
    struct Case {
        int status;
        const char* line;
    };
    const std::vector<Case> cases = {
        {502, "ESI answered 502 to /markets/prices 3 times; the feed fails for this cycle."},
        {503, "ESI answered 503 to /markets/prices 3 times; the feed fails for this cycle."},
        {504, "ESI answered 504 to /markets/prices 3 times; the feed fails for this cycle."},
        {0, "ESI did not answer /markets/prices"},
    };
    // With a 10 ms backoff, the waits between the three tries double: 10 ms, then 20 ms.
    client->setRetryBackoffMs(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        requests.clear();
        waits.clear();
        handler = [&c](const HttpRequest&) {
            // Status 0 stands for a broken connection: the server promises a 4000-byte body and
            // closes partway through it.
            if (c.status == 0) {
                HttpResponse broken = json(200, QByteArray(4000, 'x'));
                broken.delivery = HttpResponse::Delivery::CloseMidBody;
                return broken;
            }
            return json(c.status, "<html><body>Bad gateway</body></html>");
        };
        const EsiAnswer answer = client->Get({QStringLiteral("/markets/prices")});
        EXPECT_EQ(answer.outcome, Outcome::Failed);
        // The check tests only the start of the line, so the error may carry more text after the
        // expected line.
        EXPECT_TRUE(answer.error.startsWith(QString::fromUtf8(c.line)))
            << answer.error.toStdString();
        EXPECT_EQ(requests.size(), 3u);
        EXPECT_EQ(waits, (std::vector<qint64>{10, 20}));
    }
    // The log keeps the failure line even though the answer already carries it; it is checked here
    // for the 503 case.
    EXPECT_TRUE(logText().contains(QStringLiteral("ESI answered 503 to /markets/prices 3 times")));
}

TEST_P(EsiClientTest, AServerFailureThatPassesIsAnsweredByTheRetry) {
    client->setRetryBackoffMs(10);
    // One 502 and then a 200: the retry succeeds, giving a fresh answer after two requests.
    script = {json(502, "<html>Bad gateway</html>"), json(200, "[]")};
    EXPECT_EQ(client->Get({QStringLiteral("/markets/prices")}).outcome, Outcome::Fresh);
    EXPECT_EQ(requests.size(), 2u);
}

// The daily downtime is no failure: one request, no retries, and no line in the log.
TEST_P(EsiClientTest, TheDailyDowntimePassesQuietly) {
    struct Case {
        const char* name;
        QTime utc;
        HttpResponse answer;
    };
    const std::vector<Case> cases = {
        {"502 at 11:10", QTime(11, 10), json(502, "<html>Bad gateway</html>")},
        {"503 unavailable at 11:29", QTime(11, 29),
         json(503, R"({"error":"The datasource tranquility is temporarily unavailable"})")},
    };
    log.setTraceLevel(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        clock.set(QDateTime(kStart.date(), c.utc, QTimeZone::utc()));
        script = {c.answer};
        const EsiAnswer answer = client->Get({QStringLiteral("/status")});
        EXPECT_EQ(answer.outcome, Outcome::Downtime);
        EXPECT_EQ(requests.size(), 1u);
    }
    EXPECT_FALSE(logText().contains(QStringLiteral("ESI")));
}

// ESI's downtime answer (503 with its "temporarily unavailable" text, from the simulator) is quiet
// only within the downtime; outside it the 503 is a failing server like any other: tried again,
// and after three tries a failure with its line.
TEST_P(EsiClientTest, TheDowntimeAnswerOutsideTheDowntimeIsTriedAgainLikeAny503) {
    EveApiSim sim;
    ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
    // The client is rebuilt against the simulator's base URL. Its waiter records waits but leaves
    // the clock alone, so the case's time stays on the same side of the window across retries.
    settings.baseURL = sim.baseUrl();
    client = std::make_unique<EsiClient>(settings, &db());
    client->setLog(&log);
    client->setWaiter([this](qint64 ms) {
        waits.push_back(ms);
        return true;
    });
    client->setRetryBackoffMs(10);
    struct Case {
        const char* name;
        QTime utc;
        int faultedAnswers;  // -1: every answer
        Outcome outcome;
        int requests;
    };
    // The cases bracket the window: 10:59 and 11:30 fail like any 503, while 11:00 is quiet. The
    // window therefore begins at 11:00 and ends before 11:30. At 14:00 a single fault passes on
    // the retry.
    const Case cases[] = {
        {"once at 14:00", QTime(14, 0), 1, Outcome::Fresh, 2},
        {"always at 11:30", QTime(11, 30), -1, Outcome::Failed, 3},
        {"always at 10:59", QTime(10, 59), -1, Outcome::Failed, 3},
        {"always at 11:00", QTime(11, 0), -1, Outcome::Downtime, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.set(QDateTime(kStart.date(), c.utc, QTimeZone::utc()));
        Fault downtime = Fault::Downtime();
        // times(n) limits the fault to n answers; a fault left unlimited spoils every answer.
        if (c.faultedAnswers > 0) {
            downtime.times(c.faultedAnswers);
        }
        sim.setFault(QStringLiteral("/status"), downtime);
        sim.clearRequests();
        const int before = sim.requestCount(QStringLiteral("/status"));
        const EsiAnswer answer = client->Get({QStringLiteral("/status")});
        sim.clearFaults();
        EXPECT_EQ(answer.outcome, c.outcome) << answer.error.toStdString();
        EXPECT_EQ(sim.requestCount(QStringLiteral("/status")) - before, c.requests);
        if (c.outcome == Outcome::Failed) {
            EXPECT_EQ(answer.error,
                      QStringLiteral("ESI answered 503 to /status 3 times; the feed fails for "
                                     "this cycle."));
        }
        // Empties the cache table so an answer stored in one case cannot serve the next.
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM foxfetch_tEsiCache;")));
    }
}

// Neither an access token nor the Authorization header reaches the log, even when a request
// fails and the log writes every trace.
TEST_P(EsiClientTest, TheAccessTokenNeverReachesTheLog) {
    // The 403 is not retried: the second scripted answer goes to the wallet request that follows.
    script = {json(403, R"({"error":"token not valid for scope"})"), json(200, "1")};
    const EsiAnswer refused =
        client->Get({QStringLiteral("/corporations/98000001/wallets"), kCharacter});
    EXPECT_EQ(refused.outcome, Outcome::Failed);
    EXPECT_EQ(refused.error, QStringLiteral("ESI answered 403 to /corporations/98000001/wallets: "
                                            "token not valid for scope"));
    EXPECT_EQ(client->Get({QStringLiteral("/characters/90000001/wallet"), kCharacter}).outcome,
              Outcome::Fresh);
    const QString text = logText();
    EXPECT_TRUE(text.contains(QStringLiteral("/corporations/98000001/wallets")));
    // Checks the whole token, a fragment of it and the Bearer scheme word, so a partial token or
    // the header's form in the log would also fail the test.
    EXPECT_FALSE(text.contains(kToken));
    EXPECT_FALSE(text.contains(QStringLiteral("secret-access-token")));
    EXPECT_FALSE(text.contains(QStringLiteral("Bearer")));
    EXPECT_FALSE(refused.error.contains(kToken));
}

// Qt asks for gzip and unpacks the answer only while the client leaves Accept-Encoding to it.
TEST_P(EsiClientTest, AGzippedAnswerArrivesUnpacked) {
    // A gzip stream whose unpacked form is the body expected below.
    static const char kGzipped[] =
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x8b\xae\x56\x2a\xa9\x2c\x48\x8d\xcf\x4c\x51\xb2"
        "\x32\x36\xd1\x51\x4a\x2c\x4b\x2d\x4a\x4c\x4f\x8d\x2f\x28\xca\x4c\x4e\x55\xb2\x32\xd5\x33"
        "\xad\x8d\x05\x00\x3d\x3c\xcd\x23\x24\x00\x00\x00";
    script = {
        json(200, QByteArray(kGzipped, sizeof(kGzipped) - 1), {{"Content-Encoding", "gzip"}})};
    const EsiAnswer answer = client->Get({QStringLiteral("/markets/prices")});
    ASSERT_EQ(answer.outcome, Outcome::Fresh) << answer.error.toStdString();
    EXPECT_EQ(answer.body, R"([{"type_id":34,"average_price":5.5}])");
}

// A bucket with few tokens left spaces the next requests of its group and character: a
// success costs two tokens, which come back one window later (150/15m: 12 s for two). The
// bucket is kept for other runs in its row.
TEST_P(EsiClientTest, ARateGroupRunningLowSpacesTheNextRequest) {
    const auto rate = [](const char* remaining) {
        return eveapisim::HeaderList{{"X-Ratelimit-Group", "char-wallet"},
                                     {"X-Ratelimit-Limit", "150/15m"},
                                     {"X-Ratelimit-Remaining", remaining},
                                     {"X-Ratelimit-Used", "2"}};
    };
    // Each success reports 2 tokens used on a 150-per-900 s window. After the second answer leaves
    // 4, the third request is spaced: 150 tokens per 900 s is one token per 6 s, so two tokens
    // take 12 s.
    script = {json(200, "1", rate("100")), json(200, "2", rate("4")), json(200, "3", rate("2"))};
    const EsiRequest wallet(QStringLiteral("/characters/90000001/wallet"), kCharacter);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(client->Get(wallet).outcome, Outcome::Fresh);
    }
    EXPECT_EQ(waits, std::vector<qint64>{12000});
    EXPECT_EQ(requests.size(), 3u);
    cDBPrepared state(db(), QStringLiteral("SELECT Remaining, WindowLimit FROM "
                                           "foxfetch_tEsiRouteState WHERE StateKey = ?"));
    // The bucket's key joins the rate prefix, the group and the character with colons.
    state.BindText(0, QStringLiteral("rate:char-wallet:90000001"));
    ASSERT_TRUE(state.Execute() && !state.AtEnd()) << ErrorText(db()).toStdString();
    // Remaining keeps the last count reported, 2, from the third answer.
    EXPECT_EQ(state.GetInt64(0), 2);
    EXPECT_EQ(state.GetText(1), QStringLiteral("150/15m"));
}

// What a bucket said outlives the run: the next run (another client on the same database)
// spaces or holds its first request in that bucket before ESI has named the group to it.
TEST_P(EsiClientTest, ARateBucketHoldsBackTheNextRunsFirstRequest) {
    struct Case {
        const char* name;
        HttpResponse answer;
        qint64 wait;
    };
    const std::vector<Case> cases = {
        {"few tokens left",
         json(200, "1",
              {{"X-Ratelimit-Group", "char-wallet"},
               {"X-Ratelimit-Limit", "150/15m"},
               {"X-Ratelimit-Remaining", "2"}}),
         12000},
        {"429 with Retry-After", json(429, "{}", {{"Retry-After", "30"}}), 30000},
    };
    const EsiRequest wallet(QStringLiteral("/characters/90000001/wallet"), kCharacter);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advanceSeconds(3600);  // past what the case before left
        waits.clear();
        script = {c.answer};
        client->setWaiter([](qint64) { return false; });  // this run stops at its first wait
        client->Get(wallet);
        // A new client shares nothing with the first but the database, so its 12000 or 30000 ms
        // wait can only come from the stored bucket.
        EsiClient nextRun(settings, &db());
        nextRun.setTokenProvider([](qint64, QString*) { return std::optional<QString>(kToken); });
        nextRun.setWaiter([this](qint64 ms) {
            waits.push_back(ms);
            return false;
        });
        EXPECT_EQ(nextRun.Get(wallet).outcome, Outcome::Stopped);
        EXPECT_EQ(waits, std::vector<qint64>{c.wait});
    }
}

TEST(EsiHeaderForms, DatesRateWindowsAndGroupsReadAsEsiWritesThem) {
    EXPECT_EQ(HttpDate::Parse("Sat, 27 Jan 2018 11:05:00 GMT"),
              QDateTime(QDate(2018, 1, 27), QTime(11, 5), QTimeZone::utc()).toSecsSinceEpoch());
    EXPECT_EQ(HttpDate::Format(HttpDate::Parse("Sun, 03 Feb 2019 09:00:07 GMT")),
              "Sun, 03 Feb 2019 09:00:07 GMT");
    // Parse returns 0 for anything other than the fixed GMT form. This includes an empty string,
    // free text, the ISO form, day 32 and a zone other than GMT.
    for (const char* bad : {"", "yesterday", "2018-01-27 11:05:00", "Sat, 32 Jan 2018 11:05:00 GMT",
                            "Sat, 27 Jan 2018 11:05:00 CET"}) {
        EXPECT_EQ(HttpDate::Parse(bad), 0) << bad;
    }
    struct Window {
        const char* text;
        bool ok;
        int tokens;
        int seconds;
    };
    // Only minute and hour units parse, into seconds: 15m is 900 and 1h is 3600. A seconds unit, a
    // missing count or unit, or a non-numeric count fail and leave both outputs at 0.
    for (const Window& w : {Window{"150/15m", true, 150, 900}, Window{"1800/1h", true, 1800, 3600},
                            Window{"150/15s", false, 0, 0}, Window{"/15m", false, 0, 0},
                            Window{"150", false, 0, 0}, Window{"x/15m", false, 0, 0}}) {
        int tokens = 0;
        int seconds = 0;
        EXPECT_EQ(EsiLimits::ParseWindow(QString::fromLatin1(w.text), &tokens, &seconds), w.ok)
            << w.text;
        EXPECT_EQ(tokens, w.tokens) << w.text;
        EXPECT_EQ(seconds, w.seconds) << w.text;
    }
    // The group comes from the path alone: character wallet, corporation wallet and corporation
    // asset routes get one. Orders and names get an empty group.
    const std::vector<std::pair<const char*, const char*>> groups = {
        {"/characters/90000001/wallet/journal", "char-wallet"},
        {"/corporations/98000001/wallets/3/transactions", "corp-wallet"},
        {"/corporations/98000001/assets", "corp-asset"},
        {"/characters/90000001/orders", ""},
        {"/universe/names", ""},
    };
    for (const auto& [path, group] : groups) {
        EXPECT_EQ(EsiLimits::KnownGroup(QString::fromLatin1(path)), QString::fromLatin1(group))
            << path;
    }
}

// Registers the parameterized client tests for each backend the macro covers.
FOXFETCH_ON_BOTH_BACKENDS(EsiClientTest);

}  // namespace
