/*
 * Saves and loads rows of twnav_tMarketAlert, either through the shared prepared statements an
 * import installs with setStatements or, when none are set, through a command or recordset built
 * for each call. Both save paths bind the ten columns in the same order as the insert and update
 * texts, and the update adds the row ID last for its WHERE clause. Loading fills every field and
 * turns a null column into 0, an empty text or a default Money. Failures are logged, and the
 * caller gets false, or 0 from the order-id lookup.
 */
#include "market/cEVEMarketAlert.h"

#include "accounts/modDBLog.h"
#include "app/cAppLog.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "market/modMarket.h"

namespace {

// The placeholders follow the order savePrepared binds: index 0 is IDOrder and index 9 is orderID;
// kUpdate uses the same order plus ID as index 10.
const QString kInsert = QStringLiteral(
    "INSERT INTO twnav_tMarketAlert (IDOrder, EVECharacterID, EVECharacterName, EVECorpID, "
    "EVECorpName, EVEUserID, CharOrCorp, HexID, IsACK, orderID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?);");
const QString kUpdate = QStringLiteral(
    "UPDATE twnav_tMarketAlert SET IDOrder = ?, EVECharacterID = ?, EVECharacterName = ?, "
    "EVECorpID = ?, EVECorpName = ?, EVEUserID = ?, CharOrCorp = ?, HexID = ?, IsACK = ?, "
    "orderID = ? WHERE ID = ?;");
// The command path runs this to read the new row's ID; the prepared path only writes it to the
// trace log.
const QString kIdentity = QStringLiteral("SELECT @@IDENTITY AS ID FROM twnav_tMarketAlert;");
const QString kByOrderID = QStringLiteral("SELECT ID FROM twnav_tMarketAlert WHERE orderID = ?;");
const QString kLoad = QStringLiteral(
    "SELECT ID, IDOrder, EVECharacterID, EVECharacterName, EVECorpID, EVECorpName, EVEUserID, "
    "CharOrCorp, HexID, IsACK, orderID FROM twnav_tMarketAlert WHERE ID = ?;");

// Reads the column as 64 bits and narrows it to 32; a null column gives the fallback, so a null
// EVECorpID loads as 0.
std::int32_t intOr(const cDBPrepared& st, int column, std::int32_t fallback) {
    return st.IsNull(column) ? fallback : static_cast<std::int32_t>(st.GetInt64(column));
}

QString textOf(const cDBPrepared& st, int column) {
    return st.IsNull(column) ? QString() : st.GetText(column);
}

}  // namespace

// The insert is prepared with a returned identity, so savePrepared can take LastInsertId instead
// of running kIdentity.
cEVEMarketAlert::Statements::Statements(cDBConnection& db)
    : byOrderID(db, kByOrderID),
      load(db, kLoad),
      insert(db, kInsert, cDBPrepared::Identity::Returned),
      update(db, kUpdate) {}

// True only when all four statements prepared.
bool cEVEMarketAlert::Statements::Prepared() const {
    return byOrderID.IsPrepared() && load.IsPrepared() && insert.IsPrepared() &&
           update.IsPrepared();
}

bool cEVEMarketAlert::Save(bool isNew) {
    const QString source = QStringLiteral("cEVEMarketAlert:Save->");
    modMarket::Trace(source, isNew);
    QString statement;
    try {
        cDBConnection& db = modDBLog::Connection();
        // Declared before the try so the catch below can log the statement that was running when
        // the failure came.
        statement = isNew ? kInsert : kUpdate;
        // With shared statements, the result comes from the connection's error flush, not from
        // savePrepared's own result; the update is logged only when it executed.
        if (m_statements) {
            if (savePrepared(isNew) && !isNew) {
                modMarket::WriteLog(cAppLog::DBUpdateRecord, kUpdate);
            }
            return !modDBLog::FlushErrors(db, AppLog, source, false);
        }
        cDBCommand command(&db, statement);
        command.AddInteger(QStringLiteral("IDOrder"), m_idOrder);
        command.AddInteger(QStringLiteral("EVECharacterID"), m_eveCharacterID);
        command.AddText(QStringLiteral("EVECharacterName"), m_eveCharacterName);
        command.AddInteger(QStringLiteral("EVECorpID"), m_eveCorpID);
        command.AddText(QStringLiteral("EVECorpName"), m_eveCorpName);
        command.AddInteger(QStringLiteral("EVEUserID"), m_eveUserID);
        command.AddInteger(QStringLiteral("CharOrCorp"), m_charOrCorp);
        command.AddText(QStringLiteral("HexID"), m_hexID);
        command.AddByte(QStringLiteral("IsACK"), m_isACK);
        command.AddDecimal(QStringLiteral("orderID"), m_orderID);
        if (isNew) {
            // The new ID is read back only after a successful insert; otherwise m_id keeps its old
            // value.
            if (command.Execute()) {
                m_id = modDBLog::LastIdentity(db, kIdentity, AppLog);
            }
        } else {
            // Added last, so it binds to the WHERE placeholder after orderID.
            command.AddInteger(QStringLiteral("ID"), m_id);
            if (command.Execute()) {
                modMarket::WriteLog(cAppLog::DBUpdateRecord, kUpdate);
            }
        }
        return !modDBLog::FlushErrors(db, AppLog, source, false);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        modMarket::WriteLog(cAppLog::ApplicationError, statement);
        return false;
    }
}

