// Inserting wallet-journal rows through the database layer, all in one transaction: per row the
// count test built as text with the row's literal, the command's insert with 23 parameters and
// the identity read; and as the journal walk does it, through the layer's prepared statements:
// one existence query per page of 2560 keys, then per row the insert and its identity. The
// reference is the limit of the same rows through the SQLite C API: one prepared insert in one
// transaction, no count, no identity.
//   bench_db_journal_insert [rows]      (default 100000)
// With FOXFETCH_TEST_PG set (an ADO-style connection string to a PostgreSQL server) the layer's
// figures on PostgreSQL are printed as well, with their limit there: the same rows through
// libpq, one prepared insert in one transaction.

#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "app/db/cDBRecordset.h"
#include "app/db/modSQL.h"

namespace {

// One wallet-journal row as the benchmark holds it before any insert; every path binds the same
// fields, so their rates compare equal work.
struct JournalRow {
    QString dateStr;
    QDateTime date;
    Money refID;
    QString refIDUnique;
    int refTypeID;
    QString ownerName1;
    int ownerID1;
    QString ownerName2;
    int ownerID2;
    QString argName1;
    int argID1;
    Money amount;
    Money balance;
    QString reason;
};

// Builds `count` rows that differ in date, refID, key, owner and amount. A page of existing rows
// is never hit, because every key is new to an empty table.
std::vector<JournalRow> makeRows(int count) {
    std::vector<JournalRow> rows;
    rows.reserve(count);
    const QDateTime start(QDate(2011, 5, 1), QTime(0, 0, 0));
    Money balance = Money::fromWhole(1000000);
    for (int i = 0; i < count; ++i) {
        JournalRow r;
        // Rows are 37 seconds apart from the start date. Row 100 is dated 3700 seconds, that is
        // 01:01:40, after it.
        r.date = start.addSecs(i * 37);
        r.dateStr = r.date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        r.refID = Money::fromWhole(3960734566LL + i);
        // The key joins the date with the refID. Each refID is distinct, so each key is distinct.
        r.refIDUnique = r.date.toString(QStringLiteral("yyyyMMddHHmmss")) + r.refID.toString();
        // Every third row (i = 0, 3, 6, …) gets type 2 and the others 54.
        r.refTypeID = i % 3 == 0 ? 2 : 54;
        r.ownerName1 = QStringLiteral("Pilot %1").arg(i % 50);
        r.ownerID1 = 90000001 + i % 50;
        r.ownerName2 = QStringLiteral("Secure Commerce Commission");
        r.ownerID2 = 1000132;
        r.argName1 = QString::number(1200000000LL + i);
        r.argID1 = 0;
        // Raw amounts alternate in sign and cycle through 977 sizes. For example, i = 0 gives
        // +1234567 and i = 1 gives −2469134. The balance is their running sum from one million
        // whole units.
        r.amount = Money::fromRaw((i % 2 ? -1 : 1) * (1234567LL * (i % 977 + 1)));
        balance += r.amount;
        r.balance = balance;
        // Only every fifth row has a reason; the rest store an empty text.
        r.reason = i % 5 == 0 ? QStringLiteral("DESC: trade of the day") : QString();
        rows.push_back(std::move(r));
    }
    return rows;
}

// 23 columns and 23 placeholders in one order. The parameter indexes in throughPrepared (base + 0
// … base + 22), throughSQLite (1 … 23) and throughLibpq (text[0] … text[22]) all rely on it.
const QString kInsert = QStringLiteral(
    "INSERT INTO twnav_tWalletJournal (journalDateTimeStr, journalDateTime, refID, refIDUnique, "
    "refTypeID, ownerName1, ownerID1, ownerName2, ownerID2, argName1, argID1, amount, balance, "
    "reason, DateImported, EVEUserID, CharOrCorp, characterID, characterName, WalletID, corpID, "
    "corpName, HexID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?);");

// Reads a schema script from the source tree. An unreadable file yields an empty string, which
// main treats as failure for the SQLite script.
QString schema(const char* file) {
    QFile f(QStringLiteral(FOXFETCH_SOURCE_DIR "/schema/") + QString::fromLatin1(file));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void printErrors(const cDBConnection& db) {
    // Prints at most the first five errors, so a run that fails on every row stays readable.
    for (const DBError& e : db.Errors().mid(0, 5)) {
        std::fprintf(stderr, "  %lld, %s, %s\n", static_cast<long long>(e.Number),
                     qPrintable(e.Source), qPrintable(e.Description));
    }
}

// The journal import's work for every row; returns the rows per second, or 0 on failure.
double throughFacade(cDBConnection& db, const std::vector<JournalRow>& rows) {
    // The import time is taken once, so all rows carry the same DateImported, as in the other
    // paths.
    const QDateTime imported = QDateTime::currentDateTime();
    QElapsedTimer timer;
    // The timed part includes opening and committing the transaction, not just the row loop.
    timer.start();
    if (!db.BeginTrans()) {
        return 0;
    }
    std::int64_t lastId = 0;
    for (const JournalRow& r : rows) {
        // The per-row duplicate test is built as text with the key's literal from SQLText. It is
        // parsed anew for each row, which is part of what this path measures.
        cDBRecordset count = db.OpenRecordset(
            QStringLiteral("SELECT COUNT(ID) AS RecCount FROM twnav_tWalletJournal WHERE "
                           "refIDUnique = ") +
            SQLText(r.refIDUnique, true) + QStringLiteral(" AND CharOrCorp = ") +
            QString::number(1) + QStringLiteral(" AND WalletID = ") + QString::number(1000) +
            QStringLiteral(" AND characterID = ") + QString::number(90000001) + u';');
        // A missing count row or an existing key stops the loop. lastId then falls short of the
        // row count, and the run is reported as failed.
        if (count.AtEnd() || count.GetInt32(QStringLiteral("RecCount")) > 0) {
            break;
        }
        // The count recordset is closed before the insert runs on the same connection.
        count.Close();
        cDBCommand cmd(&db, kInsert);
        cmd.AddText(QStringLiteral("journalDateTimeStr"), r.dateStr);
        cmd.AddDate(QStringLiteral("journalDateTime"), r.date);
        cmd.AddDecimal(QStringLiteral("refID"), r.refID);
        cmd.AddText(QStringLiteral("refIDUnique"), r.refIDUnique);
        cmd.AddInteger(QStringLiteral("refTypeID"), r.refTypeID);
        cmd.AddText(QStringLiteral("ownerName1"), r.ownerName1);
        cmd.AddInteger(QStringLiteral("ownerID1"), r.ownerID1);
        cmd.AddText(QStringLiteral("ownerName2"), r.ownerName2);
        cmd.AddInteger(QStringLiteral("ownerID2"), r.ownerID2);
        cmd.AddText(QStringLiteral("argName1"), r.argName1);
        cmd.AddInteger(QStringLiteral("argID1"), r.argID1);
        cmd.AddCurrency(QStringLiteral("amount"), r.amount);
        cmd.AddCurrency(QStringLiteral("balance"), r.balance);
        cmd.AddText(QStringLiteral("reason"), r.reason);
        cmd.AddDate(QStringLiteral("DateImported"), imported);
        cmd.AddInteger(QStringLiteral("EVEUserID"), 1);
        cmd.AddInteger(QStringLiteral("CharOrCorp"), 1);
        cmd.AddInteger(QStringLiteral("characterID"), 90000001);
        cmd.AddText(QStringLiteral("characterName"), QStringLiteral("Demo Pilot"));
        cmd.AddInteger(QStringLiteral("WalletID"), 1000);
        cmd.AddInteger(QStringLiteral("corpID"), -1);
        cmd.AddText(QStringLiteral("corpName"), QString());
        cmd.AddText(QStringLiteral("HexID"), QStringLiteral("155D4A81"));
        if (!cmd.Execute()) {
            break;
        }
        // The identity is read back after every insert, as the import does. It is the row's ID
        // when the table started empty.
        cDBRecordset id =
            db.OpenRecordset(QStringLiteral("SELECT @@IDENTITY AS ID FROM twnav_tWalletJournal;"));
        if (id.AtEnd()) {
            break;
        }
        lastId = id.GetInt64(QStringLiteral("ID"));
    }
    // A run counts only if there were no errors, the commit succeeded, and the last identity
    // equals the row count. That holds only on an empty table whose IDs start at 1, which is why
    // onPostgreSQL restarts the identity between runs.
    const bool ok = db.Errors().isEmpty() && db.CommitTrans() &&
                    lastId == static_cast<std::int64_t>(rows.size());
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!ok) {
        std::fprintf(stderr, "facade run failed after id %lld\n", static_cast<long long>(lastId));
        printErrors(db);
        return 0;
    }
    return rows.size() / seconds;
}

// The journal walk's way: a page's keys tested with one query, then prepared inserts.
// `batch` rows go in by one insert (the journal walk does so on PostgreSQL with 64).
double throughPrepared(cDBConnection& db, const std::vector<JournalRow>& rows, int batch = 1) {
    // A page of 2560 keys is tested by one IN query with 2560 placeholders, plus the three owner
    // parameters.
    constexpr int kPage = 2560;
    QString keys;
    for (int i = 0; i < kPage; ++i) {
        keys += i ? QStringLiteral(", ?") : QStringLiteral("?");
    }
    const QByteArray imported =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    QElapsedTimer timer;
    timer.start();
    // The statement is prepared inside the timed part, so its preparation counts toward this
    // path's rate.
    cDBPrepared exists(db,
                       QStringLiteral("SELECT refIDUnique FROM twnav_tWalletJournal WHERE "
                                      "CharOrCorp = ? AND WalletID = ? AND characterID = ? "
                                      "AND refIDUnique IN (") +
                           keys + QStringLiteral(");"),
                       cDBPrepared::Identity::Read, cDBPrepared::Plan::EachRun);
    QString text = kInsert;
    // Takes the "(?, …, ?)" tuple after "VALUES " without the final semicolon. It is appended
    // batch − 1 times to form one insert of batch × 23 parameters; with 64 that is 1472.
    const QString tuple = kInsert.mid(kInsert.indexOf(QStringLiteral("VALUES ")) + 7).chopped(1);
    text.chop(1);
    for (int i = 1; i < batch; ++i) {
        text += QStringLiteral(", ") + tuple;
    }
    cDBPrepared insert(db, text + u';', cDBPrepared::Identity::Returned);
    // Rows left over when fewer than `batch` remain in a page go through this one-row statement
    // instead.
    cDBPrepared single(db, kInsert, cDBPrepared::Identity::Returned);
    if (!db.BeginTrans()) {
        return 0;
    }
    std::int64_t lastId = 0;
    std::vector<QByteArray> page(kPage);
    bool ok = true;
    // Walks the rows page by page. With 100000 rows there are 39 full pages and one of 160.
    for (size_t first = 0; ok && first < rows.size(); first += kPage) {
        const size_t end = std::min(rows.size(), first + kPage);
        exists.BindInteger(0, 1);
        exists.BindInteger(1, 1000);
        exists.BindInteger(2, 90000001);
        for (int i = 0; i < kPage; ++i) {
            // Slots past the last row of a short page repeat the page's first key, so all 2560
            // placeholders are bound. The duplicate does not change the result of IN.
            page[i] = rows[first + i < end ? first + i : first].refIDUnique.toUtf8();
            exists.BindUtf8(3 + i, page[i]);
        }
        // The test must find no existing key. Any hit counts as failure here, since the table
        // starts empty.
        ok = exists.Execute() && exists.AtEnd();
        exists.Reset();
        // Batches never cross a page, because page[i − first] supplies the bound key. A 160-row
        // page gives two inserts of 64 and then 32 single-row inserts.
        for (size_t i = first; ok && i < end;) {
            const bool whole = end - i >= static_cast<size_t>(batch);
            cDBPrepared& st = whole ? insert : single;
            const size_t n = whole ? static_cast<size_t>(batch) : 1;
            for (size_t k = 0; k < n; ++k, ++i) {
                const JournalRow& r = rows[i];
                // Each row in a batch takes the next 23 parameter slots; row k starts at k × 23.
                const int base = static_cast<int>(k) * 23;
                st.BindText(base + 0, r.dateStr);
                st.BindDate(base + 1, r.date);
                st.BindDecimal(base + 2, r.refID);
                st.BindUtf8(base + 3, page[i - first]);
                st.BindInteger(base + 4, r.refTypeID);
                st.BindText(base + 5, r.ownerName1);
                st.BindInteger(base + 6, r.ownerID1);
                st.BindText(base + 7, r.ownerName2);
                st.BindInteger(base + 8, r.ownerID2);
                st.BindText(base + 9, r.argName1);
                st.BindInteger(base + 10, r.argID1);
                st.BindCurrency(base + 11, r.amount);
                st.BindCurrency(base + 12, r.balance);
                st.BindText(base + 13, r.reason);
                st.BindUtf8(base + 14, imported);
                st.BindInteger(base + 15, 1);
                st.BindInteger(base + 16, 1);
                st.BindInteger(base + 17, 90000001);
                st.BindText(base + 18, u"Demo Pilot");
                st.BindInteger(base + 19, 1000);
                st.BindInteger(base + 20, -1);
                st.BindText(base + 21, QStringView());
                st.BindText(base + 22, u"155D4A81");
            }
            ok = st.Execute();
            // Identities come from the rows the statement returns. A statement that returns none
            // still yields one through LastInsertId, and the larger of the two is kept.
            for (; ok && !st.AtEnd(); st.MoveNext()) {
                lastId = st.GetInt64(0);
            }
            if (ok && st.AtEnd()) {
                lastId = std::max(lastId, st.LastInsertId());
            }
            // Reset lets the same prepared statement be bound again for the next batch or row.
            st.Reset();
        }
    }
    // As in throughFacade, success needs the final identity to equal the row count, so the table
    // must start empty with IDs from 1.
    ok = ok && db.Errors().isEmpty() && db.CommitTrans() &&
         lastId == static_cast<std::int64_t>(rows.size());
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!ok) {
        std::fprintf(stderr, "prepared run failed after id %lld\n", static_cast<long long>(lastId));
        printErrors(db);
        return 0;
    }
    return rows.size() / seconds;
}

