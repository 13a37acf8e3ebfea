#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <vector>

// The size and seed of a simulated world. Everything the simulator serves follows from these
// values: the same configuration always gives the same accounts, keys and rows.
struct WorldConfig {
    quint64 seed = 1;
    // Characters of each account, in account order: {2, 1} is two accounts, the first with two
    // characters, the second with one.
    QList<int> characterCounts = {2, 1};
    // Characters of each corporation, counted over all characters in order: with 2, characters
    // 2n and 2n+1 (from 0) share a corporation; with 8 and accounts of 8, each account is one.
    int charactersPerCorporation = 2;
    int journalRowsPerWallet = 300;
    int transactionRowsPerWallet = 120;
    int ordersPerOwner = 24;
    int assetsPerOwner = 12;  // top-level items of each asset list
    int assetDepth = 2;       // levels of nested contents below a ship (0 to 4)
    // The world's clock, UTC. Invalid: the real clock. Rows are dated in the month before it.
    QDateTime now;
    // Seconds the world's clock runs ahead of the real one (negative: behind) when `now` is
    // invalid: a world whose answers are still fresh, or already stale, for a client on the
    // real clock.
    qint64 clockOffsetSeconds = 0;
    // Where the history is dated back from, UTC, when it must stay put while the clock runs on
    // (a demo run again an hour later sees the same rows). Invalid: `now` at creation.
    QDateTime anchor;
    // Key ids (personal or corporation) that answer every request with error 222, "Key has
    // expired", once the key and its vCode are right.
    QList<int> expiredKeys;
    // Rows a newer snapshot has put on top of every list (journal, transactions, orders,
    // assets): the rows below keep their ids, dates and amounts, as a server's older rows do;
    // the new ones follow the newest of them a second apart.
    int newerRows = 0;

    // Presets "small" (the default values), "medium" and "large": they set the counts, sizes
    // and depth and keep the seed, the clock and the anchor. False for an unknown name.
    static bool FromSize(const QString& size, WorldConfig* config);
    void setAccounts(int accounts, int charactersPerAccount);
    // Empty when the values are usable, else what is wrong.
    QString validate() const;
};

struct SimCharacter {
    int characterID = 0;
    QString name;
    int account = 0;
    int corporationID = 0;
};

struct SimCorporation {
    int corporationID = 0;
    QString name;
    QString ticker;
    QList<int> members;  // characterIDs
};

struct SimAccount {
    int number = 0;
    int keyIDChar = 0;
    QString vCodeChar;
    int keyIDCorp = 0;
    QString vCodeCorp;
    QList<int> characterIDs;
    int corpKeyCharacterID = 0;  // the character the corporation key was made with
};

enum class SimKeyKind { Personal, Corporation };

struct SimKey {
    int keyID = 0;
    QString vCode;
    SimKeyKind kind = SimKeyKind::Personal;
    int account = 0;
};

// One wallet: a character's (account key 1000) or one of a corporation's divisions (1000-1006).
struct WalletRef {
    int ownerID = 0;
    bool corporation = false;
    int accountKey = 1000;
};

struct JournalRow {
    qint64 date = 0;  // seconds since the epoch, UTC
    qint64 refID = 0;
    int refTypeID = 0;
    QString ownerName1;
    int ownerID1 = 0;
    QString ownerName2;
    int ownerID2 = 0;
    QString argName1;
    int argID1 = 0;
    qint64 amount = 0;   // hundredths of ISK
    qint64 balance = 0;  // hundredths of ISK
    QString reason;
    bool emptyTaxFields = false;  // taxReceiverID="" taxAmount="" as real documents had
    int owner1TypeID = 0;         // written only when not 0 (not listed in the columns)
    int owner2TypeID = 0;
};

struct SimTransactionRow {
    qint64 date = 0;
    qint64 transactionID = 0;
    int quantity = 0;
    int typeID = 0;
    QString typeName;
    qint64 price = 0;  // hundredths of ISK per unit
    int clientID = 0;
    QString clientName;
    int stationID = 0;
    QString stationName;
    bool buy = false;
    bool forCorporation = false;
    qint64 journalTransactionID = 0;
    int characterID = 0;  // corporation wallets: the member who traded
    QString characterName;
};

struct SimOrderRow {
    qint64 orderID = 0;
    int charID = 0;
    int stationID = 0;
    int volEntered = 0;
    int volRemaining = 0;
    int minVolume = 1;
    int orderState = 0;
    int typeID = 0;
    int range = 0;
    int accountKey = 1000;
    int duration = 0;
    qint64 escrow = 0;  // hundredths
    qint64 price = 0;   // hundredths
    int bid = 0;
    qint64 issued = 0;
};

struct AssetNode {
    qint64 itemID = 0;
    qint64 locationID = 0;  // only top-level rows carry one
    int typeID = 0;
    int quantity = 1;
    int flag = 0;
    int singleton = 0;
    int rawQuantity = 0;  // 0: the attribute is left out
    QList<AssetNode> contents;
};

