/*
 * Imports the market orders of a character or of its corporation from the EVE API into
 * twnav_tMarketOrders, replacing every order stored for that owner. download fetches the document
 * through the XML cache. When the cache says the document still needs parsing, replace reads the
 * rows with ReadRows and passes replaceRows to StorePage together with storing the fetched cache
 * copy. replaceRows deletes the owner's orders, builds a Walk that prepares the statements and
 * memoizes static data for the document, and finds which order ids are already stored. It then
 * saves each row through one reused cEVEMarketOrder. An order left without volume raises an alert
 * through onOrderChanged, and m_walk points at the current Walk only while replaceRows runs.
 */
#include "market/cEVEMarketOrders.h"

#include <algorithm>
#include <optional>
#include <pugixml.hpp>
#include <unordered_map>
#include <utility>
#include <vector>

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/modDBLog.h"
#include "api/EveApiRequest.h"
#include "api/cXMLCacheFile.h"
#include "api/modXMLUtil.h"
#include "app/NumberReader.h"
#include "app/RunTimeError.h"
#include "app/UiPump.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "app/db/cDBRecordset.h"
#include "app/db/cDBTransaction.h"
#include "app/db/modSQL.h"
#include "app/modApp.h"
#include "market/cEVEMarketAlert.h"
#include "market/cEVEMarketOrder.h"
#include "refdata/cEVEMember.h"
#include "refdata/cEVEStationUtil.h"

namespace {

const QString kCharPath = QStringLiteral("/char/MarketOrders.xml.aspx");
const QString kCorpPath = QStringLiteral("/corp/MarketOrders.xml.aspx");
constexpr std::int32_t kCharQueryType = 9;
constexpr std::int32_t kCorpQueryType = 10;
// An order without remaining volume is reported to the alert with this old value.
constexpr std::int32_t kNoVolumeLeft = 100;
// Orders issued longer ago than this are not stored.
constexpr int kIssueLimitDays = 90;

// Order ids asked for in one query; a shorter list repeats its first id.
constexpr int kKeysPerQuery = 200;

// An order id as the known-order test asks for it: its whole form. An id whose whole form is
// beyond the range raises "Overflow", and its row fails the import.
Money wholeID(Money orderID) {
    // The id goes out and back through toWhole, the same whole value that keys Walk::ids, so the
    // query and the map agree on which ids are the same order.
    return Money::fromWhole(orderID.toWhole());
}

QString storedQuery() {
    // Fixed at kKeysPerQuery placeholders so one prepared statement serves every batch;
    // readStoredIDs pads the last batch instead of preparing a shorter statement.
    QString text = QStringLiteral("SELECT orderID, ID FROM twnav_tMarketOrders WHERE orderID IN (");
    for (int i = 0; i < kKeysPerQuery; ++i) {
        text += i ? QStringLiteral(", ?") : QStringLiteral("?");
    }
    return text + QStringLiteral(");");
}

// A statement that cannot be prepared ends the import: its cause is raised and logged.
[[noreturn]] void unprepared(cDBConnection& db) {
    // The connection's own errors go out first, then this generic failure; either way the import
    // ends.
    modMarket::RaiseErrors(db);
    throw RunTimeError(cDBConnection::kErrStatement, QStringLiteral("Foxfetch"),
                       QStringLiteral("The order statements could not be prepared."));
}

// The value of a row's attribute read as a number; a missing attribute reads as "".
template <typename Read>
auto readAttribute(const pugi::xml_node& row, const char* name, Read read) {
    return ReadUtf8(row.attribute(name).value(), read);
}

bool activeOnly() {
    // False without an application object, so every order state is then looked at.
    return Application && Application->MOImportActiveOnly();
}

QString requestBody(const cEVEAPIKey& key, const cEVEChar& character, std::int32_t side) {
    // Any side other than 1 gets the corporation body, which needs no character id.
    return side == 1 ? key.CharRequestBody(character.EVEcharID()) : key.CorpRequestBody();
}

}  // namespace

