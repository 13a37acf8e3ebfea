/*
 * Compiles one Jet statement once and runs it many times with positional parameters: on SQLite as
 * a persistent sqlite3 statement, on PostgreSQL as a server-side named statement, or as text
 * planned at each run under Plan::EachRun. The translation from the connection splits its
 * placeholders into literals, which bindLiterals binds once, and caller parameters, which the Bind
 * methods write straight into SQLite or into text buffers that Execute hands to libpq. Each run
 * binds every caller parameter, then calls Execute and reads rows with MoveNext and the Get
 * methods until AtEnd. Inside a PostgreSQL transaction each run shares the connection's statement
 * savepoint state with the connection's own statements. The object registers itself in the
 * connection's m_prepared list for its whole lifetime.
 */
#include "app/db/cDBPrepared.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QLocale>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/db/JetSql.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"

namespace {

// The source of the errors found here; refusals of a bound value are filed under "cDBCommand"
// instead.
const QString kSource = QStringLiteral("cDBPrepared");

// Numbers the PostgreSQL statement names across every connection in the process; atomic so objects
// built on different threads never take the same number.
std::atomic<int> gStatementCounter{0};

// The engine handle behind a Qt driver, when the driver hands out one of that type.
template <typename Handle>
Handle* driverHandle(const QString& connectionName, const char* typeName) {
    // The false argument only looks the connection up without opening it; an unknown name gives an
    // invalid database and so a null handle.
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isValid() || !db.driver()) {
        return nullptr;
    }
    // The driver wraps its native pointer in a QVariant; the type name is compared before the
    // cast, so a driver handing out another type yields null instead of a wrong pointer.
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), typeName) != 0) {
        return nullptr;
    }
    // The variant stores the Handle* itself, so constData() points at that pointer and is
    // dereferenced once.
    return *static_cast<Handle* const*>(v.constData());
}

// UTF-16 to UTF-8 into a buffer that keeps its capacity from run to run. A lone surrogate
// becomes U+FFFD.
void appendUtf8(std::string& out, QStringView text) {
    // Appends without clearing, so callers empty the buffer first. Example: U+00E9 becomes C3 A9;
    // the pair D83D DE00 combines to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and becomes F0 9F 98
    // 80.
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // A high surrogate combines only when a low one follows; any other surrogate unit,
        // including a low one standing first, is replaced.
        if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        }
        // The last continuation byte is the same for the two-, three- and four-byte forms, so it
        // is written once here.
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The UTF-16 units of a UTF-8 text: one per lead byte, two for a four-byte sequence.
qsizetype utf16Units(QByteArrayView utf8) {
    // Continuation bytes (10xxxxxx) count nothing, each lead byte counts one, and a lead of F0 or
    // above counts one more because that character is a surrogate pair in UTF-16. Example: "a", C3
    // A9, F0 9F 98 80 give 1 + 1 + 2 = 4 units.
    qsizetype units = 0;
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        units += (b & 0xC0) != 0x80;
        units += b >= 0xF0;
    }
    return units;
}

// The statement's "?" outside quotes as PostgreSQL's $1, $2, ...
std::string numberedPlaceholders(const QString& sql) {
    // Works on UTF-8 bytes: quotes and "?" are ASCII and never occur inside a multi-byte sequence.
    // A doubled quote leaves and re-enters quote mode, so escaped quotes keep the state right.
    // Example: "a = ? AND b = '?'" becomes "a = $1 AND b = '?'".
    const QByteArray utf8 = sql.toUtf8();
    std::string out;
    out.reserve(utf8.size() + 16);
    char quote = 0;
    int n = 0;
    for (const char c : utf8) {
        if (quote) {
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            out += '$';
            out += std::to_string(++n);
            continue;
        }
        out += c;
    }
    return out;
}

// The connection's statement savepoint, renewed after every write inside a transaction.
constexpr const char* kReleaseSavepoint = "RELEASE SAVEPOINT fx_statement";
// Releasing and setting the savepoint again moves it to just after the last successful write, so a
// later failure rolls back only its own statement.
constexpr const char* kSetSavepoint = "SAVEPOINT fx_statement";

