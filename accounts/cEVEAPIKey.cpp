/*
 * Holds one account row with its two key pairs, loads it from the database by row id or by account
 * number, and announces each field change to an optional notifier. Loads read the whole row into
 * locals first, then assign through the setters so every change is announced. Setting a non-zero
 * default flag writes to the database at once, clearing the flag of every other row, which is why
 * the row id must be set before it. Each public database step catches its own exceptions and logs
 * them.
 */
#include "accounts/cEVEAPIKey.h"

#include "accounts/modDBLog.h"
#include "app/Secrets.h"
#include "app/cAppLog.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"

// Goes through the setters, but no notifier exists yet, so nothing is announced.
cEVEAPIKey::cEVEAPIKey() {
    setKeyIDChar(-1);
    setKeyIDCorp(-1);
}

// Silent until Notifier() has created the notifier; the key itself is passed along with the code.
void cEVEAPIKey::notify(std::int32_t code) {
    if (m_notifier) {
        m_notifier->Notify(this, code);
    }
}

cNotifier& cEVEAPIKey::Notifier() {
    if (!m_notifier) {
        m_notifier = std::make_unique<cNotifier>();
    }
    return *m_notifier;
}

// Only m_idAPIKey changes; the other seven notices are announced for fields that keep their
// values.
void cEVEAPIKey::setIDAPIKey(std::int32_t value) {
    m_idAPIKey = value;
    for (const std::int32_t code :
         {IDAPIKeyChanged, AccountNameChanged, EVEUserIDChanged, DefaultAccountChanged,
          KeyIDCharChanged, KeyIDCorpChanged, VCodeCharChanged, VCodeCorpChanged}) {
        notify(code);
    }
}

void cEVEAPIKey::setAccountName(const QString& value) {
    m_accountName = value;
    notify(AccountNameChanged);
}

void cEVEAPIKey::setEVEUserID(std::int32_t value) {
    m_eveUserID = value;
    notify(EVEUserIDChanged);
}

// The flag is stored before the update, which runs with the current m_idAPIKey, so a caller sets
// the id first. A zero value writes nothing to the database.
void cEVEAPIKey::setDefaultAccount(std::uint8_t value) {
    m_defaultAccount = value;
    if (value != 0) {
        UnsetDefaultAccount();
    }
    notify(DefaultAccountChanged);
}

void cEVEAPIKey::setVCodeChar(const QString& value) {
    RegisterSecret(value);  // masked whole in every logged request, whatever it holds
    m_vCodeChar = value;
    notify(VCodeCharChanged);
}

void cEVEAPIKey::setVCodeCorp(const QString& value) {
    RegisterSecret(value);  // masked whole in every logged request, whatever it holds
    m_vCodeCorp = value;
    notify(VCodeCorpChanged);
}

void cEVEAPIKey::setKeyIDChar(std::int32_t value) {
    m_keyIDChar = value;
    notify(KeyIDCharChanged);
}

void cEVEAPIKey::setKeyIDCorp(std::int32_t value) {
    m_keyIDCorp = value;
    notify(KeyIDCorpChanged);
}

// A pair that was never set gives "keyID=-1" and an empty vCode, since the constructor starts the
// ids at -1.
QString cEVEAPIKey::CharRequestBody(std::int32_t characterID) const {
    return QStringLiteral("keyID=") + QString::number(m_keyIDChar) + QStringLiteral("&vCode=") +
           m_vCodeChar + QStringLiteral("&characterID=") + QString::number(characterID);
}

QString cEVEAPIKey::CorpRequestBody() const {
    return QStringLiteral("keyID=") + QString::number(m_keyIDCorp) + QStringLiteral("&vCode=") +
           m_vCodeCorp;
}

QString cEVEAPIKey::ColID() const {
    return QStringLiteral("APIK") + QString::number(m_idAPIKey);
}

bool cEVEAPIKey::Load(std::int32_t ID) {
    const QString source = QStringLiteral("cEVEAPIKey:Load->");
    if (m_log) {
        m_log->WriteTrace(source, ID);
    }
    try {
        // The id is stored before the query, so after a miss IDAPIKey still names the row that was
        // asked for.
        if (ID == -1) {
            ID = m_idAPIKey;
        }
        setIDAPIKey(ID);
        return loadFrom(source,
                        QStringLiteral("SELECT * FROM ") + TableName() +
                            QStringLiteral(" WHERE ID = ") + QString::number(ID) +
                            QStringLiteral(";"),
                        false);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(m_log, source, failure);
        return false;
    }
}

