// Wallet balances: through the cache from the local EVE API simulator, and the parsing of the
// balance document.
#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>

#include "AccountsFixture.h"
#include "EveApiSim.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChars.h"

namespace {

// Paths the simulator serves the corporation and the character balance documents under; requests
// are counted per path.
const QString kCorpPath = QStringLiteral("/corp/AccountBalance.xml.aspx");
const QString kCharPath = QStringLiteral("/char/AccountBalance.xml.aspx");

// The EVE API's time layout, year first with a space before the time.
QString apiTime(const QDateTime& utc) {
    return utc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A balance document whose division 1000 + n holds the balance n * 1000 + n / 100.
QByteArray corpBalances() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString rows;
    for (int n = 0; n < 7; ++n) {
        // The cents are padded to two digits, so n = 3 gives accountKey 1003 with balance 3000.03
        // and n = 0 gives 0.00; the seven rows cover keys 1000 to 1006.
        rows += QStringLiteral("<row accountID=\"%1\" accountKey=\"%2\" balance=\"%3.%4\" />")
                    .arg(4000 + n)
                    .arg(1000 + n)
                    .arg(n * 1000)
                    .arg(n, 2, 10, QLatin1Char('0'));
    }
    // cachedUntil lies an hour after now, so the document stays current for the whole test.
    return QStringLiteral(
               "<?xml version='1.0' encoding='UTF-8'?><eveapi version=\"2\">"
               "<currentTime>%1</currentTime><result><rowset name=\"accounts\" "
               "key=\"accountID\" columns=\"accountID,accountKey,balance\">%2</rowset>"
               "</result><cachedUntil>%3</cachedUntil></eveapi>")
        .arg(apiTime(now), rows, apiTime(now.addSecs(3600)))
        .toUtf8();
}

class cEVECharsBalance : public AccountsTest {
protected:
    void SetUp() override {
        // The simulator must listen before the base SetUp, because settings(), called while the
        // application is built, reads its base URL.
        ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
        AccountsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The account row copies the first simulated account's keys and codes so the simulator
        // accepts the requests; the character only gets ids in memory, with no row of its own.
        const SimAccount& simAccount = sim.world().accounts().first();
        addAccount(1, 0, simAccount.keyIDChar, simAccount.keyIDCorp, simAccount.vCodeChar,
                   simAccount.vCodeCorp);
        account.LoadByEVEUserID(1);
        character.setEVEUserID(1);
        character.setEVEcharID(simAccount.characterIDs.first());
    }
    QMap<QString, QString> settings() const override {
        // Points the application at the simulator, with 5 for both timeouts.
        return {{QStringLiteral("EVEApi/EVEApiBaseURL"), sim.baseUrl()},
                {QStringLiteral("EVEApi/XMLConnectTO"), QStringLiteral("5")},
                {QStringLiteral("EVEApi/XMLReceiveTO"), QStringLiteral("5")}};
    }

