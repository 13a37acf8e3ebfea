/*
 * Runs the hourly item-value update. It reads the distinct asset types and splits them into parts
 * of 100. It gets figures for each type, either by walking the region's ESI orders once or by
 * asking the Fuzzwork aggregates once per part. It stores the value types of source 1 part by
 * part, each part in its own transaction, and then updates ESI's average and adjusted prices.
 * figuresFromEsi leaves its walk in m_market so that store can write the pages' cache rows and the
 * kept record with the last part. Run drops the walk afterwards. Stop requests are checked between
 * steps and never count as failures.
 */
#include "prices/MarketItemValues.h"

#include <QSet>
#include <QThread>

#include "accounts/modDBLog.h"
#include "api/cXMLCacheFile.h"
#include "app/Clock.h"
#include "app/UiPump.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBTransaction.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "esi/EsiClient.h"
#include "esi/EsiSettings.h"
#include "esi/EsiTables.h"
#include "prices/EsiMarketPrices.h"
#include "prices/EsiRegionMarket.h"
#include "prices/FuzzworkAggregates.h"
#include "prices/KeptRegionFigures.h"
#include "prices/cEVEItemValue.h"
#include "prices/cEVEItemValues.h"
#include "prices/cFuzzwork.h"
#include "refdata/cEVEItem.h"

namespace {

// Each part is one Fuzzwork request and one storing transaction.
constexpr qsizetype kTypesPerPart = 100;
constexpr std::int32_t kValueSource = 1;

// Value type v is figure v / 3 (average, median, percentile) of group v % 3 (all, buy, sell).
Money figureOf(const TypeFigures& figures, std::int32_t valueType) {
    // Worked example: value type 5 is 5 % 3 = 2 (sell) and 5 / 3 = 1 (median); 0 is the average of
    // all; 8 is the percentile of sell. Only 0 to 8 are meaningful: any quotient of 2 or more
    // gives the percentile.
    const MarketFigures& group = valueType % 3 == 0   ? figures.all
                                 : valueType % 3 == 1 ? figures.buy
                                                      : figures.sell;
    switch (valueType / 3) {
        case 0:
            return group.average;
        case 1:
            return group.median;
        default:
            return group.percentile;
    }
}

void log(int eventId, const QString& text) {
    if (AppLog) {
        AppLog->WriteLog(eventId, text);
    }
}

// Called once per stored type, so the UI keeps responding during long parts.
void giveUpTimeSlice() {
    QThread::yieldCurrentThread();
    DoEvents();
}

void showPart(qsizetype part) {
    modApp::StatusMsg(QStringLiteral("Retrieving data from EVE Central ... part %1").arg(part));
    DoEvents();
}

}  // namespace

// `known` is set true first and cleared only for a name matching none of the three. Example: " esi
// " gives ESI, and "" gives EVE Central with known false.
PriceSourceKind PriceSourceFromText(const QString& text, bool* known) {
    const QString name = text.trimmed();
    if (known) {
        *known = true;
    }
    if (name.compare(QLatin1String("ESI"), Qt::CaseInsensitive) == 0) {
        return PriceSourceKind::ESI;
    }
    if (name.compare(QLatin1String("Fuzzwork"), Qt::CaseInsensitive) == 0) {
        return PriceSourceKind::Fuzzwork;
    }
    if (known && name.compare(QLatin1String("EVECentral"), Qt::CaseInsensitive) != 0) {
        *known = false;
    }
    return PriceSourceKind::EVECentral;
}

MarketItemValues::MarketItemValues(PriceSourceKind kind, EsiClient* esi)
    : m_kind(kind), m_esi(esi) {}

MarketItemValues::~MarketItemValues() = default;

// Example: with the limit on and region 10000043, that region is used; with the limit on and -1,
// or with no Application, it is The Forge.
std::int32_t MarketItemValues::Region() {
    if (Application && Application->ItemValueDoLimitRegion() &&
        Application->ItemValueLimitRegion() != -1) {
        return Application->ItemValueLimitRegion();
    }
    return kTheForge;
}

EsiClient& MarketItemValues::esi() {
    if (m_esi) {
        return *m_esi;
    }
    // The own client is made once on first use and reused by later calls, including the ESI price
    // update in Run.
    if (!m_ownEsi) {
        // Public routes need no login; without the ESI tables nothing is cached.
        cDBConnection* db = Application ? Application->DBCon() : nullptr;
        const bool tables = db && EsiTables::Present(*db);
        m_ownEsi = std::make_unique<EsiClient>(
            Application ? EsiSettings::FromApplication(*Application) : EsiSettings(),
            tables ? db : nullptr);
        m_ownEsi->setLog(AppLog);
    }
    return *m_ownEsi;
}

void MarketItemValues::fail(const QString& status, const QString& logLine) {
    m_failed = true;
    modApp::StatusMsg(status);
    DoEvents();
    log(cAppLog::InfoMsg, logLine);
}

