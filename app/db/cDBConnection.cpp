#include "app/db/cDBConnection.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <atomic>

#include "app/db/ConnectionString.h"
#include "app/db/DBStatement.h"
#include "app/db/cDBPrepared.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"

namespace {

// Text or bytes of this size or more are a whole document (a large list) rather than a value.
constexpr qsizetype kLargeValueBytes = qsizetype(4) << 20;

bool carriesLargeValue(const QVariantList& values) {
    return std::any_of(values.cbegin(), values.cend(), [](const QVariant& v) {
        switch (v.typeId()) {
            case QMetaType::QString:
                return static_cast<const QString*>(v.constData())->size() * 2 >= kLargeValueBytes;
            case QMetaType::QByteArray:
                return static_cast<const QByteArray*>(v.constData())->size() >= kLargeValueBytes;
            default:
                return false;
        }
    });
}

// Compiled statements kept per connection. Statements that differ only in their literals share
// one entry, so the data code needs a few dozen; the bound keeps statements whose shape varies
// (lists of ids) from growing without end.
constexpr qsizetype kCacheLimit = 256;

std::atomic<int> gConnectionCounter{0};

// The keys of an ADO connection string in lower case, with their unquoted values.
QHash<QString, QString> parseConnectionString(const QString& text) {
    QHash<QString, QString> keys;
    for (const ConnectionString::Entry& entry : ConnectionString::Parse(text)) {
        keys.insert(entry.key.toLower(), entry.value);  // the last of a key counts
    }
    return keys;
}

QString firstOf(const QHash<QString, QString>& keys, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const auto it = keys.find(QString::fromLatin1(name));
        if (it != keys.end()) {
            return it.value();
        }
    }
    return {};
}

const QString kSavepoint = QStringLiteral("fx_statement");

// The first line of a driver's message, for the lines the user reads (the log keeps it whole).
QString firstLine(const QString& text) {
    return text.trimmed().section(u'\n', 0, 0).trimmed();
}

