// eveapi-sim for many ESI characters: logins without a person, corporations of any size with
// one member holding the roles, structures that admit nobody, and the ESI statistics.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QNetworkReply>
#include <QSet>
#include <algorithm>
#include <memory>
#include <vector>

#include "EveApiSim.h"
#include "LockedStructures.h"
#include "SimJsonHttp.h"

namespace {

using eveapisim::LockedStructures;

// Runs the simulator on a configured world of many characters and checks ESI logins, corporation
// roles, locked structures and the ESI counters of the statistics endpoint. The fixture's start
// fixes the world's clock and sizes, then listens. Each login returns an access token; Subject
// reads the third colon-separated field of the token's sub claim as the character ID, or 0 if that
// field is missing. Tests key the tokens by that ID to call character and corporation routes. The
// statistics test resets requests and limits, opens several requests together under latency, then
// provokes 304, 420, 429 and 403 answers and reads the counters back.
int Subject(const QByteArray& jwt) {
    const QJsonObject claims =
        QJsonDocument::fromJson(
            QByteArray::fromBase64(jwt.split('.').value(1), QByteArray::Base64UrlEncoding))
            .object();
    return claims.value(QLatin1String("sub")).toString().section(u':', 2).toInt();
}

class ManyCharactersTest : public ::testing::Test {
protected:
    void start(const QList<int>& counts, int perCorporation) {
        WorldConfig config;
        // A fixed world time keeps the generated data independent of when the test runs.
        config.now = QDateTime(QDate(2026, 11, 2), QTime(9, 30), Qt::UTC);
        config.characterCounts = counts;
        config.charactersPerCorporation = perCorporation;
        sim.setWorld(config);
        ASSERT_TRUE(sim.listen());
    }
    QString url(const QString& path) const { return sim.baseUrl() + path; }
    // Fails the test on any status other than 200, naming the path and the body. Returns the body
    // as an array; a body that is not an array yields an empty one.
    QJsonArray list(const QString& path, const QByteArray& token) {
        const JsonReply reply = SimEsiGet(nam, url(path), token);
        EXPECT_EQ(reply.status, 200) << qPrintable(path) << reply.body.constData();
        return reply.json().array();
    }
    QJsonObject stats() {
        return SimEsiGet(nam, url(QLatin1String(EveApiSim::kStatsPath))).json().object();
    }

    EveApiSim sim;
    QNetworkAccessManager nam;
};

}  // namespace

TEST_F(ManyCharactersTest, TheFirstCharactersLogInInTurnAndEachCorporationHasOneRoleHolder) {
    start({8, 8, 4}, 8);
    ASSERT_EQ(sim.world().corporations().size(), 3);
    // Ten characters may log in through ESI, so the eleventh login below wraps around.
    sim.setEsiCharacters(10);
    // each login consents as the first of the ten without one; with all ten logged in, the
    // first again
    QList<int> consented;
    QMap<int, QByteArray> tokens;
    // tokens is keyed by character, so the eleventh login replaces the first character's token
    // instead of adding an eleventh entry.
    for (int i = 0; i < 11; ++i) {
        const QByteArray token = SimLogin(nam, sim, AllEsiScopes()).access;
        consented << Subject(token);
        tokens.insert(Subject(token), token);
    }
    QList<int> expected;
    for (int i = 0; i < 10; ++i) {
        expected << World::kFirstCharacterID + i;
    }
    expected << World::kFirstCharacterID;
    EXPECT_EQ(consented, expected);

    struct Case {
        int characterID;
        int corporationID;
        bool roles;
    };
    // corporations of eight in character order; the first member of each (the one its
    // corporation key was made with) holds the roles, the others none
    const Case cases[] = {
        {90000001, 98000001, true},
        {90000008, 98000001, false},
        {90000009, 98000002, true},
        {90000010, 98000002, false},
    };
    // With eight members per corporation, 90000009 is the first member of the second corporation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characterID);
        const QByteArray& token = tokens[c.characterID];
        const QString character = QStringLiteral("/characters/%1").arg(c.characterID);
        EXPECT_EQ(SimEsiGet(nam, url(character), token)
                      .json()
                      .object()
                      .value(QLatin1String("corporation_id"))
                      .toInt(),
                  c.corporationID);
        const QJsonArray roles = SimEsiGet(nam, url(character + QLatin1String("/roles")), token)
                                     .json()
                                     .object()
                                     .value(QLatin1String("roles"))
                                     .toArray();
        // Only the role holder has Director among its roles, and only that character's token gets
        // into the corporation's wallets; the others get 403.
        EXPECT_EQ(roles.contains(QStringLiteral("Director")), c.roles);
        const int status =
            SimEsiGet(nam, url(QStringLiteral("/corporations/%1/wallets").arg(c.corporationID)),
                      token)
                .status;
        EXPECT_EQ(status, c.roles ? 200 : 403);
    }
    // The last corporation is short, with four members rather than eight.
    EXPECT_EQ(sim.world().corporation(98000003)->members.size(), 4);
}

