#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/NamedMutex.h"
#include "platform/SingleInstance.h"

namespace {

// The name is held until it is released; on other systems it is the lock file of that name,
// which the desktop product's port and a second copy of this program can test.
TEST(NamedMutex, NameIsHeldUntilReleased) {
    const QString name = QStringLiteral("FoxfetchTest%1").arg(QCoreApplication::applicationPid());
    NamedMutex held(name);
    ASSERT_TRUE(held.acquire());
    EXPECT_TRUE(held.isHeld());
    EXPECT_TRUE(held.acquire());  // holding it already
#ifndef Q_OS_WIN
    SingleInstance other(SingleInstance::namedLockPath(name));
    EXPECT_FALSE(other.tryAcquire());
    held.release();
    EXPECT_FALSE(held.isHeld());
    EXPECT_TRUE(other.tryAcquire());
#else
    held.release();
    EXPECT_FALSE(held.isHeld());
#endif
}

}  // namespace
