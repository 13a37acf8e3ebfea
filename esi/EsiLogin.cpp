/*
 * Runs one EVE SSO login with PKCE. Begin makes the verifier pair and a random state, starts the
 * callback receiver on the configured port and builds the authorize address. Finish, once the
 * receiver holds the redirect, exchanges the code and validates the returned access token. Run
 * chains both for a console, printing the address and waiting within a time-out. Finish fails
 * while no receiver exists or it has not finished, so Begin must come first.
 */
#include "esi/EsiLogin.h"

#include <openssl/rand.h>

#include "app/Secrets.h"
#include "app/modGlobal.h"
#include "esi/EsiScopes.h"

namespace {

QString randomState() {
    QByteArray random(16, '\0');
    // Takes 16 bytes from OpenSSL's generator; an empty result on failure makes Begin refuse the
    // login.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), 16) != 1) {
        return {};
    }
    return QString::fromLatin1(Jwt::Base64Url(random));
}

EsiLoginResult failed(const QString& error) {
    EsiLoginResult result;
    result.error = error;
    return result;
}

}  // namespace

EsiLogin::EsiLogin(EsiSettings settings, Say say, QNetworkAccessManager* manager)
    : m_settings(settings), m_say(std::move(say)), m_sso(std::move(settings), manager) {
    // A null Say becomes a no-op, so later m_say calls need no check.
    if (!m_say) {
        m_say = [](const QString&) {};
    }
}

EsiLogin::~EsiLogin() = default;

bool EsiLogin::Begin(QString* address, QString* error, const QStringList& scopes) {
    const QString missing = EsiSso::MissingClientMessage(m_settings);
    if (!missing.isEmpty()) {
        *error = missing;
        return false;
    }
    m_pkce = EsiPkce::Generate();
    const QString state = randomState();
    if (m_pkce.verifier.isEmpty() || state.isEmpty()) {
        *error = QStringLiteral("no random values could be made for the login");
        return false;
    }
    m_receiver = std::make_unique<EsiCallbackReceiver>(state, m_say);
    if (!m_receiver->Listen(static_cast<quint16>(m_settings.callbackPort), error)) {
        return false;
    }
    *address = m_sso.AuthorizeUrl(scopes.isEmpty() ? EsiScopes::All() : scopes, state,
                                  m_pkce.challenge, error);
    return !address->isEmpty();
}

EsiLoginResult EsiLogin::Finish() {
    if (!m_receiver || !m_receiver->IsFinished()) {
        return failed(QStringLiteral("no answer to the login arrived"));
    }
    if (!m_receiver->Error().isEmpty()) {
        // The SSO's error text passes through MaskSecrets before it reaches the message.
        return failed(QStringLiteral("EVE SSO did not grant the login (%1)")
                          .arg(MaskSecrets(m_receiver->Error())));
    }
    const EsiSsoTokens tokens = m_sso.ExchangeCode(m_receiver->Code(), m_pkce.verifier);
    if (tokens.outcome != EsiSsoTokens::Outcome::Ok) {
        return failed(QStringLiteral("EVE SSO did not complete the login (%1)").arg(tokens.error));
    }
    // An exchange that returns no refresh token is refused, since the result must carry one.
    if (tokens.refreshToken.isEmpty()) {
        return failed(QStringLiteral("EVE SSO completed the login without a refresh token"));
    }
    EsiLoginResult result;
    QString invalid;
    if (!m_sso.ValidateAccessToken(tokens.accessToken, &result.identity, &invalid)) {
        return failed(QStringLiteral("the token of the login is not valid (%1)").arg(invalid));
    }
    result.ok = true;
    result.accessToken = tokens.accessToken;
    // The expiry comes from the validated token's claims, not from the exchange reply.
    result.accessExpires = result.identity.expires;
    result.refreshToken = tokens.refreshToken;
    return result;
}

EsiLoginResult EsiLogin::Run(QIODevice* pasted, bool readStandardInput, int timeoutMs) {
    QString address;
    QString error;
    if (!Begin(&address, &error)) {
        return failed(error);
    }
    m_say(QStringLiteral("Open this address in a browser to log in: ") + address);
    if (pasted || readStandardInput) {
        m_say(QStringLiteral(
            "If the browser runs on another machine, paste here the address it ends on after "
            "the login."));
    }
    if (readStandardInput) {
        m_receiver->ReadStandardInput();
    }
    m_receiver->ReadLinesFrom(pasted);
    // A failed wait is reported as a stop when one was requested, otherwise as a time-out.
    if (!m_receiver->Wait(timeoutMs)) {
        return failed(RunState.stopRequested()
                          ? QStringLiteral("the login was stopped")
                          : QStringLiteral("no answer to the login arrived in time"));
    }
    return Finish();
}
