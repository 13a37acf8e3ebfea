/*
 * Builds a deterministic simulated world from a WorldConfig and its seed: accounts with API keys,
 * characters and corporations, plus journal, transaction, order and asset data. That data is
 * computed on demand from hashes of the seed, the wallet or owner index and the row index rather
 * than stored. Ids rise with the row index, so pages are found by arithmetic or binary search, and
 * balances are summed from a per-wallet cache of checkpoints filled on first use.
 * Market-transaction journal rows and sell transactions point at each other. Tests can record
 * ended orders and added assets, which are applied each time orders or assets are generated.
 */
#include "World.h"

#include <QStringList>
#include <algorithm>

#include "Random.h"
#include "StaticData.h"

using namespace eveapisim;

namespace {

// Generated journal and transaction dates are spread over these 30 days before the anchor; rowDate
// does the spreading.
constexpr qint64 kMonth = 30 * 86400;
// balanceBefore keeps one running balance per 1024 journal rows, so a lookup adds at most 1023
// amounts past its checkpoint.
constexpr int kBalanceStep = 1024;
constexpr int kCorporationWalletBase = 100000;  // wallet index of a corporation's first division
constexpr int kCorporationOwnerBase = 50000;    // owner index of the first corporation
constexpr qint64 kRefIDBase = 5000000000LL;     // beyond 32 bits from the first row
constexpr qint64 kTransactionIDBase = 3000000000LL;
constexpr qint64 kOrderIDBase = 2500000000LL;
constexpr qint64 kItemIDBase = 1000000000000LL;
// A wallet's transaction ids step by 2 within this range and its journal refIDs by 3 within three
// times it. The ranges of neighbouring wallets therefore stay apart while a wallet has fewer than
// 5,000,000 transactions and 10,000,000 journal rows.
constexpr qint64 kIdsPerWallet = 10000000;
// Both go into owner1TypeID and owner2TypeID of donation rows.
constexpr int kCharacterTypeID = 1377;
constexpr int kCorporationTypeID = 2;
constexpr int kMissingMemberID = 91999999;  // a member who has left: unknown to the world

// Salts that keep the hashes of different fields apart.
enum Salt : quint64 {
    kSaltVCode = 0x5643,
    kSaltName = 0x4e41,
    kSaltJournal = 0x4a4f,
    kSaltBalance = 0x4241,
    kSaltTrade = 0x5452,
    kSaltOrder = 0x4f52,
    kSaltAsset = 0x4153,
};

// The two agents that pay mission rewards; journalRow picks one by the parity of the row hash.
struct AgentName {
    int id;
    const char* name;
};
constexpr AgentName kAgents[] = {{3019315, "Kessel Varr"}, {3019342, "Ondrea Hallis"}};

// Each of the 64 characters is drawn from the 62-symbol alphabet by hashing the seed, the key id
// and the position, so one seed and key id give the same code every time.
QString MakeVCode(quint64 seed, int keyID) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString code;
    code.reserve(64);
    for (int i = 0; i < 64; ++i) {
        code += QLatin1Char(alphabet[Hash(seed, kSaltVCode, keyID, i) % 62]);
    }
    return code;
}

// Takes the capitals of up to four words that start with a letter and appends the last digit of
// index: "Northern Ampersand & Co" at index 12 gives "NAC2", the "&" being skipped. SkipEmptyParts
// leaves every word with a first character to read.
QString Ticker(const QString& name, int index) {
    QString ticker;
    for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word.at(0).isLetter() && ticker.size() < 4) {
            ticker += word.at(0).toUpper();
        }
    }
    return ticker + QString::number(index % 10);
}

// One transaction's traded type, quantity and unit price in cents. TradeNumbers builds it for
// transactionRow and journalAmount alike, so a booked sale's journal amount equals price times
// quantity.
struct Trade {
    const SimType* type;
    int quantity;
    qint64 price;
};

// A pure function of seed, wallet index and transaction index. The price is the base price scaled
// by a hashed percentage between 90 and 110, so base 500 cents at 95 gives 475. The quantity band
// follows the base: under 10000 cents, stacks of 1000 to 500000; under 100000000 cents, 1 to 500;
// above that, 1 to 3.
Trade TradeNumbers(quint64 seed, int walletIdx, int t) {
    const QList<SimType>& market = MarketTypes();
    const SimType& type = market.at(Hash(seed, kSaltTrade, walletIdx, t) % market.size());
    // A base price of zero is lifted to one cent, so the price never drops below 1 and the bulk
    // quantity band applies.
    const qint64 base = std::max<qint64>(type.basePriceCents, 1);
    const qint64 price =
        std::max<qint64>(1, base * Pick(Hash(seed, kSaltTrade + 1, walletIdx, t), 90, 110) / 100);
    const quint64 h = Hash(seed, kSaltTrade + 2, walletIdx, t);
    int quantity = 1;
    if (base < 10000) {
        quantity = static_cast<int>(Pick(h, 1000, 500000));
    } else if (base < 100000000) {
        quantity = static_cast<int>(Pick(h, 1, 500));
    } else {
        quantity = static_cast<int>(Pick(h, 1, 3));
    }
    return {&type, quantity, price};
}

}  // namespace

