/*
 * Runs a Jet command through its connection. Each Add method appends a typed parameter, and no
 * value is checked until the command runs. Execute and Open first get the translation from the
 * connection, then bindable converts every parameter into the value the backend stores, and only
 * then does the connection bind and run the statement. A refusal at any of these steps leaves an
 * entry in the connection's error list and stops the run. Open wraps the running statement in a
 * recordset, while Execute frees a SELECT's result at once.
 */
#include "app/db/cDBCommand.h"

#include <cstdio>
#include <limits>

#include "app/db/DBStatement.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"

namespace {

const QString kSource = QStringLiteral("cDBCommand");

// A whole number from an integer, a whole double or decimal text.
bool wholeNumber(const QVariant& v, std::int64_t& out) {
    // Integer types are copied as they are, a Money must have no fraction, and anything else goes
    // through its text, so a double of 2.5 is refused as a fraction.
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::Char:
        case QMetaType::Bool:
            out = v.toLongLong();
            return true;
        case QMetaType::ULongLong: {
            const qulonglong u = v.toULongLong();
            // out is written even when the value is refused; only the result says whether it can
            // be used.
            out = static_cast<std::int64_t>(u);
            return u <= static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max());
        }
        default:
            break;
    }
    if (v.typeId() == QMetaType::fromType<Money>().id()) {
        const Money m = v.value<Money>();
        out = m.toWhole();
        return m.raw() % Money::kScale == 0;
    }
    bool ok = false;
    const Money m = Money::parse(v.toString(), &ok);
    out = m.toWhole();
    // Blank text is refused whatever Money::parse reports for it.
    return ok && m.raw() % Money::kScale == 0 && !v.toString().trimmed().isEmpty();
}

// "yyyy-mm-dd hh:nn:ss", the form both backends read as a wall-clock time.
QString dateText(const QDateTime& when) {
    // The date and time are taken as they stand in the QDateTime, with no time-zone conversion,
    // and the milliseconds are dropped.
    const QDate d = when.date();
    const QTime t = when.time();
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", d.year(),
                                d.month(), d.day(), t.hour(), t.minute(), t.second());
    return QString::fromLatin1(buffer, n);
}

// An empty text, never a null one (a null text would be bound as NULL).
QString nonNull(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

// A Money is taken as it is, a double only when tryFromDouble can represent it, and other values
// through their text; blank text is refused.
bool money(const QVariant& v, Money& out) {
    if (v.typeId() == QMetaType::fromType<Money>().id()) {
        out = v.value<Money>();
        return true;
    }
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const std::optional<Money> money = Money::tryFromDouble(v.toDouble());
        out = money.value_or(Money());
        return money.has_value();
    }
    bool ok = false;
    out = Money::parse(v.toString(), &ok);
    return ok && !v.toString().trimmed().isEmpty();
}

// Currency as the backend stores it exactly: decimal text for PostgreSQL's NUMERIC; for SQLite's
// currency columns (no type affinity) a whole number, a REAL when at most 15 significant digits
// make it exact, decimal text otherwise.
QVariant currencyValue(Money m, cDBConnection::Provider provider) {
    if (provider != cDBConnection::Provider::SQLite) {
        return m.toString();
    }
    // A whole amount is stored as an integer, with no fraction to lose.
    if (m.raw() % Money::kScale == 0) {
        return QVariant::fromValue<qlonglong>(m.toWhole());
    }
    // The significant digits are those of the raw count without its trailing zeros (the value
    // has a fraction, so they lie among the four decimals).
    std::uint64_t digits =
        m.raw() < 0 ? 0 - static_cast<std::uint64_t>(m.raw()) : static_cast<std::uint64_t>(m.raw());
    // This ends because the raw count is no multiple of kScale, so it is not zero; a raw count of
    // 12345000 strips to 12345, five digits, which gives a REAL.
    while (digits % 10 == 0) {
        digits /= 10;
    }
    // 10^15 has sixteen digits, so any count at or above it is stored as text.
    if (digits >= 1000000000000000ULL) {  // more than 15 digits
        return m.toString();
    }
    // Both operands are exact doubles, so the quotient is the double nearest the decimal value.
    return static_cast<double>(m.raw()) / Money::kScale;
}

}  // namespace

