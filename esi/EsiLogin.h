#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "esi/EsiCallbackReceiver.h"
#include "esi/EsiSettings.h"
#include "esi/EsiSso.h"
#include "esi/Jwt.h"

class QIODevice;
class QNetworkAccessManager;

// A finished login: who logged in and the tokens, still only in memory.
struct EsiLoginResult {
    bool ok = false;
    QString error;             // why not, when !ok
    JwtClaims identity;        // characterID, name, owner (hash), scopes
    QString accessToken;       // a validated JWT
    qint64 accessExpires = 0;  // its exp, seconds since 1970 UTC
    QString refreshToken;
};

// One login through EVE SSO, driven by the caller: Begin() makes the PKCE pair and state,
// listens for the browser's redirect and gives the address to open; the answer comes through
// receiver() (a window connects to its finished() signal, a console calls Wait()); Finish()
// exchanges the code and validates the token. Run() does all of it for a console.
class EsiLogin {
public:
    using Say = std::function<void(const QString&)>;

    EsiLogin(EsiSettings settings, Say say, QNetworkAccessManager* manager = nullptr);
    ~EsiLogin();
    EsiLogin(const EsiLogin&) = delete;
    EsiLogin& operator=(const EsiLogin&) = delete;

    // False (with the reason) without a client id, without the metadata, or when the callback
    // port is taken.
    bool Begin(QString* address, QString* error, const QStringList& scopes = {});
    // Valid after Begin(): the wait for the answer. Pasted lines are read through it too.
    EsiCallbackReceiver* receiver() { return m_receiver.get(); }
    // After the receiver finished: the code exchange and the token's validation.
    EsiLoginResult Finish();

    // The whole login: prints "Open this address in a browser to log in: <url>", waits for the
    // browser or a pasted line from `pasted` (or standard input when `readStandardInput`), and
    // finishes. Stop-aware; gives up after `timeoutMs`.
    EsiLoginResult Run(QIODevice* pasted = nullptr, bool readStandardInput = false,
                       int timeoutMs = EsiCallbackReceiver::kDefaultWaitMs);

private:
    EsiSettings m_settings;
    Say m_say;
    EsiSso m_sso;
    EsiPkce m_pkce;
    std::unique_ptr<EsiCallbackReceiver> m_receiver;
};