// Matches the trimmed, lower-cased name. "small" keeps the defaults of a fresh WorldConfig, and an
// unknown name returns false and leaves config untouched. charactersPerCorporation and newerRows
// are not copied either.
bool WorldConfig::FromSize(const QString& size, WorldConfig* config) {
    const QString name = size.trimmed().toLower();
    // A preset sets the sizes only; the seed, the clock and the anchor stay as given.
    WorldConfig preset;
    if (name == QLatin1String("medium")) {
        preset.setAccounts(4, 2);
        preset.journalRowsPerWallet = 6000;
        preset.transactionRowsPerWallet = 3000;
        preset.ordersPerOwner = 60;
        preset.assetsPerOwner = 40;
        preset.assetDepth = 3;
    } else if (name == QLatin1String("large")) {
        preset.setAccounts(10, 3);
        preset.journalRowsPerWallet = 100000;
        preset.transactionRowsPerWallet = 30000;
        preset.ordersPerOwner = 300;
        preset.assetsPerOwner = 300;
        preset.assetDepth = 4;
    } else if (name != QLatin1String("small")) {
        return false;
    }
    config->characterCounts = preset.characterCounts;
    config->journalRowsPerWallet = preset.journalRowsPerWallet;
    config->transactionRowsPerWallet = preset.transactionRowsPerWallet;
    config->ordersPerOwner = preset.ordersPerOwner;
    config->assetsPerOwner = preset.assetsPerOwner;
    config->assetDepth = preset.assetDepth;
    return true;
}

// Replaces the list with one entry per account, each holding charactersPerAccount; an entry's
// position is its account's index.
void WorldConfig::setAccounts(int accounts, int charactersPerAccount) {
    characterCounts.clear();
    for (int a = 0; a < accounts; ++a) {
        characterCounts.append(charactersPerAccount);
    }
}

// Returns an empty string when every limit holds, otherwise the message of the first failed check,
// tested in turn. Rows per wallet are capped at World::kMaxRowsPerWallet and the character total
// at 10000.
QString WorldConfig::validate() const {
    if (characterCounts.isEmpty() || characterCounts.size() > World::kMaxAccounts) {
        return QStringLiteral("the world needs 1 to %1 accounts").arg(World::kMaxAccounts);
    }
    int characters = 0;
    for (int count : characterCounts) {
        if (count < 1 || count > 100) {
            return QStringLiteral("each account needs 1 to 100 characters");
        }
        characters += count;
    }
    if (characters > 10000) {
        return QStringLiteral("at most 10000 characters");
    }
    const auto inRange = [](int value, int high) { return value >= 0 && value <= high; };
    if (!inRange(journalRowsPerWallet, World::kMaxRowsPerWallet) ||
        !inRange(transactionRowsPerWallet, World::kMaxRowsPerWallet)) {
        return QStringLiteral("journal and transaction rows per wallet: 0 to %1")
            .arg(World::kMaxRowsPerWallet);
    }
    if (!inRange(ordersPerOwner, 100000)) {
        return QStringLiteral("orders per owner: 0 to 100000");
    }
    if (!inRange(assetsPerOwner, 50000) || !inRange(assetDepth, 4)) {
        return QStringLiteral("assets per owner: 0 to 50000, asset depth: 0 to 4");
    }
    if (charactersPerCorporation < 1 || charactersPerCorporation > 1000) {
        return QStringLiteral("characters per corporation: 1 to 1000");
    }
    if (!inRange(newerRows, 100000)) {
        return QStringLiteral("rows of newer snapshots: 0 to 100000");
    }
    return {};
}

World::World() : World(WorldConfig{}) {}

World::World(const WorldConfig& config) : m_config(config) {
    // The anchor is the explicit one, else the fixed now, else the system clock plus the offset.
    // Every generated date is measured back from it, so a fixed anchor makes documents repeatable.
    const QDateTime anchor =
        config.anchor.isValid() ? config.anchor
        : config.now.isValid()  ? config.now
                               : QDateTime::currentDateTimeUtc().addSecs(config.clockOffsetSeconds);
    m_anchor = anchor.toUTC().toSecsSinceEpoch();
    const quint64 seed = config.seed;
    const QList<const char*>& first = FirstNames();
    const QList<const char*>& last = LastNames();
    const int combinations = static_cast<int>(first.size() * last.size());
    // Rotates the name combinations by the seed, so different seeds start from different names.
    const int nameShift = static_cast<int>(Hash(seed, kSaltName) % combinations);

    int index = 0;
    for (int a = 0; a < config.characterCounts.size(); ++a) {
        SimAccount account;
        account.number = a + 1;
        // The personal key id is the account number and the corporation key id sits
        // kCorporationKeyOffset above it; key() tells the two apart by that offset.
        account.keyIDChar = a + 1;
        account.vCodeChar = MakeVCode(seed, account.keyIDChar);
        account.keyIDCorp = kCorporationKeyOffset + a + 1;
        account.vCodeCorp = MakeVCode(seed, account.keyIDCorp);
        for (int c = 0; c < config.characterCounts.at(a); ++c, ++index) {
            SimCharacter character;
            // Character ids are contiguous from kFirstCharacterID in creation order, which lets
            // character() find one by subtraction.
            character.characterID = kFirstCharacterID + index;
            const int pick = (index + nameShift) % combinations;
            // ten first names and nine last names: pick -> (pick % 10, pick % 9) is one-to-one
            character.name = QString::fromUtf8(first.at(pick % first.size())) + QLatin1Char(' ') +
                             QString::fromUtf8(last.at(pick % last.size()));
            // Once the combinations run out, names repeat with a suffix: with 90 combinations,
            // index 95 takes pick (95 + nameShift) % 90 and adds " 2".
            if (index >= combinations) {
                character.name += QLatin1Char(' ') + QString::number(index / combinations + 1);
            }
            character.account = account.number;
            // Consecutive characters are grouped across account boundaries: with two per
            // corporation, index 5 lands in kFirstCorporationID + 2.
            character.corporationID = kFirstCorporationID + index / config.charactersPerCorporation;
            account.characterIDs.append(character.characterID);
            m_characters.append(character);
        }
        // The account's first character is the one recorded for its corporation key.
        account.corpKeyCharacterID = account.characterIDs.first();
        m_accounts.append(account);
    }

    const QList<const char*>& corpNames = CorporationNames();
    // As with names, the seed rotates the list of corporation names.
    const int corpShift = static_cast<int>(Hash(seed, kSaltName + 1) % corpNames.size());
    const int perCorporation = config.charactersPerCorporation;
    // Creates one corporation per started group of characters: 5 characters at 2 per corporation
    // give corporations 0, 1 and 2, the last with one member.
    for (int c = 0; c * perCorporation < m_characters.size(); ++c) {
        SimCorporation corp;
        corp.corporationID = kFirstCorporationID + c;
        corp.name = QString::fromUtf8(corpNames.at((c + corpShift) % corpNames.size()));
        // Past the end of the list, names repeat with a number suffix, like the character names.
        if (c >= corpNames.size()) {
            corp.name += QLatin1Char(' ') + QString::number(c / corpNames.size() + 1);
        }
        corp.ticker = Ticker(corp.name, c);
        // Members are this group's characters in id order, clipped at the last character.
        for (int i = perCorporation * c;
             i < std::min<int>(perCorporation * (c + 1), m_characters.size()); ++i) {
            corp.members.append(m_characters.at(i).characterID);
        }
        m_corporations.append(corp);
    }
}

