// A balance document whose number no currency column holds fails its balance step, with no
// figure shown, instead of showing another number (or logging "Overflow" under a success).
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "cycle/cDownloadCycle.h"
#include "tests/support/CycleFixture.h"

namespace {

// The personal balance document. Its single row is wallet 1000.
const QString kCharPath = QStringLiteral("/char/AccountBalance.xml.aspx");
// The corporation balance document, with one row for each division.
const QString kCorpPath = QStringLiteral("/corp/AccountBalance.xml.aspx");

// A balance document: wallet 1000 + n holds `balances[n]`.
QByteArray balanceDocument(const QStringList& balances) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString rows;
    // Account n gets accountID 4000 + n and accountKey 1000 + n. The balance text is copied in
    // unchanged, so it can be any string the test wants.
    for (int n = 0; n < balances.size(); ++n) {
        rows += QStringLiteral("<row accountID=\"%1\" accountKey=\"%2\" balance=\"%3\" />")
                    .arg(4000 + n)
                    .arg(1000 + n)
                    .arg(balances[n]);
    }
    const QString time = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // currentTime is the real UTC time now, and cachedUntil is one hour after it.
    return QStringLiteral(
               "<?xml version='1.0' encoding='UTF-8'?><eveapi version=\"2\">"
               "<currentTime>%1</currentTime><result><rowset name=\"accounts\" "
               "key=\"accountID\" columns=\"accountID,accountKey,balance\">%2</rowset>"
               "</result><cachedUntil>%3</cachedUntil></eveapi>")
        .arg(now.toString(time), rows, now.addSecs(3600).toString(time))
        .toUtf8();
}

class BalanceNumbersCycleTest : public CycleTest {
protected:
    void SetUp() override {
        CycleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Three characters are loaded. The test only looks at the first one.
        loadCharacters(3);
        for (int flag = 0; flag <= 6; ++flag) {
            Application->setUpdateFlag(flag, 0);
        }
    }
    // Each failed step as "character - step", the form the expectations below compare against.
    QStringList failedSteps() const {
        QStringList steps;
        for (const CycleOutcome::Step& failed : task->Cycle().Outcome().failedSteps) {
            steps << failed.character + QStringLiteral(" - ") + failed.step;
        }
        return steps;
    }
};

TEST_F(BalanceNumbersCycleTest, ABalanceNoCurrencyHoldsFailsItsStep) {
    const QString first = charText(1);
    // 1e400 and -1e400 lie beyond the range of a double. NaN and Infinity are not finite.
    // 922337203685477.5808 is one ten-thousandth above (2^63−1) / 10000.
    const QStringList hostile = {u"1e400"_qs, u"-1e400"_qs, u"NaN"_qs, u"Infinity"_qs,
                                 u"922337203685477.5808"_qs};
    // Seven good divisions, each holding a different figure.
    const QStringList good = {u"0.00"_qs, u"1.00"_qs, u"2.00"_qs, u"3.00"_qs,
                              u"4.00"_qs, u"5.00"_qs, u"6.00"_qs};
    for (const QString& number : hostile) {
        SCOPED_TRACE(number.toStdString());
        for (const bool corporation : {false, true}) {
            SCOPED_TRACE(corporation ? "corporation" : "personal");
            // On the corporation side the bad number goes into the fourth division, and the other
            // six stay good. On the personal side it is the only balance.
            QStringList divisions = good;
            if (corporation) {
                divisions[3] = number;
            }
            // The side under test gets the bad number, and the other side keeps a good value, so
            // it must still succeed.
            sim.setDocument(kCharPath, balanceDocument({corporation ? good[0] : number}));
            sim.setDocument(kCorpPath, balanceDocument(divisions));
            // Emptying the XML cache makes this tick fetch the documents just set instead of ones
            // cached in an earlier round.
            ASSERT_TRUE(Application->DBCon()->Execute(u"DELETE * FROM twnav_tXMLCache;"_qs));
            sink.clear();
            clock->set(clock->now().addSecs(3600));
            task->Tick();

            const QString side = corporation ? u"corporation"_qs : u"personal"_qs;
            const QString step =
                corporation ? u"Wallet balance - Corporation"_qs : u"Wallet balance - Personal"_qs;
            // The step of the side under test has failed.
            EXPECT_TRUE(failedSteps().contains(first + u" - "_qs + step))
                << failedSteps().join(u'\n').toStdString();
            // Exactly one wallet line is written for that side, and it shows n/a instead of a
            // figure.
            EXPECT_EQ(sink.matching(u"wallet: 1 | "_qs + first + u" | "_qs + side),
                      QStringList{u"wallet: 1 | "_qs + first + u" | "_qs + side + u" | n/a"_qs});
            // The other side of the same character stays a success with its figure.
            EXPECT_FALSE(failedSteps().contains(
                first + (corporation ? u" - Wallet balance - Personal"_qs
                                     : u" - Wallet balance - Corporation"_qs)));
        }
    }
}

}  // namespace
