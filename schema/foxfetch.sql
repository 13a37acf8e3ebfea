-- Foxfetch's own tables, beside the desktop product's (whose columns stay as they are). The
-- setup tool runs this script for a new database and, with --upgrade, on an existing one: every
-- statement is written so that running it again changes nothing. One text serves SQLite and
-- PostgreSQL. Times are seconds since 1970-01-01 UTC.

-- One row per character logged in through EVE SSO. RefreshToken is sealed with the key of the
-- token key file (never the token itself); the access token lives only in memory.
CREATE TABLE IF NOT EXISTS foxfetch_tEsiToken (
    CharacterID BIGINT PRIMARY KEY,
    CharacterName VARCHAR(255) NOT NULL,
    CorporationID BIGINT,
    OwnerHash VARCHAR(255),
    Scopes TEXT,
    RefreshToken TEXT NOT NULL,
    DateLogin BIGINT,
    DateRefreshed BIGINT,
    LastError TEXT
);

-- The HTTP cache of ESI answers: one row per character (0 for public routes) and route (path
-- and query, page included).
CREATE TABLE IF NOT EXISTS foxfetch_tEsiCache (
    CharacterID BIGINT NOT NULL,
    Route VARCHAR(1024) NOT NULL,
    ETag VARCHAR(255),
    LastModified BIGINT,
    Expires BIGINT,
    Pages INTEGER,
    Body TEXT,
    DateStored BIGINT,
    PRIMARY KEY (CharacterID, Route)
);
CREATE INDEX IF NOT EXISTS ix_EsiCache_Expires ON foxfetch_tEsiCache (Expires);

-- What the limits of ESI said last: "error-limit", or "rate:<group>:<characterID>".
CREATE TABLE IF NOT EXISTS foxfetch_tEsiRouteState (
    StateKey VARCHAR(255) PRIMARY KEY,
    Remaining INTEGER,
    WindowLimit VARCHAR(32),
    BlockedUntil BIGINT,
    DateUpdated BIGINT
);

-- What /universe/structures/{id} answered a character: the structure's name and solar system
-- (Refused 0), kept until the answer's Expires, or a refusal (Refused 1: no docking access, or no
-- such structure), kept for a day, since every refusal spends ESI's error limit. A row past its
-- Expires is asked again.
CREATE TABLE IF NOT EXISTS foxfetch_tEsiStructure (
    CharacterID BIGINT NOT NULL,
    StructureID BIGINT NOT NULL,
    Refused INTEGER NOT NULL,
    Name VARCHAR(255),
    SolarSystemID INTEGER,
    RegionID INTEGER,
    Expires BIGINT NOT NULL,
    DateChecked BIGINT NOT NULL,
    PRIMARY KEY (CharacterID, StructureID)
);

-- What /universe/names answered for an id: its name and category, asked again 30 days after
-- DateStored. An id ESI could not name has no Name and is asked again a day after.
CREATE TABLE IF NOT EXISTS foxfetch_tEsiName (
    ID BIGINT PRIMARY KEY,
    Name VARCHAR(255),
    Category VARCHAR(32),
    DateStored BIGINT NOT NULL
);

-- The sales-tax link looks sales up by their transaction id; databases made before it lack
-- this index.
CREATE INDEX IF NOT EXISTS ix_WalletJournal_argName1 ON twnav_tWalletJournal (argName1);

-- A journal entry whose ESI ref_type has no number in the XML API's table is stored with the
-- refTypeID -1; its ref_type string is kept here, by the entry's refID.
CREATE TABLE IF NOT EXISTS foxfetch_tEsiJournalRefType (
    refID BIGINT PRIMARY KEY,
    RefType VARCHAR(100) NOT NULL
);

-- What the download cycle last did for each character and feed (the step as the cycle names
-- it: "Wallet journal - Personal"). A failed attempt keeps the last success, its row count and
-- its next due time; LastError is the failure's first line, secrets masked. NextDue is when the
-- feed's documents leave the cache, when known.
CREATE TABLE IF NOT EXISTS foxfetch_tFeedStatus (
    CharacterID BIGINT NOT NULL,
    Feed VARCHAR(64) NOT NULL,
    LastAttempt BIGINT,
    LastSuccess BIGINT,
    RowsStored BIGINT,
    LastError TEXT,
    NextDue BIGINT,
    PRIMARY KEY (CharacterID, Feed)
);