// Unlike the anchor, which is fixed at construction, this follows the system clock unless a fixed
// now is configured.
QDateTime World::currentTime() const {
    if (m_config.now.isValid()) {
        return m_config.now.toUTC();
    }
    return QDateTime::fromSecsSinceEpoch(
        QDateTime::currentSecsSinceEpoch() + m_config.clockOffsetSeconds, Qt::UTC);
}

// Account numbers are 1-based; 0 or anything past the last account gives nullptr.
const SimAccount* World::account(int number) const {
    if (number < 1 || number > m_accounts.size()) {
        return nullptr;
    }
    return &m_accounts.at(number - 1);
}

const SimCharacter* World::character(int characterID) const {
    const int index = characterID - kFirstCharacterID;
    if (index < 0 || index >= m_characters.size()) {
        return nullptr;
    }
    return &m_characters.at(index);
}

const SimCorporation* World::corporation(int corporationID) const {
    const int index = corporationID - kFirstCorporationID;
    if (index < 0 || index >= m_corporations.size()) {
        return nullptr;
    }
    return &m_corporations.at(index);
}

// Key ids above kCorporationKeyOffset are corporation keys of account keyID minus the offset, and
// the rest are personal keys. For an unknown account it returns false and leaves out untouched.
bool World::key(int keyID, SimKey* out) const {
    const bool corp = keyID > kCorporationKeyOffset;
    const SimAccount* owner = account(corp ? keyID - kCorporationKeyOffset : keyID);
    if (owner == nullptr) {
        return false;
    }
    out->keyID = keyID;
    out->vCode = corp ? owner->vCodeCorp : owner->vCodeChar;
    out->kind = corp ? SimKeyKind::Corporation : SimKeyKind::Personal;
    out->account = owner->number;
    return true;
}

// Maps a wallet to the index that seeds its rows and ids, or -1. Corporations have seven
// divisions, accountKey 1000 to 1006, at 100000 + corporation index × 7 + division, so the second
// corporation's key 1003 gives 100010. Characters have only key 1000 and use their own index,
// which stays below 100000 while the world has fewer characters than that.
int World::walletIndex(const WalletRef& wallet) const {
    if (wallet.corporation) {
        if (corporation(wallet.ownerID) == nullptr || wallet.accountKey < 1000 ||
            wallet.accountKey > 1006) {
            return -1;
        }
        return kCorporationWalletBase + (wallet.ownerID - kFirstCorporationID) * 7 +
               (wallet.accountKey - 1000);
    }
    if (character(wallet.ownerID) == nullptr || wallet.accountKey != 1000) {
        return -1;
    }
    return wallet.ownerID - kFirstCharacterID;
}

// Seeds orders and assets and places their id ranges. Corporations start at 50000 to stay clear of
// character indices; an unknown owner gives -1.
int World::ownerIndex(int ownerID, bool corporation) const {
    if (corporation) {
        return this->corporation(ownerID) ? kCorporationOwnerBase + ownerID - kFirstCorporationID
                                          : -1;
    }
    return character(ownerID) ? ownerID - kFirstCharacterID : -1;
}

// Rows below count are spread evenly, so row count - 1 falls a minute before the anchor; with
// count 4, row 0 lies 1944015 seconds before it. Rows past count, from newer snapshots, follow one
// second apart. A count of zero never reaches the division.
qint64 World::rowDate(int index, int count) const {
    if (index >= count) {
        // the newest of the first `count` rows is dated a minute before the anchor
        return m_anchor - 60 + (index - count + 1);
    }
    return m_anchor - kMonth + (static_cast<qint64>(index) + 1) * (kMonth - 60) / count;
}

// ---- journal -------------------------------------------------------------------------------

// Rows come in groups of eight; the first of a group is a market transaction when the wallet
// has sales, and the second its transaction tax, one refID above it and in the same second.
qint64 World::journalRefID(int walletIdx, int j) const {
    // Each wallet owns 3 × kIdsPerWallet refIDs.
    const qint64 base = kRefIDBase + walletIdx * kIdsPerWallet * 3;
    // Row j takes base + 3j, except the tax row of a group, which takes one above its group's
    // first row: rows 8, 9 and 10 get base + 24, 25 and 30. The refIDs still rise with j, which
    // journalPage's binary search relies on.
    return j % 8 == 1 ? base + 3LL * (j - 1) + 1 : base + 3LL * j;
}

