/*
 * Sends a request path to the document that answers it. AnswerFromWorld first matches the EVE API
 * table kRoutes without regard to case and passes a match to AnswerApi. For any scope other than
 * Open, AnswerApi checks the key, the key's kind against the scope, and the owner before it builds
 * the document. Paths not in the table are tried against the two price-service paths, which need
 * no key. Call carries the request, so any check can set an error answer and stop. A true result
 * means out holds either a 200 document or an error document with the caller's errorStatus.
 */
#include "Routes.h"

#include <QSet>
#include <algorithm>

#include "AccountDocuments.h"
#include "ApiEnvelope.h"
#include "AssetDocuments.h"
#include "OrderDocuments.h"
#include "PriceDocuments.h"
#include "ReferenceDocuments.h"
#include "WalletDocuments.h"

namespace eveapisim {

namespace {

enum class Scope { Open, Account, Character, Corporation };

enum class Doc {
    Characters,
    AccountStatus,
    Balance,
    Journal,
    Transactions,
    RefTypes,
    MemberTracking,
    Orders,
    Stations,
    Assets,
    ServerStatus,
    SkillInTraining,
    CharacterSheet,
    CorporationSheet,
};

struct Route {
    const char* path;
    Scope scope;
    Doc doc;
};

constexpr Route kRoutes[] = {
    {"/account/Characters.xml.aspx", Scope::Account, Doc::Characters},
    {"/char/AccountBalance.xml.aspx", Scope::Character, Doc::Balance},
    {"/corp/AccountBalance.xml.aspx", Scope::Corporation, Doc::Balance},
    {"/char/WalletJournal.xml.aspx", Scope::Character, Doc::Journal},
    {"/corp/WalletJournal.xml.aspx", Scope::Corporation, Doc::Journal},
    {"/char/WalletTransactions.xml.aspx", Scope::Character, Doc::Transactions},
    {"/corp/WalletTransactions.xml.aspx", Scope::Corporation, Doc::Transactions},
    {"/eve/RefTypes.xml.aspx", Scope::Open, Doc::RefTypes},
    {"/corp/MemberTracking.xml.aspx", Scope::Corporation, Doc::MemberTracking},
    {"/char/MarketOrders.xml.aspx", Scope::Character, Doc::Orders},
    {"/corp/MarketOrders.xml.aspx", Scope::Corporation, Doc::Orders},
    {"/eve/ConquerableStationList.xml.aspx", Scope::Open, Doc::Stations},
    {"/char/AssetList.xml.aspx", Scope::Character, Doc::Assets},
    {"/corp/AssetList.xml.aspx", Scope::Corporation, Doc::Assets},
    {"/account/AccountStatus.xml.aspx", Scope::Account, Doc::AccountStatus},
    {"/Server/ServerStatus.xml.aspx", Scope::Open, Doc::ServerStatus},
    {"/char/SkillInTraining.xml.aspx", Scope::Character, Doc::SkillInTraining},
    {"/char/CharacterSheet.xml.aspx", Scope::Character, Doc::CharacterSheet},
    {"/corp/CorporationSheet.xml.aspx", Scope::Corporation, Doc::CorporationSheet},
};

struct Call {
    const World& world;
    const FormParams& params;
    const QDateTime& now;
    int errorStatus;
    HttpResponse* out;