// Sends the renewal of the statement savepoint and the statement in one pipeline: one round
// trip instead of two. Returns the first result that is not a success (the failed command's
// error) or the statement's result; null when the pipeline could not be used, with nothing sent.
PGresult* runAfterSavepoint(PGconn* pg, const std::string& name, const std::string& sql,
                            int natives, const char* const* values, bool* sent) {
    *sent = false;
#ifdef LIBPQ_HAS_PIPELINING
    // Only a connection not already in pipeline mode is used; when entering fails, nothing is sent
    // and the caller falls back to separate round trips.
    if (PQpipelineStatus(pg) != PQ_PIPELINE_OFF || PQenterPipelineMode(pg) != 1) {
        return nullptr;
    }
    // sent is set even when a send fails, because part of the pipeline may already have gone out
    // and the caller must not run the statement a second time.
    const bool queued =
        PQsendQueryParams(pg, kReleaseSavepoint, 0, nullptr, nullptr, nullptr, nullptr, 0) &&
        PQsendQueryParams(pg, kSetSavepoint, 0, nullptr, nullptr, nullptr, nullptr, 0) &&
        (name.empty()
             ? PQsendQueryParams(pg, sql.c_str(), natives, nullptr, values, nullptr, nullptr, 0)
             : PQsendQueryPrepared(pg, name.c_str(), natives, values, nullptr, nullptr, 0)) &&
        PQpipelineSync(pg);
    *sent = true;
    PGresult* answer = nullptr;
    // Three commands, each ended by a null result, then the end of the pipeline.
    for (int command = 0; queued && command < 3; ++command) {
        while (PGresult* r = PQgetResult(pg)) {
            const ExecStatusType status = PQresultStatus(r);
            const bool failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
            if (!answer && (failed || command == 2)) {
                answer = r;  // the first failure, else the statement's answer
            } else {
                PQclear(r);
            }
        }
    }
    // Results are drained up to the sync marker, because libpq refuses to leave pipeline mode
    // while results are still pending.
    while (PGresult* r = PQgetResult(pg)) {
        const bool end = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (end) {
            break;
        }
    }
    PQexitPipelineMode(pg);
    return answer;
#else
    (void)pg;
    (void)name;
    (void)sql;
    (void)natives;
    (void)values;
    return nullptr;
#endif
}

}  // namespace

// Backend state of one prepared statement. The parameter vectors serve both providers; lite, stmt
// and active are used only on SQLite, and pg, name, sql, result and row only on PostgreSQL.
struct cDBPrepared::Engine {
    cDBConnection::Provider provider = cDBConnection::Provider::None;
    // The native position (0-based) of each caller parameter.
    std::vector<int> nativeOf;
    // The text of each native parameter (PostgreSQL; SQLite for texts) and whether it is NULL.
    std::vector<std::string> buffers;
    // 1 marks a native parameter to be sent as NULL; Execute turns it into a null pointer in
    // values.
    std::vector<char> nulls;
    // The pointer array libpq reads, rebuilt from buffers and nulls at each Execute because
    // rebinding can move a buffer's data.
    std::vector<const char*> values;
    // Which caller parameters this run has bound.
    std::vector<char> bound;
    // Counts distinct caller indexes bound since the last Execute; bindPrepared compares it with
    // the number of caller parameters.
    int boundCount = 0;

    sqlite3* lite = nullptr;
    sqlite3_stmt* stmt = nullptr;
    bool active = false;  // stepped since the last reset

    PGconn* pg = nullptr;
    std::string name;
    std::string sql;  // planned at each run when the statement has no name
    PGresult* result = nullptr;
    // The current row in result; Execute sets it to 0 and MoveNext advances it.
    int row = 0;

    ~Engine() { drop(); }
    // lite and pg are borrowed from the Qt driver, so they are only forgotten here, never closed;
    // only the SQLite statement and the held result are freed.
    void drop() {
        if (stmt) {
            sqlite3_finalize(stmt);
            stmt = nullptr;
        }
        if (result) {
            PQclear(result);
            result = nullptr;
        }
        lite = nullptr;
        pg = nullptr;
        active = false;
    }
    // prepare clears pg on every PostgreSQL failure, so this is true only after a successful
    // prepare.
    bool ready() const { return stmt || pg; }
    // Ends the current run but keeps the bindings: sqlite3_reset leaves bound values in place, and
    // the PostgreSQL buffers are untouched. That is why the literals bound once stay valid.
    void resetRun() {
        if (stmt && active) {
            sqlite3_reset(stmt);
        }
        active = false;
        if (result) {
            PQclear(result);
            result = nullptr;
        }
        row = 0;
    }
};

// Registers before preparing so the connection knows of the object even when preparing fails. A
// failure leaves the cause in Errors(), and the next bind or Execute tries once more.
cDBPrepared::cDBPrepared(cDBConnection& connection, const QString& jetSql, Identity identity,
                         Plan plan)
    : m_connection(&connection),
      m_jet(jetSql),
      m_identity(identity),
      m_plan(plan),
      m_engine(std::make_unique<Engine>()) {
    m_connection->m_prepared.push_back(this);
    prepare();
}