qint64 World::journalDate(int j) const {
    // The tax row is dated like the row it follows.
    return rowDate(j % 8 == 1 ? j - 1 : j, m_config.journalRowsPerWallet);
}

// Returns the transaction index of the sale booked by a group's first row, or -1. Even transaction
// indices are sales, hence sales is half the rows rounded up, and marketRows counts the groups.
// Group g books sale g × sales / marketRows: with 3000 transactions and 6000 journal rows, group
// 10 books sale 20, which is transaction 40.
int World::linkedSale(int j) const {
    const qint64 sales = (m_config.transactionRowsPerWallet + 1) / 2;
    const qint64 marketRows = (m_config.journalRowsPerWallet + 7) / 8;
    // a newer snapshot's rows book no sale: the sales are shared out over the first rows
    if (sales == 0 || j % 8 != 0 || j >= m_config.journalRowsPerWallet) {
        return -1;
    }
    return static_cast<int>(2 * ((j / 8) * sales / marketRows));
}

// Amounts in cents depend only on seed, wallet index, row and whether the wallet is a
// corporation's, so recomputing a row gives the same value; balanceBefore relies on that.
qint64 World::journalAmount(const WalletRef& wallet, int walletIdx, int j) const {
    const quint64 h = Hash(m_config.seed, kSaltJournal, walletIdx, j);
    switch (j % 8) {
        case 0: {
            const int sale = linkedSale(j);
            if (sale >= 0) {
                const Trade trade = TradeNumbers(m_config.seed, walletIdx, sale);
                return trade.price * trade.quantity;
            }
            return Pick(h, 1000000, 1000000000);
        }
        case 1:
            if (linkedSale(j - 1) >= 0) {
                // The tax is 1% of the sale, truncated: a sale of 475000 cents gives -4750.
                return -(journalAmount(wallet, walletIdx, j - 1) / 100);
            }
            return -Pick(h, 10000, 10000000);
        case 2:
            return Pick(h, 100000, 50000000);
        case 3:
            return Pick(h, 1000000, 1000000000);
        case 4:
            return -Pick(h, 10000, 10000000);
        case 5:
            return Pick(h, 1000000, 500000000);
        case 6:
            // Corporation wallets pay withdrawals; personal trading spreads around zero, between
            // -50000000 and 50000000 cents.
            return wallet.corporation ? -Pick(h, 1000000, 200000000)
                                      : Pick(h, 0, 100000000) - 50000000;
        default:
            return -Pick(h, 1000000, 500000000);
    }
}

// The first call for a wallet walks every row once, storing the running balance before each 1024th
// row plus the final balance. Later calls start at checkpoint j / 1024 and add the rest, so j =
// 2050 adds rows 2048 and 2049 to checkpoint 2. The cache is filled once per wallet index and
// never rebuilt.
qint64 World::balanceBefore(const WalletRef& wallet, int walletIdx, int j) const {
    std::vector<qint64>& checkpoints = m_balanceCheckpoints[walletIdx];
    if (checkpoints.empty()) {
        // The opening balance is hashed between 10000000000 and 500000000000 cents.
        qint64 balance =
            Pick(Hash(m_config.seed, kSaltBalance, walletIdx), 10000000000LL, 500000000000LL);
        const int rows = journalRows();
        checkpoints.reserve(rows / kBalanceStep + 1);
        for (int i = 0; i < rows; ++i) {
            if (i % kBalanceStep == 0) {
                checkpoints.push_back(balance);
            }
            balance += journalAmount(wallet, walletIdx, i);
        }
        checkpoints.push_back(balance);  // after the last row
    }
    const int step = j / kBalanceStep;
    // Any j at or past the last row yields the balance after every row.
    if (j >= journalRows()) {
        return checkpoints.back();
    }
    qint64 balance = checkpoints.at(step);
    for (int i = step * kBalanceStep; i < j; ++i) {
        balance += journalAmount(wallet, walletIdx, i);
    }
    return balance;
}

