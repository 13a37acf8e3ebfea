/*
 * Refreshes the stored item values. CalculateIVFromEVECentral reads the "PriceSource" setting and
 * either hands the work to MarketItemValues or runs fromEVECentral. fromEVECentral first fetches
 * every part of at most 100 asset types through the XML cache, keeping one document per part. Only
 * then does it open a transaction and write nine rows per type from the parsed figures. The
 * remaining functions check for and write rows of single types through cEVEItemValue.
 */
#include "prices/cEVEItemValues.h"

#include <QList>
#include <QThread>

#include "accounts/modDBLog.h"
#include "api/cXMLCacheFile.h"
#include "app/Clock.h"
#include "app/UiPump.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/db/cDBTransaction.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "prices/KeptRegionFigures.h"
#include "prices/MarketItemValues.h"
#include "prices/cEVECentral.h"
#include "prices/cEVEItemValue.h"
#include "refdata/cEVEItem.h"

namespace {

// Types per EVE Central request.
constexpr std::int32_t kTypesPerPart = 100;

// The nine figures stored per type, by value type 0 to 8.
struct Figure {
    cEVECentral::Group group;
    cEVECentral::Statistic statistic;
};
// The index is the stored value type: for example, value type 4 is the buy median and 6 the
// percentile of all orders.
constexpr Figure kFigures[] = {
    {cEVECentral::All, cEVECentral::Avg},         {cEVECentral::Buy, cEVECentral::Avg},
    {cEVECentral::Sell, cEVECentral::Avg},        {cEVECentral::All, cEVECentral::Median},
    {cEVECentral::Buy, cEVECentral::Median},      {cEVECentral::Sell, cEVECentral::Median},
    {cEVECentral::All, cEVECentral::Percentile},  {cEVECentral::Buy, cEVECentral::Percentile},
    {cEVECentral::Sell, cEVECentral::Percentile},
};

// An empty recordset counts as 0; the query must name its column RecCount.
std::int64_t countOf(cDBConnection& db, const QString& sql) {
    cDBRecordset rs = db.OpenRecordset(sql);
    const std::int64_t count = rs.AtEnd() ? 0 : rs.GetInt64(QStringLiteral("RecCount"), 0);
    rs.Close();
    return count;
}

// Lets other threads and the event loop run between types during a long write.
void giveUpTimeSlice() {
    QThread::yieldCurrentThread();
    DoEvents();
}

}  // namespace

// The same assets give the same request bodies on every backend and in every cycle, so the
// hour's cached answers are found again.
QList<std::int32_t> cEVEItemValues::AssetTypes(cDBConnection& db) {
    QList<std::int32_t> types;
    cDBRecordset rs = db.OpenRecordset(
        QStringLiteral("SELECT DISTINCT typeID FROM twnav_tAssets ORDER BY typeID;"));
    while (!rs.AtEnd()) {
        types << rs.GetInt32(QStringLiteral("typeID"), 0);
        rs.MoveNext();
    }
    rs.Close();
    return types;
}

std::int32_t cEVEItemValues::CalculateIVFromEVECentral(std::int32_t days) {
    // Reset on every call so Failed reports only this run.
    m_failed = false;
    const QString setting = Application ? Application->PriceSource() : QString();
    bool known = true;
    const PriceSourceKind kind = PriceSourceFromText(setting, &known);
    // An unknown setting still yields a kind, and the log says EVE Central is used; the setting
    // text is cut to 40 characters in the message.
    if (!known && AppLog) {
        AppLog->WriteLog(cAppLog::InfoMsg,
                         QStringLiteral("PriceSource \"%1\" is not one of EVECentral, ESI or "
                                        "Fuzzwork; the item values come from EVE Central.")
                             .arg(setting.left(40)));
    }
    if (kind == PriceSourceKind::EVECentral) {
        return fromEVECentral(days);
    }
    // Other kinds run through MarketItemValues, whose failure flag becomes this object's.
    MarketItemValues values(kind, m_esi);
    const std::int32_t count = values.Run();
    m_failed = values.Failed();
    return count;
}

