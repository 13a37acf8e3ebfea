/*
 * Shared HTTP helpers of the ESI routes: timestamp text in ISO and HTTP-date forms, parsing of
 * HTTP dates, and filling an HttpResponse with compact JSON, plain error objects or OAuth-style
 * errors, all through SetJson.
 */
#include "EsiHttp.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace eveapisim {

QString IsoTime(qint64 secsSinceEpoch) {
    return QDateTime::fromSecsSinceEpoch(secsSinceEpoch, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QByteArray HttpDateText(qint64 secsSinceEpoch) {
    // The C locale keeps day and month names in English whatever the system locale is.
    return QLocale::c()
               .toString(QDateTime::fromSecsSinceEpoch(secsSinceEpoch, Qt::UTC),
                         QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
               .toLatin1() +
           " GMT";
}

qint64 ReadHttpDate(const QByteArray& text) {
    QString plain = QString::fromLatin1(text.trimmed());
    // Anything without the trailing " GMT", or anything that fails to parse, yields 0.
    if (!plain.endsWith(QLatin1String(" GMT"))) {
        return 0;
    }
    plain.chop(4);
    QDateTime time = QLocale::c().toDateTime(plain, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    // The parsed fields are wall-clock UTC, so the spec is set before converting rather than
    // letting local time apply.
    time.setTimeSpec(Qt::UTC);
    return time.isValid() ? time.toSecsSinceEpoch() : 0;
}

void SetJson(HttpResponse* out, int status, const QJsonValue& value) {
    out->status = status;
    out->contentType = "application/json; charset=utf-8";
    if (value.isArray()) {
        out->body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    } else if (value.isObject()) {
        out->body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    } else {
        // a bare number (the character's balance): the array form minus its brackets
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // Drops the outer brackets: "[12.5]" becomes "12.5".
        out->body = text.mid(1, text.size() - 2);
    }
}

void SetJsonError(HttpResponse* out, int status, const QString& text) {
    SetJson(out, status, QJsonObject{{QStringLiteral("error"), text}});
}

void SetOAuthError(HttpResponse* out, int status, const QString& code, const QString& text) {
    SetJson(
        out, status,
        QJsonObject{{QStringLiteral("error"), code}, {QStringLiteral("error_description"), text}});
}

QByteArray ResponseHeader(const HttpResponse& response, QByteArrayView name) {
    // Names compare case-insensitively, the first match wins, and an empty array means there is no
    // such header.
    for (const auto& [key, value] : response.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

}  // namespace eveapisim
