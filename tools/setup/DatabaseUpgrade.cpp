/*
 * Adds the missing tables and indexes of the schema script to an existing database of the desktop
 * product, or explains why it will not. Run checks the provider and the target, reads the script
 * and lists its objects with SchemaCatalog, then reads what the database already holds. It refuses
 * a database without the desktop table, or one with another kind of object under a scripted name.
 * Only when something is missing does it run the whole script inside one transaction, re-read the
 * catalog and commit, and it commits only if every scripted object now has its kind. Every outcome
 * ends as lines in m_report plus a status of 0, or the 1 that fail returns.
 */
#include "DatabaseUpgrade.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "SchemaCatalog.h"
#include "app/Secrets.h"
#include "app/db/ConnectionString.h"
#include "app/db/cDBConnection.h"

namespace {

// Formats each error the connection has collected as one indented line of number, source and
// description. It joins the lines with newlines and passes the whole text through MaskSecrets
// before it goes into the report.
QString errorsOf(const cDBConnection& db) {
    QStringList lines;
    for (const DBError& e : db.Errors()) {
        lines << QStringLiteral("  %1, %2, %3").arg(e.Number).arg(e.Source, e.Description);
    }
    return MaskSecrets(lines.join(u'\n'));
}

// What the role lacks when PostgreSQL refuses the new tables.
QString rightsHint(const cDBConnection& db) {
    // Only the description text is searched, ignoring case, and the first match ends the search.
    // With no match the hint is empty, so callers can always append it.
    for (const DBError& e : db.Errors()) {
        if (e.Description.contains(QStringLiteral("permission denied"), Qt::CaseInsensitive)) {
            return QStringLiteral(
                "\nThe role needs the right to create tables in the schema (GRANT CREATE ON "
                "SCHEMA <schema> TO <role>) and, for the index on twnav_tWalletJournal, to own "
                "that table.");
        }
    }
    return {};
}

// An index also names its table, e.g. "index X on twnav_tWalletJournal", while a table gives only
// its name. The same text serves both the "was not made" error and the "added" lines of the
// report.
QString describe(const SchemaCatalog::Object& object) {
    return object.kind == SchemaCatalog::Kind::Index
               ? QStringLiteral("index %1 on %2").arg(object.name, object.table)
               : QStringLiteral("table %1").arg(object.name);
}

}  // namespace

int DatabaseUpgrade::fail(const QString& why) {
    m_report << why;
    return 1;
}

