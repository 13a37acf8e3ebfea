/*
 * Checks where StorageFolders places the machine and user data folders. On Linux these follow the
 * XDG data directory rules. Test folders can replace both paths, and an empty pair brings the real
 * ones back. CreateFolder builds every missing parent, accepts a folder that already exists, and
 * fails with an error text when a parent is a plain file or the path is empty.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/StorageFolders.h"

namespace {

#if defined(Q_OS_LINUX)
TEST(StorageFolders, LinuxFoldersFollowTheDataDirectoryRules) {
    // The variable is saved before the test changes it and restored at the end, so later tests see
    // the environment unchanged.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const bool hadValue = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    EXPECT_EQ(StorageFolders::MachineDataFolder(), QStringLiteral("/var/lib/Ledgerfox"));
    // The trailing slash of the absolute value is not doubled in the result.
    qputenv("XDG_DATA_HOME", "/srv/data/");
    EXPECT_EQ(StorageFolders::UserDataFolder(), QStringLiteral("/srv/data/Ledgerfox"));
    // A relative value is ignored, and the folder falls back to .local/share under the home
    // folder, just as when the variable is unset.
    qputenv("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(StorageFolders::UserDataFolder(),
              QDir::homePath() + QStringLiteral("/.local/share/Ledgerfox"));
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(StorageFolders::UserDataFolder(),
              QDir::homePath() + QStringLiteral("/.local/share/Ledgerfox"));
    if (hadValue) {
        qputenv("XDG_DATA_HOME", saved);
    }
}
#endif

// Paths given for testing come back in native separator form.
TEST(StorageFolders, TestFoldersReplaceTheRealOnes) {
    StorageFolders::SetFoldersForTesting(QStringLiteral("/tmp/m"), QStringLiteral("/tmp/u"));
    EXPECT_EQ(StorageFolders::MachineDataFolder(), QDir::toNativeSeparators("/tmp/m"));
    EXPECT_EQ(StorageFolders::UserDataFolder(), QDir::toNativeSeparators("/tmp/u"));
    // Empty strings clear the override, so the machine folder once again ends in the program's own
    // folder name.
    StorageFolders::SetFoldersForTesting(QString(), QString());
    EXPECT_TRUE(StorageFolders::MachineDataFolder().endsWith(QStringLiteral("Ledgerfox")));
}

TEST(StorageFolders, CreateFolderMakesEveryMissingParent) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString deep = dir.filePath(QStringLiteral("a/b/c/LOGS"));
    QString error;
    EXPECT_TRUE(StorageFolders::CreateFolder(deep, &error));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    // Calling it a second time on an existing folder still succeeds, and the error pointer is
    // optional.
    EXPECT_TRUE(StorageFolders::CreateFolder(deep));  // already there

    QFile file(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A parent that is a plain file blocks the creation, and the reason is written to the error
    // text.
    EXPECT_FALSE(StorageFolders::CreateFolder(dir.filePath(QStringLiteral("plain/sub")), &error));
    EXPECT_FALSE(error.isEmpty());
    // An empty path fails rather than counting as the current folder.
    EXPECT_FALSE(StorageFolders::CreateFolder(QString()));
}

}  // namespace
