#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "platform/SingleInstance.h"

namespace {

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstReleases) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("foxfetch-test.lock"));
    SingleInstance first(path);
    SingleInstance second(path);
    ASSERT_TRUE(first.tryAcquire());
    EXPECT_TRUE(first.tryAcquire());  // holding it already
    EXPECT_FALSE(second.tryAcquire());
    EXPECT_FALSE(second.isHeld());
    first.release();
    EXPECT_TRUE(second.tryAcquire());
}

// A run that dies while it holds the lock leaves the file behind; the next start takes it over.
TEST(SingleInstance, LockOfADeadProcessIsTakenOver) {
    // Forked, so the child sees the same folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("foxfetch-test.lock"));
    ASSERT_EXIT(
        {
            SingleInstance crashed(path);
            if (!crashed.tryAcquire()) {
                std::_Exit(2);
            }
            std::_Exit(3);  // no release, no destructor: as after a crash
        },
        ::testing::ExitedWithCode(3), "");
    ASSERT_TRUE(QFile::exists(path));
    SingleInstance next(path);
    EXPECT_TRUE(next.tryAcquire());
}

TEST(SingleInstance, ExecutableLockIsStableAndNamedAfterTheProgram) {
    const QString path = SingleInstance::executableLockPath();
    EXPECT_EQ(path, SingleInstance::executableLockPath());
    EXPECT_TRUE(path.startsWith(SingleInstance::lockFolder()));
    EXPECT_TRUE(path.endsWith(QStringLiteral(".lock")));
    EXPECT_EQ(SingleInstance::namedLockPath(QStringLiteral("Ledgerfox")),
              SingleInstance::lockFolder() + QStringLiteral("/Ledgerfox.lock"));
}

}  // namespace