// Builds row j by its place in the group of eight. fromOwnerTo makes the wallet owner the payer
// and toOwnerFrom makes it the receiver. The balance is left for the caller to fill.
JournalRow World::journalRow(const WalletRef& wallet, int walletIdx, int j) const {
    JournalRow row;
    row.date = journalDate(j);
    row.refID = journalRefID(walletIdx, j);
    row.amount = journalAmount(wallet, walletIdx, j);
    QString ownerName;
    if (wallet.corporation) {
        ownerName = corporation(wallet.ownerID)->name;
    } else {
        ownerName = character(wallet.ownerID)->name;
    }
    const quint64 h = Hash(m_config.seed, kSaltJournal + 1, walletIdx, j);
    // One hash per row picks the client here and, depending on the kind, also the bounty station,
    // the donor, the agent or the member.
    const SimNpc& client = Clients().at(h % Clients().size());
    const auto fromOwnerTo = [&](int id, const QString& name) {
        row.ownerName1 = ownerName;
        row.ownerID1 = wallet.ownerID;
        row.ownerName2 = name;
        row.ownerID2 = id;
    };
    const auto toOwnerFrom = [&](int id, const QString& name) {
        row.ownerName1 = name;
        row.ownerID1 = id;
        row.ownerName2 = ownerName;
        row.ownerID2 = wallet.ownerID;
    };
    const QString commission = QString::fromUtf8(kCommerceCommissionName);
    const int kind = j % 8;
    // A booked sale names its transaction id in argName1, matching the journalTransactionID that
    // transactionRow gives the sale.
    if (kind == 0 && linkedSale(j) >= 0) {
        row.refTypeID = reftypes::kMarketTransaction;
        toOwnerFrom(client.id, QString::fromUtf8(client.name));
        row.argName1 = QString::number(transactionID(walletIdx, linkedSale(j)));
    } else if (kind == 1) {
        // Tax follows a booked sale; without one, this row is a broker's fee.
        row.refTypeID = linkedSale(j - 1) >= 0 ? reftypes::kTransactionTax : reftypes::kBrokersFee;
        fromOwnerTo(kCommerceCommissionID, commission);
    } else if (kind == 2) {
        row.refTypeID = reftypes::kBountyPrizes;
        toOwnerFrom(kConcordID, QString::fromUtf8(kConcordName));
        const SimStation& where = Stations().at(h % Stations().size());
        row.argName1 = QString::fromUtf8(where.solarSystemName);
        row.argID1 = where.solarSystemID;
        // emptyTaxFields makes the document write both tax attributes empty for bounty rows.
        row.reason = QStringLiteral("23317:1,23320:%1,").arg(h % 7 + 1);
        row.emptyTaxFields = true;
    } else if (kind == 0 || kind == 3) {
        row.refTypeID = reftypes::kPlayerDonation;
        // another character of the world (the owner itself only in a world of one)
        const qint64 count = m_characters.size();
        const qint64 self = wallet.corporation ? 0 : wallet.ownerID - kFirstCharacterID;
        // The offset runs from 1 to count - 1, so the donor differs from the owner whenever there
        // is more than one character: count 4, self 2 and h % 3 = 2 give character 1. For
        // corporation wallets self is 0, so character 0 is never the donor there.
        const qint64 shift = count > 1 ? 1 + static_cast<qint64>(h % (count - 1)) : 0;
        const SimCharacter& other = m_characters.at((self + shift) % count);
        toOwnerFrom(other.characterID, other.name);
        row.reason = QStringLiteral("DESC: thanks & good luck <3 from O'Dara");
        row.owner1TypeID = kCharacterTypeID;
        row.owner2TypeID = wallet.corporation ? kCorporationTypeID : kCharacterTypeID;
    } else if (kind == 4) {
        row.refTypeID = reftypes::kBrokersFee;
        fromOwnerTo(kCommerceCommissionID, commission);
    } else if (kind == 5) {
        row.refTypeID = reftypes::kAgentMissionReward;
        const AgentName& agent = kAgents[h % 2];
        toOwnerFrom(agent.id, QString::fromUtf8(agent.name));
    } else if (kind == 6 && wallet.corporation) {
        row.refTypeID = reftypes::kCorporationAccountWithdrawal;
        const SimCorporation* corp = corporation(wallet.ownerID);
        // Corporations are formed from groups of at least one character, so members is not empty.
        const SimCharacter* member = character(corp->members.at(h % corp->members.size()));
        fromOwnerTo(member->characterID, member->name);
        row.reason = QStringLiteral("DESC: Fuel & rent");
    } else if (kind == 6) {
        row.refTypeID = reftypes::kPlayerTrading;
        // The direction follows the sign, so the owner pays exactly when the amount is negative.
        if (row.amount >= 0) {
            toOwnerFrom(client.id, QString::fromUtf8(client.name));
        } else {
            fromOwnerTo(client.id, QString::fromUtf8(client.name));
        }
    } else {
        row.refTypeID = reftypes::kMarketEscrow;
        fromOwnerTo(kCommerceCommissionID, commission);
    }
    return row;
}

// Zero for a wallet that walletIndex rejects.
int World::journalRowCount(const WalletRef& wallet) const {
    return walletIndex(wallet) < 0 ? 0 : journalRows();
}

// A fromID of zero or less asks for the newest page. Otherwise the search keeps only rows whose
// refID is below fromID, so passing a page's oldest refID gives the next older page: fromID base +
// 25 (row 9) leaves rows 0 to 8.
QList<JournalRow> World::journalPage(const WalletRef& wallet, qint64 fromID, int rowCount) const {
    QList<JournalRow> page;
    const int w = walletIndex(wallet);
    if (w < 0 || rowCount <= 0) {
        return page;
    }
    const int rows = journalRows();
    // hi: the number of rows whose refID lies below fromID (refIDs rise with the row index)
    int hi = rows;
    if (fromID > 0) {
        int lo = 0;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (journalRefID(w, mid) < fromID) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
    }
    return journalRowsBelow(wallet, w, hi, rowCount);
}

// Counts pages from the newest row: skip 0 gives the newest rowCount rows, and a skip past the
// last row gives an empty page.
QList<JournalRow> World::journalPageFromTop(const WalletRef& wallet, int skip, int rowCount) const {
    const int w = walletIndex(wallet);
    if (w < 0 || rowCount <= 0 || skip < 0) {
        return {};
    }
    return journalRowsBelow(wallet, w, std::max(0, journalRows() - skip), rowCount);
}

// Takes up to rowCount rows ending just below hi and gives each the balance after it. It then
// reverses them so the newest comes first; hi 0 yields an empty page.
QList<JournalRow> World::journalRowsBelow(const WalletRef& wallet, int w, int hi,
                                          int rowCount) const {
    QList<JournalRow> page;
    const int first = std::max(0, hi - rowCount);
    page.reserve(hi - first);
    qint64 balance = balanceBefore(wallet, w, first);
    for (int j = first; j < hi; ++j) {
        JournalRow row = journalRow(wallet, w, j);
        balance += row.amount;
        row.balance = balance;
        page.append(std::move(row));
    }
    std::reverse(page.begin(), page.end());
    return page;
}