QString DBTypeName(DBType type) {
    switch (type) {
        case DBType::Integer:
            return QStringLiteral("32-bit integer");
        case DBType::Text:
            return QStringLiteral("text");
        case DBType::UnsignedTinyInt:
            return QStringLiteral("8-bit unsigned integer");
        case DBType::SmallInt:
            return QStringLiteral("16-bit integer");
        case DBType::Date:
            return QStringLiteral("date");
        case DBType::Currency:
            return QStringLiteral("currency");
        case DBType::Decimal:
            return QStringLiteral("decimal");
        case DBType::LongText:
            return QStringLiteral("long text");
    }
    // Reached only by a value outside the enumerators, which gets an empty name.
    return {};
}

cDBCommand::cDBCommand(cDBConnection* connection, const QString& jetSql)
    : m_connection(connection), m_jet(jetSql) {}

void cDBCommand::AddParameter(const QString& name, DBType type, const QVariant& value, int size) {
    m_parameters.append(Parameter{name, type, value, size});
}

void cDBCommand::AddInteger(const QString& name, std::int64_t value) {
    AddParameter(name, DBType::Integer, QVariant::fromValue<qlonglong>(value));
}

void cDBCommand::AddText(const QString& name, const QString& value, int sizeInBytes) {
    AddParameter(name, DBType::Text, value, sizeInBytes);
}

void cDBCommand::AddText(const QString& name, const QString& value) {
    // The size is two bytes per UTF-16 unit of the value itself, so the check in bindable always
    // lets this text through.
    AddText(name, value, static_cast<int>(value.size() * 2));
}

void cDBCommand::AddByte(const QString& name, std::int64_t value) {
    AddParameter(name, DBType::UnsignedTinyInt, QVariant::fromValue<qlonglong>(value));
}

void cDBCommand::AddSmallInt(const QString& name, std::int64_t value) {
    AddParameter(name, DBType::SmallInt, QVariant::fromValue<qlonglong>(value));
}

void cDBCommand::AddDate(const QString& name, const QDateTime& value) {
    AddParameter(name, DBType::Date, value);
}

void cDBCommand::AddCurrency(const QString& name, Money value) {
    AddParameter(name, DBType::Currency, QVariant::fromValue(value));
}

void cDBCommand::AddDecimal(const QString& name, Money value) {
    AddParameter(name, DBType::Decimal, QVariant::fromValue(value));
}

void cDBCommand::AddLongText(const QString& name, const QString& value) {
    AddParameter(name, DBType::LongText, value);
}

void cDBCommand::AddNull(const QString& name, DBType type) {
    AddParameter(name, type, QVariant());
}

