/*
 * Encrypts and decrypts refresh tokens with AES-256-GCM through OpenSSL. Seal and Open both go
 * through loadKey. It keeps the key in memory once read and otherwise reads it from the key file;
 * only Seal may create that file with a fresh random key. The character id, as decimal text, is
 * bound in as additional data. Seal puts a random nonce before the ciphertext and the tag after
 * it, then base64-encodes the result behind the version marker that Open checks first.
 */
#include "esi/TokenSeal.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "platform/FileAccess.h"

namespace {

const QByteArray kVersion = QByteArrayLiteral("v1:");

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

unsigned char* bytesOf(QByteArray& bytes) {
    return reinterpret_cast<unsigned char*>(bytes.data());
}
const unsigned char* bytesOf(const QByteArray& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

// E.g. id 90000001 gives "90000001"; a token sealed for one character fails the tag check when
// opened for another.
QByteArray additionalData(qint64 characterID) {
    return QByteArray::number(characterID);
}

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

}  // namespace

TokenSeal::TokenSeal(QString keyFile) : m_keyFile(std::move(keyFile)) {}

bool TokenSeal::loadKey(bool create, QString* error) {
    // Cleared on each call, so KeyFileExposed speaks only of this attempt.
    m_exposed = false;
    // A key loaded once is kept for the object's life; later calls neither reread the file nor
    // recheck its mode.
    if (m_key.size() == kKeyBytes) {
        return true;
    }
    QFile file(m_keyFile);
    if (m_keyFile.isEmpty()) {
        setError(error, QStringLiteral("no token key file is configured"));
        return false;
    }
    // A new key is made only when creation is allowed and the file is missing; an existing file is
    // read instead.
    if (!file.exists() && create) {
        QByteArray key(kKeyBytes, '\0');
        if (RAND_bytes(bytesOf(key), kKeyBytes) != 1) {
            setError(error, QStringLiteral("no random key could be made for the token key file"));
            return false;
        }
        QDir().mkpath(QFileInfo(m_keyFile).absolutePath());
        // Created readable by its owner alone, never wider for a moment. Another program that
        // made the file first wins; its key is read below.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            // The key is stored as base64 with a newline. A failed write removes the partial file,
            // so no later call reads a broken key.
            if (file.write(key.toBase64() + '\n') < 0 || !file.flush()) {
                setError(error, QStringLiteral("the token key file %1 cannot be written: %2")
                                    .arg(m_keyFile, file.errorString()));
                file.close();
                file.remove();
                return false;
            }
            file.close();
            m_key = key;
            return true;
        }
        // The open failed but the file now exists: another program made it in between, so its key
        // is read below.
        if (!file.exists()) {
            setError(error, QStringLiteral("the token key file %1 cannot be made: %2")
                                .arg(m_keyFile, file.errorString()));
            return false;
        }
    }
    // Whoever reads the key and the database opens every refresh token: a key file its group or
    // others may use is refused (a copy made under a common umask, say), not tightened behind
    // the user's back, since it may have been read already.
    if (const std::optional<unsigned> mode = FileAccess::OpenToOthers(m_keyFile)) {
        m_exposed = true;
        setError(error, QStringLiteral("the token key file %1 is open to others than its owner "
                                       "(mode %2); make it its owner's alone: chmod 600 %3")
                            .arg(m_keyFile)
                            .arg(*mode, 4, 8, QLatin1Char('0'))
                            .arg(FileAccess::ShellWord(m_keyFile)));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("the token key file %1 cannot be read").arg(m_keyFile));
        return false;
    }
    // trimmed drops the newline; anything that does not decode to exactly 32 bytes is refused.
    const QByteArray key = QByteArray::fromBase64(file.readAll().trimmed());
    if (key.size() != kKeyBytes) {
        setError(error, QStringLiteral("the token key file %1 holds no key").arg(m_keyFile));
        return false;
    }
    m_key = key;
    return true;
}

