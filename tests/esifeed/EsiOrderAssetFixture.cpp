/*
 * Builds the world each ESI order and asset test runs against, and tears it down. SetUp creates
 * our tables, installs a manual clock, builds the simulator's world from it and listens. It then
 * starts the application on the simulator's settings, copies the first account's key and
 * corporation-key character, and logs that character in through the simulator's SSO. startClient,
 * startApplication and TearDown all release the shared feed state, the client and the tokens
 * before what they depend on, because the feed state holds the client and the client holds the
 * application's database. passExpiry moves the clock and the world's clock together, keeping the
 * world's rows.
 */
#include "EsiOrderAssetFixture.h"

#include "app/RunState.h"
#include "app/config/cApplication.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "tests/support/EsiSimLogin.h"

WorldConfig EsiOrderAssetTest::worldConfig() const {
    WorldConfig world;
    // The world's time is the manual clock's in UTC, so answers and tokens it dates agree with the
    // clock.
    world.now = clock->now().toUTC();
    return world;
}

void EsiOrderAssetTest::SetUp() {
    DatabaseTest::SetUp();
    // A skipped backend or a failed database setup leaves nothing to build on.
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    QString error;
    ASSERT_TRUE(database().AddOwnTables(&error)) << error.toStdString();
    // The clock must exist and be installed before worldConfig, which reads it and may be
    // overridden.
    clock = std::make_unique<ManualClock>(QDateTime(QDate(2011, 4, 1), QTime(12, 0, 0)));
    Clock::install(clock.get());
    m_world = worldConfig();
    sim.setWorld(m_world);
    ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
    // The settings come from the listening simulator, and iniSettings reads them for the
    // application.
    settings = SimEsiSettings(sim, m_folder.path());
    m_app = std::make_unique<DatabaseApplication>(database().connectionString(), iniSettings());
    ASSERT_EQ(m_app->initResult(), 0) << m_app->logText().toStdString();
    RunState.Request = RunStateRecord::Run;

    const World& world = sim.world();
    const SimAccount& account = world.accounts().first();
    // Key and character share user id 7, so the key's account and the character belong to the same
    // user.
    m_key.setEVEUserID(7);
    m_key.setKeyIDChar(account.keyIDChar);
    m_key.setVCodeChar(account.vCodeChar);
    m_key.setKeyIDCorp(account.keyIDCorp);
    m_key.setVCodeCorp(account.vCodeCorp);
    const SimCharacter& simChar = *world.character(account.corpKeyCharacterID);
    auto character = std::make_unique<cEVEChar>();
    character->setEVEUserID(7);
    character->setEVEcharID(simChar.characterID);
    character->setEVECharName(simChar.name);
    character->setEVECorpID(simChar.corporationID);
    character->setEVECorpName(world.corporation(simChar.corporationID)->name);
    m_characters.push_back(std::move(character));

    // SSO logs in the same character that character() returns, so the stored token is for it.
    sim.setSsoCharacter(simChar.characterID);
    EsiLoginResult login;
    EsiLoginStore::Outcome outcome;
    ASSERT_TRUE(LogInThroughSim(settings, appDB(), &login, &outcome, &error))
        << error.toStdString();
    startClient();
}

QMap<QString, QString> EsiOrderAssetTest::iniSettings() const {
    QMap<QString, QString> ini = EsiIniSettings(settings);
    ini.insert(QStringLiteral("EVEApi/EVEApiBaseURL"), sim.baseUrl());
    return ini;
}

void EsiOrderAssetTest::startClient() {
    // The feed state refers to the client, so it goes first; the tokens are renewed before the new
    // client asks for any.
    shared.reset();
    client.reset();
    forgetAccessTokens();
    client = std::make_unique<EsiClient>(settings, &appDB());
    // The lambda reads `tokens` when it is called, so a later forgetAccessTokens takes effect on
    // the next request.
    client->setTokenProvider([this](qint64 characterID, QString* why) {
        if (beforeToken) {
            beforeToken();
        }
        return tokens->AccessToken(characterID, why);
    });
    // The waiter answers true at once, so no test waits in real time.
    client->setWaiter([](qint64) { return true; });
    shared = std::make_unique<EsiFeedShared>(*client);
}

void EsiOrderAssetTest::startApplication(const QMap<QString, QString>& extra) {
    shared.reset();
    client.reset();
    tokens.reset();
    m_app.reset();
    QMap<QString, QString> ini = iniSettings();
    // Keys in `extra` overwrite the same keys of the base settings.
    ini.insert(extra);
    m_app = std::make_unique<DatabaseApplication>(database().connectionString(), ini);
    ASSERT_EQ(m_app->initResult(), 0) << m_app->logText().toStdString();
    startClient();
}

// Resets in the order startApplication uses, then restores the run request and removes the clock.
void EsiOrderAssetTest::TearDown() {
    shared.reset();
    client.reset();
    tokens.reset();
    RunState.Request = RunStateRecord::Run;
    m_app.reset();
    Clock::install(nullptr);
    DatabaseTest::TearDown();
}

void EsiOrderAssetTest::passExpiry() {
    // Two hours of clock, past every Expires of the simulator's answers.
    clock->advanceSeconds(2 * 3600);
    // The world's clock moves with it (tokens and answers are dated by it); its rows are dated
    // from the same anchor, so they stay.
    const World& before = sim.world();
    // The old anchor is kept, so rows dated from it keep their dates while only `now` moves.
    m_world.anchor = QDateTime::fromSecsSinceEpoch(before.anchor(), Qt::UTC);
    m_world.now = clock->now().toUTC();
    sim.setWorld(m_world);
}

void EsiOrderAssetTest::forgetAccessTokens() {
    tokens = std::make_unique<EsiTokens>(appDB(), settings);
}

void EsiOrderAssetTest::exec(const QString& sql) {
    ASSERT_TRUE(appDB().Execute(sql)) << ErrorText(appDB()).toStdString();
}

qint64 EsiOrderAssetTest::count(const QString& table, const QString& where) {
    cDBRecordset rs = appDB().OpenRecordset(
        QStringLiteral("SELECT COUNT(*) AS N FROM ") + table +
        (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where) + QStringLiteral(";"));
    // -1 stands for a query that returned no row.
    return rs.AtEnd() ? -1 : rs.GetInt64(QStringLiteral("N"));
}

QStringList EsiOrderAssetTest::rows(const QString& sql) {
    QStringList out;
    cDBRecordset rs = appDB().OpenRecordset(sql);
    for (; !rs.AtEnd(); rs.MoveNext()) {
        QStringList fields;
        for (int i = 0; i < rs.FieldCount(); ++i) {
            const QVariant v = rs.Value(rs.FieldName(i));
            // Byte-array fields show as hex, so binary columns compare as plain text.
            fields << (v.metaType().id() == QMetaType::QByteArray
                           ? QString::fromLatin1(v.toByteArray().toHex())
                           : v.toString());
        }
        out << fields.join(QStringLiteral(" | "));
    }
    return out;
}
