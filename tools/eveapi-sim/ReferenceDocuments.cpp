/*
 * Builds the reference and sheet documents of the simulated EVE API. Each function opens the
 * envelope with BeginEveApi, writes single elements or one rowset through the XmlWriter, closes
 * what it opened with end() and passes the writer to EndEveApi with a cache duration from cache::.
 * The functions given a World look its characters and corporations up by id. RefTypesDocument and
 * SkillInTrainingDocument read only static data and the clock.
 */
#include "ReferenceDocuments.h"

#include "ApiEnvelope.h"
#include "ApiTime.h"
#include "StaticData.h"

namespace eveapisim {

QByteArray RefTypesDocument(const QDateTime& now) {
    XmlWriter xml;
    BeginEveApi(xml, now);
    BeginRowset(xml, "refTypes", "refTypeID", "refTypeID,refTypeName");
    for (const SimRefType& type : RefTypes()) {
        xml.begin("row").attr("refTypeID", type.refTypeID).attr("refTypeName", type.name).end();
    }
    // Closes the rowset that BeginRowset opened, before EndEveApi finishes the document.
    xml.end();
    return EndEveApi(xml, now, cache::kRefTypes);
}

QByteArray OutpostsDocument(const World& world, const QDateTime& now) {
    XmlWriter xml;
    BeginEveApi(xml, now);
    BeginRowset(xml, "outposts", "stationID",
                "stationID,stationName,stationTypeID,solarSystemID,corporationID,corporationName");
    const QList<SimCorporation>& corps = world.corporations();
    // The loop runs by index rather than by range so that the first outpost can be told apart from
    // the rest.
    for (int i = 0; i < Outposts().size(); ++i) {
        const SimOutpost& outpost = Outposts().at(i);
        // the first outpost belongs to the world's first corporation, the others to outsiders
        const bool ours = i == 0 && !corps.isEmpty();
        xml.begin("row")
            .attr("stationID", outpost.stationID)
            .attr("stationName", outpost.name)
            .attr("stationTypeID", outpost.stationTypeID)
            .attr("solarSystemID", outpost.solarSystemID)
            .attr("corporationID", ours ? corps.first().corporationID : kOutsideCorporationID)
            .attr("corporationName", ours ? corps.first().name : kOutsideCorporationName)
            .end();
    }
    xml.end();
    return EndEveApi(xml, now, cache::kStations);
}

QByteArray ServerStatusDocument(const World& world, const QDateTime& now) {
    XmlWriter xml;
    BeginEveApi(xml, now);
    xml.element("serverOpen", "True");
    // The player count lies between 30000 and 39999 and is fixed for a seed: seed 123456 gives
    // 30000 + 3456 = 33456.
    xml.element("onlinePlayers", QByteArray::number(30000 + world.config().seed % 10000));
    return EndEveApi(xml, now, cache::kServerStatus);
}

QByteArray MemberTrackingDocument(const World& world, int corporationID, const QDateTime& now) {
    XmlWriter xml;
    BeginEveApi(xml, now);
    BeginRowset(xml, "members", "characterID",
                "characterID,name,startDateTime,baseID,base,title,logonDateTime,logoffDateTime,"
                "locationID,location,shipTypeID,shipType,roles,grantableRoles");
    // corp and each member are dereferenced without a check, so corporationID must name a
    // corporation of the world, and every id in its members must name a character of it.
    const SimCorporation* corp = world.corporation(corporationID);
    const SimStation& home = Stations().first();
    // Times count back from the world's anchor rather than from now, so the rows repeat between
    // requests: each member joined 200 days before it, logged on two hours before it and logged
    // off one hour before it.
    const qint64 anchor = world.anchor();
    for (int id : corp->members) {
        const SimCharacter* member = world.character(id);
        xml.begin("row")
            .attr("characterID", id)
            .attr("name", member->name)
            .attr("startDateTime", ApiTimeText(anchor - 200LL * 86400))
            .attr("baseID", 0)
            .attr("base", "")
            .attr("title", "")
            .attr("logonDateTime", ApiTimeText(anchor - 7200))
            .attr("logoffDateTime", ApiTimeText(anchor - 3600))
            .attr("locationID", home.stationID)
            .attr("location", home.name)
            .attr("shipTypeID", 587)
            .attr("shipType", "Rifter")
            .attr("roles", 0)
            .attr("grantableRoles", 0)
            .end();
    }
    xml.end();
    return EndEveApi(xml, now, cache::kAssets);
}

QByteArray SkillInTrainingDocument(const QDateTime& now) {
    XmlWriter xml;
    BeginEveApi(xml, now);
    xml.element("skillInTraining", "0");
    return EndEveApi(xml, now, cache::kWallet);
}

QByteArray CharacterSheetDocument(const World& world, int characterID, const QDateTime& now) {
    // characterID must name a character of the world whose corporationID names a corporation of
    // the world, since neither pointer is checked.
    const SimCharacter* character = world.character(characterID);
    const SimCorporation* corp = world.corporation(character->corporationID);
    XmlWriter xml;
    BeginEveApi(xml, now);
    xml.element("characterID", QByteArray::number(characterID));
    xml.begin("name").text(character->name).end();
    xml.begin("corporationName").text(corp->name).end();
    xml.element("corporationID", QByteArray::number(corp->corporationID));
    // The balance is that of the character's own wallet, account key 1000, not of a corporation
    // wallet.
    xml.element("balance", CentsText(world.walletBalance(WalletRef{characterID, false, 1000})));
    return EndEveApi(xml, now, cache::kAccount);
}

QByteArray CorporationSheetDocument(const World& world, int corporationID, const QDateTime& now) {
    const SimCorporation* corp = world.corporation(corporationID);
    // The first member is reported as CEO, so the corporation needs at least one member;
    // memberCount counts every member, the CEO included.
    const SimCharacter* ceo = world.character(corp->members.first());
    XmlWriter xml;
    BeginEveApi(xml, now);
    xml.element("corporationID", QByteArray::number(corp->corporationID));
    xml.begin("corporationName").text(corp->name).end();
    xml.begin("ticker").text(corp->ticker).end();
    xml.element("ceoID", QByteArray::number(ceo->characterID));
    xml.begin("ceoName").text(ceo->name).end();
    xml.element("memberCount", QByteArray::number(corp->members.size()));
    return EndEveApi(xml, now, cache::kAccount);
}

}  // namespace eveapisim
