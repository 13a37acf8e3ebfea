#include "app/db/cDBAdvisoryLock.h"

#include <QCryptographicHash>
#include <QtEndian>

#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"

namespace {

bool onServer(const cDBConnection& db) {
    return db.IsOpen() && db.provider() == cDBConnection::Provider::PostgreSQL &&
           db.condition() != cDBConnection::Condition::Lost;
}

// Runs one lock function of two keys through the connection, which keeps a running transaction
// usable when it fails and puts the failure in its error list. The keys are bound, so the
// statement is compiled once. `answer` gets the function's result.
bool ask(cDBConnection& db, const QString& sql, std::int32_t first, std::int32_t second,
         bool* answer) {
    const qsizetype before = db.Errors().size();
    cDBCommand command(&db, sql);
    command.AddInteger(QStringLiteral("key1"), first);
    command.AddInteger(QStringLiteral("key2"), second);
    cDBRecordset rs = command.Open();
    const bool ok = db.Errors().size() == before && rs.IsOpen();
    if (ok && answer) {
        *answer = !rs.AtEnd() && rs.GetInt32(QStringLiteral("Taken"), 0) == 1;
    }
    rs.Close();
    return ok;
}

}  // namespace

cDBAdvisoryLock::cDBAdvisoryLock(cDBConnection* db, std::int32_t owner, std::int32_t task)
    : m_db(db), m_owner(owner), m_task(task) {
    if (!m_db || !onServer(*m_db)) {
        return;
    }
    bool taken = false;
    if (ask(*m_db,
            QStringLiteral(
                "SELECT CASE WHEN pg_try_advisory_lock(?, ?) THEN 1 ELSE 0 END AS Taken"),
            owner, task, &taken)) {
        m_held = taken;
        m_elsewhere = !taken;
    }
}

cDBAdvisoryLock::~cDBAdvisoryLock() {
    Release();
}

void cDBAdvisoryLock::Release() {
    if (!m_held) {
        return;
    }
    m_held = false;
    if (onServer(*m_db)) {
        ask(*m_db, QStringLiteral("SELECT pg_advisory_unlock(?, ?) AS Released"), m_owner, m_task,
            nullptr);
    }
}

bool cDBAdvisoryLock::LockForTransaction(cDBConnection& db, std::int64_t key) {
    if (!onServer(db)) {
        return true;
    }
    if (!db.InTransaction()) {
        db.AddError(cDBConnection::kErrTransaction, QStringLiteral("cDBAdvisoryLock"),
                    QStringLiteral("A transaction lock needs a running transaction"));
        return false;
    }
    // The two-key form, of the key's halves.
    return ask(db, QStringLiteral("SELECT 1 AS Taken FROM pg_advisory_xact_lock(?, ?)"),
               static_cast<std::int32_t>(key >> 32), static_cast<std::int32_t>(key & 0xFFFFFFFF),
               nullptr);
}

std::int64_t cDBAdvisoryLock::KeyOf(const QString& text) {
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
    return qFromBigEndian<qint64>(digest.constData());
}