TEST_F(ManyCharactersTest, LockedStructuresHoldRowsOfSeveralOwnersAndRefuseEveryone) {
    start({2, 2}, 2);
    sim.setEsiCharacters(4);
    QMap<int, QByteArray> tokens;
    for (int i = 0; i < 4; ++i) {
        const QByteArray token = SimLogin(nam, sim, AllEsiScopes()).access;
        tokens.insert(Subject(token), token);
    }
    ASSERT_EQ(tokens.size(), 4);
    // Locked structure IDs are taken to be the thousand IDs from kFirstID upward.
    const auto locked = [](qint64 id) {
        return id >= LockedStructures::kFirstID && id < LockedStructures::kFirstID + 1000;
    };

    // With no locked structures, no row points at one. With five, every one of the five must show
    // up in some row.
    for (const int count : {0, 5}) {
        SCOPED_TRACE(count);
        sim.setEsiLockedStructures(count);
        // Collecting owners per structure lets the test show that each locked structure is shared
        // by at least two owners.
        QMap<qint64, QSet<int>> owners;  // structure -> owners with a row in it
        int inStations = 0;
        for (auto it = tokens.constBegin(); it != tokens.constEnd(); ++it) {
            const QString base = QStringLiteral("/characters/%1").arg(it.key());
            QJsonArray rows = list(base + QLatin1String("/assets?page=1"), it.value());
            for (const QJsonValue& row : rows) {
                // toInteger keeps IDs wider than 32 bits, such as the structure ID used further
                // down.
                const qint64 at = row[QLatin1String("location_id")].toInteger();
                if (locked(at)) {
                    // Assets inside a locked structure carry the location_type item.
                    EXPECT_EQ(row[QLatin1String("location_type")].toString(),
                              QLatin1String("item"));
                    owners[at].insert(it.key());
                }
                // IDs from 60000000 up to 64000000 are counted as station locations for the check
                // below.
                inStations += at >= 60000000 && at < 64000000 ? 1 : 0;
            }
            for (const QString& more :
                 {QStringLiteral("/orders"), QStringLiteral("/orders/history?page=1"),
                  QStringLiteral("/wallet/transactions")}) {
                for (const QJsonValue& row : list(base + more, it.value())) {
                    const qint64 at = row[QLatin1String("location_id")].toInteger();
                    if (locked(at)) {
                        owners[at].insert(it.key());
                    }
                }
            }
        }
        // the corporation's lists too (90000001 holds the roles of 98000001)
        for (const QString& path :
             {QStringLiteral("/corporations/98000001/assets?page=1"),
              QStringLiteral("/corporations/98000001/orders?page=1"),
              QStringLiteral("/corporations/98000001/wallets/1/transactions")}) {
            for (const QJsonValue& row : list(path, tokens[90000001])) {
                const qint64 at = row[QLatin1String("location_id")].toInteger();
                if (locked(at)) {
                    // The corporation counts as an owner in its own right, apart from its members.
                    owners[at].insert(98000001);
                }
            }
        }
        EXPECT_GT(inStations, 0) << "part of the assets stays in NPC stations";
        // Exactly count distinct locked structures appear across all the lists.
        EXPECT_EQ(owners.size(), count);
        for (auto it = owners.constBegin(); it != owners.constEnd(); ++it) {
            EXPECT_GE(it.value().size(), 2) << it.key() << " stands in one owner's rows";
        }
    }
    // nobody may dock: every character is refused every structure
    for (auto it = tokens.constBegin(); it != tokens.constEnd(); ++it) {
        // Each token is refused each of the five structures with 403, not 404, because the
        // structures exist.
        for (qint64 id = LockedStructures::kFirstID; id < LockedStructures::kFirstID + 5; ++id) {
            EXPECT_EQ(
                SimEsiGet(nam, url(QStringLiteral("/universe/structures/%1").arg(id)), it.value())
                    .status,
                403);
        }
    }
    // kFirstID + 5 lies past the five structures set up, so it answers 404 rather than 403.
    EXPECT_EQ(
        SimEsiGet(
            nam, url(QStringLiteral("/universe/structures/%1").arg(LockedStructures::kFirstID + 5)),
            tokens[90000001])
            .status,
        404);
}