    // Both helpers return true, so a caller can end with return call.error(...) or return
    // call.document(...).
    bool error(int code) const {
        out->status = errorStatus;
        out->body = ErrorDocument(code, now);
        return true;
    }
    bool document(QByteArray body) const {
        out->status = 200;
        out->body = std::move(body);
        return true;
    }
};

bool ReadInt64(const QString& text, qint64* value) {
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok);
    return ok;
}

// The key pair of the request; false (with the error answer set) when it does not hold.
bool CheckKey(const Call& call, SimKey* key) {
    const QString keyText = FormValue(call.params, u"keyID");
    if (keyText.trimmed().isEmpty()) {
        // error() always returns true, so the negation records the error answer and reports the
        // failed check in one statement.
        return !call.error(106);
    }
    qint64 keyID = 0;
    // The range 1 to 1000000 is checked before the cast to int, so an oversized number cannot wrap
    // into an existing key id.
    if (!ReadInt64(keyText, &keyID) || keyID <= 0 || keyID > 1000000 ||
        !call.world.key(static_cast<int>(keyID), key) ||
        key->vCode != FormValue(call.params, u"vCode")) {
        return !call.error(203);
    }
    // An expired key answers 222 only after its id and vCode have matched; otherwise the answer is
    // 203.
    if (call.world.config().expiredKeys.contains(key->keyID)) {
        return !call.error(222);
    }
    return true;
}

// The wallet account key of a wallet request: 1000 when not given.
bool ReadAccountKey(const Call& call, bool corporation, int* accountKey) {
    *accountKey = 1000;
    const QString text = FormValue(call.params, u"accountKey");
    if (text.trimmed().isEmpty()) {
        return true;
    }
    qint64 value = 0;
    // Characters accept only 1000, while corporations accept 1000 to 1006: "1007" on a corporation
    // path answers 108.
    if (!ReadInt64(text, &value) || value < 1000 || value > (corporation ? 1006 : 1000)) {
        return !call.error(108);
    }
    *accountKey = static_cast<int>(value);
    return true;
}

// rowCount (1000 unless given, at most 2560) and fromID (0: from the newest row).
bool ReadPaging(const Call& call, int* rowCount, qint64* fromID) {
    qint64 count = 0;
    // A rowCount that is absent, unreadable or not positive falls back to the default instead of
    // raising an error; larger values are capped at kMaxRowCount.
    if (!ReadInt64(FormValue(call.params, u"rowCount"), &count) || count <= 0) {
        count = kDefaultRowCount;
    }
    *rowCount = static_cast<int>(std::min<qint64>(count, kMaxRowCount));
    *fromID = 0;
    const QString from = FormValue(call.params, u"fromID");
    // fromID raises an error (121) only when it is given and is not a non-negative integer.
    if (!from.trimmed().isEmpty() && (!ReadInt64(from, fromID) || *fromID < 0)) {
        return !call.error(121);
    }
    return true;
}

bool AnswerApi(const Call& call, const Route& route) {
    const World& world = call.world;
    SimKey key;
    int ownerID = 0;
    const bool corporation = route.scope == Scope::Corporation;
    if (route.scope != Scope::Open) {
        if (!CheckKey(call, &key)) {
            return true;
        }
        const bool corpKey = key.kind == SimKeyKind::Corporation;
        const SimAccount* account = world.account(key.account);
        // A corporation key on a character path, a character key on a corporation path, or a
        // corporation key asking for AccountStatus all answer 221.
        if ((route.scope == Scope::Character && corpKey) || (corporation && !corpKey) ||
            (route.doc == Doc::AccountStatus && corpKey)) {
            return call.error(221);
        }
        if (route.scope == Scope::Character) {
            qint64 characterID = 0;
            if (!ReadInt64(FormValue(call.params, u"characterID"), &characterID) ||
                characterID <= 0) {
                return call.error(105);
            }
            // The characterID must belong to the key's own account (otherwise 201), not merely be
            // a valid number (otherwise 105).
            if (!account->characterIDs.contains(static_cast<int>(characterID))) {
                return call.error(201);
            }
            ownerID = static_cast<int>(characterID);
        } else if (corporation) {
            // A corporation request is owned by the corporation of the character that the
            // account's corporation key names.
            ownerID = world.character(account->corpKeyCharacterID)->corporationID;
        }
    }

    const QDateTime& now = call.now;
    switch (route.doc) {
        case Doc::Characters:
            return call.document(CharactersDocument(world, key, now));
        case Doc::AccountStatus:
            return call.document(AccountStatusDocument(world, key, now));
        case Doc::Balance:
            return call.document(BalanceDocument(world, ownerID, corporation, now));
        case Doc::Journal:
        case Doc::Transactions: {
            int accountKey = 1000;
            int rowCount = 0;
            qint64 fromID = 0;
            // Account key and paging are read only after every key check has passed, so key errors
            // come first, and accountKey errors come before paging errors.
            if (!ReadAccountKey(call, corporation, &accountKey) ||
                !ReadPaging(call, &rowCount, &fromID)) {
                return true;
            }
            const WalletRef wallet{ownerID, corporation, accountKey};
            return call.document(route.doc == Doc::Journal
                                     ? JournalDocument(world, wallet, fromID, rowCount, now)
                                     : TransactionsDocument(world, wallet, fromID, rowCount, now));
        }
        case Doc::RefTypes:
            return call.document(RefTypesDocument(now));
        case Doc::MemberTracking:
            return call.document(MemberTrackingDocument(world, ownerID, now));
        case Doc::Orders:
            return call.document(OrdersDocument(world, ownerID, corporation, now));
        case Doc::Stations:
            return call.document(OutpostsDocument(world, now));
        case Doc::Assets:
            return call.document(AssetsDocument(world, ownerID, corporation, now));
        case Doc::ServerStatus:
            return call.document(ServerStatusDocument(world, now));
        case Doc::SkillInTraining:
            return call.document(SkillInTrainingDocument(now));
        case Doc::CharacterSheet:
            return call.document(CharacterSheetDocument(world, ownerID, now));
        case Doc::CorporationSheet:
            return call.document(CorporationSheetDocument(world, ownerID, now));
    }
    // Reached only if a Doc has no case in the switch; false would tell the caller that the path
    // is unknown.
    return false;
}

// Type ids from repeated values and comma lists, each once, in the order given.
QList<int> TypeIDs(const QStringList& values) {
    QList<int> ids;
    QSet<int> seen;
    for (const QString& value : values) {
        // "34,35" followed by "35" gives 34, 35. Blank, non-numeric and non-positive parts are
        // dropped without an error.
        for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int id = part.trimmed().toInt(&ok);
            if (ok && id > 0 && !seen.contains(id)) {
                seen.insert(id);
                ids.append(id);
            }
        }
    }
    return ids;
}

}  // namespace