// The balance after the last journal row, or 0 for an unknown wallet.
qint64 World::walletBalance(const WalletRef& wallet) const {
    const int w = walletIndex(wallet);
    if (w < 0) {
        return 0;
    }
    return balanceBefore(wallet, w, journalRows());
}

// ---- transactions --------------------------------------------------------------------------

qint64 World::transactionID(int walletIdx, int t) const {
    // Ids rise by two per row from the wallet's base; transactionPage inverts this.
    return kTransactionIDBase + walletIdx * kIdsPerWallet + 2LL * t;
}

// Odd indices are buys and even ones sales; personal wallets mark every tenth row for the
// corporation. The client, station and acting member come from different bits of one hash.
SimTransactionRow World::transactionRow(const WalletRef& wallet, int walletIdx, int t) const {
    const Trade trade = TradeNumbers(m_config.seed, walletIdx, t);
    const quint64 h = Hash(m_config.seed, kSaltTrade + 3, walletIdx, t);
    SimTransactionRow row;
    row.date = rowDate(t, m_config.transactionRowsPerWallet);
    row.transactionID = transactionID(walletIdx, t);
    row.quantity = trade.quantity;
    row.typeID = trade.type->typeID;
    row.typeName = QString::fromUtf8(trade.type->name);
    row.price = trade.price;
    const SimNpc& client = Clients().at(h % Clients().size());
    row.clientID = client.id;
    row.clientName = QString::fromUtf8(client.name);
    const SimStation& station = Stations().at((h >> 16) % Stations().size());
    row.stationID = station.stationID;
    row.stationName = QString::fromUtf8(station.name);
    row.buy = t % 2 == 1;
    row.forCorporation = wallet.corporation || t % 10 == 9;
    if (wallet.corporation) {
        const SimCorporation* corp = corporation(wallet.ownerID);
        const SimCharacter* member = character(corp->members.at((h >> 32) % corp->members.size()));
        row.characterID = member->characterID;
        row.characterName = member->name;
    }
    if (!row.buy && t < m_config.transactionRowsPerWallet) {
        // the journal's market transaction that books this sale, when there is one
        const qint64 sales = (m_config.transactionRowsPerWallet + 1) / 2;
        const qint64 marketRows = (m_config.journalRowsPerWallet + 7) / 8;
        const qint64 s = t / 2;
        // Inverts linkedSale: s is the sale's number and m the first group whose sale rounds down
        // to s, and the check confirms that group books s. With 1500 sales and 750 groups, t 40
        // gives s 20, m 10 and the refID of row 80. t 42 gives s 21 and m 11, but group 11 books
        // sale 22, so that sale has no journal row. The t bound keeps sales at least 1, and
        // marketRows > 0 is tested before dividing by it.
        const qint64 m = (s * marketRows + sales - 1) / sales;
        if (marketRows > 0 && m * sales / marketRows == s &&
            8 * m < m_config.journalRowsPerWallet) {
            row.journalTransactionID = journalRefID(walletIdx, static_cast<int>(8 * m));
        }
    }
    return row;
}

int World::transactionRowCount(const WalletRef& wallet) const {
    return walletIndex(wallet) < 0 ? 0 : transactionRows();
}

QList<SimTransactionRow> World::transactionPage(const WalletRef& wallet, qint64 fromID,
                                                int rowCount) const {
    QList<SimTransactionRow> page;
    const int w = walletIndex(wallet);
    if (w < 0 || rowCount <= 0) {
        return page;
    }
    int hi = transactionRows();
    if (fromID > 0) {
        const qint64 below = fromID - transactionID(w, 0);  // ids step by two from the base
        // Rows with an id below fromID number (below + 1) / 2: fromID base + 5 leaves ids +0, +2
        // and +4, three rows. The clamp keeps hi within the rows.
        hi = static_cast<int>(std::clamp<qint64>(below <= 0 ? 0 : (below + 1) / 2, 0, hi));
    }
    const int first = std::max(0, hi - rowCount);
    page.reserve(hi - first);
    // Walks downward, so the page comes newest first.
    for (int t = hi - 1; t >= first; --t) {
        page.append(transactionRow(wallet, w, t));
    }
    return page;
}

// ---- orders --------------------------------------------------------------------------------