TEST_F(ManyCharactersTest, StatsCountEsiRequestsOpenAtOnceLimitedAnswersAndLowestRemainders) {
    start({2, 1}, 2);
    const QByteArray token = SimLogin(nam, sim, AllEsiScopes()).access;
    const QString wallet = QStringLiteral("/characters/90000001/wallet");
    const JsonReply first = SimEsiGet(nam, url(wallet), token);
    ASSERT_EQ(first.status, 200);
    // Clearing after the first call keeps that call's ETag at hand while the counters and limits
    // start from zero.
    sim.clearRequests();
    sim.resetEsiLimits();

    // three ESI requests and one of the XML API open together
    sim.setLatencyMs(200);
    // Each reply is handed to deleteLater when the vector is destroyed.
    std::vector<std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)>> replies;
    const auto keep = [&replies](QNetworkReply* reply) {
        replies.emplace_back(reply, [](QNetworkReply* r) { r->deleteLater(); });
    };
    for (const char* path : {"/status", "/markets/prices", "/meta/compatibility-dates"}) {
        keep(nam.get(QNetworkRequest(QUrl(url(QLatin1String(path))))));
    }
    // The XML API request raises maxInFlight to four but leaves esiMaxInFlight at three.
    keep(nam.post(QNetworkRequest(QUrl(url(QStringLiteral("/eve/RefTypes.xml.aspx")))),
                  QByteArray()));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && !std::all_of(replies.begin(), replies.end(),
                                                   [](const auto& r) { return r->isFinished(); })) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    // Latency is switched off again so the single requests below return at once.
    sim.setLatencyMs(0);

    // a conditional request answered 304, one answered 420 and one 429
    EXPECT_EQ(SimEsiGet(nam, url(wallet), token, {{"If-None-Match", first.header("ETag")}}).status,
              304);
    // times(1) limits the fault to this one request.
    sim.setFault(QStringLiteral("/status"), Fault::EsiErrorLimit().times(1));
    EXPECT_EQ(SimEsiGet(nam, url(QStringLiteral("/status"))).status, 420);
    sim.setFault(wallet, Fault::RateLimit(30).times(1));
    EXPECT_EQ(SimEsiGet(nam, url(wallet), token).status, 429);
    // an error spent on a route without a group: a structure nobody of the world may dock in
    EXPECT_EQ(
        SimEsiGet(nam, url(QStringLiteral("/universe/structures/1035466617948")), token).status,
        403);

    const QJsonObject json = stats();
    EXPECT_EQ(json.value(QLatin1String("maxInFlight")).toInt(), 4);
    EXPECT_EQ(json.value(QLatin1String("esiMaxInFlight")).toInt(), 3);
    // Seven ESI requests since the reset: the three sent together, then the 304, 420, 429 and 403
    // ones. The XML API request is not among them.
    EXPECT_EQ(json.value(QLatin1String("esiRequests")).toInt(), 7);
    EXPECT_EQ(json.value(QLatin1String("esiConditional")).toInt(), 1);
    EXPECT_EQ(json.value(QLatin1String("esi304")).toInt(), 1);
    EXPECT_EQ(json.value(QLatin1String("esi420")).toInt(), 1);
    EXPECT_EQ(json.value(QLatin1String("esi429")).toInt(), 1);
    // 420, 429 and 403 each spent one of the 100 errors
    EXPECT_EQ(json.value(QLatin1String("esiErrorLimitLowest")).toInt(), 97);
    const QJsonObject buckets = json.value(QLatin1String("esiBucketsLowest")).toObject();
    // the wallet's bucket: a 304 spends one token of 150 (the 429 none); the status group: two
    // of 600 for the 200
    EXPECT_EQ(buckets.value(QLatin1String("char-wallet:foxfetch-demo:90000001")).toInt(), 149);
    EXPECT_EQ(buckets.value(QLatin1String("status:127.0.0.1")).toInt(), 598);
    EXPECT_EQ(buckets.value(QLatin1String("meta:127.0.0.1")).toInt(), 148);
}

TEST(SimClockOffsetTest, TheWorldsClockRunsAheadOrBehindTheRealOne) {
    // One case runs the clock a day ahead, the other two days behind.
    for (const qint64 offset : {qint64{86400}, qint64{-2 * 86400}}) {
        SCOPED_TRACE(offset);
        WorldConfig config;
        config.clockOffsetSeconds = offset;
        const World world(config);
        const qint64 expected = QDateTime::currentSecsSinceEpoch() + offset;
        // 5 s of slack covers the time between building the world and reading the clocks.
        EXPECT_NEAR(world.currentTime().toSecsSinceEpoch(), expected, 5);
        // the history is dated back from the world's clock, not the real one
        EXPECT_NEAR(world.anchor(), expected, 5);
    }
}
