/*
 * Stores one asset record in twnav_tAssets. Save first finds out whether the item id is already
 * stored, through the caller's Lookups or a query, so a known item is rewritten by its ID instead
 * of being inserted a second time. It then fills in solar system, region and group. The row is
 * written either through the caller's prepared insert and update (savePrepared) or through a
 * command built for this one row. A successful write is reported to Lookups::written with the
 * row's ID, so a caller keeping its own index can answer the next look-up of that item without the
 * table.
 */
#include "market/cEVEAsset.h"

#include "accounts/modDBLog.h"
#include "app/cAppLog.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "app/db/cDBRecordset.h"
#include "market/modMarket.h"
#include "refdata/cEVEItemUtil.h"
#include "refdata/cEVEStationUtil.h"

namespace {

// Nineteen columns and nineteen placeholders. The named parameters Save adds and the positions
// savePrepared binds follow this same column order, so a column added here must be added at the
// same place in both.
const QString kInsert = QStringLiteral(
    "INSERT INTO twnav_tAssets (itemID, itemIDParent, locationID, stationID, solarSystemID, "
    "regionID, typeID, groupID, quantity, rawQuantity, flag, singleton, characterID, "
    "characterName, EVEUserID, corpID, corpName, CharOrCorp, HexID) VALUES (?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
// The same nineteen values in the same order, then the row's ID as a twentieth parameter for the
// WHERE clause (position 19 in savePrepared).
const QString kUpdate = QStringLiteral(
    "UPDATE twnav_tAssets SET itemID = ?, itemIDParent = ?, locationID = ?, stationID = ?, "
    "solarSystemID = ?, regionID = ?, typeID = ?, groupID = ?, quantity = ?, rawQuantity = ?, "
    "flag = ?, singleton = ?, characterID = ?, characterName = ?, EVEUserID = ?, corpID = ?, "
    "corpName = ?, CharOrCorp = ?, HexID = ? WHERE ID = ?;");
// Read after a command insert to learn the new row's ID; a prepared insert takes it from the
// statement instead.
const QString kIdentity = QStringLiteral("SELECT @@IDENTITY AS ID FROM twnav_tAssets;");
const QString kStoredID = QStringLiteral("SELECT ID FROM twnav_tAssets WHERE itemID = ?;");

}  // namespace

// Handed out so that a caller preparing the statements once for many rows uses exactly the texts
// whose parameter order Save and savePrepared follow.
const QString& cEVEAsset::InsertText() {
    return kInsert;
}

const QString& cEVEAsset::UpdateText() {
    return kUpdate;
}

void cEVEAsset::writeLog(int eventId, const QString& text) const {
    if (m_log) {
        m_log->WriteLog(eventId, text);
    }
}

// Copies only the seven owner fields. The record's ID, item values, log and lookups stay as they
// are, so one owner template can be stamped on each new asset.
void cEVEAsset::CopyOwner(const cEVEAsset& other) {
    m_characterID = other.m_characterID;
    m_characterName = other.m_characterName;
    m_charOrCorp = other.m_charOrCorp;
    m_corpID = other.m_corpID;
    m_corpName = other.m_corpName;
    m_eveUserID = other.m_eveUserID;
    m_hexID = other.m_hexID;
}

// Takes the first returned row's ID, or 0 when no row comes back or the ID is null. RaiseErrors
// runs after the recordset is closed, so a database error surfaces as an exception rather than as
// the 0 of a missing item.
std::int32_t cEVEAsset::StoredIDByItemID(Money itemID) {
    cDBConnection& db = modDBLog::Connection();
    cDBCommand command(&db, kStoredID);
    command.AddDecimal(QStringLiteral("itemID"), itemID);
    cDBRecordset rs = command.Open();
    const std::int32_t id = rs.AtEnd() ? 0 : rs.GetInt32(QStringLiteral("ID"), 0);
    rs.Close();
    modMarket::RaiseErrors(db);
    return id;
}

// The item id goes into the query text through modMarket::IdText rather than as a parameter. Any
// exception is logged and read as not stored.
bool cEVEAsset::AssetExistsByItemID(Money itemID) {
    const QString source = QStringLiteral("cEVEAsset:AssetExistsByItemID->");
    if (m_log) {
        m_log->WriteTrace(source, itemID);
    }
    try {
        cDBConnection& db = modDBLog::Connection();
        cDBRecordset rs = db.OpenRecordset(
            QStringLiteral("SELECT COUNT(ID) AS RecCount FROM twnav_tAssets WHERE itemID = ") +
            modMarket::IdText(itemID) + QStringLiteral(";"));
        const bool found = !rs.AtEnd() && rs.GetInt64(QStringLiteral("RecCount"), 0) > 0;
        rs.Close();
        modMarket::RaiseErrors(db);
        return found;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(m_log, source, failure);
        return false;
    }
}

bool cEVEAsset::Save(bool isNew) {
    const QString source = QStringLiteral("cEVEAsset:Save->");
    if (m_log) {
        m_log->WriteTrace(source, isNew);
    }
    // An asset with itemID zero stores nothing and counts as saved, so the caller goes on with its
    // next row.
    if (m_itemID == Money()) {
        return true;
    }
    QString statement;
    try {
        // An item already stored is rewritten in its own row rather than stored twice.
        const std::int32_t storedID = m_lookups && m_lookups->storedID
                                          ? m_lookups->storedID(m_itemID)
                                          : StoredIDByItemID(m_itemID);
        // A stored row found for the item overrides the caller's isNew: even Save(true) turns into
        // an update of that row by its ID.
        if (storedID > 0) {
            isNew = false;
            m_id = storedID;
        }
        // Only a real station is looked up. An item in a structure keeps the solar system and
        // region set on it before Save. The group is looked up in both cases.
        const bool station = m_stationID != kInStructure;
        if (m_lookups) {
            if (station) {
                m_solarSystemID = m_lookups->solarSystemID(m_stationID);
                m_regionID = m_lookups->regionID(m_stationID);
            }
            m_groupID = m_lookups->groupID(m_typeID);
        } else {
            if (station) {
                m_solarSystemID = cEVEStationUtil::GetSolarSystemIDForStationID(m_stationID);
                m_regionID = cEVEStationUtil::GetRegionIDForStationID(m_stationID);
            }
            m_groupID = cEVEItemUtil::GetGroupIDByItemID(m_typeID);
        }

        // statement holds the text in flight, so the catch below logs the statement that failed.
        cDBConnection& db = modDBLog::Connection();
        statement = isNew ? kInsert : kUpdate;
        // The prepared path needs both statements; with only some Lookups set, the asset falls
        // back to building its own command. The update is logged only when it executed.
        if (m_lookups && m_lookups->insert && m_lookups->update) {
            if (savePrepared(isNew) && !isNew) {
                writeLog(cAppLog::DBUpdateRecord, kUpdate);
            }
            // saved is the negation of what FlushErrors returns after the write; only a saved row
            // is noted through Lookups::written.
            const bool saved = !modDBLog::FlushErrors(db, m_log, source, false);
            if (saved && m_lookups->written) {
                m_lookups->written(m_itemID, m_id);
            }
            return saved;
        }
        cDBCommand command(&db, statement);
        // Named parameters are added in the column order of the statement texts; the update adds
        // ID last for its WHERE clause.
        command.AddDecimal(QStringLiteral("itemID"), m_itemID);
        command.AddDecimal(QStringLiteral("itemIDParent"), m_itemIDParent);
        command.AddDecimal(QStringLiteral("locationID"), m_locationID);
        command.AddInteger(QStringLiteral("stationID"), m_stationID);
        command.AddInteger(QStringLiteral("solarSystemID"), m_solarSystemID);
        command.AddInteger(QStringLiteral("regionID"), m_regionID);
        command.AddInteger(QStringLiteral("typeID"), m_typeID);
        command.AddInteger(QStringLiteral("groupID"), m_groupID);
        command.AddInteger(QStringLiteral("quantity"), m_quantity);
        command.AddInteger(QStringLiteral("rawQuantity"), m_rawQuantity);
        command.AddInteger(QStringLiteral("flag"), m_flag);
        command.AddInteger(QStringLiteral("singleton"), m_singleton);
        command.AddInteger(QStringLiteral("characterID"), m_characterID);
        command.AddText(QStringLiteral("characterName"), m_characterName);
        command.AddInteger(QStringLiteral("EVEUserID"), m_eveUserID);
        command.AddInteger(QStringLiteral("corpID"), m_corpID);
        command.AddText(QStringLiteral("corpName"), m_corpName);
        command.AddByte(QStringLiteral("CharOrCorp"), m_charOrCorp);
        command.AddText(QStringLiteral("HexID"), m_hexID);
        if (isNew) {
            if (command.Execute()) {
                // Switched before the identity query, so a failure there is logged with that
                // query's text.
                statement = kIdentity;
                m_id = modDBLog::LastIdentity(db, kIdentity, m_log);
            }
        } else {
            command.AddInteger(QStringLiteral("ID"), m_id);
            if (command.Execute()) {
                writeLog(cAppLog::DBUpdateRecord, kUpdate);
            }
        }
        const bool saved = !modDBLog::FlushErrors(db, m_log, source, false);
        // On this path the written note goes out whenever Lookups with a written function are set,
        // even though the insert and update were not prepared.
        if (saved && m_lookups && m_lookups->written) {
            m_lookups->written(m_itemID, m_id);
        }
        return saved;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(m_log, source, failure);
        writeLog(cAppLog::ApplicationError, statement);
        return false;
    }
}

// Binds the nineteen column values by position in the statement's column order, plus the ID at
// position 19 for the update. Returns false when the statement does not execute.
bool cEVEAsset::savePrepared(bool isNew) {
    cDBPrepared& st = isNew ? *m_lookups->insert : *m_lookups->update;
    st.BindDecimal(0, m_itemID);
    st.BindDecimal(1, m_itemIDParent);
    st.BindDecimal(2, m_locationID);
    st.BindInteger(3, m_stationID);
    st.BindInteger(4, m_solarSystemID);
    st.BindInteger(5, m_regionID);
    st.BindInteger(6, m_typeID);
    st.BindInteger(7, m_groupID);
    st.BindInteger(8, m_quantity);
    st.BindInteger(9, m_rawQuantity);
    st.BindInteger(10, m_flag);
    st.BindInteger(11, m_singleton);
    st.BindInteger(12, m_characterID);
    st.BindText(13, m_characterName);
    st.BindInteger(14, m_eveUserID);
    st.BindInteger(15, m_corpID);
    st.BindText(16, m_corpName);
    // CharOrCorp is bound as an unsigned tiny integer, the byte the command path adds with
    // AddByte.
    st.BindInteger(17, m_charOrCorp, DBType::UnsignedTinyInt);
    st.BindText(18, m_hexID);
    if (!isNew) {
        st.BindInteger(19, m_id);
    }
    if (!st.Execute()) {
        return false;
    }
    if (isNew) {
        // The new row's ID comes from the prepared insert itself, cast to 32 bits. It is traced
        // only above trace level 0.
        m_id = static_cast<std::int32_t>(st.LastInsertId());
        if (m_log && m_log->TraceLevel() > 0) {
            writeLog(cAppLog::DBNewRecord,
                     kIdentity + QStringLiteral(" ID: ") + QString::number(m_id));
        }
    }
    return true;
}