// Values are appended in parameter order, matching the caller's "?" by position. The first refusal
// stops the loop, returns false and leaves values incomplete.
bool cDBCommand::bindable(QVariantList& values) const {
    values.reserve(m_parameters.size());
    for (qsizetype i = 0; i < m_parameters.size(); ++i) {
        const Parameter& p = m_parameters[i];
        // The texts of a refusal are built only when one is needed.
        auto refuse = [&](std::int64_t number, const QString& why) {
            // Parameters are numbered from 1 in the message, and an unnamed one shows as "?".
            m_connection->AddError(
                number, kSource,
                QStringLiteral("Parameter %1 (%2, %3): ")
                        .arg(i + 1)
                        .arg(p.name.isEmpty() ? QStringLiteral("?") : p.name, DBTypeName(p.type)) +
                    why,
                m_jet);
            return false;
        };
        // A Money shows its decimal text in a refusal, not the text its QVariant would give.
        auto text = [&p] {
            return p.value.typeId() == QMetaType::fromType<Money>().id()
                       ? p.value.value<Money>().toString()
                       : p.value.toString();
        };
        // A null value passes for every type, with no range or size check.
        if (p.value.isNull()) {
            values.append(QVariant());
            continue;
        }
        switch (p.type) {
            case DBType::Integer:
            case DBType::SmallInt:
            case DBType::UnsignedTinyInt: {
                std::int64_t v = 0;
                if (!wholeNumber(p.value, v)) {
                    return refuse(cDBConnection::kErrTypeMismatch,
                                  QStringLiteral("\"%1\" is not a whole number").arg(text()));
                }
                // Integer allows the 32-bit range, SmallInt the 16-bit range and UnsignedTinyInt 0
                // to 255. AddByte with 300 is refused as "300 is outside the range 0 to 255".
                const auto [low, high] =
                    p.type == DBType::Integer
                        ? std::pair<std::int64_t,
                                    std::int64_t>{std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max()}
                    : p.type == DBType::SmallInt
                        ? std::pair<std::int64_t,
                                    std::int64_t>{std::numeric_limits<std::int16_t>::min(),
                                                  std::numeric_limits<std::int16_t>::max()}
                        : std::pair<std::int64_t, std::int64_t>{0, 255};
                if (v < low || v > high) {
                    return refuse(cDBConnection::kErrOverflow,
                                  QStringLiteral("%1 is outside the range %2 to %3")
                                      .arg(v)
                                      .arg(low)
                                      .arg(high));
                }
                // The range check above makes the narrowing to int exact.
                values.append(static_cast<int>(v));
                break;
            }
            case DBType::Text: {
                const QString value = nonNull(p.value.toString());
                // Two bytes per UTF-16 unit: "abcd" counts as 8 bytes and is refused against a
                // declared size of 6. A Text parameter added with the default size of 0 admits
                // only empty text, and a negative size admits none.
                const qsizetype bytes = value.size() * 2;
                if (p.size < 0 || bytes > p.size) {
                    return refuse(cDBConnection::kErrParameter,
                                  QStringLiteral("a text of %1 bytes exceeds the declared size of "
                                                 "%2 bytes")
                                      .arg(bytes)
                                      .arg(p.size));
                }
                values.append(value);
                break;
            }
            case DBType::LongText:
                values.append(nonNull(p.value.toString()));
                break;
            case DBType::Date: {
                // Text is converted by QDateTime's own parsing, and a result that is not valid is
                // refused.
                const QDateTime when = p.value.toDateTime();
                if (!when.isValid()) {
                    return refuse(
                        cDBConnection::kErrTypeMismatch,
                        QStringLiteral("\"%1\" is not a date-time").arg(p.value.toString()));
                }
                // Both backends get the same "yyyy-mm-dd hh:nn:ss" text.
                values.append(dateText(when));
                break;
            }
            case DBType::Currency: {
                Money m;
                if (!money(p.value, m)) {
                    return refuse(cDBConnection::kErrTypeMismatch,
                                  QStringLiteral("\"%1\" is not a currency value").arg(text()));
                }
                // The stored form depends on the provider: text for PostgreSQL, and an integer,
                // REAL or text for SQLite.
                values.append(currencyValue(m, m_connection->provider()));
                break;
            }
            case DBType::Decimal: {
                std::int64_t v = 0;
                // A Decimal must be a whole number; a fraction is refused, not rounded.
                if (!wholeNumber(p.value, v)) {
                    return refuse(cDBConnection::kErrTypeMismatch,
                                  QStringLiteral("\"%1\" is not a whole number").arg(text()));
                }
                values.append(QVariant::fromValue<qlonglong>(v));
                break;
            }
        }
    }
    return true;
}

bool cDBCommand::Execute() {
    // Without a connection there is no error list, so the failure shows only in the result.
    if (!m_connection) {
        return false;
    }
    // Translation failures are already recorded by translate, so nothing more is added here.
    const JetSql::Translation tr = m_connection->translate(m_jet, "Execute");
    QVariantList values;
    if (!tr.ok || !bindable(values)) {
        return false;
    }
    std::shared_ptr<DBStatement> st = m_connection->run(tr, values, m_jet, "Execute");
    if (!st) {
        return false;
    }
    // A SELECT's rows are not wanted here; release finishes the query and marks the statement no
    // longer busy, so acquire can hand it out again.
    if (tr.isSelect) {
        st->release();
    }
    return true;
}

cDBRecordset cDBCommand::Open() {
    if (!m_connection) {
        return {};
    }
    const JetSql::Translation tr = m_connection->translate(m_jet, "Open");
    QVariantList values;
    if (!tr.ok || !bindable(values)) {
        return {};
    }
    // A statement that is not a SELECT still runs, and may write, before the empty recordset is
    // returned.
    std::shared_ptr<DBStatement> st = m_connection->run(tr, values, m_jet, "Open");
    if (!st || !tr.isSelect) {
        return {};
    }
    // The recordset takes over the running statement, which stays busy while its rows are read.
    return cDBRecordset(m_connection, std::move(st), m_jet);
}
