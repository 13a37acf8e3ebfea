-- The database of the desktop product, SQLite form.
-- Currency columns are declared BLOB, which in SQLite means "no type affinity": the column keeps
-- exactly what the database layer binds, a REAL when 15 significant digits hold the value
-- exactly and decimal text otherwise, so every value reads back exactly. (A NUMERIC column would
-- turn 12345678901234.5678 into the REAL 12345678901234.568.) Ids that may exceed 32 bits are
-- BIGINT. Date-times are TEXT 'yyyy-mm-dd hh:nn:ss', which orders like the time it names. Text
-- lengths are checked here because SQLite does not enforce VARCHAR(n).

CREATE TABLE twnav_tEVEAPIKeys (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    EVEUserID INTEGER,
    DefaultAccount SMALLINT DEFAULT 0,
    AccountName VARCHAR(255) CHECK (length(AccountName) <= 255),
    vCodeChar VARCHAR(255) CHECK (length(vCodeChar) <= 255),
    keyIDChar INTEGER,
    vCodeCorp VARCHAR(255) CHECK (length(vCodeCorp) <= 255),
    keyIDCorp INTEGER
);

CREATE TABLE twnav_tEVEChar (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    EVEUserID INTEGER,
    EVECharName VARCHAR(255) CHECK (length(EVECharName) <= 255),
    EVEcharID INTEGER,
    DefaultChar SMALLINT DEFAULT 0,
    EVECorpName VARCHAR(255) CHECK (length(EVECorpName) <= 255),
    EVECorpID INTEGER,
    SLAccounting SMALLINT,
    SLBrokerRelations SMALLINT,
    SLMarginTrading SMALLINT,
    IsVirtual SMALLINT DEFAULT 0
);

CREATE TABLE twnav_tRealToVirtChar (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    IDCharVirtual INTEGER,
    IDCharReal INTEGER,
    IDEVEUserReal INTEGER
);

CREATE TABLE twnav_tWalletJournal (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    journalDateTimeStr VARCHAR(50) CHECK (length(journalDateTimeStr) <= 50),
    journalDateTime TEXT,
    refID BIGINT,
    refIDUnique VARCHAR(50) CHECK (length(refIDUnique) <= 50),
    refTypeID INTEGER,
    ownerName1 VARCHAR(255) CHECK (length(ownerName1) <= 255),
    ownerID1 INTEGER,
    ownerName2 VARCHAR(255) CHECK (length(ownerName2) <= 255),
    ownerID2 INTEGER,
    argName1 VARCHAR(255) CHECK (length(argName1) <= 255),
    argID1 INTEGER,
    amount BLOB,
    balance BLOB,
    reason TEXT,
    DateImported TEXT,
    EVEUserID INTEGER,
    CharOrCorp INTEGER,
    characterID INTEGER,
    characterName VARCHAR(255) CHECK (length(characterName) <= 255),
    WalletID INTEGER,
    corpID INTEGER,
    corpName VARCHAR(255) CHECK (length(corpName) <= 255),
    HexID VARCHAR(32) CHECK (length(HexID) <= 32)
);

