// The locks that keep several programs on one database from doing the same work: on PostgreSQL
// a second session cannot take a held lock until it is released or its session ends; SQLite
// has nothing to take.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include "app/db/cDBAdvisoryLock.h"
#include "app/db/cDBConnection.h"
#include "tests/support/TestDatabase.h"

namespace {

class cDBAdvisoryLockTest : public DatabaseTest {
protected:
    // A second session on the same database.
    std::unique_ptr<cDBConnection> other() {
        auto db = std::make_unique<cDBConnection>();
        EXPECT_TRUE(db->Open(database().connectionString())) << ErrorText(*db).toStdString();
        return db;
    }
};

// Whether a session could take the transaction lock of `key` at once (it keeps it until its
// transaction ends).
bool transactionLockFree(cDBConnection& db, std::int64_t key) {
    QSqlQuery query(QSqlDatabase::database(db.ConnectionName(), false));
    return query.exec(QStringLiteral("SELECT pg_try_advisory_xact_lock(%1, %2)")
                          .arg(static_cast<std::int32_t>(key >> 32))
                          .arg(static_cast<std::int32_t>(key & 0xFFFFFFFF))) &&
           query.next() && query.value(0).toBool();
}

TEST_P(cDBAdvisoryLockTest, ASecondSessionCannotTakeAHeldStepLockUntilItIsFreed) {
    const std::unique_ptr<cDBConnection> second = other();
    auto first = std::make_unique<cDBAdvisoryLock>(&db(), 90000001, 7);
    EXPECT_FALSE(first->HeldElsewhere());
    EXPECT_EQ(first->Held(), isPostgreSQL());
    {
        const cDBAdvisoryLock same(second.get(), 90000001, 7);
        EXPECT_EQ(same.HeldElsewhere(), isPostgreSQL());
        EXPECT_FALSE(same.Held());
        const cDBAdvisoryLock otherTask(second.get(), 90000001, 8);
        const cDBAdvisoryLock otherOwner(second.get(), 90000002, 7);
        EXPECT_FALSE(otherTask.HeldElsewhere());
        EXPECT_FALSE(otherOwner.HeldElsewhere());
    }
    first->Release();
    {
        const cDBAdvisoryLock again(second.get(), 90000001, 7);
        EXPECT_FALSE(again.HeldElsewhere());
        EXPECT_EQ(again.Held(), isPostgreSQL());
    }
    // A session that ends (a program that dies) leaves nothing held.
    first = std::make_unique<cDBAdvisoryLock>(&db(), 90000001, 7);
    ASSERT_EQ(first->Held(), isPostgreSQL());
    db().Close();
    first.reset();
    // The server ends the closed session a moment after the client left.
    bool freed = false;
    for (const QDeadlineTimer deadline(10000); !freed && !deadline.hasExpired();
         QThread::msleep(20)) {
        freed = !cDBAdvisoryLock(second.get(), 90000001, 7).HeldElsewhere();
    }
    EXPECT_TRUE(freed);
    EXPECT_TRUE(second->Errors().isEmpty()) << ErrorText(*second).toStdString();
}

TEST_P(cDBAdvisoryLockTest, TheTransactionLockIsHeldUntilTheTransactionEnds) {
    const std::int64_t key = cDBAdvisoryLock::KeyOf(QStringLiteral("0123456789ABCDEF"));
    // Outside a transaction there is nothing to hold it until (SQLite needs none).
    EXPECT_EQ(cDBAdvisoryLock::LockForTransaction(db(), key), !isPostgreSQL());
    db().ClearErrors();
    ASSERT_TRUE(db().BeginTrans());
    ASSERT_TRUE(cDBAdvisoryLock::LockForTransaction(db(), key)) << ErrorText(db()).toStdString();
    if (isPostgreSQL()) {
        const std::unique_ptr<cDBConnection> second = other();
        ASSERT_TRUE(second->BeginTrans());
        EXPECT_FALSE(transactionLockFree(*second, key));
        ASSERT_TRUE(second->RollbackTrans());
        ASSERT_TRUE(db().CommitTrans());
        ASSERT_TRUE(second->BeginTrans());
        EXPECT_TRUE(transactionLockFree(*second, key));
        ASSERT_TRUE(second->RollbackTrans());
    } else {
        ASSERT_TRUE(db().CommitTrans());
    }
    EXPECT_TRUE(db().Errors().isEmpty()) << ErrorText(db()).toStdString();
}

FOXFETCH_ON_BOTH_BACKENDS(cDBAdvisoryLockTest);

}  // namespace
