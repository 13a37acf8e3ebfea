// Names ESI gives longer than the desktop product's columns hold (255 characters): the journal's
// and the transactions' pages are stored, each name cut after its 255th character, never inside
// one, with one line in the log per name.
#include <gtest/gtest.h>

#include <QSet>

#include "EsiTransactionFixture.h"
#include "app/db/cDBRecordset.h"
#include "esifeed/EsiJournalFeed.h"
#include "esifeed/EsiTransactionFeed.h"

namespace {

// Outside the Basic Multilingual Plane: two UTF-16 units, four UTF-8 bytes.
const QString kWide = QString::fromUtf8("\xF0\x9D\x94\x98");

class EsiLongNamesTest : public EsiWalletTest {
protected:
    // The character's own journal and transactions, in one cycle's names.
    void downloadBoth() {
        shared = std::make_unique<EsiFeedShared>(*client);
        EsiJournalFeed journal(context(1));
        ASSERT_TRUE(journal.Download()) << journal.Error().toStdString();
        EsiTransactionFeed transactions(context(1));
        ASSERT_TRUE(transactions.Download()) << transactions.Error().toStdString();
    }

    // Every (id, name) pair of the columns that take names from /universe/names.
    QList<QPair<qint64, QString>> storedNames() {
        QList<QPair<qint64, QString>> pairs;
        const QString queries[] = {
            QStringLiteral("SELECT ownerID1 AS ID, ownerName1 AS Name FROM twnav_tWalletJournal"),
            QStringLiteral("SELECT ownerID2 AS ID, ownerName2 AS Name FROM twnav_tWalletJournal"),
            QStringLiteral("SELECT ClientID AS ID, ClientName AS Name FROM "
                           "twnav_tWalletTransactions")};
        for (const QString& query : queries) {
            cDBRecordset rs = appDB().OpenRecordset(query + u';');
            for (; !rs.AtEnd(); rs.MoveNext()) {
                pairs.append({rs.GetInt64(QStringLiteral("ID"), 0),
                              rs.GetText(QStringLiteral("Name"), QString())});
            }
        }
        return pairs;
    }
};

TEST_P(EsiLongNamesTest, NamesLongerThanTheirColumnsAreCutBetweenTwoCharacters) {
    // The parties of the world's rows, as ESI names them.
    ASSERT_NO_FATAL_FAILURE(downloadBoth());
    QSet<qint64> parties;
    for (const auto& [id, name] : storedNames()) {
        if (id > 0 && !name.isEmpty()) {
            parties.insert(id);
        }
    }
    ASSERT_GT(parties.size(), 1);

    // Each gets a name of 300 characters whose 255th is a wide one: a cut after 255 UTF-16 units
    // or 255 bytes would split it.
    const auto longName = [](qint64 id) {
        const QString start = QString::number(id) + u' ';
        return start + QString(254 - start.size(), u'n') + kWide + QString(45, QChar(0x00F1));
    };
    for (const qint64 id : parties) {
        sim.setEsiName(id, longName(id));
    }
    execute(QStringLiteral("DELETE FROM twnav_tWalletJournal;"));
    execute(QStringLiteral("DELETE FROM twnav_tWalletTransactions;"));
    execute(QStringLiteral("DELETE FROM foxfetch_tEsiCache;"));
    execute(QStringLiteral("DELETE FROM foxfetch_tEsiName;"));  // the names as they were

    ASSERT_NO_FATAL_FAILURE(downloadBoth());
    EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal")), 40);
    EXPECT_EQ(count(QStringLiteral("twnav_tWalletTransactions")), 30);
    for (const auto& [id, name] : storedNames()) {
        if (parties.contains(id)) {
            ASSERT_EQ(name, longName(id).left(256)) << id;
        }
    }
    const QString log = logText();
    for (const qint64 id : parties) {
        EXPECT_EQ(
            log.count(
                QStringLiteral("ESI's name of id %1 is longer than the 255 characters").arg(id)),
            1)
            << id;
    }
}

FOXFETCH_ON_BOTH_BACKENDS(EsiLongNamesTest);

}  // namespace