std::int32_t MarketItemValues::Run() {
    const QString source = QStringLiteral("MarketItemValues:Run->");
    if (AppLog) {
        AppLog->WriteTrace(source, static_cast<int>(m_kind));
    }
    // Cleared first, so Failed() describes only this run.
    m_failed = false;
    std::int32_t count = 0;
    try {
        cDBConnection& db = modDBLog::Connection();
        const QList<std::int32_t> types = cEVEItemValues::AssetTypes(db);
        // When reading the asset types failed, the run ends at once, counted as a failure, with 0.
        if (modDBLog::FlushErrors(db, AppLog, source)) {
            m_failed = true;
            return 0;
        }
        if (types.isEmpty()) {
            return 0;
        }
        QList<QList<std::int32_t>> parts;
        // Example: 250 types give parts of 100, 100 and 50.
        for (qsizetype first = 0; first < types.size(); first += kTypesPerPart) {
            parts << types.mid(first, kTypesPerPart);
        }

        modApp::StatusMsg(QStringLiteral("Retrieving data from EVE Central ..."));
        QList<QHash<std::int32_t, TypeFigures>> figures;
        // From here on, m_market is set only when this run's ESI walk made it; store tests it to
        // decide whether cache rows go in.
        m_market.reset();
        const bool arrived = m_kind == PriceSourceKind::ESI ? figuresFromEsi(db, parts, &figures)
                                                            : figuresFromFuzzwork(parts, &figures);
        // A stop during the fetch stores nothing and returns 0.
        if (RunState.stopRequested()) {
            m_market.reset();
            return 0;
        }
        // unchanged() can be true only when the kept record covered the types, so the stored
        // values stand and every type still counts.
        if (arrived && m_market && m_market->unchanged()) {
            // the stored figures are those of the same pages: nothing to store
            count = static_cast<std::int32_t>(types.size());
        } else if (arrived) {
            // store returns fewer than all types when it stops or a part fails.
            count = store(db, parts, figures);
        }
        figures.clear();
        m_market.reset();
        if (RunState.stopRequested()) {
            return count;
        }

        modApp::StatusMsg(QStringLiteral("Retrieving average and adjusted prices from ESI ..."));
        DoEvents();
        EsiMarketPrices prices(esi());
        QString error;
        // A failure caused by a stop is not reported; the count of stored types is returned either
        // way.
        if (!prices.Update(db, types, &error) && !RunState.stopRequested()) {
            fail(QStringLiteral("Unable to retrieve the ESI market prices"),
                 QStringLiteral("Unable to retrieve the ESI market prices: ") + error);
        }
        return count;
    } catch (const std::exception& failure) {
        // An exception marks the run failed; count keeps whatever had been set before the throw.
        m_failed = true;
        modDBLog::WriteFailure(AppLog, source, failure);
    }
    return count;
}

bool MarketItemValues::figuresFromEsi(cDBConnection& db, const QList<QList<std::int32_t>>& parts,
                                      QList<QHash<std::int32_t, TypeFigures>>* figures) {
    const std::int32_t region = Region();
    // Kept for store, which records this region with the last part.
    m_region = region;
    QSet<int> wanted;
    for (const QList<std::int32_t>& part : parts) {
        for (const std::int32_t typeID : part) {
            wanted.insert(typeID);
        }
    }
    m_market = std::make_unique<EsiRegionMarket>(esi());
    EsiRegionMarket& market = *m_market;
    // The walk may end as unchanged only when the kept record names this region and every wanted
    // type.
    const bool mayStayUnchanged = KeptRegionFigures(&db).Covers(region, wanted);
    const bool walked = market.Walk(
        region, wanted,
        [region](int page, int pages) {
            modApp::StatusMsg(
                QStringLiteral("Retrieving the orders of region %1 from ESI ... page %2 of %3")
                    .arg(region)
                    .arg(page)
                    .arg(pages));
            DoEvents();
        },
        mayStayUnchanged);
    if (!walked) {
        // A stop ends the walk without counting as a failure.
        if (!market.stopped()) {
            fail(QStringLiteral("Unable to retrieve the ESI orders of region %1").arg(region),
                 QStringLiteral("Unable to retrieve the ESI orders of region %1: %2")
                     .arg(region)
                     .arg(market.error()));
        }
        return false;
    }
    // The figures list stays empty here; Run tests unchanged() and never calls store in this case.
    if (market.unchanged()) {
        return true;
    }
    // The figures are appended in the order of the parts, so figures.at(part) in store matches
    // parts.at(part). Types without a book are left out and get no values.
    for (qsizetype part = 0; part < parts.size(); ++part) {
        showPart(part + 1);
        QHash<std::int32_t, TypeFigures> ofPart;
        for (const std::int32_t typeID : parts.at(part)) {
            const auto book = market.books().constFind(typeID);
            if (book != market.books().cend()) {
                ofPart.insert(typeID, FiguresOf(*book));
            }
        }
        figures->append(ofPart);
    }
    // The orders are not kept once their figures are known.
    market.clear();
    return true;
}

