/*
 * Sets up a SQLite or PostgreSQL database from a backend schema script plus the own-tables script,
 * then fills it from a SetupPlan. Run validates the plan and provider and reads both scripts. A
 * prepare method then either creates an empty target or marks an existing one for in-place
 * replacement. Finally one transaction drops any old tables, runs both scripts and calls fill. The
 * prepare methods record their outcome in m_createdFile, m_createdDatabase, m_serverConnection,
 * m_replacing and m_existed, and Run and discard read these afterwards. Every step appends its
 * lines to m_report, which Run orders at the end.
 */
#include "DatabaseSetup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "StaticDataSet.h"
#include "app/db/ConnectionString.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/db/modSQL.h"

namespace {

// The value of a key of an ADO-style connection string (keys in any case).
QString keyValue(const QString& connection, const QString& key) {
    return ConnectionString::Value(ConnectionString::Parse(connection), key);
}

// Rebuilds the connection string with its database swapped. Every Database entry, in any case, is
// removed, the other entries keep their order, and the new Database entry goes last:
// "Host=h;database=x" yields the Host entry followed by Database=postgres.
QString withDatabase(const QString& connection, const QString& database) {
    QList<ConnectionString::Entry> entries;
    for (const ConnectionString::Entry& e : ConnectionString::Parse(connection)) {
        if (e.key.compare(u"Database", Qt::CaseInsensitive) != 0) {
            entries << e;
        }
    }
    entries << ConnectionString::Entry{QStringLiteral("Database"), database};
    return ConnectionString::Join(entries);
}

// The tables a schema script creates, in its order.
QStringList tablesOf(const QString& schema) {
    // Compiled once. It matches only an unquoted name starting with a letter or underscore, so a
    // table written in double quotes is not found.
    static const QRegularExpression create(
        QStringLiteral(
            "\\bCREATE\\s+TABLE\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?([A-Za-z_][A-Za-z0-9_]*)"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList tables;
    // Matches come in script order and duplicates are kept; a repeated name is harmless because
    // the drop uses IF EXISTS.
    for (auto it = create.globalMatch(schema); it.hasNext();) {
        tables << it.next().captured(1);
    }
    return tables;
}

// Drops the tables of the schema that exist, with their indexes, inside the running
// transaction. A table another object depends on, or one the role does not own, fails the drop,
// and the rollback then keeps everything.
bool dropTables(cDBConnection& db, const QStringList& tables) {
    for (const QString& table : tables) {
        // IF EXISTS keeps a table the old database lacks from failing the replacement. The name is
        // appended unquoted, but tablesOf only captures letters, digits and underscores.
        if (!db.ExecuteNative(QStringLiteral("DROP TABLE IF EXISTS ") + table)) {
            return false;
        }
    }
    return true;
}

// Formats each recorded error as one indented "number, source, description" line; with no errors
// the result is empty.
QString errorsOf(const cDBConnection& db) {
    QStringList lines;
    for (const DBError& e : db.Errors()) {
        lines << QStringLiteral("  %1, %2, %3").arg(e.Number).arg(e.Source, e.Description);
    }
    return lines.join(u'\n');
}

// Shows only the first four characters unless asked otherwise: "abcdef12" becomes "abcd***", while
// a code of four or fewer characters is shown whole.
QString masked(const QString& vCode, bool show) {
    return show || vCode.size() <= 4 ? vCode : vCode.left(4) + QStringLiteral("***");
}

}  // namespace

// The members are reset first so that a reused object keeps no outcome from an earlier run, since
// the prepare methods only ever set them.
int DatabaseSetup::Run(const Options& options, const SetupPlan& plan) {
    m_report.clear();
    m_createdFile.clear();
    m_createdDatabase.clear();
    m_existed = false;
    m_replacing = false;
    const QString problem = plan.validate();
    if (!problem.isEmpty()) {
        m_report << QStringLiteral("The accounts and characters do not fit together: ") + problem;
        return 1;
    }
    // Lower-cased so "SQLite" and "sqlite" both select the same backend.
    const QString provider = keyValue(options.connection, QStringLiteral("Provider")).toLower();
    const bool sqlite = provider == u"sqlite";
    if (!sqlite && provider != u"postgresql") {
        m_report << QStringLiteral(
                        "Unknown provider \"%1\": use Provider=SQLite;Data Source=... "
                        "or Provider=PostgreSQL;Host=...;Database=...")
                        .arg(keyValue(options.connection, QStringLiteral("Provider")));
        return 1;
    }
    QFile schemaFile(
        QDir(options.schemaDir)
            .filePath(sqlite ? QStringLiteral("sqlite.sql") : QStringLiteral("postgresql.sql")));
    if (!schemaFile.open(QIODevice::ReadOnly)) {
        m_report << QStringLiteral("Cannot read the schema %1").arg(schemaFile.fileName());
        return 1;
    }
    const QString schema = QString::fromUtf8(schemaFile.readAll());
    QFile ownFile(QDir(options.schemaDir).filePath(QString::fromLatin1(kOwnSchema)));
    if (!ownFile.open(QIODevice::ReadOnly)) {
        m_report << QStringLiteral("Cannot read the schema %1").arg(ownFile.fileName());
        return 1;
    }
    const QString own = QString::fromUtf8(ownFile.readAll());
    // Parsed before anything is prepared; the names are used both for the drop list and for the
    // report line.
    const QStringList ownTables = tablesOf(own);

    // On success the prepare methods leave m_replacing set for an existing target that --force
    // allows; on failure m_existed tells a refused existing database apart from other errors.
    const bool prepared =
        sqlite ? prepareSQLite(keyValue(options.connection, QStringLiteral("Data Source")),
                               options.force)
               : preparePostgreSQL(options.connection, options.force);
    if (!prepared) {
        // Nothing was created at this point, so there is nothing to discard.
        return m_existed ? 3 : 1;
    }

    bool ok = false;
    {
        cDBConnection db;
        // The && chain stops at the first failing step. The old tables are dropped only when
        // replacing, schema tables first and own tables after, and the drop runs inside the
        // transaction so a later failure rolls it back too. vCodes are shown in full when
        // requested or when the plan generated them.
        ok = db.Open(options.connection) && db.BeginTrans() &&
             (!m_replacing || dropTables(db, tablesOf(schema) + ownTables)) &&
             db.ExecuteNative(schema) && db.ExecuteNative(own) &&
             fill(db, plan, options.showVCodes || plan.generatedVCodes) && db.CommitTrans();
        if (!ok) {
            // Prepended so the failure headline and the connection's errors come before any lines
            // fill had already added.
            m_report.prepend((m_replacing ? QStringLiteral("Replacing the database failed; the "
                                                           "existing one was not changed:\n")
                                          : QStringLiteral("Setting up the database failed; "
                                                           "nothing was kept:\n")) +
                             errorsOf(db));
            // If Open or BeginTrans failed there is no transaction to roll back.
            if (db.InTransaction()) {
                db.RollbackTrans();
            }
        }
    }
    // The inner block ends db's lifetime before discard tries to remove the file or drop the
    // database.
    if (!ok) {
        discard();
        return 1;
    }
    const QString kind = sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
    const QString target = sqlite ? m_createdFile : m_createdDatabase;
    // The report ends up ordered as the headline, then the own-tables line (inserted at index 1),
    // then fill's lines, then the connection string.
    m_report.prepend(
        m_replacing
            ? QStringLiteral("Replaced the existing %1 database %2 (--force): the tables of the "
                             "schema %3 were dropped and made anew in one transaction")
                  .arg(kind, target, schemaFile.fileName())
            : QStringLiteral("Created %1 database %2 with the schema %3")
                  .arg(kind, target, schemaFile.fileName()));
    m_report.insert(1, QStringLiteral("Foxfetch's own tables from %1: %2")
                           .arg(ownFile.fileName(), ownTables.join(QStringLiteral(", "))));
    // For PostgreSQL a string containing "Password=" in any case is hidden as a whole; the SQLite
    // string is printed as given.
    m_report << QStringLiteral("Connection string (Database/Connection): %1")
                    .arg(sqlite ? options.connection
                         : options.connection.contains(QStringLiteral("Password="),
                                                       Qt::CaseInsensitive)
                             ? QStringLiteral("(as given, password not shown)")
                             : options.connection);
    return 0;
}

// An existing file is refused without force, and with force it is reused in place. A missing file
// is created empty.
bool DatabaseSetup::prepareSQLite(const QString& file, bool force) {
    if (file.isEmpty()) {
        m_report << QStringLiteral("The connection string names no Data Source");
        return false;
    }
    const QFileInfo info(file);
    if (info.exists()) {
        if (!force) {
            m_existed = true;
            m_report << QStringLiteral("%1 exists; it was not touched (pass --force to replace it)")
                            .arg(file);
            return false;
        }
        m_replacing = true;  // in place, in the setup's transaction
        m_createdFile = file;
        return true;
    }
    // Creates any missing parent folders. Its result is not checked, because a failure surfaces
    // when the file cannot be opened.
    QDir().mkpath(info.absolutePath());
    QFile created(file);
    if (!created.open(QIODevice::WriteOnly)) {
        m_report << QStringLiteral("Cannot create %1: %2").arg(file, created.errorString());
        return false;
    }
    created.close();  // an empty file is an empty SQLite database
    m_createdFile = file;
    return true;
}

bool DatabaseSetup::preparePostgreSQL(const QString& connection, bool force) {
    const QString name = keyValue(connection, QStringLiteral("Database"));
    // The name is spliced unquoted into CREATE and DROP DATABASE, so only a plain lower-case
    // identifier of 1 to 63 characters passes. "fox_1" is accepted; "Fox", "1fox" and an empty
    // name are rejected.
    static const QRegularExpression identifier(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    if (!identifier.match(name).hasMatch()) {
        m_report << QStringLiteral(
                        "The database name \"%1\" must be lower-case letters, digits "
                        "and _ (it becomes an identifier)")
                        .arg(name);
        return false;
    }
    // The target may not exist yet, so the server is reached through its postgres maintenance
    // database. The string is kept for discard.
    m_serverConnection = withDatabase(connection, QStringLiteral("postgres"));
    cDBConnection admin;
    if (!admin.Open(m_serverConnection)) {
        m_report << QStringLiteral("Cannot reach the PostgreSQL server:\n") + errorsOf(admin);
        return false;
    }
    cDBRecordset rs = admin.OpenRecordset(
        QStringLiteral("SELECT COUNT(*) AS RecCount FROM pg_database WHERE datname = ") +
        SQLText(name, true));
    // No row at all counts as "does not exist".
    const bool exists = !rs.AtEnd() && rs.GetInt32(QStringLiteral("RecCount")) > 0;
    rs.Close();
    if (exists && !force) {
        m_existed = true;
        m_report << QStringLiteral(
                        "The database %1 exists; it was not touched (pass --force to "
                        "replace it)")
                        .arg(name);
        return false;
    }
    if (exists) {
        // Replaced in place: a role that may not create databases keeps its database, and a
        // failure rolls the drop of the old tables back with the rest.
        m_replacing = true;
        m_createdDatabase = name;
        return true;
    }
    // PostgreSQL cannot run CREATE DATABASE inside a transaction, so it happens here, outside the
    // setup's transaction; a later failure relies on discard to drop it again.
    if (!admin.ExecuteNative(QStringLiteral("CREATE DATABASE ") + name)) {
        m_report << QStringLiteral("Cannot create %1:\n").arg(name) + errorsOf(admin);
        return false;
    }
    m_createdDatabase = name;
    return true;
}

// Undoes what the prepare step created after a failed transaction, but leaves a replaced database
// alone.
void DatabaseSetup::discard() {
    if (m_replacing) {
        return;  // the rollback kept the existing database as it was
    }
    if (!m_createdFile.isEmpty()) {
        // Also removes the -wal and -shm side files SQLite may leave next to a database.
        for (const QString& part : {m_createdFile, m_createdFile + QStringLiteral("-wal"),
                                    m_createdFile + QStringLiteral("-shm")}) {
            QFile::remove(part);
        }
    }
    if (!m_createdDatabase.isEmpty()) {
        cDBConnection admin;
        if (admin.Open(m_serverConnection)) {
            // WITH (FORCE) makes PostgreSQL end other sessions still connected to the database.
            // The result is not checked.
            admin.ExecuteNative(
                QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_createdDatabase));
        }
    }
}

// Inserts the static data, the accounts, the real characters with their corporation member rows
// and the virtual characters with their links, in that order. It stops at the first failed
// statement so Run can roll back.
bool DatabaseSetup::fill(cDBConnection& db, const SetupPlan& plan, bool showVCodes) {
    if (plan.staticData) {
        // Statements run in their listed order, and the first failure ends fill.
        const StaticDataSet set = StaticDataSet::Build();
        for (const QString& statement : set.statements) {
            if (!db.Execute(statement)) {
                return false;
            }
        }
        m_report << QStringLiteral("Static data: ") + set.summary.join(QStringLiteral(", "));
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (qsizetype i = 0; i < plan.accounts.size(); ++i) {
        const SetupAccount& a = plan.accounts[i];
        cDBCommand cmd(&db, QStringLiteral("INSERT INTO twnav_tEVEAPIKeys (EVEUserID, "
                                           "DefaultAccount, AccountName, vCodeChar, keyIDChar, "
                                           "vCodeCorp, keyIDCorp) VALUES (?, ?, ?, ?, ?, ?, ?);"));
        cmd.AddInteger(QStringLiteral("EVEUserID"), a.number);
        // Only the first account in the plan is marked as the default.
        cmd.AddByte(QStringLiteral("DefaultAccount"), i == 0 ? 1 : 0);
        cmd.AddText(QStringLiteral("AccountName"), a.name);
        cmd.AddText(QStringLiteral("vCodeChar"), a.vCodeChar);
        // A negative keyID means the account has none and is stored as NULL.
        if (a.keyIDChar >= 0) {
            cmd.AddInteger(QStringLiteral("keyIDChar"), a.keyIDChar);
        } else {
            cmd.AddNull(QStringLiteral("keyIDChar"), DBType::Integer);
        }
        cmd.AddText(QStringLiteral("vCodeCorp"), a.vCodeCorp);
        if (a.keyIDCorp >= 0) {
            cmd.AddInteger(QStringLiteral("keyIDCorp"), a.keyIDCorp);
        } else {
            cmd.AddNull(QStringLiteral("keyIDCorp"), DBType::Integer);
        }
        if (!cmd.Execute()) {
            return false;
        }
        // %1 is used twice, so account 7 reads "Account 7 (EVEUserID 7)".
        m_report << QStringLiteral(
                        "Account %1 (EVEUserID %1): personal keyID %2 vCode %3, "
                        "corporation keyID %4 vCode %5")
                        .arg(a.number)
                        .arg(a.keyIDChar)
                        .arg(masked(a.vCodeChar, showVCodes))
                        .arg(a.keyIDCorp)
                        .arg(masked(a.vCodeCorp, showVCodes));
    }
    // Tracks which accounts already have a default character. The first real character inserted
    // for an account becomes its default, and virtual characters never do. With characters A and B
    // on account 1 and C on account 2, A and C get DefaultChar 1.
    QSet<int> accountsWithDefault;
    auto insertCharacter = [&](int id, const QString& name, int account, int corpID,
                               const QString& corpName, bool isVirtual) -> std::int64_t {
        const bool isDefault = !isVirtual && !accountsWithDefault.contains(account);
        if (isDefault) {
            accountsWithDefault.insert(account);
        }
        cDBCommand cmd(&db, QStringLiteral("INSERT INTO twnav_tEVEChar (EVEUserID, EVECharName, "
                                           "EVEcharID, DefaultChar, EVECorpName, EVECorpID, "
                                           "IsVirtual) VALUES (?, ?, ?, ?, ?, ?, ?);"));
        cmd.AddInteger(QStringLiteral("EVEUserID"), account);
        cmd.AddText(QStringLiteral("EVECharName"), name);
        cmd.AddInteger(QStringLiteral("EVEcharID"), id);
        cmd.AddByte(QStringLiteral("DefaultChar"), isDefault ? 1 : 0);
        cmd.AddText(QStringLiteral("EVECorpName"), corpName);
        cmd.AddInteger(QStringLiteral("EVECorpID"), corpID);
        cmd.AddByte(QStringLiteral("IsVirtual"), isVirtual ? 1 : 0);
        if (!cmd.Execute()) {
            return -1;
        }
        // The new row's id is read right after the insert on the same connection. With no row the
        // lambda returns -1, which callers treat as failure.
        cDBRecordset rs =
            db.OpenRecordset(QStringLiteral("SELECT @@IDENTITY AS ID FROM twnav_tEVEChar;"));
        return rs.AtEnd() ? -1 : rs.GetInt64(QStringLiteral("ID"));
    };
    // Maps each real character to its account so that virtual members can record the account; a
    // member missing from the map gets 0.
    QHash<int, int> accountOf;
    for (const SetupCharacter& c : plan.characters) {
        const std::int64_t row = insertCharacter(c.characterID, c.name, c.account, c.corporationID,
                                                 c.corporationName, false);
        if (row < 0) {
            return false;
        }
        accountOf.insert(c.characterID, c.account);
        // The member row points at the character itself unless its account names a positive
        // corporation-key character; if several accounts share the number, the last one wins.
        int keyCharacter = c.characterID;
        for (const SetupAccount& a : plan.accounts) {
            if (a.number == c.account && a.corpKeyCharacterID > 0) {
                keyCharacter = a.corpKeyCharacterID;
            }
        }
        cDBCommand member(&db, QStringLiteral("INSERT INTO twnav_tCorpMemberList (characterID, "
                                              "characterName, corpID, corpName, EVEUserID, "
                                              "EVECharacterID, roles, grantableRoles, "
                                              "DateImported) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);"));
        member.AddInteger(QStringLiteral("characterID"), c.characterID);
        member.AddText(QStringLiteral("characterName"), c.name);
        member.AddInteger(QStringLiteral("corpID"), c.corporationID);
        member.AddText(QStringLiteral("corpName"), c.corporationName);
        member.AddInteger(QStringLiteral("EVEUserID"), c.account);
        member.AddInteger(QStringLiteral("EVECharacterID"), keyCharacter);
        member.AddInteger(QStringLiteral("roles"), 0);
        member.AddInteger(QStringLiteral("grantableRoles"), 0);
        member.AddDate(QStringLiteral("DateImported"), now);
        if (!member.Execute()) {
            return false;
        }
        m_report << QStringLiteral("Character %1 %2 (row %3, account %4, corporation %5 %6)")
                        .arg(c.characterID)
                        .arg(c.name)
                        .arg(row)
                        .arg(c.account)
                        .arg(c.corporationID)
                        .arg(c.corporationName);
    }
    // Virtual characters come after all real ones, so accountOf is complete and real characters
    // have already claimed the default flags.
    for (const SetupVirtual& v : plan.virtuals) {
        const std::int64_t row =
            insertCharacter(v.characterID, v.name, v.account, 0, QString(), true);
        if (row < 0) {
            return false;
        }
        QStringList members;
        for (int m : v.members) {
            cDBCommand cmd(&db, QStringLiteral("INSERT INTO twnav_tRealToVirtChar (IDCharVirtual, "
                                               "IDCharReal, IDEVEUserReal) VALUES (?, ?, ?);"));
            // The link stores the virtual character's row id from insertCharacter, not its
            // character ID.
            cmd.AddInteger(QStringLiteral("IDCharVirtual"), row);
            cmd.AddInteger(QStringLiteral("IDCharReal"), m);
            cmd.AddInteger(QStringLiteral("IDEVEUserReal"), accountOf.value(m));
            if (!cmd.Execute()) {
                return false;
            }
            members << QString::number(m);
        }
        m_report << QStringLiteral("Virtual character %1 %2 (row %3, account %4), members %5")
                        .arg(v.characterID)
                        .arg(v.name)
                        .arg(row)
                        .arg(v.account)
                        .arg(members.join(u','));
    }
    // Returns false if the connection recorded any error, even though every statement reported
    // success.
    return db.Errors().isEmpty();
}
