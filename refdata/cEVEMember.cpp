/*
 * Loads one character of the member table: Load sets the character id, then LoadDetail reads each
 * of the nine columns with its own query on the row of that id. Integer columns must not be null,
 * and a null raises a failure that is caught and logged; text columns read null as empty and the
 * import date reads null as the zero date. The constructor starts the import date at the zero
 * date, so an unloaded member holds that value rather than an invalid one.
 */
#include "refdata/cEVEMember.h"

#include "accounts/modDBLog.h"
#include "app/cAppLog.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/db/modSQL.h"
#include "app/modGlobal.h"

cEVEMember::cEVEMember() : m_dateImported(ZeroDateTime()) {}

bool cEVEMember::Load(std::int32_t characterID) {
    const QString source = QStringLiteral("cEVEMember:Load->");
    if (AppLog) {
        AppLog->WriteTrace(source, characterID);
    }
    try {
        if (characterID != -1) {
            m_characterID = characterID;
        }
        bool found = true;
        // characterID_ comes first; it rereads the id from the same row it selects, so
        // m_characterID keeps its value. The && order lets every detail run after a failure.
        for (const int detail : {characterID_, characterName_, corpID_, corpName_, DateImported_,
                                 EVECharacterID_, EVEUserID_, grantableRoles_, roles_}) {
            found = LoadDetail(detail) && found;
        }
        return found;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEMember::LoadDetail(int detail) {
    const QString source = QStringLiteral("cEVEMember:LoadDetail->");
    if (AppLog) {
        AppLog->WriteTrace(source, detail);
    }
    try {
        // Indexed by the detail number, so this order must match the enum's values, with
        // characterID_ and DateImported_ as the two ends.
        static const char* const kColumns[] = {"characterID", "characterName",  "corpID",
                                               "corpName",    "roles",          "grantableRoles",
                                               "EVEUserID",   "EVECharacterID", "DateImported"};
        // The range check keeps the array index in bounds.
        if (detail < characterID_ || detail > DateImported_) {
            return false;
        }
        const QString column = QString::fromLatin1(kColumns[detail]);
        cDBConnection& db = modDBLog::Connection();
        cDBRecordset rs =
            db.OpenRecordset(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM ") +
                             TableName() + QStringLiteral(" WHERE characterID = ") +
                             QString::number(m_characterID) + QStringLiteral(";"));
        // No row: pending database errors are flushed and the detail fails with nothing changed.
        if (rs.IsEmpty()) {
            modDBLog::FlushErrors(db, AppLog, source);
            return false;
        }
        // Shared by all six integer columns: a null raises, and the catch below reports false with
        // the field unchanged.
        const auto integer = [&rs, &column]() {
            if (rs.IsNull(column)) {
                modDBLog::RaiseInvalidNull(column);
            }
            return rs.GetInt32(column);
        };
        switch (detail) {
            case characterID_:
                m_characterID = integer();
                break;
            case characterName_:
                m_characterName = rs.GetText(column, QString()).trimmed();
                break;
            case corpID_:
                m_corpID = integer();
                break;
            case corpName_:
                m_corpName = rs.GetText(column, QString()).trimmed();
                break;
            case roles_:
                m_roles = integer();
                break;
            case grantableRoles_:
                m_grantableRoles = integer();
                break;
            case EVEUserID_:
                m_eveUserID = integer();
                break;
            case EVECharacterID_:
                m_eveCharacterID = integer();
                break;
            // Only DateImported_ reaches here after the range check; a null date gives the zero
            // date.
            default:
                m_dateImported = rs.GetDate(column, ZeroDateTime());
                break;
        }
        rs.Close();
        // True only when no database error was pending after the read.
        return !modDBLog::FlushErrors(db, AppLog, source);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}