std::optional<QString> TokenSeal::Seal(const QString& token, qint64 characterID, QString* error) {
    if (!loadKey(true, error)) {
        return std::nullopt;
    }
    const QByteArray plain = token.toUtf8();
    const QByteArray aad = additionalData(characterID);
    QByteArray nonce(kNonceBytes, '\0');
    // GCM adds no padding, so the ciphertext is as long as the UTF-8 text; e.g. a 60-byte token
    // gives 12 + 60 + 16 = 88 bytes before base64.
    QByteArray cipherText(plain.size(), '\0');
    QByteArray tag(kTagBytes, '\0');
    const Cipher context(EVP_CIPHER_CTX_new());
    int length = 0;
    int total = 0;
    // Each step runs only if every one before it succeeded. The additional data goes in with a
    // null output before the plaintext, and the comma expression records the update's length
    // before Final may add bytes after it.
    const bool sealed =
        RAND_bytes(bytesOf(nonce), kNonceBytes) == 1 && context &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytesOf(m_key), bytesOf(nonce)) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, bytesOf(aad),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_EncryptUpdate(context.get(), bytesOf(cipherText), &length, bytesOf(plain),
                          static_cast<int>(plain.size())) == 1 &&
        (total = length,
         EVP_EncryptFinal_ex(context.get(), bytesOf(cipherText) + total, &length) == 1) &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, bytesOf(tag)) == 1;
    if (!sealed) {
        setError(error, QStringLiteral("the refresh token could not be sealed"));
        return std::nullopt;
    }
    // A fresh nonce for each seal makes the same token seal differently each time.
    return QString::fromLatin1(kVersion + (nonce + cipherText + tag).toBase64());
}

std::optional<QString> TokenSeal::Open(const QString& sealed, qint64 characterID, QString* error) {
    // The marker and length are checked before the key is loaded, so a malformed value fails
    // without touching the key file.
    m_exposed = false;
    const QByteArray text = sealed.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(text.mid(kVersion.size()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Fewer than 28 bytes cannot hold a nonce and a tag; an empty token seals to exactly 28.
    if (!text.startsWith(kVersion) || !decoded ||
        decoded.decoded.size() < kNonceBytes + kTagBytes) {
        setError(error, QStringLiteral("the stored refresh token is not in a known form"));
        return std::nullopt;
    }
    // With create false, a missing key file fails here instead of yielding a new key.
    if (!loadKey(false, error)) {
        return std::nullopt;
    }
    const QByteArray& all = decoded.decoded;
    const QByteArray nonce = all.left(kNonceBytes);
    const QByteArray cipherText = all.mid(kNonceBytes, all.size() - kNonceBytes - kTagBytes);
    QByteArray tag = all.right(kTagBytes);
    const QByteArray aad = additionalData(characterID);
    QByteArray plain(cipherText.size(), '\0');
    const Cipher context(EVP_CIPHER_CTX_new());
    int length = 0;
    int total = 0;
    // The expected tag is set before DecryptFinal, which is where GCM compares it; the plaintext
    // counts only if Final returns 1.
    const bool opened =
        context &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytesOf(m_key), bytesOf(nonce)) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytesOf(aad),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), bytesOf(plain), &length, bytesOf(cipherText),
                          static_cast<int>(cipherText.size())) == 1 &&
        (total = length,
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, bytesOf(tag)) == 1) &&
        EVP_DecryptFinal_ex(context.get(), bytesOf(plain) + total, &length) == 1;
    if (!opened) {
        // The tag fails alike for another key, altered text and a row it was not sealed for.
        setError(error, QStringLiteral("the stored refresh token does not open with the key of %1")
                            .arg(m_keyFile));
        return std::nullopt;
    }
    // Keeps only the bytes produced by the update and final steps.
    plain.truncate(total + length);
    return QString::fromUtf8(plain);
}
