#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Seals a refresh token for the database: AES-256-GCM under a 32-byte key kept in a file of its
// own (owner-only; a key file its group or others may use is refused), the character id as
// additional data, so that a sealed token opens only in the row it was written to. The sealed form
// is "v1:" + base64(nonce | ciphertext | tag).
class TokenSeal {
public:
    static constexpr int kKeyBytes = 32;
    static constexpr int kNonceBytes = 12;
    static constexpr int kTagBytes = 16;

    explicit TokenSeal(QString keyFile);

    const QString& keyFile() const { return m_keyFile; }

    // Seals `token` for the character's row. The key file is created on first use.
    std::optional<QString> Seal(const QString& token, qint64 characterID, QString* error);
    // Opens a sealed token of the character's row. A missing key file is never created here:
    // a new key could not open what the old one sealed.
    std::optional<QString> Open(const QString& sealed, qint64 characterID, QString* error);

    // Whether the last Seal or Open failed because group or others may use the key file (not on
    // Windows): a matter of the file's mode that a new login does not mend.
    bool KeyFileExposed() const { return m_exposed; }

private:
    bool loadKey(bool create, QString* error);

    QString m_keyFile;
    QByteArray m_key;
    bool m_exposed = false;
};
