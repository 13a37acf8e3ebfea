// foxfetch-setup: creates the database that the desktop product would have made before Foxfetch
// runs: the schema of either backend, a small static-data set, accounts and characters, plus
// Foxfetch's own tables; or, with --upgrade, adds Foxfetch's own tables to an existing one.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

#include "DatabaseSetup.h"
#include "DatabaseUpgrade.h"
#include "SetupPlan.h"

namespace {

// Printed by --help. main returns status 2 itself through usage, and the other statuses come from
// the Run methods of the upgrade and the setup.
const char* kDescription =
    R"(Creates a Foxfetch database in one transaction and prints what it created; with --upgrade,
adds Foxfetch's own tables to an existing database of the desktop product.

Where:
  --database FILE            a SQLite file (Provider=SQLite;Data Source=FILE)
  --connection STRING        any connection string, e.g.
                             Provider=PostgreSQL;Host=127.0.0.1;Port=5432;Database=foxfetch;User ID=postgres;Password=
                             (PostgreSQL: the database is created on the server; the
                             role needs CREATEDB for that)
A new database holds the desktop product's tables (sqlite.sql or postgresql.sql) and
Foxfetch's own (foxfetch.sql, the same text for both backends), all from --schema-dir.
An existing database is not touched unless --force is given. It is then replaced in place, in
the one transaction: the tables of both scripts are dropped and made anew (other tables stay),
so no right to create databases is needed, and a failure leaves the old tables as they were.

Upgrading a database the desktop product made:
  --upgrade                  with --database FILE or --connection STRING: runs foxfetch.sql on
                             the EXISTING database in one transaction and prints each table and
                             index it added ("already up to date" when all were there). Nothing
                             else changes: no account, no static data, no table of the desktop
                             product. A missing database is not created; one without the table
                             twnav_tWalletJournal is refused. PostgreSQL: the role needs CREATE
                             on the schema. Not combined with --force, --demo, --world,
                             --account, --character or --virtual.

Accounts and characters (any mix):
  --demo                     the demo world: accounts 1 and 2 (EVEUserID 1 and 2) with
                             personal keyIDs 1 and 2 and corporation keyIDs 1001 and 1002, vCodes
                             derived from a fixed text and printed; characters 90000001 and
                             90000002 (account 1, corporation 98000001) and 90000003 (account 2,
                             corporation 98000002); and the virtual character 99000001.
  --world FILE               the world printed by "eveapi-sim --describe" ("-" reads standard
                             input): the simulator's accounts (EVEUserID = account number,
                             keyID a and 1000 + a), characters (90000001 up) and corporations
                             (98000001 up), so both agree; plus the virtual character 99000001.
  --account N,KEYID,VCODE[,CORPKEYID,CORPVCODE]   an account (keyID -1: no key)
  --character ID,NAME,ACCOUNT,CORPID,CORPNAME     a character of account N
  --virtual ID,NAME,ACCOUNT,MEMBER+MEMBER+...     a virtual character and its members
The virtual character 99000001 "All Characters" belongs to the first account and has every real
character as member (--no-virtual leaves it out). The first account is the default account, the
first character of each account its default character. Every character is also listed as a
member of its corporation.

Static data (--no-static leaves it out): regions 10000002 The Forge, 10000043 Domain, 10000032
Sinq Laison, 10000030 Heimatar, 10000042 Metropolis, 10000058 Fountain, 10000060 Delve; solar
systems Jita 30000142, Amarr 30002187, Dodixie 30002659, Rens 30002510, Hek 30002053 and the
outpost systems 6VDT-H 30004759, F-88PJ 30004812, UALX-3 30004714 (RQH-MY 30001198 is left out);
NPC stations 60003760, 60008494, 60011866, 60004588, 60005686 (office locations 66000000-66999999
are station + 6000001); no outposts (61000000 up, the hourly download adds them); types 34-40,
587, 24698, 2203, 4051, 11489, 691, 16213 and 27 (Office, no market group) with their groups.

Exit status: 0 created, replaced or upgraded (or already up to date), 1 failed (nothing kept,
nothing replaced, nothing added), 2 bad arguments, 3 the database exists (without --force).)";