// Whether a statement changes the database (a failure of a read never refuses writes).
bool isWrite(const QString& statement) {
    static const char* const kVerbs[] = {"INSERT", "UPDATE", "DELETE", "REPLACE",
                                         "CREATE", "DROP",   "ALTER"};
    const QString text = statement.trimmed();
    for (const char* verb : kVerbs) {
        if (text.startsWith(QLatin1String(verb), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// A PostgreSQL state of a connection that is gone: connection exceptions (class 08) and the
// server shutting down or terminating the session (57P01 to 57P03).
bool lostState(const QString& sqlState) {
    return sqlState.startsWith(QLatin1String("08")) || sqlState.startsWith(QLatin1String("57P0"));
}

// What a failure of the backend, by its own code, says about the statements after it.
cDBConnection::Condition classify(cDBConnection::Provider provider, const QSqlError& error) {
    using Condition = cDBConnection::Condition;
    const QString code = error.nativeErrorCode();
    if (provider == cDBConnection::Provider::SQLite) {
        bool numeric = false;
        const int primary = code.toInt(&numeric) & 0xff;  // extended codes keep it in the low byte
        if (!numeric) {
            return Condition::Usable;
        }
        switch (primary) {
            case 8:   // SQLITE_READONLY
            case 10:  // SQLITE_IOERR
            case 13:  // SQLITE_FULL
            case 14:  // SQLITE_CANTOPEN
                return Condition::WritesRefused;
            case 1:  // SQLITE_ERROR: only a missing table among its many causes
                return error.databaseText().contains(QLatin1String("no such table"))
                           ? Condition::WritesRefused
                           : Condition::Usable;
            default:
                return Condition::Usable;
        }
    }
    if (lostState(code)) {
        return Condition::Lost;
    }
    if (code == QLatin1String("25006") || code.startsWith(QLatin1String("53")) ||
        code == QLatin1String("42P01") || code == QLatin1String("42501")) {
        return Condition::WritesRefused;  // read-only, resources, missing table, privilege
    }
    return Condition::Usable;
}

}  // namespace

void DBStatement::learnFields() {
    if (fieldsKnown || !query) {
        return;
    }
    const QSqlRecord record = query->record();
    for (int i = 0; i < record.count(); ++i) {
        fieldNames.append(record.fieldName(i));
        fields.insert(record.fieldName(i), i);  // as the backend names it, and in lower case
        fields.insert(record.fieldName(i).toLower(), i);
    }
    fieldsKnown = true;
}

void DBStatement::release() {
    if (query) {
        query->finish();
    }
    busy = false;
}

cDBConnection::cDBConnection()
    : m_name(QStringLiteral("foxfetch-db-%1").arg(gConnectionCounter.fetch_add(1))) {}

cDBConnection::~cDBConnection() {
    Close();
    for (cDBPrepared* prepared : m_prepared) {
        prepared->m_connection = nullptr;
    }
}

bool cDBConnection::Open(const QString& connectionString) {
    Close();
    m_connectionString = connectionString;
    const QHash<QString, QString> keys = parseConnectionString(connectionString);
    m_dataSource = firstOf(keys, {"data source"});
    const QString provider = firstOf(keys, {"provider"}).toLower();
    bool ok = false;
    if (provider == u"sqlite") {
        m_provider = Provider::SQLite;
        ok = openSQLite(m_dataSource);
    } else if (provider == u"postgresql") {
        m_provider = Provider::PostgreSQL;
        ok = openPostgreSQL(keys);
    } else {
        AddError(kErrConnection, QStringLiteral("cDBConnection"),
                 provider.isEmpty()
                     ? QStringLiteral("The connection string names no Provider (SQLite or "
                                      "PostgreSQL)")
                     : QStringLiteral("Provider cannot be found: unknown provider \"%1\" (use "
                                      "SQLite or PostgreSQL)")
                           .arg(firstOf(keys, {"provider"})));
    }
    if (!ok) {
        Close();
        m_provider = Provider::None;
        return false;
    }
    return true;
}

bool cDBConnection::openSQLite(const QString& file) {
    const QString source = QStringLiteral("SQLite");
    if (file.isEmpty()) {
        AddError(kErrConnection, source,
                 QStringLiteral("The connection string names no Data Source"));
        return false;
    }
    if (!QFileInfo(file).isFile()) {
        AddError(kErrConnection, source,
                 QStringLiteral("The database file \"%1\" does not exist").arg(file));
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        AddError(kErrConnection, source, QStringLiteral("The Qt SQLite driver is not installed"));
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs));
        if (!db.open()) {
            addDriverError(db.lastError(), {}, "Open");
            return false;
        }
    }
    m_open = true;
    // WAL lets the desktop product read while this program writes; a file that is no database
    // fails here. The log is copied back into the file every 8192 pages (32 MiB at 4 KiB pages)
    // rather than every 1000: a walk commits page after page into the same index pages, and each
    // copy writes them anew and waits for the disk twice.
    return simple(QStringLiteral("PRAGMA journal_mode = WAL"), "Open") &&
           simple(QStringLiteral("PRAGMA wal_autocheckpoint = 8192"), "Open") &&
           simple(QStringLiteral("PRAGMA synchronous = NORMAL"), "Open") &&
           simple(QStringLiteral("PRAGMA busy_timeout = %1").arg(m_busyTimeoutMs), "Open");
}

bool cDBConnection::openPostgreSQL(const QHash<QString, QString>& keys) {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        AddError(kErrConnection, QStringLiteral("PostgreSQL"),
                 QStringLiteral("The Qt PostgreSQL driver is not installed"));
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        db.setHostName(firstOf(keys, {"host", "server", "data source"}));
        const QString port = firstOf(keys, {"port"});
        if (!port.isEmpty()) {
            db.setPort(port.toInt());
        }
        db.setDatabaseName(firstOf(keys, {"database", "initial catalog"}));
        db.setUserName(firstOf(keys, {"user id", "uid", "user", "username"}));
        db.setPassword(firstOf(keys, {"password", "pwd"}));
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
        if (!db.open()) {
            addDriverError(db.lastError(), {}, "Open");
            return false;
        }
    }
    m_open = true;
    return simple(QStringLiteral("SET DateStyle TO ISO, YMD"), "Open") &&
           simple(QStringLiteral("SET client_min_messages TO WARNING"), "Open");
}