std::int32_t cEVEItemValues::fromEVECentral(std::int32_t days) {
    const QString source = QStringLiteral("cEVEItemValues:CalculateIVFromEVECentral->");
    if (AppLog) {
        AppLog->WriteTrace(source, days);
    }
    std::int32_t count = 0;
    try {
        cDBConnection& db = modDBLog::Connection();
        const std::int64_t total = countOf(
            db, QStringLiteral("SELECT COUNT(typeID) AS RecCount FROM (SELECT DISTINCT typeID FROM "
                               "twnav_tAssets);"));
        // With no asset types nothing is fetched, and the count itself is returned.
        if (total <= 0) {
            modDBLog::FlushErrors(db, AppLog, source);
            return static_cast<std::int32_t>(total);
        }
        // Ceiling division: 250 types give (250 + 99) / 100 = 3 parts.
        const std::int64_t parts = (total + kTypesPerPart - 1) / kTypesPerPart;
        // Parts are cut from this list in type order; its length, not total, bounds the inner
        // loop.
        const QList<std::int32_t> types = AssetTypes(db);
        if (modDBLog::FlushErrors(db, AppLog, source)) {
            return 0;
        }

        cXMLCacheFile cache;
        cEVECentral central;
        cEVEItemValue value;
        cEVEItem item;
        const QString path = central.StatisticsURL();

        modApp::StatusMsg(QStringLiteral("Retrieving data from EVE Central ..."));
        QList<QString> documents;
        bool anyArrived = false;
        qsizetype next = 0;
        for (std::int64_t part = 1; part <= parts; ++part) {
            QString params;
            if (days != -1) {
                // Sent in hours: 2 days give "hours=48&".
                params = QStringLiteral("hours=%1&").arg(std::int64_t(days) * 24);
            }
            for (qsizetype n = 0; n < kTypesPerPart && next < types.size(); ++n, ++next) {
                params += QStringLiteral("typeid=%1&").arg(types.at(next));
            }
            // Drops the trailing '&' of the last pair, leaving for example
            // "hours=48&typeid=34&typeid=35".
            params.chop(1);
            if (Application && Application->ItemValueDoLimitRegion() &&
                Application->ItemValueLimitRegion() != -1) {
                params +=
                    QStringLiteral("&regionlimit=%1").arg(Application->ItemValueLimitRegion());
            }
            modApp::StatusMsg(
                QStringLiteral("Retrieving data from EVE Central ... part %1").arg(part));
            DoEvents();
            // A stop leaves the parts at once: a request it cut short is no failure, and no
            // value has been written yet.
            if (RunState.stopRequested()) {
                return count;
            }
            // Query type 100 selects the EVE Central client through the cache's factory.
            if (cache.GetXML(path, params, 100)) {
                documents << cache.XMLFile();
                anyArrived = true;
            } else if (RunState.stopRequested()) {
                return count;
            } else {
                // An empty entry keeps documents aligned with parts, so the write loop can still
                // index by part.
                documents << QString();
                modApp::StatusMsg(
                    QStringLiteral("Unable to retrieve EVE Central data: part %1").arg(part));
                DoEvents();
                if (AppLog) {
                    AppLog->WriteLog(cAppLog::InfoMsg,
                                     QStringLiteral("Unable to retrieve EVE Central data (URL, "
                                                    "Param String): ") +
                                         path + QStringLiteral(", ") + params);
                }
            }
        }
        // Without a single answer nothing is written and no stored value changes.
        if (!anyArrived) {
            return 0;
        }

        // The rows of one run are written in one transaction, committed also after a stop or a
        // failure so that the values stored so far remain.
        cDBTransaction transaction(&db);
        // Taken before any row is tested, so the existence checks in Save run under it.
        cEVEItemValue::LockTable(db);
        // The figures kept from ESI's region orders no longer describe the values.
        KeptRegionFigures(&db).Forget();
        try {
            qsizetype part = 0;
            for (const std::int32_t typeID : types) {
                // Counted before the write, so a stop after this type still includes it.
                ++count;
                item.Load(typeID);
                modApp::StatusMsg(item.typeName());
                value.settypeID(typeID);
                value.setValueSource(1);
                value.setValueDateTime(Now());
                value.setUserSet(0);
                // Types 1 to 100 read document 0, types 101 to 200 read document 1, and so on;
                // documents.value gives an empty string past the end. When ParseXML handles no
                // group, none of the type's nine rows is written.
                if (central.ParseXML(documents.value(part), typeID) != 0) {
                    for (std::int32_t valueType = 0; valueType < 9; ++valueType) {
                        const Figure& figure = kFigures[valueType];
                        value.setValueType(valueType);
                        value.setItemValue(central.Value(figure.group, figure.statistic));
                        // Save updates an existing triple, so each run overwrites the previous
                        // source-1 rows of the type.
                        value.Save(true);
                    }
                }
                giveUpTimeSlice();
                if (RunState.stopRequested()) {
                    break;
                }
                // After every 100th type the next part's document is used, mirroring how the parts
                // were cut.
                if (count % kTypesPerPart == 0) {
                    ++part;
                }
            }
        } catch (...) {
            // Commits what was written before the failure, then rethrows to the outer handler,
            // which logs it.
            if (transaction.Active()) {
                transaction.Commit();
            }
            throw;
        }
        if (transaction.Active()) {
            transaction.Commit();
        }
        modDBLog::FlushErrors(db, AppLog, source);
        // The number of types walked, not of rows written.
        return count;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
    }
    return count;
}

bool cEVEItemValues::IVExistsForTypeID(std::int32_t typeID) {
    const QString source = QStringLiteral("cEVEItemValues:IVExistsForTypeID->");
    if (AppLog) {
        AppLog->WriteTrace(source, typeID);
    }
    try {
        cDBConnection& db = modDBLog::Connection();
        const std::int64_t count =
            countOf(db, QStringLiteral("SELECT COUNT(typeID) AS RecCount FROM ") +
                            cEVEItemValue::TableName() + QStringLiteral(" WHERE typeID = ") +
                            QString::number(typeID));
        if (modDBLog::FlushErrors(db, AppLog, source)) {
            return false;
        }
        // Any stored row counts, of whatever source or value type.
        return count != 0;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

void cEVEItemValues::SetIVForTypeID(std::int32_t typeID, Money value) {
    const QString source = QStringLiteral("cEVEItemValues:SetIVForTypeID->");
    if (AppLog) {
        AppLog->WriteTrace(source, typeID, value.toString());
    }
    if (typeID == 0) {
        return;
    }
    try {
        cEVEItemValue row;
        // Two sources by six value types (averages and medians) give twelve rows; percentiles are
        // not written. Each Save replaces an existing row of the triple, so the value and UserSet
        // 1 overwrite what is stored.
        for (std::int32_t valueSource = 0; valueSource <= 1; ++valueSource) {
            for (std::int32_t valueType = 0; valueType <= 5; ++valueType) {
                row.setItemValue(value);
                row.settypeID(typeID);
                row.setValueSource(valueSource);
                row.setValueType(valueType);
                row.setUserSet(1);
                row.setValueDateTime(Now());
                row.Save(true);
            }
        }
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
    }
}