// Runs one SQL text. On failure it prints SQLite's message and frees it.
bool exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", message ? message : "?");
        sqlite3_free(message);
        return false;
    }
    return true;
}

// The length passed is in bytes, two per UTF-16 unit. SQLITE_TRANSIENT makes SQLite copy the text,
// which matters because temporaries such as the literal names are gone before the step runs.
void bindText(sqlite3_stmt* st, int index, const QString& text) {
    sqlite3_bind_text16(st, index, text.utf16(), static_cast<int>(text.size() * 2),
                        SQLITE_TRANSIENT);
}

// The limit: the same rows, one prepared insert, one transaction, nothing else.
double throughSQLite(const QString& file, const std::vector<JournalRow>& rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK) {
        return 0;
    }
    const QString imported =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString insert = QString(kInsert);
    sqlite3_stmt* st = nullptr;
    // WAL and NORMAL synchronisation are set outside the timed part, as is preparing the
    // statement.
    bool ok = exec(db, "PRAGMA journal_mode = WAL") && exec(db, "PRAGMA synchronous = NORMAL") &&
              sqlite3_prepare16_v2(db, insert.utf16(), -1, &st, nullptr) == SQLITE_OK;
    QElapsedTimer timer;
    timer.start();
    // BEGIN IMMEDIATE takes the write lock at once. The timer covers only the transaction and its
    // inserts.
    ok = ok && exec(db, "BEGIN IMMEDIATE");
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        const JournalRow& r = rows[i];
        bindText(st, 1, r.dateStr);
        // Both date columns receive the same text, so no conversion through QDateTime is timed.
        bindText(st, 2, r.dateStr);
        // refID goes in as a whole integer and the amounts as doubles: the C API's plainest
        // bindings.
        sqlite3_bind_int64(st, 3, r.refID.toWhole());
        bindText(st, 4, r.refIDUnique);
        sqlite3_bind_int(st, 5, r.refTypeID);
        bindText(st, 6, r.ownerName1);
        sqlite3_bind_int(st, 7, r.ownerID1);
        bindText(st, 8, r.ownerName2);
        sqlite3_bind_int(st, 9, r.ownerID2);
        bindText(st, 10, r.argName1);
        sqlite3_bind_int(st, 11, r.argID1);
        sqlite3_bind_double(st, 12, r.amount.toDouble());
        sqlite3_bind_double(st, 13, r.balance.toDouble());
        bindText(st, 14, r.reason);
        bindText(st, 15, imported);
        sqlite3_bind_int(st, 16, 1);
        sqlite3_bind_int(st, 17, 1);
        sqlite3_bind_int(st, 18, 90000001);
        bindText(st, 19, QStringLiteral("Demo Pilot"));
        sqlite3_bind_int(st, 20, 1000);
        sqlite3_bind_int(st, 21, -1);
        bindText(st, 22, QString());
        bindText(st, 23, QStringLiteral("155D4A81"));
        // Each row must complete and reset. The first failure ends the loop, and the function then
        // returns 0.
        ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
    }
    ok = ok && exec(db, "COMMIT");
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok ? rows.size() / seconds : 0;
}