// Takes three or five comma-separated fields. Example: "3,7,abc" is account 3 with personal keyID
// 7 and vCode abc; it has no corporation key, so keyIDCorp stays -1. The name is made from the
// number.
bool addAccount(const QString& value, SetupPlan& plan, QString* error) {
    const QStringList f = value.split(u',');
    // Any other count, e.g. four fields, is refused with the expected form followed by the given
    // value.
    if (f.size() != 3 && f.size() != 5) {
        *error = QStringLiteral("--account takes N,KEYID,VCODE[,CORPKEYID,CORPVCODE]: ") + value;
        return false;
    }
    SetupAccount a;
    a.number = f[0].toInt();
    a.name = QStringLiteral("Account %1").arg(a.number);
    a.keyIDChar = f[1].toInt();
    a.vCodeChar = f[2];
    if (f.size() == 5) {
        a.keyIDCorp = f[3].toInt();
        a.vCodeCorp = f[4];
    }
    plan.accounts.append(a);
    return true;
}

// Exactly five fields, e.g. "90000004,Name,1,98000001,Corp". A comma inside a name adds a field,
// so that value is refused.
bool addCharacter(const QString& value, SetupPlan& plan, QString* error) {
    const QStringList f = value.split(u',');
    if (f.size() != 5) {
        *error = QStringLiteral("--character takes ID,NAME,ACCOUNT,CORPID,CORPNAME: ") + value;
        return false;
    }
    // A number that does not parse becomes 0. SetupPlan::validate refuses a character id of 0 and
    // an account that is not given.
    plan.characters.append({f[0].toInt(), f[1], f[2].toInt(), f[3].toInt(), f[4]});
    return true;
}

