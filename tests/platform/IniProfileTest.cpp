/*
 * Tests IniProfile against the reading and writing rules of the Windows profile functions on files
 * in a temporary folder. Reads cover matching sections and keys without regard to case, trimming,
 * stripping one pair of matching quotes, the first duplicate winning, integer conversion with
 * 32-bit wraparound, and a 259-character limit on text. Writes change a value in place and keep
 * everything else byte for byte. A missing key is appended to the first section of its name, and a
 * missing section is appended at the end of the file. Nothing reaches the disk until save, which
 * refuses a file that could not be read.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/IniProfile.h"

namespace {

// Gives each test one file path inside its own temporary folder, which is removed along with the
// fixture.
class IniFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Opening WriteOnly truncates any earlier content, so each call replaces the whole file. The
    // path is returned so a call can feed an IniProfile constructor directly.
    QString write(const QByteArray& content) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QByteArray read() {
        QFile file(path);
        // A marker that no expected content matches, so a file that is gone fails the comparison
        // visibly instead of comparing as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    // Declared after dir, so the temporary folder exists by the time this initializer runs.
    QString path = dir.filePath(QStringLiteral("Ledgerfox.ini"));
};

// CRLF lines covering comments, a key before any section, padding, quoting, duplicates that differ
// only in case, integer edge cases, an over-long value, and a second section named General in
// lower case.
const QByteArray kSample =
    "; shared with the desktop product\r\n"
    "Orphan=before any section\r\n"
    "[General]\r\n"
    "TraceLevel=2\r\n"
    "  Spaced   =   some value   \r\n"
    "Double=\"quoted value\"\r\n"
    "Single='x'\r\n"
    "Mixed=\"x'\r\n"
    "Lone=\"\r\n"
    "Empty=\r\n"
    "QuotedEmpty=\"\"\r\n"
    ";Commented=1\r\n"
    "Bare\r\n"
    "Twice=first\r\n"
    "TWICE=second\r\n"
    "Number=12abc\r\n"
    "Negative=-5\r\n"
    "Plus=+7\r\n"
    "Text=abc\r\n"
    "Hex=0x10\r\n"
    "Huge=99999999999\r\n"
    "Small=-99999999999\r\n"
    "SignOnly=-\r\n"
    "Long=" +
    QByteArray(300, 'L') +
    "\r\n"
    "[Other]\r\n"
    "OnlyHere=1\r\n"
    "[general]\r\n"
    "Later=in the second section of the name\r\n";

struct ReadCase {
    const char* section;
    const char* key;
    // Both the text and the number are checked for every case, and the number always uses the
    // default 42.
    const char* text;  // nullptr: the key is missing
    int number;        // readInt with the default 42
};

// Adds the temporary file fixture to each parameterized case, so every case writes and parses its
// own copy of the sample.
class IniRead : public IniFile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniRead, FollowsTheWindowsProfileRules) {
    const ReadCase& c = GetParam();
    const IniProfile ini(write(kSample));
    const QString section = QString::fromLatin1(c.section);
    const QString key = QString::fromLatin1(c.key);
    const std::optional<QString> value = ini.value(section, key);
    if (c.text) {
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, QString::fromLatin1(c.text));
        // Whenever value finds the key, readString must give the same text and must ignore the
        // default.
        EXPECT_EQ(ini.readString(section, key, QStringLiteral("dflt")), *value);
    } else {
        EXPECT_FALSE(value.has_value());
        EXPECT_EQ(ini.readString(section, key, QStringLiteral("dflt")), QStringLiteral("dflt"));
    }
    // A key that is present but holds no digits reads 0, not 42. Only a missing key or an empty
    // value falls back to the default.
    EXPECT_EQ(ini.readInt(section, key, 42), c.number);
}

// Huge works like this: 99999999999 − 23 × 4294967296 = 1215752191, and Small is the negated
// result. Later fails because only the first General section is searched. Orphan fails because it
// sits before every section. Twice keeps the first of the two lines.
INSTANTIATE_TEST_SUITE_P(
    Keys, IniRead,
    ::testing::Values(
        ReadCase{"General", "TraceLevel", "2", 2}, ReadCase{"GENERAL", "tracelevel", "2", 2},
        ReadCase{"General", "Spaced", "some value", 0},
        ReadCase{"General", "Double", "quoted value", 0}, ReadCase{"General", "Single", "x", 0},
        ReadCase{"General", "Mixed", "\"x'", 0}, ReadCase{"General", "Lone", "\"", 0},
        ReadCase{"General", "Empty", "", 42}, ReadCase{"General", "QuotedEmpty", "", 42},
        ReadCase{"General", "Commented", nullptr, 42}, ReadCase{"General", "Bare", "", 42},
        ReadCase{"General", "Twice", "first", 0}, ReadCase{"General", "Number", "12abc", 12},
        ReadCase{"General", "Negative", "-5", -5}, ReadCase{"General", "Plus", "+7", 7},
        ReadCase{"General", "Text", "abc", 0}, ReadCase{"General", "Hex", "0x10", 0},
        ReadCase{"General", "Huge", "99999999999", 1215752191},
        ReadCase{"General", "Small", "-99999999999", -1215752191},
        ReadCase{"General", "SignOnly", "-", 0}, ReadCase{"General", "Missing", nullptr, 42},
        ReadCase{"General", "OnlyHere", nullptr, 42}, ReadCase{"General", "Later", nullptr, 42},
        ReadCase{"General", "Orphan", nullptr, 42}, ReadCase{"Other", "OnlyHere", "1", 1},
        ReadCase{"Nowhere", "TraceLevel", nullptr, 42}));

// The integer rules of the Windows profile function, one value at a time: digits accumulate in
// an unsigned 32-bit number that wraps around, text without digits is 0, and only a missing key
// or an empty value takes the default.
TEST_F(IniFile, IntegersFollowTheWindowsProfileFunction) {
    // Leading text stops the conversion at once, so B4294967297 is 0 while 42A94967297 stops at A
    // and gives 42. 2147483648 wraps to INT_MIN, and 4294967297 wraps to 1. The quoted " 7" still
    // gives 7.
    const std::pair<const char*, int> cases[] = {
        {"1", 1},
        {"+1", 1},
        {"-1", -1},
        {"abc", 0},
        {"B4294967297", 0},
        {"42A94967297", 42},
        {"0x1F", 0},
        {"2147483647", 2147483647},
        {"2147483648", -2147483647 - 1},
        {"4294967295", -1},
        {"4294967296", 0},
        {"4294967297", 1},
        {"-4294967297", -1},
        {"-2147483648", -2147483647 - 1},
        {"\" 7\"", 7},
        {"--5", 0},
        {"12 34", 12},
        // Only 29 characters reach the conversion.
        {"0000000000000000000000000000012", 0},
        {"000000000000000000000000000012", 1},
        {"", 42},
        {"\"\"", 42},
    };
    for (const auto& [text, number] : cases) {
        const IniProfile ini(write(QByteArray("[S]\r\nK=") + text + "\r\n"));
        EXPECT_EQ(ini.readInt(QStringLiteral("S"), QStringLiteral("K"), 42), number) << text;
    }
    // The fallback is also taken when the section exists but lacks the key.
    const IniProfile ini(write("[S]\r\nOther=1\r\n"));
    EXPECT_EQ(ini.readInt(QStringLiteral("S"), QStringLiteral("K"), 42), 42);
}

// The default is cut to 259 characters just as a stored value is. Passing −1 as the limit returns
// all 300 characters.
TEST_F(IniFile, TextReadsKeep259Characters) {
    const IniProfile ini(write(kSample));
    EXPECT_EQ(ini.readString(QStringLiteral("General"), QStringLiteral("Long"), QString()),
              QString(259, u'L'));
    EXPECT_EQ(
        ini.readString(QStringLiteral("General"), QStringLiteral("Missing"), QString(270, u'd')),
        QString(259, u'd'));
    EXPECT_EQ(ini.readString(QStringLiteral("General"), QStringLiteral("Long"), QString(), -1),
              QString(300, u'L'));
}

// A file that does not exist counts as readable and empty. writeString only changes the in-memory
// copy, and save creates the file.
TEST_F(IniFile, MissingFileReadsEmptyAndIsCreatedByASave) {
    IniProfile ini(path);
    EXPECT_TRUE(ini.readable());
    EXPECT_FALSE(ini.value(QStringLiteral("Foxfetch"), QStringLiteral("QueryPause")));
    EXPECT_EQ(ini.readInt(QStringLiteral("Foxfetch"), QStringLiteral("QueryPause"), 3), 3);
    ini.writeString(QStringLiteral("Foxfetch"), QStringLiteral("QueryPause"), QStringLiteral("5"));
    ASSERT_TRUE(ini.save());
#ifdef Q_OS_WIN
    // A new file uses the platform's own line ends: CRLF on Windows, LF elsewhere.
    EXPECT_EQ(read(), QByteArray("[Foxfetch]\r\nQueryPause=5\r\n"));
#else
    EXPECT_EQ(read(), QByteArray("[Foxfetch]\nQueryPause=5\n"));
#endif
    // The reread uses lower-case names, so the saved section and key are found without regard to
    // case.
    EXPECT_EQ(IniProfile(path).readInt(QStringLiteral("foxfetch"), QStringLiteral("querypause"), 3),
              5);
}

// The byte order mark, comments, blank lines, the padding around "=" and around the value, and the
// second General section all survive the save unchanged.
TEST_F(IniFile, WritesReplaceInPlaceAndAppendWhatIsMissing) {
    const QByteArray latin1 = "Name=Fran\xE7ois\r\n";  // the desktop product writes 8-bit text
    write(
        "\xEF\xBB\xBF[General]\r\n"
        "TraceLevel = 0   \r\n"
        "Empty=\r\n"
        "Spaced =  \r\n"
        "Bare\r\n"
        "Quoted=\"old\"\r\n" +
        latin1 +
        "\r\n"
        "; about the next section\r\n"
        "[Foxfetch]\r\n"
        "QueryPause=5\r\n"
        "\r\n"
        "[Database]\r\n"
        "Connection=Provider=SQLite;Data Source=x\r\n"
        "[General]\r\n"
        "Key2=second section of the name");
    IniProfile ini(path);
    // The section and key are found without regard to case, but the file keeps its original
    // spelling "TraceLevel = … ".
    ini.writeString(QStringLiteral("general"), QStringLiteral("TRACELEVEL"), QStringLiteral("2"));
    ini.writeString(QStringLiteral("General"), QStringLiteral("Empty"), QStringLiteral("e"));
    ini.writeString(QStringLiteral("General"), QStringLiteral("Spaced"), QStringLiteral("s"));
    ini.writeString(QStringLiteral("General"), QStringLiteral("Bare"), QStringLiteral("b"));
    ini.writeString(QStringLiteral("General"), QStringLiteral("Quoted"), QStringLiteral("new"));
    ini.writeString(QStringLiteral("Foxfetch"), QStringLiteral("UpdateChars"),
                    QStringLiteral("12,3"));
    // A new key goes after the last key line of the first General section, before the blank line
    // that ends it.
    ini.writeString(QStringLiteral("General"), QStringLiteral("Added"), QStringLiteral("a"));
    // A section that is absent is appended at the end of the file, after a blank line, and the
    // unterminated last line gains a CRLF.
    ini.writeString(QStringLiteral("Proxy"), QStringLiteral("ProxyUse"), QStringLiteral("1"));
    // A value that has been written but not saved can already be read back.
    EXPECT_EQ(ini.readString(QStringLiteral("Foxfetch"), QStringLiteral("UpdateChars"), QString()),
              QStringLiteral("12,3"));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(read(), QByteArray("\xEF\xBB\xBF[General]\r\n"
                                 "TraceLevel = 2   \r\n"
                                 "Empty=e\r\n"
                                 "Spaced =  s\r\n"
                                 "Bare=b\r\n"
                                 "Quoted=new\r\n" +
                                 latin1 +
                                 "Added=a\r\n"
                                 "\r\n"
                                 "; about the next section\r\n"
                                 "[Foxfetch]\r\n"
                                 "QueryPause=5\r\n"
                                 "UpdateChars=12,3\r\n"
                                 "\r\n"
                                 "[Database]\r\n"
                                 "Connection=Provider=SQLite;Data Source=x\r\n"
                                 "[General]\r\n"
                                 "Key2=second section of the name\r\n"
                                 "\r\n"
                                 "[Proxy]\r\n"
                                 "ProxyUse=1\r\n"));
    // The lone 0xE7 byte of the 8-bit line reads back as ç.
    EXPECT_EQ(IniProfile(path).value(QStringLiteral("General"), QStringLiteral("Name")),
              QStringLiteral("Fran\u00E7ois"));
}

// The line ends the file already uses are kept, and a "#" line is left as it stands.
TEST_F(IniFile, LineFeedFilesKeepTheirLineEnds) {
    write("[Foxfetch]\nQueryPause=5\n# foreign\n");
    IniProfile ini(path);
    ini.writeString(QStringLiteral("Foxfetch"), QStringLiteral("QueryPause"), QStringLiteral("7"));
    ini.writeString(QStringLiteral("Foxfetch"), QStringLiteral("UpdateFlag0"), QStringLiteral("1"));
    ASSERT_TRUE(ini.save());
    // The new key lands after the last line of the section, which is the "#" line.
    EXPECT_EQ(read(), QByteArray("[Foxfetch]\nQueryPause=7\n# foreign\nUpdateFlag0=1\n"));
}

// A folder at the file's path cannot be read, so the profile refuses to save over it.
TEST_F(IniFile, UnreadableFileIsNeverOverwritten) {
    ASSERT_TRUE(QDir().mkdir(path));  // a folder where the file should be
    IniProfile ini(path);
    EXPECT_FALSE(ini.readable());
    ini.writeString(QStringLiteral("Foxfetch"), QStringLiteral("QueryPause"), QStringLiteral("7"));
    EXPECT_FALSE(ini.save());
    // The failed save left the folder in place.
    EXPECT_TRUE(QFileInfo(path).isDir());
}

}  // namespace