bool cEVEAPIKey::LoadByEVEUserID(std::int32_t EVEUserID) {
    const QString source = QStringLiteral("cEVEAPIKey:LoadByEVEUserID->");
    if (m_log) {
        m_log->WriteTrace(source, EVEUserID);
    }
    try {
        if (EVEUserID == -1) {
            EVEUserID = m_eveUserID;
        }
        // Stored before the query, so a miss leaves EVEUserID at the number asked for. When
        // several rows match, only the first is read.
        setEVEUserID(EVEUserID);
        return loadFrom(source,
                        QStringLiteral("SELECT * FROM ") + TableName() +
                            QStringLiteral(" WHERE EVEuserID = ") + QString::number(EVEUserID) +
                            QStringLiteral(";"),
                        true);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(m_log, source, failure);
        return false;
    }
}

bool cEVEAPIKey::loadFrom(const QString& source, const QString& sql, bool byUserID) {
    cDBConnection& db = modDBLog::Connection();
    cDBRecordset rs = db.OpenRecordset(sql);
    // No row: the connection's errors are logged and every field keeps its value.
    if (rs.IsEmpty()) {
        modDBLog::FlushErrors(db, AppLog, source);
        return false;
    }
    // The whole row is read before any field is set, so that a failed read changes nothing and
    // its errors are not taken for those of the default-account update.
    const std::int32_t id = rs.GetInt32(QStringLiteral("ID"));
    const std::int32_t userID = rs.GetInt32(QStringLiteral("EVEUserID"));
    const auto defaultAccount =
        static_cast<std::uint8_t>(rs.GetInt32(QStringLiteral("DefaultAccount"), 0));
    const QString accountName = rs.GetText(QStringLiteral("AccountName"), QString());
    const QString vCodeChar = rs.GetText(QStringLiteral("vCodeChar"), QString());
    const QString vCodeCorp = rs.GetText(QStringLiteral("vCodeCorp"), QString());
    // Read with -1 as the fallback, the value below 0 that marks a missing pair.
    const std::int32_t keyIDChar = rs.GetInt32(QStringLiteral("keyIDChar"), -1);
    const std::int32_t keyIDCorp = rs.GetInt32(QStringLiteral("keyIDCorp"), -1);
    rs.Close();
    // A read error stops here, before any setter runs, so the key is left as it was.
    if (modDBLog::FlushErrors(db, AppLog, source)) {
        return false;
    }

    // The id must go first, because setDefaultAccount's update spares the row by m_idAPIKey. With
    // the old id, it would clear this row's flag and keep another's.
    setIDAPIKey(id);
    setEVEUserID(userID);
    setDefaultAccount(defaultAccount);
    setAccountName(accountName);
    setVCodeChar(vCodeChar);
    // The two branches set the same fields and differ only in notice order: by account number,
    // code 7 comes before 6; by row id, 6 comes before 7.
    if (byUserID) {
        setKeyIDChar(keyIDChar);
        setVCodeCorp(vCodeCorp);
    } else {
        setVCodeCorp(vCodeCorp);
        setKeyIDChar(keyIDChar);
    }
    setKeyIDCorp(keyIDCorp);
    // Catches any error left on the connection by the setters' database work, such as the
    // default-account update.
    return !modDBLog::FlushErrors(db, AppLog, source);
}

void cEVEAPIKey::UnsetDefaultAccount() {
    const QString source = QStringLiteral("cEVEAPIKey:UnsetDefaultAccount->");
    if (m_log) {
        m_log->WriteTrace(source);
    }
    try {
        cDBConnection& db = modDBLog::Connection();
        // The first parameter is the 0 that is written and the second is the row that is spared.
        // Every other row loses its flag, whatever its account number.
        cDBCommand command(&db, QStringLiteral("UPDATE ") + TableName() +
                                    QStringLiteral(" SET DefaultAccount = ? WHERE ID <> ?;"));
        command.AddByte(QStringLiteral("DefaultAccount"), 0);
        command.AddInteger(QStringLiteral("ID"), m_idAPIKey);
        command.Execute();
        // Errors are only logged; the caller gets no result.
        modDBLog::FlushErrors(db, m_log, source);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(m_log, source, failure);
    }
}