// Unregisters only while a connection pointer is still held.
cDBPrepared::~cDBPrepared() {
    finalize();
    if (m_connection) {
        std::erase(m_connection->m_prepared, this);
    }
}

bool cDBPrepared::IsPrepared() const {
    return m_engine->ready();
}

// After this, IsPrepared() is false and the next bind or Execute prepares again; m_atEnd makes
// every read report the end.
void cDBPrepared::finalize() {
    m_engine->drop();
    m_atEnd = true;
}

bool cDBPrepared::prepare() {
    if (!m_connection) {
        return false;
    }
    const JetSql::Translation tr = m_connection->translate(m_jet, "Prepare");
    if (!tr.ok) {
        return false;
    }
    Engine& e = *m_engine;
    // Finalizes any earlier statement before the new one replaces it.
    e.drop();
    m_translated = true;
    m_isSelect = tr.isSelect;
    m_isWrite = !tr.isSelect;
    m_callerParameters = tr.callerParameters;
    e.provider = m_connection->provider();
    const int natives = static_cast<int>(tr.placeholders.size());
    // Positions that no placeholder maps to stay -1. Example: placeholders [literal, caller 0,
    // caller 1] give nativeOf {1, 2}, and native 0 is filled by bindLiterals.
    e.nativeOf.assign(m_callerParameters, -1);
    e.buffers.assign(natives, std::string());
    e.nulls.assign(natives, 0);
    e.values.assign(natives, nullptr);
    e.bound.assign(m_callerParameters, 0);
    e.boundCount = 0;
    for (int i = 0; i < natives; ++i) {
        const JetSql::Placeholder& ph = tr.placeholders[i];
        if (ph.callerIndex >= 0 && ph.callerIndex < m_callerParameters) {
            e.nativeOf[ph.callerIndex] = i;
        }
    }
    const QString connectionName = m_connection->ConnectionName();
    if (e.provider == cDBConnection::Provider::SQLite) {
        e.lite = driverHandle<sqlite3>(connectionName, "sqlite3*");
        if (!e.lite) {
            m_connection->AddError(cDBConnection::kErrConnection, kSource,
                                   QStringLiteral("The SQLite driver hands out no handle"), m_jet);
            return false;
        }
        // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused for a long
        // time; the length is given in bytes of the UTF-8 text.
        const QByteArray sql = tr.sql.toUtf8();
        if (sqlite3_prepare_v3(e.lite, sql.constData(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &e.stmt, nullptr) != SQLITE_OK) {
            // The error code is read first, while it still belongs to the failed prepare, and
            // becomes the native code of the recorded error.
            const int code = sqlite3_errcode(e.lite);
            e.stmt = nullptr;
            fail(QStringLiteral("Unable to execute statement"),
                 QString::fromUtf8(sqlite3_errmsg(e.lite)), QString::number(code));
            e.lite = nullptr;
            return false;
        }
    } else {
        e.pg = driverHandle<PGconn>(connectionName, "pg_conn*");  // PGconn is struct pg_conn
        if (!e.pg) {
            m_connection->AddError(cDBConnection::kErrConnection, kSource,
                                   QStringLiteral("The PostgreSQL driver hands out no handle"),
                                   m_jet);
            return false;
        }
        std::string sql = numberedPlaceholders(tr.sql);
        // The trailing ";" and spaces are stripped so the clause joins the statement. Example:
        // "INSERT ... VALUES ($1);" becomes "INSERT ... VALUES ($1) RETURNING ID". Execute then
        // stands on that row, and LastInsertId reads row 0, column 0.
        if (m_identity == Identity::Returned && m_isWrite) {
            while (!sql.empty() && (sql.back() == ';' || sql.back() == ' ')) {
                sql.pop_back();
            }
            sql += " RETURNING ID";
        }
        // No server-side statement is made; the text goes through PQexecParams at each run, so the
        // server plans it with that run's values.
        if (m_plan == Plan::EachRun) {
            e.name.clear();
            e.sql = std::move(sql);
            return bindLiterals(tr);
        }
        e.name = "fx_prepared_" + std::to_string(gStatementCounter.fetch_add(1));
        // A statement the server refuses to compile would abort a running transaction.
        const bool savepoints = m_connection->m_inTransaction;
        if (savepoints && !m_connection->catchUpSavepoint("Prepare")) {
            e.pg = nullptr;
            return false;
        }
        // With no parameter types given, the server infers the type of each $n, and every value is
        // sent as text.
        PGresult* res = PQprepare(e.pg, e.name.c_str(), sql.c_str(), natives, nullptr);
        const bool ok = res && PQresultStatus(res) == PGRES_COMMAND_OK;
        if (!ok) {
            const QString code =
                res ? QString::fromUtf8(PQresultErrorField(res, PG_DIAG_SQLSTATE)) : QString();
            const QString text =
                QString::fromUtf8(res ? PQresultErrorMessage(res) : PQerrorMessage(e.pg));
            PQclear(res);
            e.pg = nullptr;
            fail(QStringLiteral("Unable to prepare statement"), text, code);
            // Rolls back to the statement savepoint so the running transaction survives the
            // refused prepare.
            if (savepoints) {
                m_connection->rollbackStatement("Prepare");
            }
            return false;
        }
        PQclear(res);
    }
    return bindLiterals(tr);
}

// Literal placeholders are bound once per prepare. On SQLite, integers go in as int64, doubles as
// double and everything else as text; on PostgreSQL all of them are sent as the text in buffers.
// SQLITE_STATIC needs the buffer to outlive the binding, and literal buffers are never rewritten
// until the next prepare.
bool cDBPrepared::bindLiterals(const JetSql::Translation& tr) {
    Engine& e = *m_engine;
    const int natives = static_cast<int>(tr.placeholders.size());
    // The literals the translation lifted out of the statement are bound once.
    for (int i = 0; i < natives; ++i) {
        const JetSql::Placeholder& ph = tr.placeholders[i];
        if (ph.callerIndex >= 0) {
            continue;
        }
        const QVariant& v = ph.literal;
        if (v.isNull()) {
            e.nulls[i] = 1;
            if (e.stmt) {
                sqlite3_bind_null(e.stmt, i + 1);
            }
            continue;
        }
        e.buffers[i].clear();
        appendUtf8(e.buffers[i], v.toString());
        const bool whole = v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong;
        const bool real = v.typeId() == QMetaType::Double;
        if (e.stmt && whole) {
            sqlite3_bind_int64(e.stmt, i + 1, v.toLongLong());
        } else if (e.stmt && real) {
            sqlite3_bind_double(e.stmt, i + 1, v.toDouble());
        } else if (e.stmt) {
            sqlite3_bind_text(e.stmt, i + 1, e.buffers[i].data(),
                              static_cast<int>(e.buffers[i].size()), SQLITE_STATIC);
        }
    }
    return true;
}

// Wraps both texts in a QSqlError so the connection records the failure like one from the driver,
// always with the Jet text and the operation "Execute". Returns false so callers can return it
// directly.
bool cDBPrepared::fail(const QString& driverText, const QString& databaseText,
                       const QString& code) {
    if (m_connection) {
        m_connection->addDriverError(
            QSqlError(driverText, databaseText.trimmed(), QSqlError::StatementError, code), m_jet,
            "Execute");
    }
    return false;
}

// Sets m_refused, so the next Execute fails without running and then clears it. The message counts
// parameters from 1 and names the declared type.
bool cDBPrepared::refuse(int index, std::int64_t number, const QString& why, DBType type) {
    m_refused = true;
    if (m_connection) {
        m_connection->AddError(
            number, QStringLiteral("cDBCommand"),
            QStringLiteral("Parameter %1 (?, %2): ").arg(index + 1).arg(DBTypeName(type)) + why,
            m_jet);
    }
    return false;
}

// Until a run has been refused, an unprepared statement gets one more prepare; a failure sets
// m_refused so the later binds of the same run do not retry.
bool cDBPrepared::checkIndex(int index) {
    // A statement that could not be prepared for this run is tried once, not at every bind.
    if (!m_engine->ready() && (m_refused || !prepare())) {
        m_refused = true;
        return false;
    }
    if (index < 0 || index >= m_callerParameters) {
        m_refused = true;
        if (m_connection) {
            m_connection->AddError(
                cDBConnection::kErrParameter, kSource,
                QStringLiteral("The statement has %1 placeholders; there is no parameter %2")
                    .arg(m_callerParameters)
                    .arg(index + 1),
                m_jet);
        }
        return false;
    }
    Engine& e = *m_engine;
    // A bind during an open run ends that run first, because SQLite refuses to bind to a statement
    // that has been stepped and not reset.
    if (e.active || e.result) {
        e.resetRun();
        m_atEnd = true;
    }
    if (!e.bound[index]) {
        e.bound[index] = 1;
        ++e.boundCount;
    }
    return true;
}

// Clears the NULL mark and the buffer of the native position the caller index maps to, ready for
// the new text.
std::string& cDBPrepared::slot(int index) {
    Engine& e = *m_engine;
    const int native = e.nativeOf[index];
    e.nulls[native] = 0;
    std::string& buffer = e.buffers[native];
    buffer.clear();
    return buffer;
}

// The range follows the declared type: SmallInt allows -32768 to 32767, UnsignedTinyInt 0 to 255,
// and any other type the 32-bit range. Example: 300 as UnsignedTinyInt is refused with
// kErrOverflow.
bool cDBPrepared::BindInteger(int index, std::int64_t value, DBType type) {
    if (!checkIndex(index)) {
        return false;
    }
    const auto [low, high] =
        type == DBType::SmallInt
            ? std::pair<std::int64_t, std::int64_t>{std::numeric_limits<std::int16_t>::min(),
                                                    std::numeric_limits<std::int16_t>::max()}
        : type == DBType::UnsignedTinyInt
            ? std::pair<std::int64_t, std::int64_t>{0, 255}
            : std::pair<std::int64_t, std::int64_t>{std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max()};
    if (value < low || value > high) {
        return refuse(
            index, cDBConnection::kErrOverflow,
            QStringLiteral("%1 is outside the range %2 to %3").arg(value).arg(low).arg(high), type);
    }
    return BindInt64(index, value);
}

// SQLite receives the integer itself; PostgreSQL gets its decimal text, and 24 characters hold the
// longest value, "-9223372036854775808", which has 20.
bool cDBPrepared::BindInt64(int index, std::int64_t value) {
    if (!checkIndex(index)) {
        return false;
    }
    Engine& e = *m_engine;
    if (e.stmt) {
        e.nulls[e.nativeOf[index]] = 0;
        sqlite3_bind_int64(e.stmt, e.nativeOf[index] + 1, value);
        return true;
    }
    std::string& buffer = slot(index);
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    buffer.assign(text, end);
    return true;
}

bool cDBPrepared::BindDouble(int index, double value) {
    if (!checkIndex(index)) {
        return false;
    }
    Engine& e = *m_engine;
    if (e.stmt) {
        e.nulls[e.nativeOf[index]] = 0;
        sqlite3_bind_double(e.stmt, e.nativeOf[index] + 1, value);
        return true;
    }
    std::string& buffer = slot(index);
    char text[32];
    // "%.17g" gives enough digits to read back the same double; the longest output, such as
    // "-1.7976931348623157e+308", fits in 32 characters.
    const int n = std::snprintf(text, sizeof text, "%.17g", value);
    buffer.assign(text, n);
    return true;
}

// The declared size is measured as two bytes per UTF-16 unit, and a negative size skips the check.
// Example: 10 characters need 20 bytes, so a declared size of 16 is refused.
bool cDBPrepared::BindText(int index, QStringView value, int sizeInBytes) {
    if (!checkIndex(index)) {
        return false;
    }
    const qsizetype bytes = value.size() * 2;
    if (sizeInBytes >= 0 && bytes > sizeInBytes) {
        return refuse(index, cDBConnection::kErrParameter,
                      QStringLiteral("a text of %1 bytes exceeds the declared size of %2 bytes")
                          .arg(bytes)
                          .arg(sizeInBytes),
                      DBType::Text);
    }
    std::string& buffer = slot(index);
    appendUtf8(buffer, value);
    Engine& e = *m_engine;
    if (e.stmt) {
        sqlite3_bind_text(e.stmt, e.nativeOf[index] + 1, buffer.data(),
                          static_cast<int>(buffer.size()), SQLITE_STATIC);
    }
    return true;
}

// The same two-bytes-per-unit measure is applied without decoding; the bytes are then copied as
// they are, not re-encoded.
bool cDBPrepared::BindUtf8(int index, QByteArrayView utf8, int sizeInBytes) {
    if (!checkIndex(index)) {
        return false;
    }
    if (sizeInBytes >= 0) {
        const qsizetype bytes = utf16Units(utf8) * 2;
        if (bytes > sizeInBytes) {
            return refuse(index, cDBConnection::kErrParameter,
                          QStringLiteral("a text of %1 bytes exceeds the declared size of %2 "
                                         "bytes")
                              .arg(bytes)
                              .arg(sizeInBytes),
                          DBType::Text);
        }
    }
    std::string& buffer = slot(index);
    buffer.assign(utf8.data(), utf8.size());
    Engine& e = *m_engine;
    if (e.stmt) {
        sqlite3_bind_text(e.stmt, e.nativeOf[index] + 1, buffer.data(),
                          static_cast<int>(buffer.size()), SQLITE_STATIC);
    }
    return true;
}

// The whole-number test uses the raw scaled value, so a value like 12.00 goes in as the integer
// 12.
bool cDBPrepared::BindCurrency(int index, Money value) {
    if (!checkIndex(index)) {
        return false;
    }
    Engine& e = *m_engine;
    // As cDBCommand stores currency: decimal text for PostgreSQL's NUMERIC; on SQLite (no type
    // affinity) a whole number, a REAL when at most 15 significant digits make it exact,
    // decimal text otherwise.
    if (e.stmt) {
        const int position = e.nativeOf[index] + 1;
        e.nulls[position - 1] = 0;
        if (value.raw() % Money::kScale == 0) {
            sqlite3_bind_int64(e.stmt, position, value.toWhole());
            return true;
        }
        // The negation in unsigned arithmetic also covers the most negative raw value. The loop
        // ends because raw is not a multiple of kScale and so is not zero.
        std::uint64_t digits = value.raw() < 0 ? 0 - static_cast<std::uint64_t>(value.raw())
                                               : static_cast<std::uint64_t>(value.raw());
        while (digits % 10 == 0) {
            digits /= 10;
        }
        // Below 10^15 at most 15 significant digits remain, which a double holds exactly. Example:
        // a raw value of 1234500 not divisible by kScale keeps 12345, five digits, and is stored
        // as a REAL.
        if (digits < 1000000000000000ULL) {
            sqlite3_bind_double(e.stmt, position, static_cast<double>(value.raw()) / Money::kScale);
            return true;
        }
        std::string& buffer = slot(index);
        appendUtf8(buffer, value.toString());
        sqlite3_bind_text(e.stmt, position, buffer.data(), static_cast<int>(buffer.size()),
                          SQLITE_STATIC);
        return true;
    }
    std::string& buffer = slot(index);
    appendUtf8(buffer, value.toString());
    return true;
}

// Only whole values pass. Example: 12.5 is refused with kErrTypeMismatch, and 12 is bound through
// BindInt64 as 12.
bool cDBPrepared::BindDecimal(int index, Money value) {
    if (!checkIndex(index)) {
        return false;
    }
    if (value.raw() % Money::kScale != 0) {
        return refuse(index, cDBConnection::kErrTypeMismatch,
                      QStringLiteral("\"%1\" is not a whole number").arg(value.toString()),
                      DBType::Decimal);
    }
    return BindInt64(index, value.toWhole());
}

// An invalid value is refused with kErrTypeMismatch. A valid one is sent as "YYYY-MM-DD hh:mm:ss"
// text in the value's own time spec; milliseconds are dropped.
bool cDBPrepared::BindDate(int index, const QDateTime& value) {
    if (!checkIndex(index)) {
        return false;
    }
    if (!value.isValid()) {
        return refuse(index, cDBConnection::kErrTypeMismatch,
                      QStringLiteral("\"%1\" is not a date-time").arg(value.toString()),
                      DBType::Date);
    }
    const QDate d = value.date();
    const QTime t = value.time();
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year(),
                                d.month(), d.day(), t.hour(), t.minute(), t.second());
    return BindUtf8(index, QByteArrayView(text, n));
}