void cDBConnection::Close() {
    if (m_open && m_inTransaction && m_condition != Condition::Lost) {
        simple(QStringLiteral("ROLLBACK"), "Close");
    }
    m_inTransaction = false;
    m_savepointBehind = false;
    // The engine's own statements go before the driver's connection does.
    for (cDBPrepared* prepared : m_prepared) {
        prepared->finalize();
    }
    if (m_condition == Condition::Lost && QSqlDatabase::contains(m_name)) {
        // The driver goes first: the statements of a session the server has ended are then
        // dropped without asking the server to free them (a warning each on standard error).
        QSqlDatabase::removeDatabase(m_name);
    }
    for (auto& st : m_cache) {
        st->query.reset();
        st->busy = false;
    }
    for (auto& weak : m_uncached) {
        if (auto st = weak.lock()) {
            st->query.reset();
            st->busy = false;
        }
    }
    m_cache.clear();
    m_uncached.clear();
    m_translations.clear();
    if (QSqlDatabase::contains(m_name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    m_open = false;
}

bool cDBConnection::IsOpen() const {
    return m_open;
}

QString cDBConnection::DataSource() const {
    return m_dataSource;
}

const QList<DBError>& cDBConnection::Errors() const {
    return m_errors;
}

void cDBConnection::ClearErrors() {
    m_errors.clear();
}

void cDBConnection::ClearCondition() {
    m_condition = Condition::Usable;
    m_conditionText.clear();
}

void cDBConnection::setCondition(Condition condition, const QString& text) {
    if (condition == Condition::Usable || condition == m_condition ||
        m_condition == Condition::Lost) {
        return;
    }
    const bool wasUsable = m_condition == Condition::Usable;
    m_condition = condition;
    m_conditionText = firstLine(text);
    if (wasUsable && m_onCondition) {
        m_onCondition();
    }
}

bool cDBConnection::held(bool write) {
    if (m_condition == Condition::Lost) {
        m_errors.append(
            DBError{kErrConnection, QStringLiteral("cDBConnection"),
                    QStringLiteral("The connection to the database is lost: ") + m_conditionText,
                    QString()});
        return true;
    }
    if (write && m_condition == Condition::WritesRefused && m_onCondition) {
        m_errors.append(DBError{kErrStatement, QStringLiteral("cDBConnection"),
                                QStringLiteral("The database refuses writes: ") + m_conditionText,
                                QString()});
        return true;
    }
    return false;
}

bool cDBConnection::Probe() {
    if (!m_open || m_condition == Condition::Lost) {
        return false;
    }
    if (m_provider != Provider::PostgreSQL) {
        return true;
    }
    QString cause = QStringLiteral("no connection to the server");
    {
        // The driver's open state is the state of its session (PQstatus).
        const QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT 1"))) {
                return true;
            }
            const QSqlError error = q.lastError();
            if (!error.nativeErrorCode().isEmpty() && !lostState(error.nativeErrorCode())) {
                return true;  // it answered, with an error of its own (an aborted transaction)
            }
            cause = error.databaseText().trimmed().isEmpty() ? error.driverText()
                                                             : error.databaseText().trimmed();
        }
    }
    setCondition(Condition::Lost, cause);
    return false;
}