std::vector<RequestPrefetcher::Request> cEVEMarketOrders::FirstRequests(const cEVEAPIKey& key,
                                                                        const cEVEChar& character,
                                                                        std::int32_t side) {
    // This is the same test the two GetMarketOrders XML methods make before downloading: a
    // negative key id for the side gives no request.
    if ((side == 1 ? key.KeyIDChar() : key.KeyIDCorp()) < 0) {
        return {};
    }
    // One request, with the URL and body that download would use for that side.
    return {
        {EveApiBaseURL() + (side == 1 ? kCharPath : kCorpPath), requestBody(key, character, side)}};
}

// What one document's walk holds for all its rows: the statements prepared once, the order ids
// stored under any owner with the ID of the first row of each, and the static data and member
// names asked once each. Nothing else writes the orders while a document is walked.
struct cEVEMarketOrders::Walk {
    explicit Walk(cDBConnection& connection)
        : db(connection), stored(connection, storedQuery()), orders(connection) {
        // The look-ups capture this, so a Walk must stay where it was built while orders are
        // saved; replaceRows keeps it on its stack. A row with its own place answers from it;
        // otherwise each station is asked once and remembered.
        orders.solarSystemID = [this](std::int32_t stationID) {
            return place ? place->first
                         : remember(systems, stationID,
                                    cEVEStationUtil::GetSolarSystemIDForStationID);
        };
        orders.regionID = [this](std::int32_t stationID) {
            return place ? place->second
                         : remember(regions, stationID, cEVEStationUtil::GetRegionIDForStationID);
        };
    }
    template <typename Ask>
    static std::int32_t remember(std::unordered_map<std::int32_t, std::int32_t>& known,
                                 std::int32_t key, Ask ask) {
        const auto found = known.find(key);
        // The ask runs only for a missing key. Any answer, including one for an unknown station,
        // is kept and reused for the rest of the document.
        return found != known.end() ? found->second : known.emplace(key, ask(key)).first->second;
    }
    cEVEMarketAlert::Statements& alertStatements() {
        // Built at the first alert of the document, so a document in which no order runs out of
        // volume prepares no alert statements.
        if (!alerts) {
            alerts = std::make_unique<cEVEMarketAlert::Statements>(db);
            if (!alerts->Prepared()) {
                // Reset before throwing, so alerts never holds statements that failed to prepare.
                alerts.reset();
                unprepared(db);
            }
        }
        return *alerts;
    }

    cDBConnection& db;
    cDBPrepared stored;
    cEVEMarketOrder::Statements orders;
    std::unique_ptr<cEVEMarketAlert::Statements> alerts;  // prepared at the first alert
    QDateTime issueLimit;
    // Keyed by the whole form of the order id and filled by readStoredIDs and by each insert of
    // this walk.
    std::unordered_map<std::int64_t, std::int32_t> ids;  // order id -> ID of its first row
    // One item per type id; unknown types are included, with group and market group -1.
    std::unordered_map<std::int32_t, cEVEItem> items;
    std::unordered_map<std::int32_t, std::int32_t> systems;
    std::unordered_map<std::int32_t, std::int32_t> regions;
    // Corporation member names by character id, with "n/a" for those not found.
    std::unordered_map<std::int32_t, QString> members;
    // The solar system and region the current row names itself (a player-owned structure,
    // which no station row knows); none: its station's.
    std::optional<std::pair<std::int32_t, std::int32_t>> place;
};

cEVEMarketOrders::cEVEMarketOrders() : m_cache(std::make_unique<cXMLCacheFile>()) {
    // The cache tracks m_parsePending; download reads it after each GetXML to tell whether the
    // document still has to be imported.
    m_cache->TrackParsePending(m_parsePending);
    // replace stores the fetched copy itself, through StoreFetched passed to the same StorePage
    // call as the order rows.
    m_cache->setHoldFetched(true);
}

cEVEMarketOrders::~cEVEMarketOrders() = default;

QString cEVEMarketOrders::LastError() const {
    return m_cache->FirstError();
}

void cEVEMarketOrders::count(std::int32_t eType, std::int32_t lValue) const {
    // eType 0 with value 0 starts a download; eType 1 carries the number of rows walked so far.
    if (m_onCount) {
        m_onCount(eType, lValue);
    }
}