// Creates the file empty, then runs the schema script on it through the database layer. Errors are
// printed whether or not it succeeded.
bool createSQLite(const QString& path, const QString& script) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.close();
    cDBConnection db;
    const bool ok =
        db.Open(QStringLiteral("Provider=SQLite;Data Source=") + path) && db.ExecuteNative(script);
    printErrors(db);
    return ok;
}

double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// Rows per second for each PostgreSQL path. Zero means that path failed or was not reached, and
// main prints "(failed)" for it.
struct PostgreSQLRates {
    double facade = 0;
    double prepared = 0;
    double batched = 0;
    double raw = 0;
};

// libpq's connection string for an ADO-style one (Host, Port, Database, User ID, Password).
std::string libpqConnection(const QString& ado) {
    // ADO keys are matched in lower case and mapped to libpq's names. Other keys, and empty
    // values, are left out.
    static const std::pair<const char*, const char*> keys[] = {{"host", "host"},
                                                               {"port", "port"},
                                                               {"database", "dbname"},
                                                               {"user id", "user"},
                                                               {"password", "password"}};
    std::string result;
    for (const QString& part : ado.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        const QString key = part.left(eq).trimmed().toLower();
        const QString value = part.mid(eq + 1).trimmed();
        for (const auto& [from, native] : keys) {
            if (key == QLatin1StringView(from) && !value.isEmpty()) {
                // Each value is single-quoted. For example, "Host=db;Port=5432" becomes "host='db'
                // port='5432' ".
                result += std::string(native) + "='" + value.toStdString() + "' ";
            }
        }
    }
    return result;
}

