/*
 * Reads query results row by row for callers that fetch fields by name, either from a shared
 * DBStatement whose query has already run or from a single fixed field and value given by the
 * caller. A recordset stands on its first row after construction, and MoveNext steps on; when the
 * rows run out it releases the statement back to the connection. Each typed getter goes through
 * read and fetch, which resolve the field, treat NULL by the caller's choice, and then convert the
 * QVariant with one of the to* helpers. Every failure is recorded through fail, in the
 * connection's error list while the connection lives, or in the application log once it is gone.
 */
#include "app/db/cDBRecordset.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSqlError>
#include <limits>

#include "app/cAppLog.h"
#include "app/db/DBStatement.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"

namespace {

// Recorded when a field is read with no current row: past the last row, after Close, or on a
// recordset that was moved from.
constexpr std::int64_t kErrNoCurrentRow = 3021;
const QString kSource = QStringLiteral("cDBRecordset");

// The decimal text of a stored number, exact for the values SQLite keeps as REAL (it keeps a
// value as REAL only when 15 significant digits hold it).
QString numberText(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            return QString::number(v.toDouble(), 'f', QLocale::FloatingPointShortest);
        default:
            return v.toString().trimmed();
    }
}

// Accepts an optional sign, then digits with an optional point and fraction, or a point and
// digits: "12", "-3." and "+.5" match, while "1e3", "" and " 1" do not.
bool isDecimalText(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)$"));
    return re.match(text).hasMatch();
}