bool cDBConnection::Reopen() {
    if (m_connectionString.isEmpty()) {
        return false;
    }
    const QString connection = m_connectionString;
    const Condition before = m_condition;
    const QString beforeText = m_conditionText;
    Close();
    ClearCondition();
    const bool ok = Open(connection);
    if (!ok && before != Condition::Usable) {
        // Until a reopen succeeds, statements keep failing at once and in silence.
        m_condition = before;
        m_conditionText = beforeText;
    }
    return ok;
}

void cDBConnection::AddError(std::int64_t number, const QString& source, const QString& description,
                             const QString& statement) {
    m_errors.append(DBError{number, source, description, statement});
}

void cDBConnection::addDriverError(const QSqlError& error, const QString& statement,
                                   const char* operation) {
    Q_UNUSED(operation);
    bool numeric = false;
    std::int64_t number = error.nativeErrorCode().toLongLong(&numeric);
    if (!numeric) {
        number = kErrStatement;
    }
    QString description = error.databaseText().trimmed();
    if (description.isEmpty()) {
        description = error.driverText();
    }
    if (!error.nativeErrorCode().isEmpty() && m_provider == Provider::PostgreSQL) {
        description += QStringLiteral(" (SQLSTATE ") + error.nativeErrorCode() + u')';
    }
    AddError(number,
             m_provider == Provider::PostgreSQL ? QStringLiteral("PostgreSQL")
                                                : QStringLiteral("SQLite"),
             description, statement);
    if (!m_open) {
        return;  // a failed open says it through its own result
    }
    Condition condition = classify(m_provider, error);
    if (condition == Condition::Usable && m_provider == Provider::PostgreSQL &&
        error.nativeErrorCode().isEmpty() && !Probe()) {
        m_conditionText = firstLine(description);  // no answer: the server is gone
        return;
    }
    setCondition(condition, description);
}

JetSql::Backend cDBConnection::backend() const {
    return m_provider == Provider::PostgreSQL ? JetSql::Backend::PostgreSQL
                                              : JetSql::Backend::SQLite;
}

JetSql::Translation cDBConnection::translate(const QString& jet, const char* operation) {
    Q_UNUSED(operation);
    if (m_condition == Condition::Lost) {
        held(false);
        return {};
    }
    if (!m_open) {
        AddError(kErrClosed, QStringLiteral("cDBConnection"),
                 QStringLiteral("Operation is not allowed when the connection is closed"), jet);
        return {};
    }
    const auto known = m_translations.constFind(jet);
    if (known != m_translations.constEnd()) {
        return known.value();
    }
    JetSql::Translation tr = JetSql::Translate(jet, backend());
    const bool fixed = std::all_of(tr.placeholders.cbegin(), tr.placeholders.cend(),
                                   [](const JetSql::Placeholder& p) { return p.callerIndex >= 0; });
    if (tr.ok && fixed) {
        if (m_translations.size() >= kCacheLimit) {
            m_translations.clear();
        }
        m_translations.insert(jet, tr);
    }
    if (!tr.ok) {
        AddError(kErrStatement, QStringLiteral("cDBConnection"),
                 QStringLiteral("The statement cannot be translated: ") + tr.error, jet);
    }
    return tr;
}

std::shared_ptr<DBStatement> cDBConnection::acquire(const QString& nativeSql, const QString& jet) {
    const auto it = m_cache.constFind(nativeSql);
    if (it != m_cache.constEnd() && !it.value()->busy && it.value()->query) {
        return it.value();
    }
    auto st = std::make_shared<DBStatement>();
    st->nativeSql = nativeSql;
    st->query = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_name, false));
    // PostgreSQL reads a forward-only result row by row and loses it when another statement
    // runs meanwhile (a nested walk); its results are read whole instead.
    st->query->setForwardOnly(m_provider != Provider::PostgreSQL);
    st->query->setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!st->query->prepare(nativeSql)) {
        addDriverError(st->query->lastError(), jet, "Prepare");
        return nullptr;
    }
    ++m_compiled;
    if (it == m_cache.constEnd()) {
        if (m_cache.size() >= kCacheLimit) {
            for (auto c = m_cache.begin(); c != m_cache.end();) {
                c = c.value()->busy ? std::next(c) : m_cache.erase(c);
            }
        }
        m_cache.insert(nativeSql, st);
    } else {
        // The cached statement is still being read (a nested walk over the same statement).
        std::erase_if(m_uncached, [](const auto& w) { return w.expired(); });
        m_uncached.push_back(st);
    }
    return st;
}