bool cEVEMarketOrders::GetMarketOrdersCharXML(const cEVEAPIKey& key, const cEVEChar& character) {
    const QString source = QStringLiteral("cEVEMarketOrders:GetMarketOrdersCharXML->");
    modMarket::Trace(source, key, character);
    try {
        if (key.KeyIDChar() < 0) {
            return false;
        }
        const QString body = requestBody(key, character, 1);
        return download(EveApiBaseURL() + kCharPath, body, kCharQueryType, character, 1);
    } catch (const std::exception& failure) {
        // Failures are logged, never passed on: the caller sees only false.
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEMarketOrders::GetMarketOrdersCorpXML(const cEVEAPIKey& key, const cEVEChar& character) {
    const QString source = QStringLiteral("cEVEMarketOrders:GetMarketOrdersCorpXML->");
    modMarket::Trace(source, key, character);
    try {
        if (key.KeyIDCorp() < 0) {
            return false;
        }
        const QString body = requestBody(key, character, 2);
        return download(EveApiBaseURL() + kCorpPath, body, kCorpQueryType, character, 2);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEMarketOrders::download(const QString& path, const QString& body, std::int32_t queryType,
                                const cEVEChar& character, std::int32_t charOrCorp) {
    // Resets the listener's row count before the fetch.
    count(0, 0);
    if (!m_cache->GetXML(path, body, queryType)) {
        return false;
    }
    if (!m_parsePending) {
        // A still valid copy: it was imported when it was fetched.
        m_parsePending = true;
        // The owner's orders already match this copy, so nothing is deleted or rewritten.
        return true;
    }
    return replace(charOrCorp, character);
}

bool cEVEMarketOrders::replace(std::int32_t charOrCorp, const cEVEChar& character) {
    // A document without its rowset replaces nothing, and its cache row is kept. The rows' texts
    // are views into the document, which lives until they are stored.
    pugi::xml_document document;
    // A document that does not load gives a null node and is handled like one without its rowset.
    const pugi::xml_node rowset = LoadXMLText(document, m_cache->XMLBytes())
                                      ? document.select_node("//eveapi/result/rowset").node()
                                      : pugi::xml_node();
    // The reading limit is taken here; replaceRows takes its own for storing, read a little later
    // and so no earlier.
    const std::vector<OrderRow> rows =
        rowset ? ReadRows(rowset, charOrCorp, issueLimit()) : std::vector<OrderRow>();
    const bool whole = StorePage(
        modDBLog::Connection(), [&] { return !rowset || replaceRows(rows, charOrCorp, character); },
        [this] { return m_cache->StoreFetched(); });
    // A stop leaves the owner's orders whole; the list is fetched again.
    return whole || RunState.stopRequested();
}

bool cEVEMarketOrders::Replace(const std::vector<OrderRow>& rows, std::int32_t charOrCorp,
                               const cEVEChar& character,
                               const std::function<bool()>& storeCacheRows) {
    // For rows read elsewhere, with the caller's own step for its cache rows. Unlike replace, it
    // traps and logs failures and returns false for them.
    const QString source = QStringLiteral("cEVEMarketOrders:Replace->");
    modMarket::Trace(source, charOrCorp, character);
    try {
        const bool whole = StorePage(
            modDBLog::Connection(), [&] { return replaceRows(rows, charOrCorp, character); },
            storeCacheRows);
        return whole || RunState.stopRequested();
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

QDateTime cEVEMarketOrders::issueLimit() {
    // Example: called at noon, the limit is noon 90 days earlier, and an order issued one minute
    // before that is left out.
    return modMarket::WallClockNow().addDays(-kIssueLimitDays);
}

std::vector<OrderRow> cEVEMarketOrders::ReadRows(const pugi::xml_node& rowset,
                                                 std::int32_t charOrCorp,
                                                 const QDateTime& issueLimit) {
    std::vector<OrderRow> rows;
    // Every row node adds an entry, even one not read in full, so rows keeps the document's order
    // and size.
    for (const pugi::xml_node& node : rowset.children("row")) {
        OrderRow& row = rows.emplace_back();
        // orderState is read first because it decides how much of the row is read.
        row.orderState = readAttribute(node, "orderState", ReadInt32);
        // Expired, closed and deleted orders (state 4 and above) are counted, not read.
        if (row.orderState >= 4) {
            // With stored false, the row is kept out of the id query and out of storeRow, but
            // replaceRows still counts it.
            row.stored = false;
            continue;
        }
        if (charOrCorp == 2) {
            // Only corporation lists carry charID; on a character list the character comes from
            // the cEVEChar.
            row.charID = readAttribute(node, "charID", ReadInt32);
        }
        const char* issued = node.attribute("issued").value();
        // issuedText keeps the document's own spelling, which storeRow writes unchanged as
        // issuedStr.
        row.issuedText = issued;
        row.issued = ReadUtf8(issued, modMarket::APIDateTime);
        // The row keeps its issue date, so storeRow drops it again by the same test against the
        // walk's limit.
        if (row.issued < issueLimit) {
            // Not stored either: what it holds beyond its date is not read.
            continue;
        }
        row.duration = readAttribute(node, "duration", ReadInt32);
        row.bid = readAttribute(node, "bid", ReadByte);
        row.escrow = readAttribute(node, "escrow", ReadCurrency);
        row.minVolume = readAttribute(node, "minVolume", ReadInt32);
        row.orderID = readAttribute(node, "orderID", ReadCurrency);
        row.price = readAttribute(node, "price", ReadCurrency);
        row.range = readAttribute(node, "range", ReadInt32);
        row.stationID = readAttribute(node, "stationID", ReadInt32);
        // An attribute present on the row, even an empty one, counts as a place of its own, and
        // the station table is then not asked for this row.
        if (node.attribute("solarSystemID")) {
            row.hasPlace = true;
            row.solarSystemID = readAttribute(node, "solarSystemID", ReadInt32);
            row.regionID = readAttribute(node, "regionID", ReadInt32);
        }
        row.typeID = readAttribute(node, "typeID", ReadInt32);
        row.volEntered = readAttribute(node, "volEntered", ReadInt32);
        row.volRemaining = readAttribute(node, "volRemaining", ReadInt32);
        // accountKey becomes the order's WalletID.
        row.accountKey = readAttribute(node, "accountKey", ReadInt32);
    }
    return rows;
}

bool cEVEMarketOrders::replaceRows(const std::vector<OrderRow>& rows, std::int32_t charOrCorp,
                                   const cEVEChar& character) {
    // Runs first, even when nothing is then stored. After it, only other owners' rows and this
    // document's own inserts can match an order id.
    DeleteMOAllEx(character, charOrCorp);
    modMarket::Trace(QStringLiteral("cEVEMarketOrders:ParseXML->"), charOrCorp);
    // With the active-only setting the ended orders are not looked at.
    const bool openOnly = activeOnly();
    std::vector<const OrderRow*> looked;
    looked.reserve(rows.size());
    for (const OrderRow& row : rows) {
        // Under the active-only setting only state 0 rows are looked at; otherwise every row is
        // looked at and counted, stored or not.
        if (!openOnly || row.orderState == 0) {
            looked.push_back(&row);
        }
    }
    if (looked.empty()) {
        // Nothing to store: the owner now has no orders, which is the answer for such a list.
        return true;
    }
    cDBConnection& db = modDBLog::Connection();
    Walk state(db);
    // Both statement sets must be prepared before any row is written; otherwise the throw ends the
    // import.
    if (!state.stored.IsPrepared() || !state.orders.Prepared()) {
        unprepared(db);
    }
    // Clears m_walk on every way out, a throw included, so no later call reaches a Walk that is
    // gone.
    struct Current {
        Walk*& walk;
        ~Current() { walk = nullptr; }
    } current{m_walk};
    m_walk = &state;
    // Orders issued before this are not stored; the clock is read once for the document.
    state.issueLimit = issueLimit();
    // Must follow the assignment of m_walk, since it binds through m_walk->stored.
    readStoredIDs(looked);

    // One record serves every row; fields storeRow does not set keep the owner values given here.
    cEVEMarketOrder mo;
    // Only the old value is forwarded; the flag and the new value are not used.
    mo.setOrderChangedHandler(
        [this](std::int32_t, cEVEMarketOrder& changed, std::int32_t, std::int32_t eValueOld) {
            onOrderChanged(changed, eValueOld);
        });
    mo.setStatements(&state.orders);
    mo.setEVEUserID(character.EVEUserID());
    mo.setHexID(character.HexID());
    // On a character list the character is the same for every row; corporation rows set it in
    // storeRow.
    if (charOrCorp == 1) {
        mo.setcharacterID(character.EVEcharID());
        mo.setcharacterName(character.EVECharName());
    }
    // Any charOrCorp other than 1 is stored as 2.
    mo.setCharOrCorp(charOrCorp == 1 ? 1 : 2);

    std::int32_t walked = 0;
    for (const OrderRow* row : looked) {
        if (row->stored) {
            storeRow(*row, mo, charOrCorp);
        }
        count(1, ++walked);
        // Example: with 60 rows, events are pumped after rows 25 and 50.
        if (walked % 25 == 0) {
            DoEvents();
        }
        // A stop leaves the rows stored so far and returns false, which replace and Replace take
        // as success.
        if (RunState.stopRequested()) {
            return false;
        }
    }
    return true;
}

void cEVEMarketOrders::storeRow(const OrderRow& row, cEVEMarketOrder& mo, std::int32_t charOrCorp) {
    if (charOrCorp == 2) {
        mo.setcharacterID(row.charID);
        mo.setcharacterName(memberName(mo.characterID()));
    }
    // A row without issued text, as a caller of Replace may pass, gets its date written in this
    // format.
    mo.setissuedStr(row.issuedText.empty()
                        ? row.issued.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                        : QString::fromUtf8(row.issuedText.data(),
                                            static_cast<qsizetype>(row.issuedText.size())));
    mo.setissuedDateTime(row.issued);
    // Tested here too, against the limit read once for the document, because rows passed to
    // Replace were filtered by their caller.
    if (mo.issuedDateTime() < m_walk->issueLimit) {
        return;
    }
    mo.setduration(row.duration);
    // Example: issued at 10:00 with duration 90, the order is valid through 10:00 ninety days
    // later; a duration of 0 gives the issue time itself.
    mo.setDateValidThru(mo.issuedDateTime().addDays(mo.duration()));
    mo.setbid(row.bid);
    mo.setescrow(row.escrow);
    mo.setminVolume(row.minVolume);
    mo.setorderID(row.orderID);
    // Putting the issue time before the id keeps two orders with one id but different issue times
    // apart; the update finds its row by this key.
    mo.setorderIDUnique(modMarket::CompactDateTime(mo.issuedDateTime()) +
                        modMarket::IdText(mo.orderID()));
    mo.setorderState(row.orderState);
    mo.setprice(row.price);
    mo.setrange(row.range);
    mo.setstationID(row.stationID);
    // Set or cleared for each row, so a previous row's place never answers this row's look-ups
    // during Save.
    if (row.hasPlace) {
        m_walk->place.emplace(row.solarSystemID, row.regionID);
    } else {
        m_walk->place.reset();
    }
    setType(mo, row.typeID);
    mo.setvolEntered(row.volEntered);
    mo.setvolRemaining(row.volRemaining);
    mo.setWalletID(row.accountKey);

    // Looked up by the whole form, the key readStoredIDs used; an id beyond range throws here and
    // fails the import.
    const auto stored = m_walk->ids.find(wholeID(mo.orderID()).toWhole());
    bool saved = false;
    if (stored != m_walk->ids.end()) {
        // RaiseOrderChanged sets the record's ID to the stored row before the alert reads it; here
        // the alert comes before the save.
        if (mo.volRemaining() <= 0) {
            mo.RaiseOrderChanged(kNoVolumeLeft, stored->second);
        }
        // Rewrites the row whose orderIDUnique matches; the ID found for the order id is used only
        // for the alert.
        saved = mo.Save(false);
    } else {
        saved = mo.Save(true);
        if (saved) {
            // Recorded so that a later row of this document with the same id updates instead of
            // inserting again.
            m_walk->ids.emplace(mo.orderID().toWhole(), mo.ID());
        }
        // Raised after the save, so the alert refers to the new row's ID.
        if (saved && mo.volRemaining() <= 0) {
            mo.RaiseOrderChanged(kNoVolumeLeft, mo.ID());
        }
    }
    if (!saved) {
        // Its cause is in the log: a list with an order missing is no list of the owner's.
        throw RunTimeError(cDBConnection::kErrStatement, QStringLiteral("Foxfetch"),
                           QStringLiteral("The order %1 could not be stored.")
                               .arg(modMarket::IdText(mo.orderID())));
    }
}

void cEVEMarketOrders::onOrderChanged(cEVEMarketOrder& mo, std::int32_t eValueOld) {
    // Only the no-volume signal makes an alert; every other change is ignored.
    if (eValueOld != kNoVolumeLeft) {
        return;
    }
    // One alert per order id, whichever owner stored it.
    cEVEMarketAlert alert;
    // Without a walk, the alert uses its own statements.
    if (m_walk) {
        alert.setStatements(&m_walk->alertStatements());
    }
    // A result of zero or less means no alert holds this order id yet, so a new, unacknowledged
    // alert is made. Otherwise the existing alert is loaded and rewritten, and its IsACK is not
    // touched here.
    const std::int32_t alertID = alert.MAExistsByorderID(mo.orderID());
    const bool isNew = alertID <= 0;
    if (isNew) {
        alert.setIsACK(0);
    } else {
        alert.setID(alertID);
        alert.Load();
    }
    alert.setCharOrCorp(mo.CharOrCorp());
    alert.setEVECharacterID(mo.characterID());
    alert.setEVECharacterName(mo.characterName());
    alert.setEVEUserID(mo.EVEUserID());
    alert.setHexID(mo.HexID());
    // The row the order was stored in, as RaiseOrderChanged set it.
    alert.setIDOrder(mo.ID());
    alert.setorderID(mo.orderID());
    alert.Save(isNew);
}

void cEVEMarketOrders::readStoredIDs(const std::vector<const OrderRow*>& rows) {
    // The ids of the rows that may be stored; an id no column holds fails at its turn.
    std::vector<Money> keys;
    keys.reserve(rows.size());
    for (const OrderRow* row : rows) {
        // An id beyond range is skipped here; storeRow raises the same failure when its row comes.
        try {
            if (row->stored) {
                keys.push_back(wholeID(row->orderID));
            }
        } catch (const std::exception&) {
        }
    }
    cDBPrepared& st = m_walk->stored;
    // Example: 450 keys run as three queries, keys 0 to 199, then 200 to 399, then 400 to 449 with
    // key 400 bound again in the last 150 places. A repeated value in IN changes no result.
    for (size_t first = 0; first < keys.size(); first += kKeysPerQuery) {
        const size_t end = std::min(keys.size(), first + kKeysPerQuery);
        for (int i = 0; i < kKeysPerQuery; ++i) {
            st.BindDecimal(i, keys[first + i < end ? first + i : first]);
        }
        if (st.Execute()) {
            for (; !st.AtEnd(); st.MoveNext()) {
                // Of an order id stored more than once, the first row: the smallest ID.
                const std::int64_t orderID = st.GetMoney(0).toWhole();
                const auto id = static_cast<std::int32_t>(st.GetInt64(1));
                const auto [it, added] = m_walk->ids.try_emplace(orderID, id);
                if (!added && id < it->second) {
                    it->second = id;
                }
            }
        }
        // Reset lets the statement be bound and run again for the next batch.
        st.Reset();
        // A test that cannot answer must not be read as "not stored".
        modMarket::RaiseErrors(m_walk->db);
    }
}

QString cEVEMarketOrders::memberName(std::int32_t characterID) {
    // Each character is asked at most once per document, "n/a" answers included.
    const auto known = m_walk->members.find(characterID);
    if (known != m_walk->members.end()) {
        return known->second;
    }
    cEVEMember member;
    const QString name = member.Load(characterID) ? member.characterName() : QStringLiteral("n/a");
    m_walk->members.emplace(characterID, name);
    return name;
}

void cEVEMarketOrders::setType(cEVEMarketOrder& mo, std::int32_t typeID) {
    if (typeID == -1) {
        // No type of its own: the record's loader keeps the type read before.
        mo.settypeID(typeID);
        return;
    }
    auto known = m_walk->items.find(typeID);
    if (known == m_walk->items.end()) {
        // A throwaway order loads the type by settypeID's rule, so an unknown type is cached with
        // group and market group -1 and asked only once.
        cEVEMarketOrder probe;
        probe.settypeID(typeID);
        known = m_walk->items.emplace(typeID, probe.EVEItem()).first;
    }
    mo.setEVEItem(known->second);
}

bool cEVEMarketOrders::MOExistsByOrderID(Money orderID, std::int32_t& id,
                                         std::int32_t& orderState) {
    // Two queries, a count and then the row. When no row has this order id, id is left untouched
    // and orderState is -1.
    cDBConnection& db = modDBLog::Connection();
    const QString idText = modMarket::IdText(orderID);
    cDBRecordset counted = db.OpenRecordset(
        QStringLiteral("SELECT COUNT(ID) AS RecCount FROM twnav_tMarketOrders WHERE orderID = ") +
        idText + QStringLiteral(";"));
    const bool found = !counted.AtEnd() && counted.GetInt64(QStringLiteral("RecCount"), 0) > 0;
    counted.Close();
    modMarket::RaiseErrors(db);
    orderState = -1;
    if (!found) {
        return false;
    }
    cDBRecordset rs = db.OpenRecordset(
        QStringLiteral("SELECT ID, orderState FROM twnav_tMarketOrders WHERE orderID = ") + idText +
        QStringLiteral(";"));
    // With several rows for the id, the first row the recordset returns gives id and orderState.
    if (!rs.AtEnd()) {
        id = rs.GetInt32(QStringLiteral("ID"), 0);
        orderState = rs.GetInt32(QStringLiteral("orderState"), -1);
    }
    rs.Close();
    modMarket::RaiseErrors(db);
    return true;
}

void cEVEMarketOrders::DeleteMOAllEx(const cEVEChar& character, std::int32_t charOrCorp) {
    modMarket::Trace(QStringLiteral("cEVEMarketOrders:DeleteMOAllEx->"), character, charOrCorp);
    // The owner is chosen by charOrCorp: the character's own orders or its corporation's.
    const QString owner = charOrCorp == 1 ? modApp::WhereSQLChar(character, QString())
                                          : modApp::WhereSQLCorp(character);
    runDelete(QStringLiteral("DELETE * FROM twnav_tMarketOrders WHERE ") + owner +
              QStringLiteral(";"));
}

void cEVEMarketOrders::DeleteMOByDateValidThru(const QDateTime& when) {
    modMarket::Trace(QStringLiteral("cEVEMarketOrders:DeleteMOByDateValidThru->"), when);
    // Removes the orders of every owner whose DateValidThru falls before when.
    runDelete(QStringLiteral("DELETE * FROM twnav_tMarketOrders WHERE DateValidThru < ") +
              SQLDate(when, true) + QStringLiteral(";"));
}

void cEVEMarketOrders::runDelete(const QString& statement) {
    try {
        cDBConnection& db = modDBLog::Connection();
        db.Execute(statement);
        // Database errors are logged and cleared, not raised, so a failed delete does not stop the
        // caller.
        for (const DBError& error : db.Errors()) {
            modMarket::WriteLog(cAppLog::DBError,
                                QStringLiteral("Error: ") + QString::number(error.Number) +
                                    QStringLiteral(", Dexcription: ") + error.Description);
        }
        db.ClearErrors();
    } catch (const RunTimeError& failure) {
        modMarket::WriteLog(cAppLog::DBError,
                            QStringLiteral("Error: ") + QString::number(failure.number()) +
                                QStringLiteral(", Dexcription: ") + failure.description());
    } catch (const std::exception& failure) {
        modMarket::WriteLog(cAppLog::DBError, QStringLiteral("Error: ") +
                                                  QString::number(RunTimeError::kObjectError) +
                                                  QStringLiteral(", Dexcription: ") +
                                                  QString::fromLocal8Bit(failure.what()));
    }
}