    EveApiSim sim;
    cEVEAPIKey account;
    cEVEChar character;
    cEVEChars chars;
};

TEST_P(cEVECharsBalance, CorporationDivisionIsPickedByAccountKeyAndAskedOnce) {
    sim.setDocument(kCorpPath, corpBalances());
    // A third argument of 2 reads the corporation document with the corporation key; the fourth
    // picks a row by accountKey, so 1003 gives 3000.03.
    EXPECT_EQ(chars.GetAccountBalance(&account, &character, 2, 1003), Money::parse(u"3000.03"));
    // Key 1000 holds 0.00 and 1007 has no row; both compare equal to an empty Money.
    EXPECT_EQ(chars.GetAccountBalance(&account, &character, 2, 1000), Money());
    EXPECT_EQ(chars.GetAccountBalance(&account, &character, 2, 1006), Money::parse(u"6000.06"));
    EXPECT_EQ(chars.GetAccountBalance(&account, &character, 2, 1007), Money());
    // Four lookups, one request: the later ones are answered without asking again.
    EXPECT_EQ(sim.requestCount(kCorpPath), 1);
    EXPECT_EQ(sim.lastRequest().param(u"keyID"), QString::number(account.KeyIDCorp()));
    EXPECT_TRUE(sim.lastRequest().param(u"characterID").isEmpty());
}

TEST_P(cEVECharsBalance, PersonalBalanceComesFromTheCharacterDocument) {
    const Money balance = chars.GetAccountBalance(&account, &character, 1, 1000);
    // The simulator stores hundredths and Money counts ten-thousandths, hence the factor 100:
    // 123456.78 would be 12345678 hundredths and 1234567800 raw.
    const qint64 hundredths = sim.world().walletBalance({character.EVEcharID(), false, 1000});
    EXPECT_EQ(balance, Money::fromRaw(hundredths * 100));
    ASSERT_EQ(sim.requestCount(kCharPath), 1);
    EXPECT_EQ(sim.lastRequest().param(u"characterID"), QString::number(character.EVEcharID()));
    EXPECT_EQ(sim.lastRequest().param(u"keyID"), QString::number(account.KeyIDChar()));
}

TEST_P(cEVECharsBalance, NoRequestForAVirtualCharacterOrAMissingKey) {
    cEVEChar group;
    group.setIsVirtual(1);
    // A virtual character and a null character both get zero without a request, as the count at
    // the end shows.
    EXPECT_EQ(chars.GetAccountBalance(&account, &group, 1, 1000), Money());
    EXPECT_EQ(chars.GetAccountBalance(&account, nullptr, 1, 1000), Money());
    // With the corporation key gone every division gives zero, and with the character key gone so
    // does the personal balance.
    account.setKeyIDCorp(-1);
    for (int key = 1000; key <= 1006; ++key) {
        EXPECT_EQ(chars.GetAccountBalance(&account, &character, 2, key), Money());
    }
    account.setKeyIDChar(-1);
    EXPECT_EQ(chars.GetAccountBalance(&account, &character, 1, 1000), Money());
    EXPECT_EQ(sim.requestCount(), 0);
}

TEST_P(cEVECharsBalance, RealCharacterWithoutAccountWritesTheFailureLine) {
    EXPECT_EQ(chars.GetAccountBalance(nullptr, &character, 1, 1000), Money());
    EXPECT_EQ(sim.requestCount(), 0);
    // The zero returned cannot be told from a real zero balance; only the log line shows the
    // failure.
    EXPECT_TRUE(app->logText().contains(QStringLiteral("cEVEChars:GetAccountBalance->91, ")));
}

TEST_P(cEVECharsBalance, RefusedRequestGivesZero) {
    account.setVCodeChar(QStringLiteral("wrong"));
    // The simulator is asked once, and its refusal gives zero.
    EXPECT_EQ(chars.GetAccountBalance(&account, &character, 1, 1000), Money());
    EXPECT_EQ(sim.requestCount(kCharPath), 1);
}

FOXFETCH_ON_BOTH_BACKENDS(cEVECharsBalance);

TEST(cEVECharsParseXML, ReadsTheMatchingRowOrZero) {
    const QString row = QStringLiteral(
        "<eveapi version=\"2\"><result><rowset name=\"accounts\">"
        "<row accountID=\"1\" accountKey=\"1000\" balance=\"-5.5\"/>"
        "<row accountID=\"2\" accountKey=\"1001\" balance=\"123456.78\"/>"
        "<row accountID=\"3\" accountKey=\"1001\" balance=\"9\"/>"
        "</rowset></result></eveapi>");
    struct Case {
        QString xml;
        int key;
        const char16_t* expected;
    };
    const Case cases[] = {
        {row, 1000, u"-5.5"},
        {row, 1001, u"123456.78"},  // the first match ends the walk
        {row, 1002, u"0"},
        {QStringLiteral("not a document"), 1000, u"0"},
        {QStringLiteral("<eveapi><result/></eveapi>"), 1000, u"0"},
        {QStringLiteral("<eveapi><result><rowset/></result></eveapi>"), 1000, u"0"},
        {QStringLiteral("<eveapi><result><rowset><row balance=\"7\"/></rowset></result></eveapi>"),
         0, u"7"},  // a missing accountKey reads as 0
    };
    // Text that is no document, or one with no rowset or no matching row, gives zero rather than
    // an error.
    for (const Case& c : cases) {
        EXPECT_EQ(cEVEChars::ParseXML(c.xml, c.key), Money::parse(c.expected))
            << c.xml.toStdString() << " " << c.key;
    }
}

TEST(cEVECharsParseXML, PointIsTheDecimalSeparatorUnderACommaLocale) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied, since the string setlocale returns may be overwritten by the next setlocale call.
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const Money balance =
        cEVEChars::ParseXML(QStringLiteral("<eveapi><result><rowset><row accountKey=\"1000\" "
                                           "balance=\"123456.78\"/></rowset></result></eveapi>"),
                            1000);
    // Both locales are put back before the checks, so later tests run under the previous ones.
    std::setlocale(LC_NUMERIC, numeric.c_str());
    QLocale::setDefault(previous);
    // Raw units are ten-thousandths: 123456.78 becomes 1234567800, read with a point whatever the
    // locale.
    EXPECT_EQ(balance, Money::fromRaw(1234567800));
    EXPECT_EQ(balance.toFixedString(), QStringLiteral("123456.7800"));
}

}  // namespace