CREATE TABLE twnav_tWalletTransactions (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    TransactionDateTimeStr VARCHAR(50) CHECK (length(TransactionDateTimeStr) <= 50),
    TransactionDateTime TEXT,
    TransactionID BIGINT,
    Quantity INTEGER,
    TypeID INTEGER,
    groupID INTEGER,
    marketGroupID INTEGER,
    Price BLOB,
    ClientID INTEGER,
    ClientName VARCHAR(255) CHECK (length(ClientName) <= 255),
    CharacterID INTEGER,
    CharacterName VARCHAR(255) CHECK (length(CharacterName) <= 255),
    StationID INTEGER,
    solarSystemID INTEGER,
    regionID INTEGER,
    TransactionType SMALLINT,
    TransactionFor SMALLINT,
    DateImported TEXT,
    EVEUserID INTEGER,
    WalletID INTEGER,
    CharOrCorp INTEGER,
    corpID INTEGER,
    corpName VARCHAR(255) CHECK (length(corpName) <= 255),
    HexID VARCHAR(32) CHECK (length(HexID) <= 32),
    SalesTax BLOB DEFAULT 0,
    WTIgnore INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE twnav_tMarketOrders (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    orderID BIGINT,
    orderIDUnique VARCHAR(50) CHECK (length(orderIDUnique) <= 50),
    stationID INTEGER,
    solarSystemID INTEGER,
    regionID INTEGER,
    characterID INTEGER,
    characterName VARCHAR(255) CHECK (length(characterName) <= 255),
    volEntered INTEGER,
    volRemaining INTEGER,
    minVolume INTEGER,
    orderState INTEGER,
    typeID INTEGER,
    range INTEGER,
    groupID INTEGER,
    marketGroupID INTEGER,
    WalletID INTEGER,
    duration INTEGER,
    escrow BLOB,
    price BLOB,
    bid SMALLINT,
    issuedStr VARCHAR(50) CHECK (length(issuedStr) <= 50),
    issuedDateTime TEXT,
    DateValidThru TEXT,
    EVEUserID INTEGER,
    CharOrCorp INTEGER,
    HexID VARCHAR(32) CHECK (length(HexID) <= 32)
);

CREATE TABLE twnav_tMarketAlert (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    IDOrder INTEGER,
    EVECharacterID INTEGER,
    EVECharacterName VARCHAR(255) CHECK (length(EVECharacterName) <= 255),
    EVECorpID INTEGER,
    EVECorpName VARCHAR(255) CHECK (length(EVECorpName) <= 255),
    EVEUserID INTEGER,
    CharOrCorp INTEGER,
    HexID VARCHAR(32) CHECK (length(HexID) <= 32),
    IsACK SMALLINT DEFAULT 0,
    orderID BIGINT
);

CREATE TABLE twnav_tAssets (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    itemID BIGINT,
    itemIDParent BIGINT,
    locationID BIGINT,
    stationID INTEGER,
    solarSystemID INTEGER,
    regionID INTEGER,
    typeID INTEGER,
    groupID INTEGER,
    quantity INTEGER,
    rawQuantity INTEGER,
    flag INTEGER,
    singleton INTEGER,
    InEVEMarket SMALLINT DEFAULT 0,
    characterID INTEGER,
    characterName VARCHAR(255) CHECK (length(characterName) <= 255),
    EVEUserID INTEGER,
    corpID INTEGER,
    corpName VARCHAR(255) CHECK (length(corpName) <= 255),
    CharOrCorp SMALLINT,
    HexID VARCHAR(32) CHECK (length(HexID) <= 32)
);

CREATE TABLE twnav_tRefType (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    refTypeID INTEGER,
    refTypeName VARCHAR(255) CHECK (length(refTypeName) <= 255)
);

CREATE TABLE twnav_tCorpMemberList (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    characterID INTEGER,
    characterName VARCHAR(255) CHECK (length(characterName) <= 255),
    corpID INTEGER,
    corpName VARCHAR(255) CHECK (length(corpName) <= 255),
    EVEUserID INTEGER,
    EVECharacterID INTEGER,
    roles INTEGER,
    grantableRoles INTEGER,
    DateImported TEXT
);

CREATE TABLE twnav_tXMLCache (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    URL TEXT,
    XMLFile TEXT,
    DateCachedUntil TEXT,
    XMLQueryType INTEGER,
    ImportFile SMALLINT DEFAULT 0,
    URLHash VARCHAR(32) CHECK (length(URLHash) <= 32),
    CRC INTEGER DEFAULT 0
);

CREATE TABLE twnav_tItemValue (
    typeID INTEGER,
    ItemValue BLOB,
    ValueSource INTEGER,
    ValueType INTEGER,
    ValueDateTime TEXT,
    UserSet SMALLINT
);

CREATE TABLE mapRegions (
    regionID INTEGER NOT NULL PRIMARY KEY,
    regionName VARCHAR(100) CHECK (length(regionName) <= 100),
    x REAL,
    y REAL,
    z REAL,
    factionID INTEGER
);

CREATE TABLE mapSolarSystems (
    regionID INTEGER,
    constellationID INTEGER,
    solarSystemID INTEGER NOT NULL PRIMARY KEY,
    solarSystemName VARCHAR(100) CHECK (length(solarSystemName) <= 100),
    x REAL,
    y REAL,
    z REAL,
    security REAL,
    factionID INTEGER,
    securityClass VARCHAR(2) CHECK (length(securityClass) <= 2)
);

CREATE TABLE invGroups (
    groupID INTEGER NOT NULL PRIMARY KEY,
    categoryID INTEGER,
    groupName VARCHAR(100) CHECK (length(groupName) <= 100),
    published SMALLINT
);

CREATE TABLE invTypes (
    typeID INTEGER NOT NULL PRIMARY KEY,
    groupID INTEGER,
    typeName VARCHAR(100) CHECK (length(typeName) <= 100),
    description TEXT,
    mass REAL,
    volume REAL,
    capacity REAL,
    portionSize INTEGER,
    basePrice BLOB,
    published SMALLINT,
    marketGroupID INTEGER
);

CREATE TABLE staStations (
    stationID INTEGER NOT NULL PRIMARY KEY,
    security SMALLINT,
    dockingCostPerVolume REAL,
    maxShipVolumeDockable REAL,
    officeRentalCost INTEGER,
    operationID SMALLINT,
    stationTypeID INTEGER,
    corporationID INTEGER,
    solarSystemID INTEGER,
    constellationID INTEGER,
    regionID INTEGER,
    stationName VARCHAR(100) CHECK (length(stationName) <= 100),
    x REAL,
    y REAL,
    z REAL,
    reprocessingEfficiency REAL,
    reprocessingStationsTake REAL,
    reprocessingHangarFlag SMALLINT
);

CREATE TABLE mapDenormalize (
    itemID INTEGER NOT NULL PRIMARY KEY,
    typeID INTEGER,
    groupID INTEGER,
    solarSystemID INTEGER,
    constellationID INTEGER,
    regionID INTEGER,
    orbitID INTEGER,
    x REAL,
    y REAL,
    z REAL,
    radius REAL,
    itemName VARCHAR(100) CHECK (length(itemName) <= 100),
    security REAL,
    celestialIndex SMALLINT,
    orbitIndex SMALLINT
);

CREATE INDEX ix_XMLCache_URLHash ON twnav_tXMLCache (URLHash);
CREATE INDEX ix_XMLCache_DateCachedUntil ON twnav_tXMLCache (DateCachedUntil);
CREATE INDEX ix_EVEAPIKeys_EVEUserID ON twnav_tEVEAPIKeys (EVEUserID);
CREATE INDEX ix_EVEChar_EVEcharID ON twnav_tEVEChar (EVEcharID);
CREATE INDEX ix_EVEChar_EVEUserID ON twnav_tEVEChar (EVEUserID);
CREATE INDEX ix_RealToVirtChar_IDCharVirtual ON twnav_tRealToVirtChar (IDCharVirtual);
CREATE INDEX ix_WalletJournal_refIDUnique_CharOrCorp_WalletID_characterID ON twnav_tWalletJournal (refIDUnique, CharOrCorp, WalletID, characterID);
CREATE INDEX ix_WalletJournal_argName1 ON twnav_tWalletJournal (argName1);
CREATE INDEX ix_WalletTransactions_TransactionID_TransactionType_CharOrCorp ON twnav_tWalletTransactions (TransactionID, TransactionType, CharOrCorp);
CREATE INDEX ix_MarketOrders_orderID ON twnav_tMarketOrders (orderID);
CREATE INDEX ix_MarketOrders_orderIDUnique ON twnav_tMarketOrders (orderIDUnique);
CREATE INDEX ix_MarketOrders_DateValidThru ON twnav_tMarketOrders (DateValidThru);
CREATE INDEX ix_MarketOrders_characterID_CharOrCorp ON twnav_tMarketOrders (characterID, CharOrCorp);
CREATE INDEX ix_MarketOrders_EVEUserID_CharOrCorp ON twnav_tMarketOrders (EVEUserID, CharOrCorp);
CREATE INDEX ix_MarketAlert_orderID ON twnav_tMarketAlert (orderID);
CREATE INDEX ix_Assets_itemID ON twnav_tAssets (itemID);
CREATE INDEX ix_Assets_typeID ON twnav_tAssets (typeID);
CREATE INDEX ix_Assets_characterID_EVEUserID_CharOrCorp ON twnav_tAssets (characterID, EVEUserID, CharOrCorp);
CREATE INDEX ix_Assets_corpID_EVEUserID_CharOrCorp ON twnav_tAssets (corpID, EVEUserID, CharOrCorp);
CREATE INDEX ix_ItemValue_typeID_ValueType_ValueSource ON twnav_tItemValue (typeID, ValueType, ValueSource);
CREATE UNIQUE INDEX ix_RefType_refTypeID ON twnav_tRefType (refTypeID);
CREATE INDEX ix_CorpMemberList_characterID ON twnav_tCorpMemberList (characterID);
