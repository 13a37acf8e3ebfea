// The simulated world: predictable ids, determinism from the seed, and the cost of a large
// wallet.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSet>
#include <iostream>

#include "WalletDocuments.h"
#include "World.h"

// Three accounts with 2, 1 and 3 characters: character IDs run on across accounts from 90000001,
// so account 3 holds 90000004 to 90000006, and key IDs come from the account number (account 2
// gets keys 2 and 1002).
TEST(SimWorld, IdsFollowTheDocumentedScheme) {
    WorldConfig config;
    config.characterCounts = {2, 1, 3};
    const World world(config);
    ASSERT_EQ(world.accounts().size(), 3);
    for (const SimAccount& a : world.accounts()) {
        EXPECT_EQ(a.keyIDChar, a.number);
        EXPECT_EQ(a.keyIDCorp, 1000 + a.number);
        EXPECT_EQ(a.vCodeChar.size(), 64);
        EXPECT_NE(a.vCodeChar, a.vCodeCorp);
        EXPECT_EQ(a.corpKeyCharacterID, a.characterIDs.first());
    }
    EXPECT_EQ(world.account(3)->characterIDs, (QList<int>{90000004, 90000005, 90000006}));
    // characters 2n and 2n+1 share a corporation: the first two form the shared-corporation case
    EXPECT_EQ(world.character(90000001)->corporationID, 98000001);
    EXPECT_EQ(world.character(90000002)->corporationID, 98000001);
    // Pairing crosses accounts: 90000003 of account 2 and 90000004 of account 3 share 98000002.
    EXPECT_EQ(world.character(90000003)->corporationID, 98000002);
    EXPECT_EQ(world.corporation(98000002)->members, (QList<int>{90000003, 90000004}));
    QSet<QString> names;
    for (const SimCharacter& c : world.characters()) {
        names << c.name;
    }
    // The set is as large as the character list only if no two characters share a name.
    EXPECT_EQ(names.size(), world.characters().size());

    const QStringList lines = world.describe().trimmed().split(u'\n');
    // One line per account, character and corporation: six characters pair into three
    // corporations, hence 3 + 6 + 3.
    EXPECT_EQ(lines.size(), 3 + 6 + 3);
    // Tab-separated fields: tag, account number, personal key and code, corporation key and code,
    // and the corporation key's character ID.
    EXPECT_EQ(lines.first().split(u'\t'),
              (QStringList{"account", "1", "1", world.account(1)->vCodeChar, "1001",
                           world.account(1)->vCodeCorp, "90000001"}));
}

TEST(SimWorld, TheSeedDecidesEverythingAndOnlyTheSeed) {
    WorldConfig config;
    config.now = QDateTime(QDate(2011, 5, 1), QTime(12, 0), Qt::UTC);
    const World a(config);
    const World b(config);
    // c differs from a and b only in its seed, so any difference between them comes from the seed.
    config.seed = 2;
    const World c(config);
    EXPECT_EQ(a.describe(), b.describe());
    EXPECT_NE(a.account(1)->vCodeChar, c.account(1)->vCodeChar);
    // 2560 is the row limit of a page, the same in every journal call here.
    const WalletRef wallet{90000001, false, 1000};
    const QDateTime now = a.currentTime();
    EXPECT_EQ(eveapisim::JournalDocument(a, wallet, 0, 2560, now),
              eveapisim::JournalDocument(b, wallet, 0, 2560, now));
    EXPECT_NE(eveapisim::JournalDocument(a, wallet, 0, 2560, now),
              eveapisim::JournalDocument(c, wallet, 0, 2560, now));
    // rows lie in the month before the world's clock
    for (const JournalRow& row : a.journalPage(wallet, 0, 2560)) {
        EXPECT_LE(row.date, config.now.toSecsSinceEpoch());
        EXPECT_GE(row.date, config.now.addDays(-31).toSecsSinceEpoch());
    }
}