// On PostgreSQL the mark makes Execute pass a null pointer for this position.
bool cDBPrepared::BindNull(int index) {
    if (!checkIndex(index)) {
        return false;
    }
    Engine& e = *m_engine;
    e.nulls[e.nativeOf[index]] = 1;
    if (e.stmt) {
        sqlite3_bind_null(e.stmt, e.nativeOf[index] + 1);
    }
    return true;
}

// Clears the bound markers on every path, so each run must bind every parameter again, even though
// the engine still holds the earlier values. A refused bind fails this one run, its cause already
// in Errors(). Example: with three parameters of which 0 and 2 are bound, the count is 2, not 3,
// and the run fails.
bool cDBPrepared::bindPrepared() {
    Engine& e = *m_engine;
    const bool complete = e.boundCount == m_callerParameters;
    std::fill(e.bound.begin(), e.bound.end(), 0);
    e.boundCount = 0;
    if (m_refused) {
        m_refused = false;
        return false;
    }
    if (!complete) {
        m_connection->AddError(cDBConnection::kErrParameter, kSource,
                               QStringLiteral("Not every parameter of the statement was bound"),
                               m_jet);
        return false;
    }
    return true;
}

// Order matters: the earlier run is ended, a failed prepare is retried, and the binds are checked
// before the connection state, so every run consumes its bound markers.
bool cDBPrepared::Execute() {
    m_atEnd = true;
    if (!m_connection) {
        return false;
    }
    cDBConnection& db = *m_connection;
    Engine& e = *m_engine;
    e.resetRun();
    if (!e.ready() && (m_refused || !prepare())) {
        m_refused = false;
        return false;
    }
    if (!bindPrepared()) {
        return false;
    }
    // A Lost connection is passed on so held() reports it; any other closed connection is reported
    // here as closed.
    if (!db.m_open && db.m_condition != cDBConnection::Condition::Lost) {
        db.AddError(cDBConnection::kErrClosed, QStringLiteral("cDBConnection"),
                    QStringLiteral("Operation is not allowed when the connection is closed"),
                    m_jet);
        return false;
    }
    if (db.held(m_isWrite)) {
        return false;
    }
    if (e.stmt) {
        // A SELECT stands on its first row after Execute. A statement that is done is reset at
        // once so SQLite releases it instead of keeping it active.
        const int rc = sqlite3_step(e.stmt);
        e.active = true;
        if (rc == SQLITE_ROW) {
            m_atEnd = false;
            return true;
        }
        if (rc == SQLITE_DONE) {
            e.resetRun();
            return true;
        }
        // sqlite3_reset returns the error code of the failed step, which becomes the code of the
        // error.
        const int code = sqlite3_reset(e.stmt);
        e.active = false;
        return fail(QStringLiteral("Unable to fetch row"),
                    QString::fromUtf8(sqlite3_errmsg(e.lite)), QString::number(code));
    }
    // Inside a transaction a savepoint after every write keeps a failed statement from
    // aborting the transaction, as on the connection's other path.
    const bool savepoints = db.m_inTransaction;
    const int natives = static_cast<int>(e.values.size());
    for (int i = 0; i < natives; ++i) {
        e.values[i] = e.nulls[i] ? nullptr : e.buffers[i].c_str();
    }
    // The savepoint a write left behind is renewed in the statement's own round trip.
    bool sent = false;
    if (savepoints && db.m_savepointBehind) {
        e.result = runAfterSavepoint(e.pg, e.name, e.sql, natives, e.values.data(), &sent);
        // After a pipeline the savepoint is no longer behind: either it was renewed, or the
        // failure below rolls back to it.
        db.m_savepointBehind = !sent;
    }
    // Without a pipeline, the behind savepoint is renewed in its own round trip before the
    // statement.
    if (!sent && savepoints && !db.catchUpSavepoint("Execute")) {
        return false;
    }
    if (!sent) {
        e.result = e.name.empty() ? PQexecParams(e.pg, e.sql.c_str(), natives, nullptr,
                                                 e.values.data(), nullptr, nullptr, 0)
                                  : PQexecPrepared(e.pg, e.name.c_str(), natives, e.values.data(),
                                                   nullptr, nullptr, 0);
    }
    // A null result, when nothing came back at all, counts as a fatal error, and its text comes
    // from the connection.
    const ExecStatusType status = e.result ? PQresultStatus(e.result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const QString code = e.result
                                 ? QString::fromUtf8(PQresultErrorField(e.result, PG_DIAG_SQLSTATE))
                                 : QString();
        const QString text =
            QString::fromUtf8(e.result ? PQresultErrorMessage(e.result) : PQerrorMessage(e.pg));
        // The code and text are already copied into QStrings, so the result can be freed before
        // the error is recorded.
        e.resetRun();
        fail(QStringLiteral("Unable to execute statement"), text, code);
        if (savepoints) {
            db.rollbackStatement("Execute");
        }
        return false;
    }
    if (m_isWrite) {
        // Only a write leaves the savepoint behind; outside a transaction this is false.
        db.m_savepointBehind = savepoints;
    }
    e.row = 0;
    // A SELECT, and an insert that returns its identities, stand on their first row.
    const bool rows = m_isSelect || m_identity == Identity::Returned;
    // A write without RETURNING reports AtEnd at once.
    m_atEnd = !rows || PQntuples(e.result) == 0;
    return true;
}

