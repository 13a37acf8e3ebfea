// Names of /universe/names against the simulator: kept in our table across cycles and runs, a
// name for 30 days and an id ESI cannot name for a day.
#include <gtest/gtest.h>

#include "EsiOrderAssetFixture.h"

namespace {

const QString kNamesRoute = QStringLiteral("/universe/names");
constexpr qint64 kUnnamed = 1999999999;  // no id of the world
constexpr qint64 kDay = 86400;

class EsiNamesKeptTest : public EsiOrderAssetTest {
protected:
    void newCycle() { shared = std::make_unique<EsiFeedShared>(*client); }
    // Names `ids`; the POSTs it took.
    int name(const QList<qint64>& ids) {
        const int before = sim.requestCount(kNamesRoute);
        QString error;
        EXPECT_TRUE(shared->Name(ids, &error)) << error.toStdString();
        return sim.requestCount(kNamesRoute) - before;
    }
    QString nameOf(qint64 id) {
        const EsiNames::Name* name = shared->NameOf(id);
        return name ? name->name + u'/' + name->category : QStringLiteral("<none>");
    }
    // Dates the kept row of `id` back by `seconds`, as if it had been stored that long ago.
    void age(qint64 id, qint64 seconds) {
        exec(QStringLiteral("UPDATE foxfetch_tEsiName SET DateStored = DateStored - %1 WHERE "
                            "ID = %2")
                 .arg(seconds)
                 .arg(id));
    }
};

}  // namespace

// A warm cycle, and a restarted program, ask no names; an id is asked again when its row is
// too old (30 days for a name, a day for an id ESI could not name), or when it was never kept.
TEST_P(EsiNamesKeptTest, NamesAreKeptAcrossCyclesAndRuns) {
    const qint64 characterID = character().EVEcharID();
    const qint64 corporationID = character().EVECorpID();
    const QList<qint64> ids{characterID, corporationID, kUnnamed};
    EXPECT_GT(name(ids), 0);
    const QString characterName = nameOf(characterID);
    const QString corporationName = nameOf(corporationID);
    EXPECT_EQ(characterName, character().EVECharName() + QStringLiteral("/character"));
    EXPECT_EQ(corporationName, character().EVECorpName() + QStringLiteral("/corporation"));
    EXPECT_EQ(nameOf(kUnnamed), QStringLiteral("<none>"));

    const struct {
        const char* name;
        std::function<void()> before;
        QList<qint64> ids;
        int posts;
    } cases[] = {
        {"a warm cycle", [] {}, ids, 0},
        {"a restarted program", [this] { startApplication(); }, ids, 0},
        {"a name kept 29 days", [this, characterID] { age(characterID, 29 * kDay); }, ids, 0},
        {"an unnamed id kept 23 hours", [this] { age(kUnnamed, 23 * 3600); }, ids, 0},
        {"an unnamed id kept a day", [this] { age(kUnnamed, 3600); }, ids, 1},
        {"a name kept 30 days", [this, characterID] { age(characterID, kDay); }, ids, 1},
        {"an id never kept", [] {}, {characterID, corporationID, kUnnamed, 500001}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        newCycle();
        EXPECT_EQ(name(c.ids), c.posts);
        EXPECT_EQ(nameOf(characterID), characterName);
        EXPECT_EQ(nameOf(corporationID), corporationName);
        EXPECT_EQ(nameOf(kUnnamed), QStringLiteral("<none>"));
    }
    // Only the id the row lacked went out.
    EXPECT_EQ(sim.requests().last().body, QByteArray("[500001]"));
}

FOXFETCH_ON_BOTH_BACKENDS(EsiNamesKeptTest);
