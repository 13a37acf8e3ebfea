/*
 * Carries out the Login and Logout command-line switches for EVE SSO logins. Run picks one by the
 * switches, and both paths first check that the database holds the tool's tables. Login runs an
 * interactive session and stores its tokens; Logout removes and revokes the stored login of one
 * character. Messages go to stdout or stderr with secrets masked, are also written to AppLog, and
 * the return value is the process exit code.
 */
#include "start/EsiCommands.h"

#include <cstdio>

#include "app/Secrets.h"
#include "app/cAppLog.h"
#include "app/cCmdLine.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "esi/EsiClient.h"
#include "esi/EsiLogin.h"
#include "esi/EsiLoginStore.h"
#include "esi/EsiSettings.h"
#include "esi/EsiTables.h"
#include "esi/EsiTokens.h"

namespace EsiCommands {

namespace {

const QString kLogin = QStringLiteral("Login");
const QString kLogout = QStringLiteral("Logout");

// Secrets are masked before encoding, and the stream is flushed after each line. Output written
// during the login therefore appears at once and in order across stdout and stderr.
void print(FILE* stream, const QString& line) {
    const QByteArray bytes = MaskSecrets(line).toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void logInfo(const QString& line) {
    if (AppLog) {
        AppLog->WriteLog(cAppLog::InfoMsg, line);
    }
}

// Returns the failure exit code, so callers can end a path with return fail(...).
int fail(const QString& line) {
    print(stderr, QStringLiteral("foxfetch: ") + line);
    if (AppLog) {
        AppLog->WriteLog(cAppLog::ApplicationError, line);
    }
    return modApp::ExitCommandFailed;
}

// The database must hold our own tables before any login is stored or removed.
bool tablesPresent(cDBConnection& db) {
    if (EsiTables::Present(db)) {
        return true;
    }
    // The message is built from the application's connection, while the check itself was made on
    // db.
    fail(EsiTables::MissingTablesMessage(Application->Connection()));
    return false;
}

int login() {
    cDBConnection& db = *Application->DBCon();
    if (!tablesPresent(db)) {
        return modApp::ExitCommandFailed;
    }
    const EsiSettings settings = EsiSettings::FromApplication(*Application);
    // The session's progress lines go through print, so they are masked and reach stdout.
    EsiLogin session(settings, [](const QString& line) { print(stdout, line); });
    const EsiLoginResult result = session.Run(nullptr, true);
    if (!result.ok) {
        return fail(QStringLiteral("the login did not succeed: ") + result.error);
    }
    EsiTokens tokens(db, settings);
    EsiClient client(settings, &db);
    EsiLoginStore::Outcome outcome;
    QString error;
    if (!EsiLoginStore::Store(db, client, tokens, result, &outcome, &error)) {
        return fail(QStringLiteral("the login was not stored: ") + error);
    }
    // The character is added to the downloads only after its login has been stored.
    EsiLoginStore::IncludeInDownloads(*Application, outcome);
    print(stdout, outcome.summary());
    logInfo(outcome.summary());
    return modApp::ExitSuccess;
}

int logout(const QString& value) {
    bool number = false;
    // Surrounding spaces are dropped. For example, " 93 " gives 93, while "abc", "0" or "-5" are
    // rejected below.
    const qint64 characterID = value.trimmed().toLongLong(&number);
    if (!number || characterID <= 0) {
        return fail(QStringLiteral("Logout takes the character id: --Logout=<characterID>"));
    }
    cDBConnection& db = *Application->DBCon();
    if (!tablesPresent(db)) {
        return modApp::ExitCommandFailed;
    }
    EsiTokens tokens(db, EsiSettings::FromApplication(*Application));
    QString error;
    // False means nothing was removed. True with a non-empty error means the row is gone but
    // revocation failed, which is handled next.
    if (!tokens.Logout(characterID, &error)) {
        return fail(QStringLiteral("the login of character %1 was not removed: %2")
                        .arg(characterID)
                        .arg(error));
    }
    // This half-done case still exits with failure, so scripts notice that the login was not
    // revoked.
    if (!error.isEmpty()) {
        return fail(QStringLiteral("removed the login of character %1, but EVE SSO did not revoke "
                                   "it (%2); revoke it on the EVE Online site under third-party "
                                   "applications.")
                        .arg(characterID)
                        .arg(error));
    }
    const QString done =
        QStringLiteral("Revoked and removed the EVE SSO login of character %1.").arg(characterID);
    print(stdout, done);
    logInfo(done);
    return modApp::ExitSuccess;
}

}  // namespace

// An index greater than 0 means the switch is present; either switch counts.
bool Requested(const cCmdLine& switches) {
    return switches.GetParamIndex(kLogin, false) > 0 || switches.GetParamIndex(kLogout, false) > 0;
}

int Run(const cCmdLine& switches) {
    // Login wins when both switches are given. Otherwise Logout is taken, which Requested has
    // confirmed is present.
    if (switches.GetParamIndex(kLogin, false) > 0) {
        return login();
    }
    return logout(switches.GetValueByName(kLogout, false).toString());
}

}  // namespace EsiCommands