// Keeps the bindings but not the bound markers; those were already cleared by the last Execute.
void cDBPrepared::Reset() {
    m_engine->resetRun();
    m_atEnd = true;
}

// Execute already stands on the first row, so the first MoveNext moves to the second. Example:
// with two PostgreSQL rows, Execute gives row 0, MoveNext gives row 1, and the next MoveNext
// reaches 2, which is at the end.
bool cDBPrepared::MoveNext() {
    Engine& e = *m_engine;
    if (m_atEnd) {
        return false;
    }
    if (e.stmt) {
        const int rc = sqlite3_step(e.stmt);
        if (rc == SQLITE_ROW) {
            return true;
        }
        m_atEnd = true;
        if (rc == SQLITE_DONE) {
            e.resetRun();
            return false;
        }
        const int code = sqlite3_reset(e.stmt);
        e.active = false;
        return fail(QStringLiteral("Unable to fetch row"),
                    QString::fromUtf8(sqlite3_errmsg(e.lite)), QString::number(code));
    }
    if (!e.result || ++e.row >= PQntuples(e.result)) {
        m_atEnd = true;
        return false;
    }
    return true;
}

// On SQLite the count is known from the statement alone; on PostgreSQL only while a result is
// held.
int cDBPrepared::ColumnCount() const {
    const Engine& e = *m_engine;
    if (e.stmt) {
        return sqlite3_column_count(e.stmt);
    }
    return e.result ? PQnfields(e.result) : 0;
}