QList<SimOrderRow> World::orders(int ownerID, bool corporation) const {
    // Generates ordersPerOwner + newerRows orders per owner from hashes of owner and position,
    // with ids base + owner × 100000 + i. Ended orders recorded by tests then override the
    // generated ones.
    QList<SimOrderRow> list;
    const int owner = ownerIndex(ownerID, corporation);
    if (owner < 0) {
        return list;
    }
    static constexpr int kRanges[] = {-1, 0, 1, 2, 5, 10, 40, 32767};
    static constexpr int kDurations[] = {1, 3, 7, 14, 30, 90};
    const QList<SimType>& market = MarketTypes();
    for (int i = 0; i < m_config.ordersPerOwner + m_config.newerRows; ++i) {
        const quint64 h = Hash(m_config.seed, kSaltOrder, owner, i);
        SimOrderRow order;
        order.orderID = kOrderIDBase + static_cast<qint64>(owner) * 100000 + i;
        // The state cycles with i % 6, bid switches every six orders, and range steps through
        // kRanges every two.
        order.orderState = i % 6;
        order.bid = (i / 6) % 2;
        order.range = kRanges[(i / 2) % 8];
        const SimType& type = market.at(h % market.size());
        order.typeID = type.typeID;
        order.stationID = Stations().at((h >> 8) % Stations().size()).stationID;
        // Cheap types (under 10000 cents) get volumes up to 1000000, others up to 50.
        order.volEntered =
            static_cast<int>(Pick(h >> 16, 1, type.basePriceCents < 10000 ? 1000000 : 50));
        // States 0 and 3 keep a partial rest of at least 1, state 1 anything from 0 to all, and
        // states 4 and 5 the full volume.
        switch (order.orderState) {
            case 0:
            case 3:
                order.volRemaining = static_cast<int>(Pick(h >> 24, 1, order.volEntered));
                break;
            case 2:
                // fulfilled (nothing left) or expired with a rest
                order.volRemaining =
                    (i / 6) % 2 == 0 ? 0 : static_cast<int>(Pick(h >> 24, 1, order.volEntered));
                break;
            case 1:
                order.volRemaining = static_cast<int>(Pick(h >> 24, 0, order.volEntered));
                break;
            default:
                order.volRemaining = order.volEntered;
                break;
        }
        order.minVolume = i % 5 == 4 ? static_cast<int>(Pick(h >> 28, 1, order.volEntered)) : 1;
        // Corporation orders spread over the seven divisions, 1000 to 1006.
        order.accountKey = corporation ? 1000 + i % 7 : 1000;
        order.duration = kDurations[(h >> 32) % 6];
        // Bids sit at 80 to 100 percent of the base price, sell orders at 100 to 125.
        order.price = std::max<qint64>(
            1,
            type.basePriceCents * Pick(h >> 36, order.bid ? 80 : 100, order.bid ? 100 : 125) / 100);
        // Only bids hold escrow: price times the remaining volume.
        order.escrow = order.bid ? order.price * order.volRemaining : 0;
        // open orders are still running; the others ended within the last weeks
        const qint64 age = order.orderState == 0
                               ? Pick(h >> 40, 0, std::min(order.duration, 20) * 86400 - 3600)
                               : Pick(h >> 40, 86400, 40 * 86400);
        // With age at least 0, every issue time lies at least a minute before the anchor; for a
        // 1-day open order, age stays under 82800 seconds.
        order.issued = m_anchor - age - 60;
        if (corporation) {
            const QList<int>& members = this->corporation(ownerID)->members;
            // Every seventh corporation order names kMissingMemberID, a character the world does
            // not know.
            order.charID = i % 7 == 6 ? kMissingMemberID : members.at(i % members.size());
        } else {
            order.charID = ownerID;
        }
        // Runs last, so a state set by endOrder replaces the generated one.
        applyEndedOrder(&order);
        list.append(order);
    }
    return list;
}

// ---- assets --------------------------------------------------------------------------------

void World::buildAssetContents(AssetNode* parent, int ownerIdx, int depth, qint64* nextItemID,
                               quint64 salt) const {
    // Fills parent down to depth levels, drawing ids from the shared counter. Depth 2 or more adds
    // a container filled one level shallower, depth 1 adds tritanium and pyerite, and each level
    // adds drones; depth 0 adds nothing. At depth 3 a ship holds a container and drones, that
    // container holds another container and drones, and the inner one holds minerals and drones.
    if (depth <= 0) {
        return;
    }
    const quint64 h = Hash(m_config.seed, kSaltAsset, ownerIdx, salt);
    if (depth >= 2) {
        AssetNode container;
        // The container takes its id before its contents, so ids rise from parent to child.
        container.itemID = (*nextItemID)++;
        container.typeID = types::kGiantSecureContainer;
        container.flag = 5;
        container.singleton = 1;
        container.rawQuantity = -1;
        // This level's hash becomes the next level's salt, so quantities differ per level.
        buildAssetContents(&container, ownerIdx, depth - 1, nextItemID, h);
        parent->contents.append(container);
    } else {
        AssetNode minerals;
        minerals.itemID = (*nextItemID)++;
        minerals.typeID = types::kTritanium;
        minerals.quantity = static_cast<int>(Pick(h, 100, 900000));
        parent->contents.append(minerals);
        AssetNode more;
        more.itemID = (*nextItemID)++;
        more.typeID = types::kPyerite;
        more.quantity = static_cast<int>(Pick(h >> 20, 10, 90000));
        parent->contents.append(more);
    }
    // listed after the container: again directly in the parent
    AssetNode drones;
    drones.itemID = (*nextItemID)++;
    drones.typeID = types::kAcolyte;
    drones.quantity = static_cast<int>(Pick(h >> 40, 1, 5));
    drones.flag = 87;
    parent->contents.append(drones);
}