// Whole-number variant types, Bool among them (true reads as 1); converters take these with
// toLongLong and skip text parsing.
bool isWholeType(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
        case QMetaType::Bool:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The weak lifetime handle lets fail tell later whether m_connection still exists; the statement
// is marked busy while this recordset reads it.
cDBRecordset::cDBRecordset(cDBConnection* connection, std::shared_ptr<DBStatement> statement,
                           const QString& jet)
    : m_connection(connection),
      m_connectionLifetime(connection->m_lifetime),
      m_statement(std::move(statement)),
      m_jet(jet) {
    m_statement->busy = true;
    // MoveNext returns at once while AtEnd() holds, so m_atEnd must be cleared before the first
    // step, which puts the recordset on its first row; m_hadRow then records whether the query
    // gave any row at all.
    m_atEnd = false;
    MoveNext();
    m_hadRow = !m_atEnd;
}

// A one-row, one-field recordset with no statement; it counts as open until MoveNext or Close
// clears m_fixed.
cDBRecordset::cDBRecordset(cDBConnection* connection, const QString& jet, const QString& field,
                           const QVariant& value)
    : m_connection(connection),
      m_connectionLifetime(connection->m_lifetime),
      m_fixed(true),
      m_fixedField(field),
      m_fixedValue(value),
      m_jet(jet),
      m_atEnd(false),
      m_hadRow(true) {}

cDBRecordset::~cDBRecordset() {
    Close();
}

// The source is left closed and at its end with m_fixed false, and the statement pointer is moved,
// so only one recordset ever releases the statement.
cDBRecordset::cDBRecordset(cDBRecordset&& other) noexcept
    : m_connection(other.m_connection),
      m_connectionLifetime(std::move(other.m_connectionLifetime)),
      m_statement(std::move(other.m_statement)),
      m_fixed(other.m_fixed),
      m_fixedField(std::move(other.m_fixedField)),
      m_fixedValue(std::move(other.m_fixedValue)),
      m_jet(std::move(other.m_jet)),
      m_atEnd(other.m_atEnd),
      m_hadRow(other.m_hadRow) {
    other.m_fixed = false;
    other.m_atEnd = true;
    other.m_hadRow = false;
}

cDBRecordset& cDBRecordset::operator=(cDBRecordset&& other) noexcept {
    if (this != &other) {
        // Releases any statement this recordset holds before it takes the other's.
        Close();
        m_connection = other.m_connection;
        m_connectionLifetime = std::move(other.m_connectionLifetime);
        m_statement = std::move(other.m_statement);
        m_fixed = other.m_fixed;
        m_fixedField = std::move(other.m_fixedField);
        m_fixedValue = std::move(other.m_fixedValue);
        m_jet = std::move(other.m_jet);
        m_atEnd = other.m_atEnd;
        m_hadRow = other.m_hadRow;
        other.m_fixed = false;
        other.m_atEnd = true;
        other.m_hadRow = false;
    }
    return *this;
}

bool cDBRecordset::IsOpen() const {
    // After MoveNext passes the last row, m_statement is reset, so a query-backed recordset reads
    // as closed from then on.
    return m_fixed || (m_statement && m_statement->query);
}

bool cDBRecordset::AtEnd() const {
    return m_atEnd || !IsOpen();
}

bool cDBRecordset::MoveNext() {
    if (AtEnd()) {
        return false;
    }
    // The fixed row is current from construction, so the first step leaves it at its end.
    if (m_fixed) {
        m_fixed = false;
        m_atEnd = true;
        return false;
    }
    QSqlQuery& q = *m_statement->query;
    if (q.next()) {
        return true;
    }
    m_atEnd = true;
    // next() also returns false on a driver failure; only then does lastError hold something worth
    // recording.
    if (q.lastError().isValid()) {
        m_connection->addDriverError(q.lastError(), m_jet, "MoveNext");
    }
    // The rows are read: the statement goes back to the connection for reuse.
    m_statement->release();
    m_statement.reset();
    return false;
}

// Calling it again does nothing more, since the statement is released only while it is still held.
void cDBRecordset::Close() {
    m_fixed = false;
    if (m_statement) {
        m_statement->release();
        m_statement.reset();
    }
    m_atEnd = true;
}

int cDBRecordset::FieldCount() const {
    if (m_fixed) {
        return 1;
    }
    if (!IsOpen()) {
        return 0;
    }
    // Field names are learned from the statement on first use, not when the recordset is built.
    m_statement->learnFields();
    return static_cast<int>(m_statement->fieldNames.size());
}

QString cDBRecordset::FieldName(int index) const {
    // FieldCount bounds the index, so an index out of range or a closed recordset gives an empty
    // name.
    if (index < 0 || index >= FieldCount()) {
        return {};
    }
    return m_fixed ? m_fixedField : m_statement->fieldNames[index];
}

bool cDBRecordset::HasField(const QString& name) const {
    if (m_fixed) {
        return name.compare(m_fixedField, Qt::CaseInsensitive) == 0;
    }
    if (!IsOpen()) {
        return false;
    }
    m_statement->learnFields();
    // The name is tried as given and then in lower case, so "Amount" still finds a field kept as
    // "amount".
    return m_statement->fields.contains(name) || m_statement->fields.contains(name.toLower());
}

void cDBRecordset::fail(std::int64_t number, const QString& description) const {
    // Once the connection is gone, its error list cannot be reached, so the failure goes to the
    // application log with the SQL text, and only when a log exists.
    if (!m_connectionLifetime.expired()) {
        m_connection->AddError(number, kSource, description, m_jet);
    } else if (AppLog) {
        AppLog->WriteLog(cAppLog::DBError, cAppLog::FailureText(QStringLiteral("cDBRecordset->"),
                                                                number, kSource, description) +
                                               QStringLiteral("\r\nSQL: ") + m_jet);
    }
}

// Failed when there is no current row or no such field, with an error recorded and value left
// untouched; Null for a NULL value, recording Invalid use of Null only when nullIsError; Value
// otherwise.
cDBRecordset::Fetch cDBRecordset::fetch(const QString& name, QVariant& value,
                                        bool nullIsError) const {
    if (!IsOpen() || m_atEnd) {
        fail(kErrNoCurrentRow, QStringLiteral("Either BOF or EOF is True: there is no current "
                                              "record to read field \"%1\" from")
                                   .arg(name));
        return Fetch::Failed;
    }
    int index = -1;
    if (m_fixed) {
        index = name.compare(m_fixedField, Qt::CaseInsensitive) == 0 ? 0 : -1;
    } else {
        m_statement->learnFields();
        index = m_statement->fields.value(name, -1);
        if (index < 0) {
            index = m_statement->fields.value(name.toLower(), -1);
        }
    }
    if (index < 0) {
        fail(cDBConnection::kErrNoSuchField,
             QStringLiteral("Item cannot be found in the collection corresponding to the "
                            "requested name: \"%1\"")
                 .arg(name));
        return Fetch::Failed;
    }
    value = m_fixed ? m_fixedValue : m_statement->query->value(index);
    if (value.isNull()) {
        if (nullIsError) {
            fail(cDBConnection::kErrInvalidNull,
                 QStringLiteral("Invalid use of Null: field \"%1\" is NULL").arg(name));
        }
        return Fetch::Null;
    }
    return Fetch::Value;
}

template <typename T, typename Convert>
T cDBRecordset::read(const QString& name, const T* ifNull, Convert convert) const {
    QVariant v;
    // NULL counts as an error exactly when no ifNull is given, so the one-argument getters record
    // it and return T(), while the overloads with a default return that default silently.
    switch (fetch(name, v, ifNull == nullptr)) {
        case Fetch::Value:
            return convert(v);
        case Fetch::Null:
            return ifNull ? *ifNull : T();
        case Fetch::Failed:
            break;
    }
    // On failure the result is T(): 0, an empty Money, an empty QString or an invalid QDateTime.
    return T();
}

std::int64_t cDBRecordset::GetInt64(const QString& name) const {
    // The lambdas capture name so the converters can name the field in their error text.
    return read<std::int64_t>(name, nullptr, [&](const QVariant& v) { return toInt64(name, v); });
}
std::int64_t cDBRecordset::GetInt64(const QString& name, std::int64_t ifNull) const {
    return read<std::int64_t>(name, &ifNull, [&](const QVariant& v) { return toInt64(name, v); });
}
std::int32_t cDBRecordset::GetInt32(const QString& name) const {
    return read<std::int32_t>(name, nullptr, [&](const QVariant& v) { return toInt32(name, v); });
}
std::int32_t cDBRecordset::GetInt32(const QString& name, std::int32_t ifNull) const {
    return read<std::int32_t>(name, &ifNull, [&](const QVariant& v) { return toInt32(name, v); });
}
Money cDBRecordset::GetMoney(const QString& name) const {
    return read<Money>(name, nullptr, [&](const QVariant& v) { return toMoney(name, v); });
}
Money cDBRecordset::GetMoney(const QString& name, Money ifNull) const {
    return read<Money>(name, &ifNull, [&](const QVariant& v) { return toMoney(name, v); });
}
double cDBRecordset::GetDouble(const QString& name) const {
    return read<double>(name, nullptr, [&](const QVariant& v) { return toDouble(name, v); });
}
double cDBRecordset::GetDouble(const QString& name, double ifNull) const {
    return read<double>(name, &ifNull, [&](const QVariant& v) { return toDouble(name, v); });
}
QString cDBRecordset::GetText(const QString& name) const {
    return read<QString>(name, nullptr, [&](const QVariant& v) { return toText(v); });
}
QString cDBRecordset::GetText(const QString& name, const QString& ifNull) const {
    return read<QString>(name, &ifNull, [&](const QVariant& v) { return toText(v); });
}
QDateTime cDBRecordset::GetDate(const QString& name) const {
    return read<QDateTime>(name, nullptr, [&](const QVariant& v) { return toDate(name, v); });
}
QDateTime cDBRecordset::GetDate(const QString& name, const QDateTime& ifNull) const {
    return read<QDateTime>(name, &ifNull, [&](const QVariant& v) { return toDate(name, v); });
}

// NULL never records an error here; a missing row or field still does, and Value then returns an
// invalid QVariant.
QVariant cDBRecordset::Value(const QString& name) const {
    QVariant v;
    fetch(name, v, false);
    return v;
}

bool cDBRecordset::IsNull(const QString& name) const {
    QVariant v;
    return fetch(name, v, false) == Fetch::Null;
}

std::int64_t cDBRecordset::toInt64(const QString& name, const QVariant& v) const {
    if (isWholeType(v)) {
        return v.toLongLong();
    }
    // Other values go through their decimal text; text refused by either Money::parse or the
    // decimal pattern, such as "abc" or "1e3", is a type mismatch and gives 0.
    const QString text = numberText(v);
    bool ok = false;
    const Money m = Money::parse(text, &ok);
    if (!ok || !isDecimalText(text)) {
        fail(cDBConnection::kErrTypeMismatch,
             QStringLiteral("Type mismatch: field \"%1\" holds \"%2\", not a number")
                 .arg(name, text));
        return 0;
    }
    return m.toWhole();
}

std::int32_t cDBRecordset::toInt32(const QString& name, const QVariant& v) const {
    const std::int64_t value = toInt64(name, v);
    // For example 3000000000 exceeds 2147483647 and is an overflow giving 0; a mismatch inside
    // toInt64 has already given 0 with its own error.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        fail(cDBConnection::kErrOverflow,
             QStringLiteral("Overflow: field \"%1\" holds %2, outside the 32-bit range")
                 .arg(name)
                 .arg(value));
        return 0;
    }
    return static_cast<std::int32_t>(value);
}