// The limit on PostgreSQL: the same rows through libpq, one prepared insert (text values), one
// transaction, no count, no identity.
double throughLibpq(const QString& connection, const std::vector<JournalRow>& rows) {
    PGconn* pg = PQconnectdb(libpqConnection(connection).c_str());
    if (PQstatus(pg) != CONNECTION_OK) {
        std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(pg));
        PQfinish(pg);
        return 0;
    }
    // Runs a statement that returns no rows, printing libpq's message when it fails.
    auto command = [&](const char* sql) {
        PGresult* r = PQexec(pg, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) {
            std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(pg));
        }
        PQclear(r);
        return ok;
    };
    QString insert = kInsert;
    // Replaces each '?' in turn, leftmost first, with $1, $2, …, $23, libpq's numbered form.
    for (int i = 1; insert.contains(u'?'); ++i) {
        insert.replace(insert.indexOf(u'?'), 1, QStringLiteral("$%1").arg(i));
    }
    const std::string imported =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    // No parameter types are given, so the server infers them from the columns. Every value is
    // then sent as text.
    PGresult* prepared = PQprepare(pg, "raw_insert", insert.toStdString().c_str(), 0, nullptr);
    bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
    PQclear(prepared);
    QElapsedTimer timer;
    timer.start();
    // As in throughSQLite, the timer covers the transaction and its inserts but not preparation.
    ok = ok && command("BEGIN");
    std::vector<std::string> text(23);
    const char* values[23];
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        const JournalRow& r = rows[i];
        text[0] = r.dateStr.toStdString();
        text[1] = text[0];
        text[2] = std::to_string(r.refID.toWhole());
        text[3] = r.refIDUnique.toStdString();
        text[4] = std::to_string(r.refTypeID);
        text[5] = r.ownerName1.toStdString();
        text[6] = std::to_string(r.ownerID1);
        text[7] = r.ownerName2.toStdString();
        text[8] = std::to_string(r.ownerID2);
        text[9] = r.argName1.toStdString();
        text[10] = std::to_string(r.argID1);
        text[11] = r.amount.toString().toStdString();
        text[12] = r.balance.toString().toStdString();
        text[13] = r.reason.toStdString();
        text[14] = imported;
        text[15] = "1";
        text[16] = "1";
        text[17] = "90000001";
        text[18] = "Demo Pilot";
        text[19] = "1000";
        text[20] = "-1";
        // The empty corporation name is sent as an empty text, not as NULL.
        text[21] = "";
        text[22] = "155D4A81";
        // The pointers are refreshed for every row, since reassigning the strings may move their
        // buffers.
        for (int c = 0; c < 23; ++c) {
            values[c] = text[c].c_str();
        }
        PGresult* res = PQexecPrepared(pg, "raw_insert", 23, values, nullptr, nullptr, 0);
        ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        if (!ok) {
            std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(pg));
        }
        PQclear(res);
    }
    ok = ok && command("COMMIT");
    const double seconds = timer.nsecsElapsed() / 1e9;
    PQfinish(pg);
    return ok ? rows.size() / seconds : 0;
}