bool addVirtual(const QString& value, SetupPlan& plan, QString* error) {
    const QStringList f = value.split(u',');
    if (f.size() != 4) {
        *error = QStringLiteral("--virtual takes ID,NAME,ACCOUNT,MEMBER+MEMBER+...: ") + value;
        return false;
    }
    // The members field is split on '+' with empty parts skipped. "90000001++90000002" gives two
    // members, and an empty field gives none.
    SetupVirtual v{f[0].toInt(), f[1], f[2].toInt(), {}};
    for (const QString& m : f[3].split(u'+', Qt::SkipEmptyParts)) {
        v.members.append(m.toInt());
    }
    plan.virtuals.append(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("foxfetch-setup"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    // process() ends the program by itself on --help, on an unknown option or on a missing value,
    // before any of the checks below.
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("SQLite file."),
                                      QStringLiteral("file"));
    const QCommandLineOption connection(QStringLiteral("connection"),
                                        QStringLiteral("Connection string."),
                                        QStringLiteral("string"));
    const QCommandLineOption force(QStringLiteral("force"),
                                   QStringLiteral("Replace an existing database."));
    const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("The demo world."));
    const QCommandLineOption world(QStringLiteral("world"),
                                   QStringLiteral("The world of eveapi-sim --describe."),
                                   QStringLiteral("file"));
    const QCommandLineOption account(QStringLiteral("account"), QStringLiteral("An account."),
                                     QStringLiteral("N,KEYID,VCODE[,CORPKEYID,CORPVCODE]"));
    const QCommandLineOption character(QStringLiteral("character"), QStringLiteral("A character."),
                                       QStringLiteral("ID,NAME,ACCOUNT,CORPID,CORPNAME"));
    const QCommandLineOption virtualChar(QStringLiteral("virtual"),
                                         QStringLiteral("A virtual character."),
                                         QStringLiteral("ID,NAME,ACCOUNT,MEMBERS"));
    const QCommandLineOption noVirtual(QStringLiteral("no-virtual"),
                                       QStringLiteral("No virtual character of all characters."));
    const QCommandLineOption noStatic(QStringLiteral("no-static"),
                                      QStringLiteral("No static data."));
    const QCommandLineOption upgrade(
        QStringLiteral("upgrade"),
        QStringLiteral("Add Foxfetch's tables to an existing database."));
    // The default is the schema folder under FOXFETCH_SOURCE_DIR, which must expand to a string
    // literal for this compile-time concatenation.
    const QCommandLineOption schemaDir(
        QStringLiteral("schema-dir"),
        QStringLiteral("Folder of sqlite.sql, postgresql.sql and foxfetch.sql."),
        QStringLiteral("folder"), QStringLiteral(FOXFETCH_SOURCE_DIR "/schema"));
    // Passed to the setup only; the upgrade path does not read it.
    const QCommandLineOption showVCodes(QStringLiteral("show-vcodes"),
                                        QStringLiteral("Print given vCodes in full."));
    parser.addOptions({database, connection, force, demo, world, account, character, virtualChar,
                       noVirtual, noStatic, upgrade, schemaDir, showVCodes});
    parser.process(app);

    // Each argument error goes to standard error with a pointer to --help, and the result is
    // status 2.
    auto usage = [&](const QString& message) {
        err << "foxfetch-setup: " << message << "\n(see --help)\n";
        return 2;
    };
    // Both set or both unset is refused, so exactly one target is given.
    if (parser.isSet(database) == parser.isSet(connection)) {
        return usage(QStringLiteral("give either --database or --connection"));
    }
    if (parser.isSet(demo) && parser.isSet(world)) {
        return usage(QStringLiteral("give --demo or --world, not both"));
    }
    // A --database file is wrapped into a SQLite connection string, so both paths below take one
    // string. "--database a.db" becomes "Provider=SQLite;Data Source=a.db".
    const QString target = parser.isSet(database) ? QStringLiteral("Provider=SQLite;Data Source=") +
                                                        parser.value(database)
                                                  : parser.value(connection);
    // The upgrade returns before any plan is built, so --no-static, --no-virtual and --show-vcodes
    // have no effect on it.
    if (parser.isSet(upgrade)) {
        // An upgrade only adds Foxfetch's tables: whatever would create or replace data is
        // refused rather than ignored.
        for (const QCommandLineOption* other :
             {&force, &demo, &world, &account, &character, &virtualChar}) {
            // The first option set, in this list's order, is named through its first name. An
            // example is "--upgrade cannot be combined with --force".
            if (parser.isSet(*other)) {
                return usage(QStringLiteral("--upgrade cannot be combined with --") +
                             other->names().first());
            }
        }
        DatabaseUpgrade upgrader;
        const int status = upgrader.Run(target, parser.value(schemaDir));
        // A successful report goes to standard output and a failed one to standard error. The
        // status becomes the exit code.
        QTextStream& stream = status == 0 ? out : err;
        for (const QString& line : upgrader.Report()) {
            stream << line << '\n';
        }
        return status;
    }

    // Without --demo or --world the plan starts empty and holds only what --account, --character
    // and --virtual add.
    SetupPlan plan;
    QString error;
    if (parser.isSet(demo)) {
        plan = SetupPlan::Demo();
    } else if (parser.isSet(world)) {
        const QString name = parser.value(world);
        QFile file;
        // "-" opens the stdin handle. Otherwise the comma expression sets the file name before
        // opening the named file.
        const bool opened = name == u"-" ? file.open(stdin, QIODevice::ReadOnly)
                                         : (file.setFileName(name), file.open(QIODevice::ReadOnly));
        if (!opened) {
            return usage(QStringLiteral("cannot read ") + name);
        }
        // A malformed description counts as a bad argument with status 2. The message carries the
        // file name and the parser's message, which names the line.
        if (!SetupPlan::FromWorldDescription(QString::fromUtf8(file.readAll()), &plan, &error)) {
            return usage(name + QStringLiteral(": ") + error);
        }
    }
    // Explicit accounts, characters and virtuals are appended after the demo or world content, in
    // command-line order. A world's first account therefore stays first.
    for (const QString& v : parser.values(account)) {
        if (!addAccount(v, plan, &error)) {
            return usage(error);
        }
    }
    for (const QString& v : parser.values(character)) {
        if (!addCharacter(v, plan, &error)) {
            return usage(error);
        }
    }
    for (const QString& v : parser.values(virtualChar)) {
        if (!addVirtual(v, plan, &error)) {
            return usage(error);
        }
    }
    // The all-characters virtual is added after the explicit options, so characters given with
    // --character are also among its members. --demo or --world is required for it.
    if ((parser.isSet(demo) || parser.isSet(world)) && !parser.isSet(noVirtual)) {
        plan.AddVirtualOfAll();
    }
    // Static data is loaded unless --no-static is given.
    plan.staticData = !parser.isSet(noStatic);

    DatabaseSetup::Options options;
    options.connection = target;
    options.schemaDir = parser.value(schemaDir);
    options.force = parser.isSet(force);
    options.showVCodes = parser.isSet(showVCodes);

    DatabaseSetup setup;
    const int status = setup.Run(options, plan);
    // As in the upgrade path, the status picks the stream for the report and becomes the exit
    // code.
    QTextStream& stream = status == 0 ? out : err;
    for (const QString& line : setup.Report()) {
        stream << line << '\n';
    }
    return status;
}