Money cDBRecordset::toMoney(const QString& name, const QVariant& v) const {
    if (isWholeType(v)) {
        const qlonglong whole = v.toLongLong();
        // Checked against the int64 limits divided by Money::kScale before fromWhole, so scaling
        // the whole number cannot overflow.
        if (whole > std::numeric_limits<std::int64_t>::max() / Money::kScale ||
            whole < std::numeric_limits<std::int64_t>::min() / Money::kScale) {
            fail(cDBConnection::kErrOverflow,
                 QStringLiteral("Overflow: field \"%1\" holds %2, beyond the currency range")
                     .arg(name)
                     .arg(whole));
            return {};
        }
        return Money::fromWhole(whole);
    }
    const QString text = numberText(v);
    bool ok = false;
    const Money m = Money::parse(text, &ok);
    if (!ok || !isDecimalText(text)) {
        // Text that Money::parse refuses is recorded as an overflow; text it accepts but the
        // decimal pattern refuses is a type mismatch.
        fail(ok ? cDBConnection::kErrTypeMismatch : cDBConnection::kErrOverflow,
             QStringLiteral("Field \"%1\" holds \"%2\", not a currency value").arg(name, text));
        return {};
    }
    return m;
}

double cDBRecordset::toDouble(const QString& name, const QVariant& v) const {
    bool ok = false;
    // Relies on QVariant's own conversion, so any text it converts is accepted; anything else is a
    // mismatch giving 0.
    const double d = v.toDouble(&ok);
    if (!ok) {
        fail(cDBConnection::kErrTypeMismatch,
             QStringLiteral("Type mismatch: field \"%1\" holds \"%2\", not a number")
                 .arg(name, v.toString()));
        return 0;
    }
    return d;
}