// Creates a database of a unique name, runs the three layer paths and the libpq limit in it, then
// drops it.
PostgreSQLRates onPostgreSQL(const QString& server, const std::vector<JournalRow>& rows) {
    // The process ID plus a random number keeps concurrent runs from sharing a database.
    const QString name = QStringLiteral("foxfetch_bench_%1_%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::global()->bounded(1000000));
    cDBConnection admin;
    if (!admin.Open(server) || !admin.ExecuteNative(QStringLiteral("CREATE DATABASE ") + name)) {
        printErrors(admin);
        return {};
    }
    QString connection = server;
    // Points the connection's Database key at the new database, keeping whatever separator came
    // before it.
    connection.replace(QRegularExpression(QStringLiteral("(^|;)\\s*database\\s*=[^;]*"),
                                          QRegularExpression::CaseInsensitiveOption),
                       QStringLiteral("\\1Database=") + name);
    PostgreSQLRates rate;
    {
        cDBConnection db;
        if (db.Open(connection) && db.ExecuteNative(schema("postgresql.sql"))) {
            rate.facade = throughFacade(db, rows);
            // The journal is emptied and its identity restarted at 1 before each prepared run, so
            // their check that the last ID equals the row count can hold.
            if (db.Execute(QStringLiteral("DELETE * FROM twnav_tWalletJournal;")) &&
                db.ExecuteNative(QStringLiteral(
                    "ALTER TABLE twnav_tWalletJournal ALTER COLUMN ID RESTART WITH 1"))) {
                rate.prepared = throughPrepared(db, rows);
            }
            if (db.Execute(QStringLiteral("DELETE * FROM twnav_tWalletJournal;")) &&
                db.ExecuteNative(QStringLiteral(
                    "ALTER TABLE twnav_tWalletJournal ALTER COLUMN ID RESTART WITH 1"))) {
                rate.batched = throughPrepared(db, rows, 64);
            }
            // The libpq run checks no identity, so emptying the table is enough before it.
            if (db.Execute(QStringLiteral("DELETE * FROM twnav_tWalletJournal;"))) {
                rate.raw = throughLibpq(connection, rows);
            }
        }
        printErrors(db);
    }
    admin.ExecuteNative(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A missing count uses 100000. A zero, negative or non-numeric argument (atoi gives 0) prints
    // the usage.
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: %s [rows]\n", argv[0]);
        return 2;
    }
    const std::vector<JournalRow> rows = makeRows(count);
    const QString script = schema("sqlite.sql");
    if (script.isEmpty()) {
        std::fprintf(stderr, "cannot read the schema\n");
        return 1;
    }
    // The best of three rounds of each path, alternating, into fresh files: the machine may be
    // busy with other work.
    double facade = 0;
    double prepared = 0;
    double raw = 0;
    // Each round uses a fresh temporary folder, which is removed at the end of the round. The
    // order within a round is layer, C API, then prepared statements.
    for (int round = 0; round < 3; ++round) {
        QTemporaryDir dir;
        const QString facadeFile = dir.filePath(QStringLiteral("facade.db"));
        const QString rawFile = dir.filePath(QStringLiteral("raw.db"));
        const QString preparedFile = dir.filePath(QStringLiteral("prepared.db"));
        if (!createSQLite(facadeFile, script) || !createSQLite(rawFile, script) ||
            !createSQLite(preparedFile, script)) {
            std::fprintf(stderr, "cannot create the databases\n");
            return 1;
        }
        cDBConnection db;
        if (!db.Open(QStringLiteral("Provider=SQLite;Data Source=") + facadeFile)) {
            printErrors(db);
            return 1;
        }
        const double f = throughFacade(db, rows);
        const double r = throughSQLite(rawFile, rows);
        cDBConnection preparedDb;
        if (!preparedDb.Open(QStringLiteral("Provider=SQLite;Data Source=") + preparedFile)) {
            printErrors(preparedDb);
            return 1;
        }
        const double p = throughPrepared(preparedDb, rows);
        // Any failed path ends the benchmark at once with status 1.
        if (f <= 0 || r <= 0 || p <= 0) {
            return 1;
        }
        // The best rate of each path is kept, so the one least disturbed by other work counts.
        facade = std::max(facade, f);
        prepared = std::max(prepared, p);
        raw = std::max(raw, r);
    }
    std::printf("wallet journal, %d rows, one transaction (best of three rounds)\n", count);
    std::printf("  SQLite C API, prepared insert only:              %10.0f rows/s\n", raw);
    std::printf("  database layer, count + insert + identity:       %10.0f rows/s\n", facade);
    // The ratios are printed only; no target affects the exit status.
    std::printf("  ratio layer / C API:                             %10.3f\n", facade / raw);
    std::printf("  prepared statements, page test + insert + id:    %10.0f rows/s\n", prepared);
    std::printf("  ratio prepared / C API:                          %10.3f (target >= 0.70)\n",
                prepared / raw);
    const QString server = qEnvironmentVariable("FOXFETCH_TEST_PG");
    if (!server.isEmpty()) {
        // PostgreSQL runs once, after the SQLite rounds, and its ratios are against the best
        // SQLite C API rate.
        const PostgreSQLRates pg = onPostgreSQL(server, rows);
        std::printf("  libpq, one prepared insert, one transaction:     %10.0f rows/s%s\n", pg.raw,
                    pg.raw > 0 ? "" : " (failed)");
        std::printf("  ratio libpq / SQLite C API:                      %10.3f\n", pg.raw / raw);
        // Guarded so a failed libpq run prints 0 instead of dividing by zero.
        std::printf("  ratio batched PostgreSQL / libpq:                %10.3f\n",
                    pg.raw > 0 ? pg.batched / pg.raw : 0.0);
        std::printf("  database layer on PostgreSQL:                    %10.0f rows/s%s\n",
                    pg.facade, pg.facade > 0 ? "" : " (failed)");
        std::printf("  ratio PostgreSQL / SQLite C API:                 %10.3f\n", pg.facade / raw);
        std::printf("  prepared statements on PostgreSQL:               %10.0f rows/s%s\n",
                    pg.prepared, pg.prepared > 0 ? "" : " (failed)");
        std::printf("  ratio prepared PostgreSQL / SQLite C API:        %10.3f\n",
                    pg.prepared / raw);
        std::printf("  prepared, 64 rows per insert, on PostgreSQL:     %10.0f rows/s%s\n",
                    pg.batched, pg.batched > 0 ? "" : " (failed)");
        std::printf("  ratio batched PostgreSQL / SQLite C API:         %10.3f\n",
                    pg.batched / raw);
    } else {
        std::printf("  PostgreSQL: not measured (FOXFETCH_TEST_PG is not set)\n");
    }
    // The peak covers the whole process, including the rows held in memory and every round.
    std::printf("  peak resident memory:                            %10.1f MiB\n",
                peakResidentMiB());
    return 0;
}