// Past the end every column reads as NULL, so the Get methods return their empty values. The
// column index is not checked.
bool cDBPrepared::IsNull(int column) const {
    const Engine& e = *m_engine;
    if (m_atEnd) {
        return true;
    }
    if (e.stmt) {
        return sqlite3_column_type(e.stmt, column) == SQLITE_NULL;
    }
    return !e.result || PQgetisnull(e.result, e.row, column);
}

std::int64_t cDBPrepared::GetInt64(int column) const {
    const Engine& e = *m_engine;
    if (IsNull(column)) {
        return 0;
    }
    if (e.stmt) {
        return sqlite3_column_int64(e.stmt, column);
    }
    const char* text = PQgetvalue(e.result, e.row, column);
    std::int64_t value = 0;
    // The text is parsed up to the first character that is not a digit, and unparsable text leaves
    // 0. Example: "12.5" gives 12.
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

double cDBPrepared::GetDouble(int column) const {
    const Engine& e = *m_engine;
    if (IsNull(column)) {
        return 0;
    }
    if (e.stmt) {
        return sqlite3_column_double(e.stmt, column);
    }
    // strtod gives 0 for text that is not a number.
    return std::strtod(PQgetvalue(e.result, e.row, column), nullptr);
}

QString cDBPrepared::GetText(int column) const {
    const Engine& e = *m_engine;
    if (IsNull(column)) {
        return {};
    }
    if (e.stmt) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(e.stmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(e.stmt, column));
    }
    return QString::fromUtf8(PQgetvalue(e.result, e.row, column),
                             PQgetlength(e.result, e.row, column));
}

