/*
 * Turns ESI's JSON answers into the texts the XML API wrote for the same values (date-times, ISK
 * amounts, whole numbers), and parses an answer body as one JSON array, with a one-line reason
 * when it cannot.
 */
#include "esifeed/EsiJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace EsiJson {

QString ApiDateTime(QStringView iso) {
    // yyyy-mm-ddThh:mm:ss, optionally with fractions, then Z
    if (iso.size() < 20 || iso[10] != u'T' || !iso.endsWith(u'Z')) {
        return QString();
    }
    // Example: "2026-12-01T12:34:56.5Z" keeps its first 19 characters and its T becomes a space,
    // so any fraction is dropped.
    QString text = iso.left(19).toString();
    text[10] = u' ';
    return text;
}

QString Isk(double value) {
    return QString::number(value, 'f', 2);
}

QString Whole(const QJsonValue& value) {
    return QString::number(value.toInteger());
}

bool ReadArray(const QByteArray& body, QJsonArray* array, QString* error) {
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isArray()) {
        if (error) {
            *error = parsed.error != QJsonParseError::NoError
                         ? QStringLiteral("The answer is no JSON (%1).").arg(parsed.errorString())
                         : QStringLiteral("The answer is no JSON list.");
        }
        return false;
    }
    *array = document.array();
    return true;
}

}  // namespace EsiJson
