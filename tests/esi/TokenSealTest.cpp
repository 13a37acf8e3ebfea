// Refresh tokens at rest: sealed under the key file, bound to their character's row.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "esi/TokenSeal.h"

namespace {

const QString kToken = QStringLiteral("rtoken-7-cmVmcmVzaCB0b2tlbiBvZiBBbm4");
constexpr qint64 kAnn = 2112000001;
constexpr qint64 kBob = 2112000002;

// The sealed text with one byte of its binary form changed at `offset` from the end.
QString flipped(const QString& sealed, int offsetFromEnd) {
    QByteArray bytes = QByteArray::fromBase64(sealed.mid(3).toLatin1());
    bytes[bytes.size() - offsetFromEnd] =
        static_cast<char>(bytes[bytes.size() - offsetFromEnd] ^ 0x01);
    return QStringLiteral("v1:") + QString::fromLatin1(bytes.toBase64());
}

}  // namespace

TEST(TokenSealTest, OpensOnlyWhatItSealedForTheSameRow) {
    QTemporaryDir dir;
    TokenSeal seal(dir.filePath(QStringLiteral("keys/token.key")));
    QString error;
    const std::optional<QString> sealed = seal.Seal(kToken, kAnn, &error);
    ASSERT_TRUE(sealed) << error.toStdString();
    EXPECT_TRUE(sealed->startsWith(QStringLiteral("v1:")));
    EXPECT_FALSE(sealed->contains(kToken));
    EXPECT_NE(seal.Seal(kToken, kAnn, &error), sealed) << "each seal takes a new nonce";

    // A second object reads the key from the file.
    TokenSeal reader(seal.keyFile());
    EXPECT_EQ(reader.Open(*sealed, kAnn, &error), kToken) << error.toStdString();

    struct Case {
        const char* name;
        QString text;
        qint64 row;
    };
    const QList<Case> refused = {
        {"moved to another character's row", *sealed, kBob},
        {"ciphertext changed", flipped(*sealed, TokenSeal::kTagBytes + 1), kAnn},
        {"tag changed", flipped(*sealed, 1), kAnn},
        {"cut short", sealed->left(12), kAnn},
        {"unknown version", QStringLiteral("v2:") + sealed->mid(3), kAnn},
        {"the token itself", kToken, kAnn},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        error.clear();
        EXPECT_FALSE(reader.Open(c.text, c.row, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains(kToken));
    }
}

TEST(TokenSealTest, KeyFileIsOwnerOnlyAndNeverRemadeToOpen) {
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("token.key"));
    TokenSeal seal(keyFile);
    QString error;
    const std::optional<QString> sealed = seal.Seal(kToken, kAnn, &error);
    ASSERT_TRUE(sealed) << error.toStdString();
    const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                      QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                      QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(keyFile) & others, QFile::Permissions());
    EXPECT_TRUE(QFile::permissions(keyFile) & QFileDevice::ReadOwner);

    // Without the key file nothing opens, and no new key appears in its place.
    ASSERT_TRUE(QFile::rename(keyFile, keyFile + QStringLiteral(".away")));
    TokenSeal withoutKey(keyFile);
    EXPECT_FALSE(withoutKey.Open(*sealed, kAnn, &error));
    EXPECT_TRUE(error.contains(keyFile)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(keyFile));

    // Another key cannot open it either.
    TokenSeal otherKey(dir.filePath(QStringLiteral("other.key")));
    ASSERT_TRUE(otherKey.Seal(QStringLiteral("x"), kAnn, &error));
    EXPECT_FALSE(otherKey.Open(*sealed, kAnn, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("other.key"))) << error.toStdString();
}