int DatabaseUpgrade::Run(const QString& connection, const QString& schemaDir) {
    // Cleared so that a second Run on the same object reports only its own outcome.
    m_report.clear();
    const QList<ConnectionString::Entry> entries = ConnectionString::Parse(connection);
    const QString provider = ConnectionString::Value(entries, QStringLiteral("Provider"));
    // The provider is compared without regard to case. Any value other than these two is refused
    // before anything is opened.
    const bool sqlite = provider.compare(u"SQLite", Qt::CaseInsensitive) == 0;
    if (!sqlite && provider.compare(u"PostgreSQL", Qt::CaseInsensitive) != 0) {
        return fail(
            QStringLiteral("Unknown provider \"%1\": use Provider=SQLite;Data Source=... or "
                           "Provider=PostgreSQL;Host=...;Database=...")
                .arg(provider));
    }
    // Used only in messages and, for SQLite, for the file check below. For PostgreSQL it is the
    // database name taken from the connection string.
    const QString target = sqlite ? ConnectionString::Value(entries, QStringLiteral("Data Source"))
                                  : ConnectionString::Value(entries, QStringLiteral("Database"));
    if (sqlite && !QFileInfo(target).isFile()) {
        // Opening never creates a SQLite file, but say plainly why nothing happens.
        return fail(QStringLiteral("The database file \"%1\" does not exist; --upgrade changes an "
                                   "existing database only and created nothing")
                        .arg(target));
    }
    // The script name from kScript is resolved against schemaDir. The same file is run later, and
    // its path appears in the success report.
    QFile scriptFile(QDir(schemaDir).filePath(QString::fromLatin1(kScript)));
    if (!scriptFile.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("Cannot read the schema %1").arg(scriptFile.fileName()));
    }
    const QString script = QString::fromUtf8(scriptFile.readAll());
    // The objects come from the script text itself, so the checks before and after the run follow
    // whatever CREATE statements the script holds.
    const QList<SchemaCatalog::Object> objects = SchemaCatalog::ObjectsOf(script);

    cDBConnection db;
    // The connection is opened with the caller's full string, not with the parsed entries.
    if (!db.Open(connection)) {
        return fail(QStringLiteral("Cannot open the database %1; nothing was changed:\n%2")
                        .arg(target, errorsOf(db)));
    }
    SchemaCatalog before;
    // A failed catalog query leaves its cause on the connection's error list, which errorsOf turns
    // into the message.
    if (!before.Read(db)) {
        return fail(QStringLiteral("Cannot read what the database %1 holds:\n%2")
                        .arg(target, errorsOf(db)));
    }
    const QString desktopTable = QString::fromLatin1(kDesktopTable);
    // kindOf ignores case. Absence is refused, and so is a view or index that carries this name.
    if (before.kindOf(desktopTable) != SchemaCatalog::Kind::Table) {
        return fail(
            QStringLiteral("The database %1 has no table %2: it is not a Ledgerfox database; "
                           "nothing was changed")
                .arg(target, desktopTable));
    }
    QList<SchemaCatalog::Object> missing;
    // A single clash stops the run before any statement is executed. An example is a view named
    // like a scripted table.
    for (const SchemaCatalog::Object& object : objects) {
        const SchemaCatalog::Kind held = before.kindOf(object.name);
        if (held == SchemaCatalog::Kind::Missing) {
            missing << object;
        } else if (held != object.kind) {
            return fail(QStringLiteral("The database %1 holds a %2 named %3 where the %4 belongs; "
                                       "nothing was changed (rename or drop it, then run again)")
                            .arg(target, SchemaCatalog::KindName(held), object.name,
                                 SchemaCatalog::KindName(object.kind)));
        }
    }
    // When everything is present the script is not run at all, so a repeated upgrade opens no
    // transaction.
    if (missing.isEmpty()) {
        m_report << QStringLiteral("The database %1 is already up to date: nothing was changed")
                        .arg(target);
        return 0;
    }

    // The script runs whole (its statements skip what exists), and what it made is checked
    // before the commit: one failure anywhere leaves the database as it was.
    bool ok = db.BeginTrans() && db.ExecuteNative(script);
    // A fresh catalog is read on the same connection while the transaction is still open, so the
    // check sees the objects the script just made.
    SchemaCatalog after;
    if (ok && after.Read(db)) {
        for (const SchemaCatalog::Object& object : objects) {
            if (after.kindOf(object.name) != object.kind) {
                // A missing object is recorded on the connection's own error list, so errorsOf
                // reports it together with any database errors in one text.
                db.AddError(cDBConnection::kErrStatement, QStringLiteral("DatabaseUpgrade"),
                            QStringLiteral("%1 was not made").arg(describe(object)));
                ok = false;
            }
        }
    } else {
        ok = false;
    }
    // CommitTrans is attempted only when everything before it succeeded. A failed commit also
    // leads to the rollback branch.
    ok = ok && db.CommitTrans();
    if (!ok) {
        // The message is built before the rollback, so it holds the errors gathered up to this
        // point, plus the rights hint when one applies.
        const QString why = errorsOf(db) + rightsHint(db);
        // The transaction may already be closed, for instance when BeginTrans itself failed, so
        // rollback is only called while one is open.
        if (db.InTransaction()) {
            db.RollbackTrans();
        }
        return fail(QStringLiteral("Upgrading the database %1 failed; nothing was changed:\n%2")
                        .arg(target, why));
    }
    // The success report lists only the objects found missing before the run.
    m_report << QStringLiteral("Upgraded the %1 database %2 in one transaction with %3:")
                    .arg(sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"), target,
                         scriptFile.fileName());
    for (const SchemaCatalog::Object& object : missing) {
        m_report << QStringLiteral("  added ") + describe(object);
    }
    return 0;
}