std::shared_ptr<DBStatement> cDBConnection::run(const JetSql::Translation& tr,
                                                const QVariantList& callerValues,
                                                const QString& jet, const char* operation) {
    if (callerValues.size() != tr.callerParameters) {
        AddError(kErrParameter, QStringLiteral("cDBConnection"),
                 QStringLiteral("The statement has %1 placeholders but %2 parameters were given")
                     .arg(tr.callerParameters)
                     .arg(callerValues.size()),
                 jet);
        return nullptr;
    }
    if (held(!tr.isSelect)) {
        return nullptr;
    }
    // Inside a PostgreSQL transaction a failed statement would abort the whole transaction; a
    // savepoint after every write limits the loss to the failed statement, as on SQLite.
    const bool savepoints = m_inTransaction && m_provider == Provider::PostgreSQL;
    if (savepoints && !catchUpSavepoint(operation)) {
        return nullptr;
    }
    std::shared_ptr<DBStatement> st = acquire(tr.sql, jet);
    if (!st) {
        if (savepoints) {
            simple(QStringLiteral("ROLLBACK TO SAVEPOINT ") + kSavepoint, operation);
        }
        return nullptr;
    }
    QSqlQuery& q = *st->query;
    for (int i = 0; i < tr.placeholders.size(); ++i) {
        const JetSql::Placeholder& ph = tr.placeholders[i];
        q.bindValue(i, ph.callerIndex >= 0 ? callerValues[ph.callerIndex] : ph.literal);
    }
    if (!q.exec()) {
        addDriverError(q.lastError(), jet, operation);
        q.finish();
        if (savepoints) {
            simple(QStringLiteral("ROLLBACK TO SAVEPOINT ") + kSavepoint, operation);
        }
        return nullptr;
    }
    if (!tr.isSelect && m_provider == Provider::SQLite) {
        // The driver has reset the statement already; left active, it answers the identity.
        m_lastWrite = st;
    } else if (!tr.isSelect) {
        q.finish();
        m_savepointBehind = savepoints;
    }
    if (!tr.isSelect && carriesLargeValue(callerValues)) {
        // A write that carried a whole document is not kept compiled: the driver and the engine
        // would hold copies of the value until the statement runs again.
        const auto cached = m_cache.constFind(st->nativeSql);
        if (cached != m_cache.constEnd() && cached.value() == st) {
            m_cache.erase(cached);
        }
        st->query.reset();
    }
    return st;
}

bool cDBConnection::catchUpSavepoint(const char* operation) {
    if (!m_savepointBehind) {
        return true;
    }
    m_savepointBehind = false;
    return simple(QStringLiteral("RELEASE SAVEPOINT %1; SAVEPOINT %1").arg(kSavepoint), operation);
}

void cDBConnection::rollbackStatement(const char* operation) {
    if (m_condition != Condition::Lost) {
        simple(QStringLiteral("ROLLBACK TO SAVEPOINT ") + kSavepoint, operation);
    }
}

bool cDBConnection::simple(const QString& nativeSql, const char* operation) {
    if (held(isWrite(nativeSql))) {
        return false;
    }
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    if (!q.exec(nativeSql)) {
        addDriverError(q.lastError(), nativeSql, operation);
        return false;
    }
    return true;
}

