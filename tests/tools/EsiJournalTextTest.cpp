// The simulator writes journal pages straight as JSON text; they must say what the same rows
// say through QJsonDocument, escapes, signs and all.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "EsiDocuments.h"
#include "World.h"

namespace {

// Takes 40 generated rows and appends one holding quotes, a backslash, a tab, non-ASCII letters,
// markup characters and small amounts of both signs. Parsing the hand-written text must give, row
// by row, the same objects as EsiJournalJson.
TEST(EsiJournalTextTest, TextIsTheJsonOfTheSameRows) {
    WorldConfig config;
    // A fixed clock keeps the generated rows the same from run to run.
    config.now = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
    config.journalRowsPerWallet = 40;
    const World world(config);
    QList<JournalRow> rows =
        world.journalPageFromTop({World::kFirstCharacterID, false, 1000}, 0, 40);
    ASSERT_EQ(rows.size(), 40);
    JournalRow odd = rows.first();
    odd.reason = QStringLiteral("a \"quoted\" back\\slash, a tab\t and \u00e9\u20ac");
    odd.ownerName1 = QStringLiteral("O'Dara <3 & Sons");
    odd.amount = -5;  // -0.05
    odd.balance = 7;  // 0.07
    rows << odd;

    const QJsonDocument parsed = QJsonDocument::fromJson(eveapisim::EsiJournalText(rows));
    ASSERT_TRUE(parsed.isArray());
    const QJsonArray expected = eveapisim::EsiJournalJson(rows);
    const QJsonArray actual = parsed.array();
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual.at(i).toObject(), expected.at(i).toObject()) << "row " << i;
    }
}

}  // namespace
