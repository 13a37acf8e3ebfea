#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "api/cXMLCacheFile.h"

namespace {

TEST(cXMLCacheFile, CacheKeyIsTheUpperCaseMD5OfTheFullURL) {
    EXPECT_EQ(cXMLCacheFile::HashMD5(QString()), u"D41D8CD98F00B204E9800998ECF8427E"_qs);
    EXPECT_EQ(cXMLCacheFile::HashMD5(u"abc"_qs), u"900150983CD24FB0D6963F7D28E17F72"_qs);
    EXPECT_EQ(cXMLCacheFile::HashMD5Alt(u"abc"_qs), u"900150983CD24FB0D6963F7D28E17F72"_qs);
    // One byte per character: "é" is the single byte E9, as in a Western code page.
    EXPECT_EQ(cXMLCacheFile::HashMD5(QString::fromUtf8("\xc3\xa9")),
              cXMLCacheFile::HashMD5Alt(QString::fromLatin1("\xe9")));
    EXPECT_NE(cXMLCacheFile::CacheKey(u"https://x/a.aspx?keyID=1&vCode=A"_qs, false),
              cXMLCacheFile::CacheKey(u"https://x/a.aspx?keyID=1&vCode=B"_qs, false));
}

// Both routines serve the same table, so they must agree on every key.
TEST(cXMLCacheFile, BothMD5RoutinesAgreeOverManyURLs) {
    QRandomGenerator random(20110501);
    const QString base = u"https://api.eveonline.com/char/WalletJournal.xml.aspx"_qs;
    for (int i = 0; i < 2000; ++i) {
        QString params = QStringLiteral("keyID=%1&vCode=").arg(random.bounded(1, 5000000));
        const int length = random.bounded(0, 64);
        for (int c = 0; c < length; ++c) {
            // Printable ASCII, Latin-1 letters and now and then a character beyond Latin-1.
            const int pick = random.bounded(0, 100);
            const char16_t ch = pick < 90   ? char16_t(random.bounded(0x20, 0x7f))
                                : pick < 98 ? char16_t(random.bounded(0xa0, 0x100))
                                            : char16_t(random.bounded(0x100, 0x3000));
            params += QChar(ch);
        }
        params += QStringLiteral("&characterID=%1&fromID=%2")
                      .arg(90000001 + random.bounded(0, 100))
                      .arg(random.bounded(quint64(1) << 40));
        const QString fullURL = base + u'?' + params;
        const QString key = cXMLCacheFile::CacheKey(fullURL, false);
        ASSERT_EQ(key.size(), 32);
        ASSERT_EQ(key, key.toUpper());
        ASSERT_EQ(key, cXMLCacheFile::CacheKey(fullURL, true)) << fullURL.toStdString();
    }
}

}  // namespace