// The view points into memory of SQLite or libpq and is valid only until the next MoveNext,
// Execute or Reset.
QByteArrayView cDBPrepared::GetUtf8(int column) const {
    const Engine& e = *m_engine;
    if (IsNull(column)) {
        return {};
    }
    if (e.stmt) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(e.stmt, column));
        return QByteArrayView(text, sqlite3_column_bytes(e.stmt, column));
    }
    return QByteArrayView(PQgetvalue(e.result, e.row, column),
                          PQgetlength(e.result, e.row, column));
}

Money cDBPrepared::GetMoney(int column) const {
    const Engine& e = *m_engine;
    if (IsNull(column)) {
        return {};
    }
    if (e.stmt) {
        // The SQLite storage type chooses the reading. Integers are whole amounts. A REAL is first
        // written as the shortest decimal text that reads back the same double, so a stored 0.1
        // parses as 0.1 rather than its binary expansion. Text, and every PostgreSQL NUMERIC, goes
        // through Money::parse.
        switch (sqlite3_column_type(e.stmt, column)) {
            case SQLITE_INTEGER:
                return Money::fromWhole(sqlite3_column_int64(e.stmt, column));
            case SQLITE_FLOAT:
                return Money::parse(QString::number(sqlite3_column_double(e.stmt, column), 'f',
                                                    QLocale::FloatingPointShortest));
            default:
                break;
        }
    }
    return Money::parse(GetText(column));
}

std::int64_t cDBPrepared::LastInsertId() {
    Engine& e = *m_engine;
    // Reads the rowid of the last insert on the shared SQLite handle, whichever statement of the
    // connection made it; lite is never set on PostgreSQL.
    if (e.lite) {
        return sqlite3_last_insert_rowid(e.lite);
    }
    if (!e.pg) {
        return 0;
    }
    // The row RETURNING produced is read without another round trip.
    if (m_identity == Identity::Returned && e.result && PQntuples(e.result) > 0) {
        const char* text = PQgetvalue(e.result, 0, 0);
        std::int64_t value = 0;
        std::from_chars(text, text + std::strlen(text), value);
        return value;
    }
    // The connection's identity read keeps a failure from aborting the transaction.
    cDBRecordset rs = m_connection->OpenRecordset(QStringLiteral("SELECT @@IDENTITY AS ID;"));
    // With no row, the identity is 0.
    const std::int64_t value = rs.AtEnd() ? 0 : rs.GetInt64(QStringLiteral("ID"), 0);
    rs.Close();
    return value;
}
