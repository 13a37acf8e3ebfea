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

#ifndef Q_OS_WIN
// A key file its group or others may use neither seals (a new login) nor opens; the line names
// the file, quoted for the shell where it must be, and the chmod that mends it.
TEST(TokenSealTest, KeyFileOthersMayUseIsRefusedUntilItIsTheOwnersAlone) {
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("my keys/token.key"));
    TokenSeal maker(keyFile);
    QString error;
    const std::optional<QString> sealed = maker.Seal(kToken, kAnn, &error);
    ASSERT_TRUE(sealed) << error.toStdString();
    const QFile::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    ASSERT_TRUE(QFile::setPermissions(keyFile, owner | QFileDevice::ReadGroup));

    const QString line = QStringLiteral(
                             "the token key file %1 is open to others than its owner "
                             "(mode 0640); make it its owner's alone: chmod 600 '%1'")
                             .arg(keyFile);
    TokenSeal seal(keyFile);
    EXPECT_FALSE(seal.Seal(kToken, kAnn, &error));
    EXPECT_TRUE(seal.KeyFileExposed());
    EXPECT_EQ(error, line);
    EXPECT_FALSE(seal.Open(*sealed, kAnn, &error));
    EXPECT_TRUE(seal.KeyFileExposed());
    EXPECT_EQ(error, line);

    ASSERT_TRUE(QFile::setPermissions(keyFile, owner));
    EXPECT_EQ(seal.Open(*sealed, kAnn, &error), kToken) << error.toStdString();
    EXPECT_FALSE(seal.KeyFileExposed());
}
#endif