QList<AssetNode> World::assets(int ownerID, bool corporation) const {
    // Produces assetsPerOwner + newerRows top-level items, cycling six kinds by i % 6, with item
    // ids counted from the owner's base of owner × 1000000.
    QList<AssetNode> list;
    const int owner = ownerIndex(ownerID, corporation);
    if (owner < 0) {
        return list;
    }
    qint64 nextItemID = kItemIDBase + static_cast<qint64>(owner) * 1000000;
    const QList<SimStation>& stations = Stations();
    const QList<SimOutpost>& outposts = Outposts();
    for (int i = 0; i < m_config.assetsPerOwner + m_config.newerRows; ++i) {
        const quint64 h = Hash(m_config.seed, kSaltAsset + 1, owner, i);
        const SimStation& station = stations.at(h % stations.size());
        AssetNode item;
        item.itemID = nextItemID++;
        item.flag = 4;
        switch (i % 6) {
            case 0:  // a ship in a station hangar, holding a container and drones
                item.locationID = station.stationID;
                item.typeID = types::kRifter;
                item.singleton = 1;
                item.rawQuantity = -1;
                buildAssetContents(&item, owner, m_config.assetDepth, &nextItemID, i);
                break;
            case 1:  // a stack of minerals; every second one repeats the id of the one before
                item.locationID = station.stationID;
                item.typeID = types::kTritanium;
                item.quantity = static_cast<int>(Pick(h >> 8, 1000, 5000000));
                // Item i - 6 is then the mineral stack of the previous block; handing back the
                // drawn id lets the next item take it.
                if ((i / 6) % 2 == 1 && list.size() >= 6) {
                    item.itemID = list.at(i - 6).itemID;
                    --nextItemID;
                }
                break;
            case 2:    // an office in an NPC station: location = station + 6000001
            case 3: {  // an office in an outpost: location = station + 6000000
                const bool outpost = i % 6 == 3;
                item.locationID = outpost ? outposts.at(h % outposts.size()).stationID + 6000000LL
                                          : station.stationID + 6000001LL;
                item.typeID = types::kOffice;
                item.flag = 0;
                item.singleton = 1;
                item.rawQuantity = -1;
                static constexpr int kHangars[] = {4, 116, 117, 118};
                AssetNode stack;
                stack.itemID = nextItemID++;
                stack.typeID = types::kPyerite;
                stack.quantity = static_cast<int>(Pick(h >> 16, 10, 100000));
                stack.flag = kHangars[(h >> 24) % 4];
                item.contents.append(stack);
                AssetNode copy;
                copy.itemID = nextItemID++;
                copy.typeID = types::kRifterBlueprint;
                copy.flag = 116;
                copy.singleton = 1;
                copy.rawQuantity = -2;
                item.contents.append(copy);
                break;
            }
            case 4: {  // a control tower in space: location = the solar system
                item.locationID = station.solarSystemID;
                item.typeID = types::kControlTower;
                item.flag = 0;
                item.singleton = 1;
                AssetNode fuel;
                fuel.itemID = nextItemID++;
                fuel.typeID = types::kFuelBlock;
                fuel.quantity = static_cast<int>(Pick(h >> 16, 1, 40000));
                item.contents.append(fuel);
                break;
            }
            default:  // a blueprint copy in a station hangar
                item.locationID = station.stationID;
                item.typeID = types::kRifterBlueprint;
                item.singleton = 1;
                item.rawQuantity = -2;
                break;
        }
        list.append(item);
    }
    // Items added by tests come after the generated ones, in the order they were added.
    appendAddedAssets(ownerID, corporation, &list);
    return list;
}

// ---- description ---------------------------------------------------------------------------

QString World::describe() const {
    // Writes one tab-separated line per account, character and corporation, in that order, ending
    // with a newline. Tabs in names become spaces so a name cannot split a field.
    QStringList lines;
    const auto clean = [](QString text) {
        return text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    };
    for (const SimAccount& a : m_accounts) {
        lines << QStringList{QStringLiteral("account"),
                             QString::number(a.number),
                             QString::number(a.keyIDChar),
                             a.vCodeChar,
                             QString::number(a.keyIDCorp),
                             a.vCodeCorp,
                             QString::number(a.corpKeyCharacterID)}
                     .join(QLatin1Char('\t'));
    }
    // Every character's corporation exists, because the constructor creates one for each group of
    // characters.
    for (const SimCharacter& c : m_characters) {
        lines << QStringList{QStringLiteral("character"),
                             QString::number(c.characterID),
                             clean(c.name),
                             QString::number(c.account),
                             QString::number(c.corporationID),
                             clean(corporation(c.corporationID)->name)}
                     .join(QLatin1Char('\t'));
    }
    for (const SimCorporation& corp : m_corporations) {
        QStringList members;
        for (int id : corp.members) {
            members << QString::number(id);
        }
        lines << QStringList{QStringLiteral("corporation"), QString::number(corp.corporationID),
                             clean(corp.name), corp.ticker, members.join(QLatin1Char(','))}
                     .join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString World::describeFormat() {
    // Static text describing the records describe() writes, field by field in the same order.
    return QStringLiteral(
        "One record per line, fields separated by a tab; the first field names the record.\n"
        "account      number  personal-keyID  personal-vCode  corporation-keyID  "
        "corporation-vCode  characterID-of-the-corporation-key\n"
        "character    characterID  name  account-number  corporationID  corporation-name\n"
        "corporation  corporationID  name  ticker  member-characterIDs (comma-separated)\n"
        "Account a has the personal keyID a and the corporation keyID 1000 + a; its vCodes\n"
        "depend on the seed. characterIDs count from 90000001 over the accounts in order,\n"
        "corporationIDs from 98000001; characters 2n and 2n+1 (counting from 0) share a\n"
        "corporation.\n");
}

// ---- changes made by tests -----------------------------------------------------------------

void World::endOrder(qint64 orderID, int orderState, int volRemaining) {
    // Records an override that orders() applies, through applyEndedOrder, to the order with this
    // id on each later call.
    m_endedOrders.insert(orderID, {orderState, volRemaining});
}

void World::addAsset(int ownerID, bool corporation, const AssetNode& item) {
    // The item is appended unchanged to every later assets() result for this owner; its ids are
    // not checked against generated ones.
    m_addedAssets.append({ownerID, corporation, item});
}

void World::applyEndedOrder(SimOrderRow* order) const {
    const auto ended = m_endedOrders.constFind(order->orderID);
    if (ended == m_endedOrders.constEnd()) {
        return;
    }
    order->orderState = ended->first;
    order->volRemaining = ended->second;
    // Escrow is recomputed from the new remaining volume, so a bid ended with nothing left holds
    // none.
    order->escrow = order->bid ? order->price * order->volRemaining : 0;
}

void World::appendAddedAssets(int ownerID, bool corporation, QList<AssetNode>* list) const {
    for (const AddedAsset& added : m_addedAssets) {
        // Matches on both the owner id and the corporation flag.
        if (added.ownerID == ownerID && added.corporation == corporation) {
            list->append(added.item);
        }
    }
}
