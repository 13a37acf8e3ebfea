#include "refdata/cEVEItemUtil.h"

#include "accounts/modDBLog.h"
#include "app/cAppLog.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"

namespace {

// One column of a type's row: -1 when the type is missing, `ifNull` for a NULL (a NULL with no
// `ifNull` is a failure), 0 on a failure.
std::int32_t typeColumn(const QString& source, const QString& column, std::int32_t typeID,
                        const std::int32_t* ifNull) {
    if (AppLog) {
        AppLog->WriteTrace(source, typeID);
    }
    std::int32_t value = 0;
    try {
        cDBConnection& db = modDBLog::Connection();
        // Bound rather than written into the text: translated once per connection.
        cDBCommand select(&db, QStringLiteral("SELECT ") + column +
                                   QStringLiteral(" FROM invTypes WHERE typeID = ?;"));
        select.AddInteger(QStringLiteral("typeID"), typeID);
        cDBRecordset rs = select.Open();
        if (rs.IsEmpty()) {
            // A failed statement is no proof that the type is missing.
            return modDBLog::FlushErrors(db, AppLog, source) ? 0 : -1;
        }
        if (rs.IsNull(column)) {
            if (!ifNull) {
                modDBLog::RaiseInvalidNull(column);
            }
            value = *ifNull;
        } else {
            value = rs.GetInt32(column);
        }
        rs.Close();
        if (modDBLog::FlushErrors(db, AppLog, source)) {
            return 0;
        }
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
    }
    return value;
}

}  // namespace

std::int32_t cEVEItemUtil::GetGroupIDByItemID(std::int32_t typeID) {
    return typeColumn(QStringLiteral("cEVEItemUtil:GetGroupIDByItemID->"),
                      QStringLiteral("groupID"), typeID, nullptr);
}

std::int32_t cEVEItemUtil::GetMarketGroupIDByItemID(std::int32_t typeID) {
    static constexpr std::int32_t kNotOnMarket = 0;
    return typeColumn(QStringLiteral("cEVEItemUtil:GetMarketGroupIDByItemID->"),
                      QStringLiteral("marketGroupID"), typeID, &kNotOnMarket);
}
