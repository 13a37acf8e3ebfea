#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "app/Money.h"

class cAppLog;
class cDBPrepared;

// One item a character or its corporation owns: a row of "twnav_tAssets", linked to the item
// whose contents hold it (itemIDParent, -1 at the top). The station comes from the location;
// solar system, region and group are looked up when the row is saved.
class cEVEAsset {
public:
    // Look-ups of the static data that a caller saving many rows may answer from memory:
    // solar system and region of a station (-1 when missing), group of a type (-1 when missing).
    struct Lookups {
        std::function<std::int32_t(std::int32_t stationID)> solarSystemID;
        std::function<std::int32_t(std::int32_t stationID)> regionID;
        std::function<std::int32_t(std::int32_t typeID)> groupID;
        // The ID of the stored row of an item id (0: none), and the note of a row just written;
        // empty: the table is asked for every row.
        std::function<std::int32_t(Money itemID)> storedID;
        std::function<void(Money itemID, std::int32_t id)> written;
        // The insert and the update by ID, prepared once for all rows of an import; null: each
        // save builds its own command.
        cDBPrepared* insert = nullptr;
        cDBPrepared* update = nullptr;
    };
    // The statement texts the prepared insert and update must carry.
    static const QString& InsertText();
    static const QString& UpdateText();

    // The stationID of an item in a player-owned structure, whose id the column cannot hold;
    // such an item keeps the solar system and region its location gave it.
    static constexpr std::int32_t kInStructure = -1;

    static QString TypeName() { return QStringLiteral("cEVEAsset"); }
    static QString TableName() { return QStringLiteral("twnav_tAssets"); }

    // Stores the row: nothing for itemID 0 (true). An item id that is already stored (under
    // this or another owner whose assets were not replaced yet) rewrites that row by its ID with
    // this asset's values, so the item is stored once; otherwise a new row is inserted.
    bool Save(bool isNew);
    // Whether the item id is stored; false on a failure.
    bool AssetExistsByItemID(Money itemID);
    // The ID of the first row of the item id, 0 when it is not stored; raises RunTimeError when
    // the database cannot answer.
    std::int32_t StoredIDByItemID(Money itemID);

    // The log through which the record writes its own lines; none (null) writes nothing.
    cAppLog* Log() const { return m_log; }
    void setLog(cAppLog* log) { m_log = log; }
    void setLookups(const Lookups* lookups) { m_lookups = lookups; }

    std::int32_t ID() const { return m_id; }
    void setID(std::int32_t value) { m_id = value; }
    Money itemID() const { return m_itemID; }
    void setitemID(Money value) { m_itemID = value; }
    Money itemIDParent() const { return m_itemIDParent; }
    void setitemIDParent(Money value) { m_itemIDParent = value; }
    Money locationID() const { return m_locationID; }
    void setlocationID(Money value) { m_locationID = value; }
    std::int32_t stationID() const { return m_stationID; }
    void setstationID(std::int32_t value) { m_stationID = value; }
    std::int32_t solarSystemID() const { return m_solarSystemID; }
    void setsolarSystemID(std::int32_t value) { m_solarSystemID = value; }
    std::int32_t regionID() const { return m_regionID; }
    void setregionID(std::int32_t value) { m_regionID = value; }
    std::int32_t typeID() const { return m_typeID; }
    void settypeID(std::int32_t value) { m_typeID = value; }
    std::int32_t groupID() const { return m_groupID; }
    void setgroupID(std::int32_t value) { m_groupID = value; }
    std::int32_t quantity() const { return m_quantity; }
    void setquantity(std::int32_t value) { m_quantity = value; }
    std::int32_t rawQuantity() const { return m_rawQuantity; }
    void setrawQuantity(std::int32_t value) { m_rawQuantity = value; }
    std::int32_t flag() const { return m_flag; }
    void setflag(std::int32_t value) { m_flag = value; }
    std::int32_t singleton() const { return m_singleton; }
    void setsingleton(std::int32_t value) { m_singleton = value; }
    std::uint8_t InEVEMarket() const { return m_inEVEMarket; }
    void setInEVEMarket(std::uint8_t value) { m_inEVEMarket = value; }
    std::int32_t characterID() const { return m_characterID; }
    void setcharacterID(std::int32_t value) { m_characterID = value; }
    QString characterName() const { return m_characterName; }
    void setcharacterName(const QString& value) { m_characterName = value; }
    std::int32_t EVEUserID() const { return m_eveUserID; }
    void setEVEUserID(std::int32_t value) { m_eveUserID = value; }
    std::int32_t corpID() const { return m_corpID; }
    void setcorpID(std::int32_t value) { m_corpID = value; }
    QString corpName() const { return m_corpName; }
    void setcorpName(const QString& value) { m_corpName = value; }
    std::uint8_t CharOrCorp() const { return m_charOrCorp; }
    void setCharOrCorp(std::uint8_t value) { m_charOrCorp = value; }
    QString HexID() const { return m_hexID; }
    void setHexID(const QString& value) { m_hexID = value; }

    // Copies the owner values (character, account, corporation, side, HexID) of another asset.
    void CopyOwner(const cEVEAsset& other);

private:
    void writeLog(int eventId, const QString& text) const;
    bool savePrepared(bool isNew);

    cAppLog* m_log = nullptr;
    const Lookups* m_lookups = nullptr;
    std::int32_t m_id = 0;
    Money m_itemID;
    Money m_itemIDParent;
    Money m_locationID;
    std::int32_t m_stationID = 0;
    std::int32_t m_solarSystemID = 0;
    std::int32_t m_regionID = 0;
    std::int32_t m_typeID = 0;
    std::int32_t m_groupID = 0;
    std::int32_t m_quantity = 0;
    std::int32_t m_rawQuantity = 0;
    std::int32_t m_flag = 0;
    std::int32_t m_singleton = 0;
    std::uint8_t m_inEVEMarket = 0;
    std::int32_t m_characterID = 0;
    QString m_characterName;
    std::int32_t m_eveUserID = 0;
    std::int32_t m_corpID = 0;
    QString m_corpName;
    std::uint8_t m_charOrCorp = 0;
    QString m_hexID;
};
