/*
 * Builds the simulator's account-level answers: the characters a key reaches, the account status,
 * and the wallet balances. Each writes its rows between BeginEveApi and EndEveApi, with the
 * account cache time or the balance cache time. Status values are derived from the world's anchor
 * time and the account number, so the same world yields the same document each time.
 */
#include "AccountDocuments.h"

#include "ApiEnvelope.h"
#include "ApiTime.h"

namespace eveapisim {

namespace {

// Every character is written with alliance and faction 0 and empty names. Its corporation is
// looked up by the character's corporationID.
void CharacterRow(XmlWriter& xml, const World& world, const SimCharacter& character) {
    const SimCorporation* corp = world.corporation(character.corporationID);
    xml.begin("row")
        .attr("name", character.name)
        .attr("characterID", character.characterID)
        .attr("corporationName", corp->name)
        .attr("corporationID", corp->corporationID)
        .attr("allianceID", 0)
        .attr("allianceName", "")
        .attr("factionID", 0)
        .attr("factionName", "")
        .end();
}

}  // namespace

QByteArray CharactersDocument(const World& world, const SimKey& key, const QDateTime& now) {
    XmlWriter xml;
    BeginEveApi(xml, now);
    BeginRowset(xml, "characters", "characterID",
                "name,characterID,corporationName,corporationID,allianceID,allianceName,"
                "factionID,factionName");
    const SimAccount* account = world.account(key.account);
    // A corporation key lists only the one character its account names for the corporation key.
    // Any other key lists every character of the account.
    if (key.kind == SimKeyKind::Corporation) {
        CharacterRow(xml, world, *world.character(account->corpKeyCharacterID));
    } else {
        for (int id : account->characterIDs) {
            CharacterRow(xml, world, *world.character(id));
        }
    }
    xml.end();
    return EndEveApi(xml, now, cache::kAccount);
}

QByteArray AccountStatusDocument(const World& world, const SimKey& key, const QDateTime& now) {
    const qint64 anchor = world.anchor();
    XmlWriter xml;
    BeginEveApi(xml, now);
    // Derived from the anchor and account number. For account 2, createDate is 402 days before the
    // anchor, logonCount is 1274 and logonMinutes is 87022.
    xml.element("paidUntil", ApiTimeText(anchor + 45LL * 86400));
    xml.element("createDate", ApiTimeText(anchor - (400LL + key.account) * 86400));
    xml.element("logonCount", QByteArray::number(1200 + key.account * 37));
    xml.element("logonMinutes", QByteArray::number(86000 + key.account * 511));
    return EndEveApi(xml, now, cache::kAccount);
}

QByteArray BalanceDocument(const World& world, int ownerID, bool corporation,
                           const QDateTime& now) {
    XmlWriter xml;
    BeginEveApi(xml, now);
    BeginRowset(xml, "accounts", "accountID", "accountID,accountKey,balance");
    // A corporation gets wallets 1000 to 1006, a character only 1000. accountID packs owner and
    // wallet: owner 90000001 with key 1003 gives 4000000 + 1 * 10 + 3 = 4000013.
    const int lastKey = corporation ? 1006 : 1000;
    for (int key = 1000; key <= lastKey; ++key) {
        const WalletRef wallet{ownerID, corporation, key};
        xml.begin("row")
            .attr("accountID", 4000000 + (ownerID % 1000000) * 10 + key - 1000)
            .attr("accountKey", key)
            .cents("balance", world.walletBalance(wallet))
            .end();
    }
    xml.end();
    return EndEveApi(xml, now, cache::kBalance);
}

}  // namespace eveapisim
