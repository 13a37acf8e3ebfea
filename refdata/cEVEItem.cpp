/*
 * Loads one item type from the static "invTypes" table: Load sets the type id and calls LoadDetail
 * for each of the four details, and each call runs its own single-column query. Failures are
 * caught and logged through modDBLog and become a false result; a missing row or a failed detail
 * leaves that property as it was.
 */
#include "refdata/cEVEItem.h"

#include "accounts/modDBLog.h"
#include "app/cAppLog.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"

bool cEVEItem::Load(std::int32_t typeID) {
    const QString source = QStringLiteral("cEVEItem:Load->");
    if (AppLog) {
        AppLog->WriteTrace(source, typeID);
    }
    try {
        if (typeID != -1) {
            m_typeID = typeID;
        }
        bool found = true;
        // LoadDetail is called before the && test, so all four details are read even after one
        // fails.
        for (const int detail : {Description, GroupID, MarketGroupID, TypeName_}) {
            found = LoadDetail(detail) && found;
        }
        return found;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEItem::LoadDetail(int detail) {
    const QString source = QStringLiteral("cEVEItem:LoadDetail->");
    if (AppLog) {
        AppLog->WriteTrace(source, detail);
    }
    try {
        // The array is indexed by the Detail values (GroupID 0 → "groupID", MarketGroupID 3 →
        // "marketGroupID"), so its order must follow the enum.
        static const char* const kColumns[] = {"groupID", "typeName", "description",
                                               "marketGroupID"};
        // The range check keeps the array index in bounds.
        if (detail < GroupID || detail > MarketGroupID) {
            return false;
        }
        const QString column = QString::fromLatin1(kColumns[detail]);
        cDBConnection& db = modDBLog::Connection();
        cDBRecordset rs = db.OpenRecordset(QStringLiteral("SELECT ") + column +
                                           QStringLiteral(" FROM invTypes WHERE typeID = ") +
                                           QString::number(m_typeID) + QStringLiteral(";"));
        // With no row, any pending database errors are still flushed to the log before returning
        // false.
        if (rs.IsEmpty()) {
            modDBLog::FlushErrors(db, AppLog, source);
            return false;
        }
        switch (detail) {
            case GroupID:
                // A null groupID raises, and the catch below turns this into false with groupID
                // unchanged.
                if (rs.IsNull(column)) {
                    modDBLog::RaiseInvalidNull(column);
                }
                m_groupID = rs.GetInt32(column);
                break;
            case TypeName_:
                // A null name becomes an empty string, and surrounding blanks are trimmed.
                m_typeName = rs.GetText(column, QString()).trimmed();
                break;
            case Description:
                m_description = rs.GetText(column, QString()).trimmed();
                break;
            default:  // a type that is not sold on the market keeps its market group
                if (!rs.IsNull(column)) {
                    m_marketGroupID = rs.GetInt32(column);
                }
                break;
        }
        rs.Close();
        // FlushErrors reports whether errors were pending; any error makes the detail fail, even
        // though the value has already been set.
        return !modDBLog::FlushErrors(db, AppLog, source);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}