TEST(SimWorld, ASizePresetKeepsTheSeedTheClockAndTheAnchor) {
    // A later run of the same world (the demo's second run, an hour on) dates its history back
    // from the same anchor, so it serves the same rows.
    const QDateTime anchor(QDate(2011, 5, 1), QTime(12, 0), Qt::UTC);
    for (const char* size : {"small", "medium", "large"}) {
        SCOPED_TRACE(size);
        QList<JournalRow> pages[2];
        for (int run = 0; run < 2; ++run) {
            WorldConfig config;
            config.seed = 7;
            // The second run's clock is an hour later than the first, while seed and anchor stay
            // fixed.
            config.now = anchor.addSecs(3600 * (run + 1));
            config.anchor = anchor;
            // FromSize must leave seed, anchor and clock as given; only then can both runs be
            // compared row for row.
            ASSERT_TRUE(WorldConfig::FromSize(QString::fromLatin1(size), &config));
            EXPECT_EQ(config.seed, 7u);
            EXPECT_EQ(config.anchor, anchor);
            EXPECT_EQ(config.now, anchor.addSecs(3600 * (run + 1)));
            pages[run] = World(config).journalPage(WalletRef{90000001, false, 1000}, 0, 50);
        }
        ASSERT_EQ(pages[0].size(), 50);
        ASSERT_EQ(pages[1].size(), 50);
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(pages[0][i].refID, pages[1][i].refID);
            EXPECT_EQ(pages[0][i].date, pages[1][i].date);
        }
    }
    // A preset overwrites a size field set beforehand (17 goes back to the default), and an
    // unknown size name is rejected.
    WorldConfig sized;
    sized.journalRowsPerWallet = 17;
    ASSERT_TRUE(WorldConfig::FromSize(QStringLiteral("small"), &sized));
    EXPECT_EQ(sized.journalRowsPerWallet, WorldConfig{}.journalRowsPerWallet);
    EXPECT_FALSE(WorldConfig::FromSize(QStringLiteral("huge"), &sized));
}

TEST(SimWorld, HundredThousandJournalRowsInOneWalletCostLittle) {
    QElapsedTimer clock;
    clock.start();
    WorldConfig config;
    config.journalRowsPerWallet = 100000;
    const World world(config);
    const qint64 created = clock.nsecsElapsed();
    const WalletRef wallet{90000001, false, 1000};
    const QDateTime now = world.currentTime();
    qint64 fromID = 0;
    int rows = 0;
    int pages = 0;
    qint64 previousBalance = 0;
    // Walks the journal page by page, each page asked for from the last refID of the one before;
    // 100000 rows at 2560 per page make 39 full pages and a last one of 160, 40 in all.
    for (;;) {
        const QList<JournalRow> page = world.journalPage(wallet, fromID, 2560);
        if (page.isEmpty()) {
            break;
        }
        if (rows > 0) {
            // the balance chain continues across pages: the newest row of this page holds the
            // balance the oldest row of the page before started from
            EXPECT_EQ(page.first().balance, previousBalance);
        }
        // Balance before the oldest row of this page: with balance 500 and amount 20 it is 480,
        // which the next page's newest row must hold.
        previousBalance = page.last().balance - page.last().amount;
        rows += page.size();
        ++pages;
        fromID = page.last().refID;
        if (page.size() < 2560) {
            break;
        }
    }
    const qint64 walked = clock.nsecsElapsed();
    qint64 bytes = 0;
    // Repeats the walk over the XML documents, taking the next fromID from the last refID
    // attribute; 7 is the length of refID=" .
    for (fromID = 0;;) {
        const QByteArray document = eveapisim::JournalDocument(world, wallet, fromID, 2560, now);
        const qsizetype last = document.lastIndexOf("refID=\"");
        if (document.count("<row ") < 2560 || last < 0) {
            bytes += document.size();
            break;
        }
        bytes += document.size();
        fromID = document.mid(last + 7, document.indexOf('"', last + 7) - last - 7).toLongLong();
    }
    const qint64 written = clock.nsecsElapsed();
    EXPECT_EQ(rows, 100000);
    EXPECT_EQ(pages, 40);
    // Timings are printed only, never asserted: nanoseconds divided by 1000 give microseconds and
    // by 1000000 milliseconds.
    std::cout << "[ figures  ] world with 100,000 journal rows in one wallet: created in "
              << created / 1000 << " us; all " << pages << " pages of 2560 rows generated in "
              << (walked - created) / 1000000 << " ms; written as documents (" << bytes / 1024
              << " KiB) in " << (written - walked) / 1000000 << " ms\n";
}
