/*
 * Helpers that drive an ESI login end to end against the in-process simulator. Settings are
 * derived from the simulator's base address with a freshly probed callback port. The authorize
 * address is then fetched with redirects followed while an event loop turns, and the login's
 * receiver takes the redirected callback. LogInThroughSim runs one Begin, follow, wait, Finish and
 * store sequence. The two loops repeat it, either letting the simulator hand out its characters in
 * turn or choosing each loaded character first. The login helpers stop at the first failure and
 * report it through the error text.
 */
#include "tests/support/EsiSimLogin.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTimer>

#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "app/modGlobal.h"
#include "esi/EsiClient.h"
#include "esi/EsiSso.h"
#include "esi/EsiTokens.h"

// Binding port 0 lets the system pick an unused port, and the probe closes it when it goes out of
// scope, so another socket could take it before the login listens; a failed listen gives 0.
int FreeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

EsiSettings SimEsiSettings(const EveApiSim& sim, const QString& folder) {
    EsiSettings settings;
    settings.clientID = QStringLiteral("foxfetch-demo");
    settings.baseURL = sim.baseUrl();
    settings.ssoBaseURL = sim.baseUrl();
    settings.callbackPort = FreeLoopbackPort();
    settings.contact = QStringLiteral("tests@example.invalid");
    settings.tokenKeyFile = folder + QStringLiteral("/foxfetch-token.key");
    settings.appVersion = QStringLiteral("0.0.0");
    // Each simulator has its own keys and issuer.
    EsiSso::ForgetCachedMetadata();
    return settings;
}

QMap<QString, QString> EsiIniSettings(const EsiSettings& settings) {
    return {
        {QStringLiteral("ESI/ClientID"), settings.clientID},
        {QStringLiteral("ESI/BaseURL"), settings.baseURL},
        {QStringLiteral("ESI/SSOBaseURL"), settings.ssoBaseURL},
        {QStringLiteral("ESI/CallbackPort"), QString::number(settings.callbackPort)},
        {QStringLiteral("ESI/TokenKeyFile"), settings.tokenKeyFile},
    };
}

// The nested QEventLoop ends on whichever comes first, the reply finishing or the single-shot
// timer.
bool FollowAddress(const QString& address, QString* error, int timeoutMs) {
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(address)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // isFinished tells a timeout apart from an answer: an unfinished reply may still report
    // NoError, so the error code alone cannot show that no answer came.
    const bool finished = reply->isFinished();
    if (!finished) {
        *error = QStringLiteral("no answer to ") + address;
    } else if (reply->error() != QNetworkReply::NoError) {
        *error = reply->errorString();
    }
    // Aborting stops a request that is still running when the timeout ended the loop, before the
    // manager that sent it goes out of scope.
    reply->abort();
    reply->deleteLater();
    // Success needs both an answer in time and no network error; a timeout gives false with "no
    // answer to " and the address.
    return finished && reply->error() == QNetworkReply::NoError;
}

bool LogInThroughSim(const EsiSettings& settings, cDBConnection& db, EsiLoginResult* login,
                     EsiLoginStore::Outcome* outcome, QString* error) {
    // The lambda ignores each text the session passes to it.
    EsiLogin session(settings, [](const QString&) {});
    QString address;
    if (!session.Begin(&address, error)) {
        return false;
    }
    // Following the address makes the simulator consent and redirect to the loopback address,
    // where the session's receiver takes the callback.
    if (!FollowAddress(address, error)) {
        return false;
    }
    // The callback may already have arrived while FollowAddress turned the event loop; only when
    // it has not does this wait up to 20 seconds.
    if (!session.receiver()->IsFinished() && !session.receiver()->Wait(20000)) {
        *error = QStringLiteral("the callback never came");
        return false;
    }
    *login = session.Finish();
    // A result that is not ok carries its own error text, which is passed on unchanged.
    if (!login->ok) {
        *error = login->error;
        return false;
    }
    // Storing happens only after a successful login, with the token store and the client built on
    // the same connection and settings.
    EsiTokens tokens(db, settings);
    EsiClient client(settings, &db);
    return EsiLoginStore::Store(db, client, tokens, *login, outcome, error);
}

bool LogInSimCharacters(const EsiSettings& settings, cDBConnection& db, int count,
                        QList<EsiLoginStore::Outcome>* outcomes, QString* error) {
    for (int i = 0; i < count; ++i) {
        EsiLoginResult login;
        EsiLoginStore::Outcome outcome;
        if (!LogInThroughSim(settings, db, &login, &outcome, error)) {
            *error = QStringLiteral("login %1 of %2: ").arg(i + 1).arg(count) + *error;
            return false;
        }
        if (outcomes != nullptr) {
            outcomes->append(outcome);
        }
    }
    return true;
}

bool LogInEveryCharacter(EveApiSim& sim, const EsiSettings& settings, cDBConnection& db,
                         QString* error) {
    // EVEChars positions start at 1, so the loop runs from 1 to Count inclusive.
    for (int p = 1; p <= EVEChars->Count(); ++p) {
        const cEVEChar* character = EVEChars->Item(p);
        if (character->IsVirtualChar()) {
            continue;
        }
        // The simulator is told which character consents next, so the following login is made as
        // this character.
        sim.setSsoCharacter(character->EVEcharID());
        EsiLoginResult login;
        EsiLoginStore::Outcome outcome;
        // Unlike LogInSimCharacters, the reason is returned without naming which character failed.
        if (!LogInThroughSim(settings, db, &login, &outcome, error)) {
            return false;
        }
    }
    return true;
}
