/*
 * Loads a character row, finds the account row with the same account number and, for a virtual
 * character, the real characters it stands for. loadRow does the work shared by both loads: it
 * reads the fields, clears the default flag of the account's other characters when this one is the
 * default, and looks up the account. Load then builds the member lists. Setting a default flag and
 * asking HasAPIKey both run database statements at once, not at load time.
 */
#include "accounts/cEVEChar.h"

#include "accounts/cEVEAPIKey.h"
#include "accounts/modDBLog.h"
#include "app/cAppLog.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"

namespace {

// Builds, for example, "SELECT * FROM twnav_tEVEChar WHERE EVEcharID = 42;".
QString selectWhere(const QString& column, std::int32_t value) {
    return QStringLiteral("SELECT * FROM ") + cEVEChar::TableName() + QStringLiteral(" WHERE ") +
           column + QStringLiteral(" = ") + QString::number(value) + QStringLiteral(";");
}

}  // namespace

QString cEVEChar::Hex(std::int32_t value) {
    // A negative number is written as its 32-bit two's-complement pattern (eight digits).
    return QString::number(static_cast<std::uint32_t>(value), 16).toUpper();
}

// Computed once: a later change of EVEUserID or EVEcharID, or a new load, leaves the cached value.
// With 255 and 16 it is "FF10".
QString cEVEChar::HexID() const {
    if (m_hexID.isEmpty()) {
        m_hexID = Hex(m_eveUserID) + Hex(m_eveCharID);
    }
    return m_hexID;
}

QString cEVEChar::ColID() const {
    return QStringLiteral("CHAR") + QString::number(m_eveCharID);
}

// The update uses m_id and m_eveUserID as they are now, so both must be set first.
void cEVEChar::setDefaultChar(std::uint8_t value) {
    m_defaultChar = value;
    if (value != 0) {
        UnsetDefaultChar();
    }
}

// Loads an account afresh on each call, one query each time; the account itself is then discarded.
bool cEVEChar::HasAPIKey() const {
    cEVEAPIKey account;
    return account.LoadByEVEUserID(m_eveUserID);
}

