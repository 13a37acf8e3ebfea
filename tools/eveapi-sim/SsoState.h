#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace eveapisim {

// What of EVE SSO outlives the process when it is kept in a file: the key that signs the
// access tokens and the refresh tokens issued and not yet spent. The file holds a private key
// and live tokens, so it is readable by its owner alone (mode 0600).
struct SsoState {
    struct RefreshGrant {
        int characterID = 0;
        QString clientId;
        QStringList scopes;
    };
    QByteArray signingKeyPem;  // PKCS#8 PEM
    QHash<QByteArray, RefreshGrant> refreshTokens;
};

// Reads the state; false with the reason when the file cannot be read or is not such a state.
// A missing file is no state: false with `missing` set.
bool ReadSsoState(const QString& path, SsoState* state, bool* missing, QString* error);
// Writes the state whole to a new file of mode 0600 beside `path`, then renames it over
// `path`: a reader meets the old state or the new one, never a part.
bool WriteSsoState(const QString& path, const SsoState& state, QString* error);

}  // namespace eveapisim