// A deterministic world: accounts with a personal and a corporation key each, characters,
// corporations, and per wallet or owner the journal, transactions, orders and assets. Rows are
// built on demand from the seed, so a wallet of millions of rows costs nothing until a page of
// it is asked for. Not thread-safe (a small cache of running balances is filled on use).
class World {
public:
    static constexpr int kFirstCharacterID = 90000001;
    static constexpr int kFirstCorporationID = 98000001;
    static constexpr int kCorporationKeyOffset = 1000;  // corporation keyID = 1000 + account
    static constexpr int kMaxAccounts = 999;
    static constexpr int kMaxRowsPerWallet = 3000000;

    World();
    explicit World(const WorldConfig& config);

    const WorldConfig& config() const { return m_config; }
    // The world's current time: the configured clock, else the real UTC time (whole seconds).
    QDateTime currentTime() const;
    // The time the rows are dated back from.
    qint64 anchor() const { return m_anchor; }

    const QList<SimAccount>& accounts() const { return m_accounts; }
    const QList<SimCharacter>& characters() const { return m_characters; }
    const QList<SimCorporation>& corporations() const { return m_corporations; }
    const SimAccount* account(int number) const;
    const SimCharacter* character(int characterID) const;
    const SimCorporation* corporation(int corporationID) const;
    bool key(int keyID, SimKey* out) const;

    // Journal rows of a wallet whose refID is below fromID (all rows when fromID <= 0), newest
    // first, at most rowCount of them. An unknown wallet has no rows.
    QList<JournalRow> journalPage(const WalletRef& wallet, qint64 fromID, int rowCount) const;
    // The same rows counted from the newest: skip the newest `skip`, then at most rowCount.
    QList<JournalRow> journalPageFromTop(const WalletRef& wallet, int skip, int rowCount) const;
    int journalRowCount(const WalletRef& wallet) const;
    // The balance after the newest journal row, in hundredths.
    qint64 walletBalance(const WalletRef& wallet) const;
    QList<SimTransactionRow> transactionPage(const WalletRef& wallet, qint64 fromID,
                                             int rowCount) const;
    int transactionRowCount(const WalletRef& wallet) const;
    QList<SimOrderRow> orders(int ownerID, bool corporation) const;
    QList<AssetNode> assets(int ownerID, bool corporation) const;

    // Changes a test makes to the generated rows, kept until the world is replaced: the order
    // has ended in `orderState` with `volRemaining` left; the item is added at the end of the
    // owner's asset list.
    void endOrder(qint64 orderID, int orderState, int volRemaining);
    void addAsset(int ownerID, bool corporation, const AssetNode& item);

    // The accounts, key pairs, characters and corporations as tab-separated lines.
    QString describe() const;
    static QString describeFormat();

private:
    int walletIndex(const WalletRef& wallet) const;
    int ownerIndex(int ownerID, bool corporation) const;
    JournalRow journalRow(const WalletRef& wallet, int walletIdx, int j) const;
    qint64 journalAmount(const WalletRef& wallet, int walletIdx, int j) const;
    qint64 journalRefID(int walletIdx, int j) const;
    qint64 journalDate(int j) const;
    int journalRows() const { return m_config.journalRowsPerWallet + m_config.newerRows; }
    int transactionRows() const { return m_config.transactionRowsPerWallet + m_config.newerRows; }
    qint64 balanceBefore(const WalletRef& wallet, int walletIdx, int j) const;
    // Rows below index `hi`, newest first, at most rowCount.
    QList<JournalRow> journalRowsBelow(const WalletRef& wallet, int walletIdx, int hi,
                                       int rowCount) const;
    int linkedSale(int j) const;
    SimTransactionRow transactionRow(const WalletRef& wallet, int walletIdx, int t) const;
    qint64 transactionID(int walletIdx, int t) const;
    // The date of row `index` of a list of `count` rows dated over the month before the
    // anchor; a row past `count` is one a newer snapshot added.
    qint64 rowDate(int index, int count) const;
    void buildAssetContents(AssetNode* parent, int ownerIdx, int depth, qint64* nextItemID,
                            quint64 salt) const;

    WorldConfig m_config;
    qint64 m_anchor = 0;
    QList<SimAccount> m_accounts;
    QList<SimCharacter> m_characters;
    QList<SimCorporation> m_corporations;
    // Running balances every kBalanceStep rows of each wallet, filled on first use.
    mutable QHash<int, std::vector<qint64>> m_balanceCheckpoints;

    struct AddedAsset {
        int ownerID = 0;
        bool corporation = false;
        AssetNode item;
    };
    void applyEndedOrder(SimOrderRow* order) const;
    void appendAddedAssets(int ownerID, bool corporation, QList<AssetNode>* list) const;
    QHash<qint64, QPair<int, int>> m_endedOrders;  // order id -> (orderState, volRemaining)
    QList<AddedAsset> m_addedAssets;
};