bool AnswerFromWorld(const World& world, QStringView path, const FormParams& params,
                     const QDateTime& now, int errorStatus, HttpResponse* out) {
    const Call call{world, params, now, errorStatus, out};
    for (const Route& route : kRoutes) {
        // Path case is ignored, so "/CHAR/AccountBalance.xml.aspx" finds the same route as the
        // listed spelling.
        if (path.compare(QLatin1String(route.path), Qt::CaseInsensitive) == 0) {
            return AnswerApi(call, route);
        }
    }
    const quint64 seed = world.config().seed;
    if (path.compare(u"/api/marketstat", Qt::CaseInsensitive) == 0) {
        // A missing or unreadable hours or regionlimit reads as 0 through toInt.
        const int hours = FormValue(params, u"hours").toInt();
        const int region = FormValue(params, u"regionlimit").toInt();
        return call.document(
            MarketStatDocument(seed, TypeIDs(FormValues(params, u"typeid")), hours, region));
    }
    if (path.compare(u"/api/item_orders2.xml", Qt::CaseInsensitive) == 0) {
        const QString side = FormValue(params, u"buysell").trimmed().toLower();
        // Anything other than "b" or "s", including an absent value, selects both sides.
        const char buySell = side == u"b" ? 'b' : side == u"s" ? 's' : 'a';
        // type_ids values come before typeid values, and TypeIDs keeps one copy of an id given
        // under both names.
        QStringList types = FormValues(params, u"type_ids");
        types += FormValues(params, u"typeid");
        return call.document(ItemOrdersDocument(seed, TypeIDs(types), buySell, now));
    }
    // False leaves the unknown path for the caller to answer.
    return false;
}

QStringList KnownApiPaths() {
    QStringList paths;
    // Paths come out in table order and in the spelling used for matching.
    for (const Route& route : kRoutes) {
        paths << QString::fromLatin1(route.path);
    }
    return paths;
}

}  // namespace eveapisim
