/*
 * Builds and checks the accounts, characters and virtual characters that the setup tool writes
 * into a new database. Demo returns a fixed two-account world whose verification codes are SHA-256
 * hex digests of a fixed text. FromWorldDescription parses a tab-separated description line by
 * line, and AddVirtualOfAll adds one virtual character that groups every real character. validate
 * checks references between the three lists, so its answer depends on all of them being filled
 * first.
 */
#include "SetupPlan.h"

#include <QCryptographicHash>
#include <QSet>

namespace {

// A 64-character verification code derived from a fixed text: the same on every run.
QString demoVCode(int keyID) {
    // The key ID is appended as decimal text to a fixed prefix and hashed with SHA-256. The
    // 32-byte digest becomes 64 lower-case hex characters, so key 1 and key 1001 get different
    // codes, the same on every run.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayLiteral("foxfetch demo key ") + QByteArray::number(keyID),
        QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

}  // namespace

SetupPlan SetupPlan::Demo() {
    SetupPlan plan;
    plan.generatedVCodes = true;
    for (int a = 1; a <= 2; ++a) {
        SetupAccount account;
        account.number = a;
        account.name = QStringLiteral("Demo account %1").arg(a);
        account.keyIDChar = a;
        account.vCodeChar = demoVCode(a);
        // Corporation key IDs are 1000 plus the account number, giving 1001 and 1002. Their codes
        // hash those numbers, so they differ from the personal codes.
        account.keyIDCorp = 1000 + a;
        account.vCodeCorp = demoVCode(1000 + a);
        // Account 1's corporation key is tied to its first character, and account 2's to its only
        // character.
        account.corpKeyCharacterID = a == 1 ? 90000001 : 90000003;
        plan.accounts.append(account);
    }
    // Fields follow SetupCharacter's order: characterID, name, account, corporationID,
    // corporationName.
    plan.characters = {
        {90000001, QStringLiteral("Aria Tallowick"), 1, 98000001, QStringLiteral("Ledger Works")},
        {90000002, QStringLiteral("Bram O'Hara"), 1, 98000001, QStringLiteral("Ledger Works")},
        {90000003, QStringLiteral("Cyra Venn"), 2, 98000002, QStringLiteral("Venn Holdings")},
    };
    return plan;
}

bool SetupPlan::FromWorldDescription(const QString& text, SetupPlan* plan, QString* error) {
    *plan = SetupPlan();
    QHash<int, QString> corporationNames;
    int lineNumber = 0;
    // The count includes blank and comment lines, so error messages point at the real line in the
    // text.
    for (const QString& line : text.split(u'\n')) {
        ++lineNumber;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#')) {
            continue;
        }
        // Fields are split from the untrimmed line. The last field of a record is trimmed below,
        // which drops a trailing carriage return or spaces.
        const QStringList f = line.split(u'\t');
        const auto bad = [&](const char* what) {
            *error = QStringLiteral("line %1: %2").arg(lineNumber).arg(QString::fromLatin1(what));
            return false;
        };
        // The first field picks the record type, and fields beyond the required count are ignored.
        // A number that does not parse becomes 0 through toInt.
        if (f[0] == u"account") {
            if (f.size() < 7) {
                return bad("an account line has 7 fields");
            }
            SetupAccount a;
            a.number = f[1].toInt();
            // The description carries no account name, so one is made from the number, e.g.
            // "Account 3".
            a.name = QStringLiteral("Account %1").arg(a.number);
            a.keyIDChar = f[2].toInt();
            a.vCodeChar = f[3];
            a.keyIDCorp = f[4].toInt();
            a.vCodeCorp = f[5];
            a.corpKeyCharacterID = f[6].trimmed().toInt();
            plan->accounts.append(a);
        } else if (f[0] == u"character") {
            if (f.size() < 6) {
                return bad("a character line has 6 fields");
            }
            plan->characters.append(
                {f[1].toInt(), f[2], f[3].toInt(), f[4].toInt(), f[5].trimmed()});
        } else if (f[0] == u"corporation") {
            if (f.size() < 3) {
                return bad("a corporation line has at least 3 fields");
            }
            // Corporation names are collected apart from the characters, so a corporation line may
            // come before or after the characters that use it. A later line for the same id
            // overwrites the earlier one.
            corporationNames.insert(f[1].toInt(), f[2]);
        } else {
            return bad("unknown record (account, character or corporation expected)");
        }
    }
    // Only a character whose own line left the corporation name empty takes it from the
    // corporation lines. An unknown corporation id gives an empty name.
    for (SetupCharacter& c : plan->characters) {
        if (c.corporationName.isEmpty()) {
            c.corporationName = corporationNames.value(c.corporationID);
        }
    }
    // A description without any account is refused. Characters that name an unknown account are
    // left for validate to report.
    if (plan->accounts.isEmpty()) {
        *error = QStringLiteral("the description holds no account");
        return false;
    }
    return true;
}

void SetupPlan::AddVirtualOfAll() {
    // Without an account there is no owner, and without a character there are no members, so
    // nothing is added.
    if (accounts.isEmpty() || characters.isEmpty()) {
        return;
    }
    SetupVirtual v;
    // The id is fixed. validate reports it as given twice if a real character already uses it.
    v.characterID = 99000001;
    v.name = QStringLiteral("All Characters");
    // The first account, which the tool treats as the default account.
    v.account = accounts.first().number;
    for (const SetupCharacter& c : characters) {
        v.members.append(c.characterID);
    }
    virtuals.append(v);
}

// Returns the first problem found, checking accounts, then characters, then virtuals. Ids must be
// unique across real and virtual characters together.
QString SetupPlan::validate() const {
    QSet<int> accountNumbers;
    QSet<int> ids;
    for (const SetupAccount& a : accounts) {
        if (accountNumbers.contains(a.number)) {
            return QStringLiteral("account %1 is given twice").arg(a.number);
        }
        accountNumbers.insert(a.number);
    }
    for (const SetupCharacter& c : characters) {
        if (!accountNumbers.contains(c.account)) {
            return QStringLiteral("character %1 names account %2, which is not given")
                .arg(c.characterID)
                .arg(c.account);
        }
        // Only real characters are refused for a non-positive id. A virtual id is checked for
        // duplicates only.
        if (c.characterID <= 0 || ids.contains(c.characterID)) {
            return QStringLiteral("character id %1 is invalid or given twice").arg(c.characterID);
        }
        ids.insert(c.characterID);
    }
    for (const SetupVirtual& v : virtuals) {
        if (!accountNumbers.contains(v.account)) {
            return QStringLiteral("virtual character %1 names account %2, which is not given")
                .arg(v.characterID)
                .arg(v.account);
        }
        if (ids.contains(v.characterID)) {
            return QStringLiteral("character id %1 is given twice").arg(v.characterID);
        }
        // Members are looked up in ids, which the character loop above has filled.
        for (int m : v.members) {
            if (!ids.contains(m)) {
                return QStringLiteral(
                           "virtual character %1 names member %2, which is not a "
                           "real character given")
                    .arg(v.characterID)
                    .arg(m);
            }
        }
        // The virtual id enters ids only after its members are checked, so a virtual character
        // cannot list itself as a member.
        ids.insert(v.characterID);
    }
    return {};
}
