/*
 * Tests of modApp helpers. WhereSQLChar and WhereSQLCorp are fed a FakeChar that offers only the
 * members they call. DeleteOldLogs runs against a temporary folder, with a ManualClock installed
 * so that file ages are measured from a fixed moment. The clock is uninstalled when the test
 * leaves its scope.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "app/Clock.h"
#include "start/modAppStart.h"

namespace {

// The few things the SQL helpers ask of a character.
struct FakeChar {
    bool isVirtual = false;
    qint64 charId = 0;
    int userId = 0;
    QString realCharIds;
    QString realUserIds;

    static const char* TypeName() { return "cEVEChar"; }
    bool IsVirtualChar() const { return isVirtual; }
    qint64 EVEcharID() const { return charId; }
    int EVEUserID() const { return userId; }
    QString RealCharIDs() const { return realCharIds; }
    QString RealUserIDs() const { return realUserIds; }
};

// CharOrCorp is 1 in the character clause and 2 in the corporation clause. The prefix argument is
// copied in front as given, and a QString() prefix adds nothing.
TEST(modAppWhereSQL, RealCharacterSelectsItsOwnIds) {
    const FakeChar real{false, 42, 7, {}, {}};
    EXPECT_EQ(modApp::WhereSQLChar(real, QStringLiteral("WHERE ")),
              QStringLiteral("WHERE CharacterID = 42 AND CharOrCorp = 1"));
    EXPECT_EQ(modApp::WhereSQLCorp(real), QStringLiteral("EVEUserID = 7 AND CharOrCorp = 2"));
    // 3000000000 does not fit in 32 bits, so it checks that the ID is written out in full.
    const FakeChar large{false, 3000000000LL, 7, {}, {}};
    EXPECT_EQ(modApp::WhereSQLChar(large, QString()),
              QStringLiteral("CharacterID = 3000000000 AND CharOrCorp = 1"));
}

TEST(modAppWhereSQL, VirtualCharacterSelectsEveryRealOne) {
    // A virtual character's comma lists go straight into IN (...). Its own IDs of 0 are not used.
    const FakeChar merged{true, 0, 0, QStringLiteral("42,43"), QStringLiteral("7,8")};
    EXPECT_EQ(modApp::WhereSQLChar(merged, QStringLiteral("AND ")),
              QStringLiteral("AND CharacterID IN (42,43) AND CharOrCorp = 1"));
    EXPECT_EQ(modApp::WhereSQLCorp(merged),
              QStringLiteral("EVEUserID IN (7,8) AND CharOrCorp = 2"));
    EXPECT_EQ(modApp::Enclose(QStringLiteral("x"), QStringLiteral("'")), QStringLiteral("'x'"));
}

// Old files are counted in calendar days: a file changed late on the 1st is 14 days old just
// after midnight on the 15th, though fewer than 14 × 24 hours have passed.
TEST(modAppDeleteOldLogs, DeletesFilesFourteenCalendarDaysOldAndKeepsThirteen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The fixed moment is 00:30 on 15 March.
    ManualClock clock(QDateTime(QDate(2024, 3, 15), QTime(0, 30)));
    Clock::install(&clock);
    // Acts as a scope guard: the deleter uninstalls the clock even when an ASSERT returns early.
    // The pointer is only there so that the deleter runs.
    const std::unique_ptr<void, void (*)(void*)> restore(&clock,
                                                         [](void*) { Clock::install(nullptr); });

    struct File {
        const char* name;
        QDateTime changed;
        bool survives;
    };
    // 1 March 23:59 to 15 March 00:30 is 13 days and 31 minutes, yet it counts as 14 calendar
    // days, so the file is deleted. 2 March 00:01 is 13 calendar days old and stays.
    const File files[] = {
        {"LFXAD20240301235900.txt", QDateTime(QDate(2024, 3, 1), QTime(23, 59)), false},
        {"LFXAD20240302000100.txt", QDateTime(QDate(2024, 3, 2), QTime(0, 1)), true},
        {"notes.txt", QDateTime(QDate(2024, 2, 1), QTime(12, 0)), false},  // any text file
        {"old.log", QDateTime(QDate(2024, 1, 1), QTime(12, 0)), true},     // not the pattern
        {"today.txt", QDateTime(QDate(2024, 3, 15), QTime(0, 10)), true},
    };
    for (const File& f : files) {
        QFile file(dir.filePath(QString::fromUtf8(f.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush();
        ASSERT_TRUE(file.setFileTime(f.changed, QFileDevice::FileModificationTime));
    }
    // A folder whose name matches *.txt must be left in place.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("archive.txt")));  // folders are skipped

    // Two files are removed: the 1 March log and notes.txt. old.log is older but does not match
    // the pattern.
    EXPECT_EQ(modApp::DeleteOldLogs(QStringLiteral("*.txt"), dir.path()), 2);
    for (const File& f : files) {
        EXPECT_EQ(QFile::exists(dir.filePath(QString::fromUtf8(f.name))), f.survives) << f.name;
    }
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("archive.txt"))).isDir());
}

}  // namespace