bool MarketItemValues::figuresFromFuzzwork(const QList<QList<std::int32_t>>& parts,
                                           QList<QHash<std::int32_t, TypeFigures>>* figures) {
    // One cached request per part. A failed part appends an empty hash, so the indices still line
    // up and that part's types keep their former values.
    const std::int32_t region = Region();
    cXMLCacheFile cache;
    const QString path = cFuzzwork().AggregatesURL();
    bool anyArrived = false;
    for (qsizetype part = 0; part < parts.size(); ++part) {
        const QString params = cFuzzwork::Params(region, parts.at(part));
        showPart(part + 1);
        // Checked before each request, so a stop leaves the remaining parts unasked.
        if (RunState.stopRequested()) {
            return false;
        }
        QHash<std::int32_t, TypeFigures> ofPart;
        QString error;
        if (cache.GetXML(path, params, cFuzzwork::kQueryType) &&
            ParseFuzzworkAggregates(cache.XMLFile().toUtf8(), &ofPart, &error)) {
            anyArrived = true;
        } else if (RunState.stopRequested()) {
            return false;
        } else {
            ofPart.clear();
            fail(QStringLiteral("Unable to retrieve EVE Central data: part %1").arg(part + 1),
                 QStringLiteral("Unable to retrieve EVE Central data (URL, Param String): ") +
                     path + QStringLiteral(", ") + params +
                     (error.isEmpty() ? QString() : QStringLiteral(" (") + error + u')'));
        }
        figures->append(ofPart);
    }
    // True when at least one part parsed, even if others failed.
    if (anyArrived) {
        log(cAppLog::InfoMsg,
            QStringLiteral("Fuzzwork gives no median and no percentile of all orders: value "
                           "types 3 and 6 of source 1 are not written."));
    }
    return anyArrived;
}

std::int32_t MarketItemValues::store(cDBConnection& db, const QList<QList<std::int32_t>>& parts,
                                     const QList<QHash<std::int32_t, TypeFigures>>& figures) {
    std::int32_t count = 0;
    cEVEItem item;
    cEVEItemValue value;
    KeptRegionFigures kept(&db);
    QList<std::int32_t> types;
    for (const QList<std::int32_t>& part : parts) {
        types += part;
    }
    for (qsizetype part = 0; part < parts.size(); ++part) {
        const QHash<std::int32_t, TypeFigures>& ofPart = figures.at(part);
        cDBTransaction transaction(&db);
        // Each later step ANDs into `stored` after running, so all steps are tried and one failure
        // is enough to roll back the part.
        bool stored = cEVEItemValue::LockTable(db);
        // With a single part, both last and part 0 hold: the kept record is overwritten by Store,
        // and Forget is not called. For Fuzzwork (no m_market), the first part forgets the record.
        const bool last = part + 1 == parts.size();
        if (last && m_market) {
            // The region's pages and what they gave go in with the last part: every part
            // before it is stored by then.
            stored = m_market->StoreCacheRows() && stored;
            stored = kept.Store(m_region, types, m_market->snapshot()) && stored;
        } else if (part == 0) {
            // Once one part holds new figures, the kept ones no longer describe the values.
            stored = kept.Forget() && stored;
        }
        for (const std::int32_t typeID : parts.at(part)) {
            // Every type walked is counted, whether or not it gets values.
            ++count;
            item.Load(typeID);
            modApp::StatusMsg(item.typeName());
            const auto found = ofPart.constFind(typeID);
            // A type that no order prices gets nothing, as a zero answer of EVE Central did.
            if (found != ofPart.cend() && !found->empty()) {
                value.settypeID(typeID);
                value.setValueSource(kValueSource);
                value.setValueDateTime(Now());
                value.setUserSet(0);
                // Nine value types. 3 and 6 (median and percentile of all orders) are skipped when
                // the figures lack them, so those stored values stay as they were.
                for (std::int32_t valueType = 0; valueType < 9; ++valueType) {
                    if (!found->allMedianAndPercentile && (valueType == 3 || valueType == 6)) {
                        continue;
                    }
                    value.setValueType(valueType);
                    value.setItemValue(figureOf(*found, valueType));
                    stored = value.Save(true) && stored;
                }
            }
            giveUpTimeSlice();
            // Parts before this one are already committed; the returned count includes the types
            // of the part rolled back.
            if (RunState.stopRequested()) {
                // The part stays as it was: none of its rows is kept.
                transaction.Rollback();
                return count;
            }
        }
        // A failed save or commit rolls back this part, marks the run failed and leaves the later
        // parts unstored.
        if (!stored || !transaction.Commit()) {
            transaction.Rollback();
            m_failed = true;
            log(cAppLog::InfoMsg,
                QStringLiteral("The item values of part %1 could not be stored; the part keeps "
                               "its former values.")
                    .arg(part + 1));
            return count;
        }
    }
    return count;
}