QString cDBRecordset::toText(const QVariant& v) const {
    // Date-times get a fixed format and doubles their exact decimal text, so the result does not
    // follow QVariant's default formatting.
    if (v.typeId() == QMetaType::QDateTime) {
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    if (v.typeId() == QMetaType::Double) {
        return numberText(v);
    }
    return v.toString();
}

QDateTime cDBRecordset::toDate(const QString& name, const QVariant& v) const {
    QDateTime dt;
    if (v.typeId() == QMetaType::QDateTime) {
        dt = v.toDateTime();
    } else if (v.typeId() == QMetaType::QDate) {
        dt = v.toDate().startOfDay();
    } else {
        const QString text = v.toString().trimmed();
        // Formats are tried in order and the first valid parse wins; text with milliseconds
        // matches only the third format, and text without seconds only the fourth.
        for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss",
                                   "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
            dt = QDateTime::fromString(text, QString::fromLatin1(format));
            if (dt.isValid()) {
                break;
            }
        }
    }
    if (!dt.isValid()) {
        fail(cDBConnection::kErrTypeMismatch,
             QStringLiteral("Type mismatch: field \"%1\" holds \"%2\", not a date-time")
                 .arg(name, v.toString()));
        return {};
    }
    // A wall-clock value: the same date and time in local time, whatever the backend attached.
    return QDateTime(dt.date(), dt.time());
}