cDBRecordset cDBConnection::OpenRecordset(const QString& jetSql) {
    const JetSql::Translation tr = translate(jetSql, "OpenRecordset");
    if (!tr.ok) {
        return {};
    }
    if (tr.isIdentity && m_provider == Provider::SQLite) {
        const std::shared_ptr<DBStatement> write = m_lastWrite.lock();
        if (write && write->query && write->query->isActive()) {
            const QVariant id = write->query->lastInsertId();  // sqlite3_last_insert_rowid
            if (id.isValid()) {
                return cDBRecordset(this, jetSql, tr.identityAlias, id);
            }
        }
    }
    std::shared_ptr<DBStatement> st = run(tr, {}, jetSql, "OpenRecordset");
    if (!st || !tr.isSelect) {
        return {};
    }
    return cDBRecordset(this, std::move(st), jetSql);
}

bool cDBConnection::Execute(const QString& jetSql) {
    const JetSql::Translation tr = translate(jetSql, "Execute");
    if (!tr.ok) {
        return false;
    }
    std::shared_ptr<DBStatement> st = run(tr, {}, jetSql, "Execute");
    if (!st) {
        return false;
    }
    if (tr.isSelect) {
        st->release();
    }
    return true;
}

bool cDBConnection::ExecuteNative(const QString& script) {
    if (m_condition == Condition::Lost) {
        return !held(false);
    }
    if (!m_open) {
        AddError(kErrClosed, QStringLiteral("cDBConnection"),
                 QStringLiteral("Operation is not allowed when the connection is closed"));
        return false;
    }
    for (const QString& statement : JetSql::SplitScript(script)) {
        if (!simple(statement, "ExecuteNative")) {
            return false;
        }
    }
    return true;
}

bool cDBConnection::BeginTrans() {
    if (m_condition == Condition::Lost) {
        return !held(false);
    }
    if (!m_open) {
        AddError(kErrClosed, QStringLiteral("cDBConnection"),
                 QStringLiteral("Operation is not allowed when the connection is closed"));
        return false;
    }
    if (m_inTransaction) {
        AddError(kErrTransaction, QStringLiteral("cDBConnection"),
                 QStringLiteral("A transaction is already running; transactions do not nest"));
        return false;
    }
    // IMMEDIATE takes the write lock at once (waiting up to the busy time-out), so a document's
    // reads and writes see one state of the file.
    const bool ok = m_provider == Provider::SQLite
                        ? simple(QStringLiteral("BEGIN IMMEDIATE"), "BeginTrans")
                        : simple(QStringLiteral("BEGIN; SAVEPOINT ") + kSavepoint, "BeginTrans");
    m_inTransaction = ok;
    m_savepointBehind = false;
    return ok;
}

bool cDBConnection::CommitTrans() {
    if (m_condition == Condition::Lost) {
        m_inTransaction = false;  // the server rolled it back when the session ended
        return !held(false);
    }
    if (!m_open || !m_inTransaction) {
        AddError(kErrTransaction, QStringLiteral("cDBConnection"),
                 QStringLiteral("No transaction is running"));
        return false;
    }
    m_savepointBehind = false;  // the commit keeps every write
    if (simple(QStringLiteral("COMMIT"), "CommitTrans")) {
        m_inTransaction = false;
        return true;
    }
    // A commit that did not happen is reported, and the transaction is not left half open.
    simple(QStringLiteral("ROLLBACK"), "CommitTrans");
    m_inTransaction = false;
    return false;
}

bool cDBConnection::RollbackTrans() {
    if (m_condition == Condition::Lost) {
        m_inTransaction = false;
        m_savepointBehind = false;
        return !held(false);
    }
    if (!m_open || !m_inTransaction) {
        AddError(kErrTransaction, QStringLiteral("cDBConnection"),
                 QStringLiteral("No transaction is running"));
        return false;
    }
    m_inTransaction = false;
    m_savepointBehind = false;
    return simple(QStringLiteral("ROLLBACK"), "RollbackTrans");
}

void cDBConnection::setBusyTimeout(int ms) {
    m_busyTimeoutMs = ms;
    if (m_open && m_provider == Provider::SQLite) {
        simple(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms), "setBusyTimeout");
    }
}
