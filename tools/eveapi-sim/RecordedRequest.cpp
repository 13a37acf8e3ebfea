/*
 * Gives a recorded request its lookups and a JSON form. header scans the headers in received
 * order, headerNames keeps their spelling and order, param reads the parsed form values, and
 * toJson writes each header as a [name, value] pair read as Latin-1 and the body as UTF-8.
 */
#include "RecordedRequest.h"

#include <QJsonArray>

QByteArray RecordedRequest::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    // No match, or no headers at all, gives an empty array, so an absent header reads the same as
    // one with an empty value.
    return {};
}

QList<QByteArray> RecordedRequest::headerNames() const {
    QList<QByteArray> names;
    for (const auto& pair : headers) {
        names << pair.first;
    }
    return names;
}

QString RecordedRequest::param(QStringView name) const {
    return eveapisim::FormValue(params, name);
}

QJsonObject RecordedRequest::toJson() const {
    QJsonArray headerArray;
    for (const auto& [key, value] : headers) {
        headerArray.append(QJsonArray{QString::fromLatin1(key), QString::fromLatin1(value)});
    }
    return QJsonObject{
        {QStringLiteral("time"), received.toString(Qt::ISODateWithMs)},
        {QStringLiteral("method"), method},
        {QStringLiteral("path"), path},
        {QStringLiteral("query"), query},
        {QStringLiteral("headers"), headerArray},
        {QStringLiteral("body"), QString::fromUtf8(body)},
    };
}