bool cEVEMarketAlert::Load(std::int32_t id) {
    const QString source = QStringLiteral("cEVEMarketAlert:Load->");
    modMarket::Trace(source, id);
    try {
        // -1 reloads this object's own row through m_id.
        if (id == -1) {
            id = m_id;
        }
        cDBConnection& db = modDBLog::Connection();
        if (m_statements) {
            return loadPrepared(id, db, source);
        }
        cDBRecordset rs =
            db.OpenRecordset(QStringLiteral("SELECT * FROM twnav_tMarketAlert WHERE ID = ") +
                             QString::number(id) + QStringLiteral(";"));
        // No row: errors are flushed, false is returned, and every field keeps its value.
        if (rs.AtEnd()) {
            modDBLog::FlushErrors(db, AppLog, source);
            return false;
        }
        m_id = rs.GetInt32(QStringLiteral("ID"));
        m_idOrder = rs.GetInt32(QStringLiteral("IDOrder"), 0);
        m_eveCharacterID = rs.GetInt32(QStringLiteral("EVECharacterID"), 0);
        m_eveCharacterName = rs.GetText(QStringLiteral("EVECharacterName"), QString());
        m_eveCorpID = rs.GetInt32(QStringLiteral("EVECorpID"), 0);
        m_eveCorpName = rs.GetText(QStringLiteral("EVECorpName"), QString());
        m_eveUserID = rs.GetInt32(QStringLiteral("EVEUserID"), 0);
        m_charOrCorp = rs.GetInt32(QStringLiteral("CharOrCorp"), 0);
        m_hexID = rs.GetText(QStringLiteral("HexID"), QString());
        m_isACK = static_cast<std::uint8_t>(rs.GetInt32(QStringLiteral("IsACK"), 0));
        m_orderID = rs.GetMoney(QStringLiteral("orderID"), Money());
        rs.Close();
        return !modDBLog::FlushErrors(db, AppLog, source);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

std::int32_t cEVEMarketAlert::MAExistsByorderID(Money orderID) {
    const QString source = QStringLiteral("cEVEMarketAlert:MAExistsByorderID->");
    modMarket::Trace(source, orderID);
    try {
        cDBConnection& db = modDBLog::Connection();
        if (m_statements) {
            cDBPrepared& st = m_statements->byOrderID;
            st.BindDecimal(0, orderID);
            // A failed execute or an empty result gives 0; otherwise this is the first matching
            // ID, with a null ID also read as 0.
            const std::int32_t id = st.Execute() && !st.AtEnd() ? intOr(st, 0, 0) : 0;
            // The shared statement is reset before the next call binds it again.
            st.Reset();
            // Anything this raises reaches the catch below, which returns 0.
            modMarket::RaiseErrors(db);
            return id;
        }
        cDBCommand command(&db, kByOrderID);
        command.AddDecimal(QStringLiteral("orderID"), orderID);
        cDBRecordset rs = command.Open();
        const std::int32_t id = rs.AtEnd() ? 0 : rs.GetInt32(QStringLiteral("ID"), 0);
        rs.Close();
        modMarket::RaiseErrors(db);
        return id;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return 0;
    }
}

bool cEVEMarketAlert::savePrepared(bool isNew) {
    // Only reached from Save after it has checked m_statements, so the pointer is not null here.
    cDBPrepared& st = isNew ? m_statements->insert : m_statements->update;
    st.BindInteger(0, m_idOrder);
    st.BindInteger(1, m_eveCharacterID);
    st.BindText(2, m_eveCharacterName);
    st.BindInteger(3, m_eveCorpID);
    st.BindText(4, m_eveCorpName);
    st.BindInteger(5, m_eveUserID);
    st.BindInteger(6, m_charOrCorp);
    st.BindText(7, m_hexID);
    // Bound as an unsigned tiny int to match AddByte on the command path.
    st.BindInteger(8, m_isACK, DBType::UnsignedTinyInt);
    st.BindDecimal(9, m_orderID);
    if (!isNew) {
        st.BindInteger(10, m_id);
    }
    if (!st.Execute()) {
        return false;
    }
    if (isNew) {
        // The identity is narrowed to the 32-bit ID field.
        m_id = static_cast<std::int32_t>(st.LastInsertId());
        // The new ID is logged only when an application log exists and its trace level is above 0.
        if (AppLog && AppLog->TraceLevel() > 0) {
            AppLog->WriteLog(cAppLog::DBNewRecord,
                             kIdentity + QStringLiteral(" ID: ") + QString::number(m_id));
        }
    }
    return true;
}

bool cEVEMarketAlert::loadPrepared(std::int32_t id, cDBConnection& db, const QString& source) {
    cDBPrepared& st = m_statements->load;
    st.BindInteger(0, id);
    // The statement is reset on this path and after a read, so it can be reused either way.
    if (!st.Execute() || st.AtEnd()) {
        st.Reset();
        modDBLog::FlushErrors(db, AppLog, source);
        return false;
    }
    m_id = intOr(st, 0, 0);
    m_idOrder = intOr(st, 1, 0);
    m_eveCharacterID = intOr(st, 2, 0);
    m_eveCharacterName = textOf(st, 3);
    m_eveCorpID = intOr(st, 4, 0);
    m_eveCorpName = textOf(st, 5);
    m_eveUserID = intOr(st, 6, 0);
    m_charOrCorp = intOr(st, 7, 0);
    m_hexID = textOf(st, 8);
    m_isACK = static_cast<std::uint8_t>(intOr(st, 9, 0));
    // A null orderID loads as a default Money value.
    m_orderID = st.IsNull(10) ? Money() : st.GetMoney(10);
    st.Reset();
    return !modDBLog::FlushErrors(db, AppLog, source);
}