bool cEVEChar::Load(std::int32_t ID) {
    const QString source = QStringLiteral("cEVEChar:Load->");
    if (AppLog) {
        AppLog->WriteTrace(source, ID);
    }
    try {
        // The id is stored before the query, so a miss leaves ID at the value asked for.
        if (ID == -1) {
            ID = m_id;
        }
        m_id = ID;
        if (!loadRow(source, selectWhere(QStringLiteral("ID"), ID), false)) {
            return false;
        }
        // Runs only after the row and its account have loaded. LoadByCharID never gets here, so
        // characters loaded that way keep whatever member lists they had.
        loadMembers();
        return !modDBLog::FlushErrors(modDBLog::Connection(), AppLog, source);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEChar::LoadByCharID(std::int32_t EVEcharID) {
    const QString source = QStringLiteral("cEVEChar:LoadByCharID->");
    if (AppLog) {
        AppLog->WriteTrace(source, EVEcharID);
    }
    try {
        // true: ID is taken from the row, since only the game's id is known here.
        if (!loadRow(source, selectWhere(QStringLiteral("EVEcharID"), EVEcharID), true)) {
            return false;
        }
        return !modDBLog::FlushErrors(modDBLog::Connection(), AppLog, source);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

// The character's row and its account. False when either is missing or a read fails.
bool cEVEChar::loadRow(const QString& source, const QString& sql, bool setIDFromRow) {
    cDBConnection& db = modDBLog::Connection();
    {
        cDBRecordset rs = db.OpenRecordset(sql);
        if (rs.IsEmpty()) {
            modDBLog::FlushErrors(db, AppLog, source);
            return false;
        }
        if (setIDFromRow) {
            m_id = rs.GetInt32(QStringLiteral("ID"));
        }
        m_eveUserID = rs.GetInt32(QStringLiteral("EVEUserID"));
        m_eveCharName = rs.GetText(QStringLiteral("EVECharName"), QString());
        m_eveCharID = rs.GetInt32(QStringLiteral("EVEcharID"));
        const auto defaultChar =
            static_cast<std::uint8_t>(rs.GetInt32(QStringLiteral("DefaultChar"), 0));
        m_eveCorpName = rs.GetText(QStringLiteral("EVECorpName"), QString());
        m_eveCorpID = rs.GetInt32(QStringLiteral("EVECorpID"), 0);
        for (auto [column, member] :
             {std::pair{QStringLiteral("SLAccounting"), &m_slAccounting},
              std::pair{QStringLiteral("SLBrokerRelations"), &m_slBrokerRelations},
              std::pair{QStringLiteral("SLMarginTrading"), &m_slMarginTrading}}) {
            // A null column leaves the member at its previous value; IsVirtual below works the
            // same way.
            if (!rs.IsNull(column)) {
                *member = static_cast<std::int16_t>(rs.GetInt32(column));
            }
        }
        if (!rs.IsNull(QStringLiteral("IsVirtual"))) {
            m_isVirtual = static_cast<std::uint8_t>(rs.GetInt32(QStringLiteral("IsVirtual")));
        }
        rs.Close();
        // A failed read returns before the default flag is set, so DefaultChar keeps its old value
        // while the fields above have already changed.
        if (modDBLog::FlushErrors(db, AppLog, source)) {
            return false;
        }
        // Set last, once the account number is known: a default character clears the flag of
        // the account's other characters.
        setDefaultChar(defaultChar);
    }

    // Only the first account row with the number is used. No such row means false, even though the
    // character's fields are already loaded.
    cDBRecordset account = db.OpenRecordset(
        QStringLiteral("SELECT ID FROM ") + cEVEAPIKey::TableName() +
        QStringLiteral(" WHERE EVEuserID = ") + QString::number(m_eveUserID) + QStringLiteral(";"));
    if (account.IsEmpty()) {
        modDBLog::FlushErrors(db, AppLog, source);
        return false;
    }
    m_idAPIKey = account.GetInt32(QStringLiteral("ID"));
    return true;
}

void cEVEChar::loadMembers() {
    m_realChars.clear();
    // A real character stands for itself, so its lists hold just its own two ids.
    if (!IsVirtualChar()) {
        m_realCharIDs = QString::number(m_eveCharID);
        m_realUserIDs = QString::number(m_eveUserID);
        return;
    }
    m_realCharIDs.clear();
    m_realUserIDs.clear();
    cDBConnection& db = modDBLog::Connection();
    // Members are found by the virtual row's ID, not by its game character id.
    cDBRecordset rs = db.OpenRecordset(
        QStringLiteral("SELECT IDCharReal, IDEVEUserReal FROM ") + MemberTableName() +
        QStringLiteral(" WHERE IDCharVirtual = ") + QString::number(m_id) + QStringLiteral(";"));
    while (!rs.AtEnd()) {
        const std::int32_t charID = rs.GetInt32(QStringLiteral("IDCharReal"));
        m_realCharIDs += QString::number(charID) + QStringLiteral(",");
        m_realUserIDs +=
            QString::number(rs.GetInt32(QStringLiteral("IDEVEUserReal"))) + QStringLiteral(",");
        auto member = std::make_unique<cEVEChar>();
        // A member that fails to load is left out of m_realChars, but its ids stay in both lists.
        if (member->LoadByCharID(charID)) {
            m_realChars.push_back(std::move(member));
        }
        rs.MoveNext();
    }
    // Drops the trailing comma: members 11 and 12 give "11,12," and then "11,12". With no members
    // the lists stay empty, and the size test skips them.
    for (QString* list : {&m_realCharIDs, &m_realUserIDs}) {
        if (list->size() > 1) {
            list->chop(1);
        }
    }
}

void cEVEChar::UnsetDefaultChar() {
    const QString source = QStringLiteral("cEVEChar:UnsetDefaultChar->");
    if (AppLog) {
        AppLog->WriteTrace(source);
    }
    try {
        cDBConnection& db = modDBLog::Connection();
        // Only rows with the same account number lose their flag, unlike the update on the account
        // table.
        cDBCommand command(&db, QStringLiteral("UPDATE ") + TableName() +
                                    QStringLiteral(" SET DefaultChar = 0 WHERE (ID <> ? AND "
                                                   "EVEuserID = ?);"));
        command.AddInteger(QStringLiteral("ID"), m_id);
        command.AddInteger(QStringLiteral("EVEuserID"), m_eveUserID);
        command.Execute();
        modDBLog::FlushErrors(db, AppLog, source);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
    }
}
