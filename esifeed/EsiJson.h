#pragma once

// Reading ESI's JSON answers into the text the XML API wrote for the same value, so that an ESI
// row goes through the record classes, readers and derived columns of its XML twin unchanged.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringView>

namespace EsiJson {

// An ESI date-time ("2026-12-01T12:34:56Z") as the XML API's text ("2026-12-01 12:34:56");
// empty for anything else.
QString ApiDateTime(QStringView iso);

// An amount in ISK as the XML API wrote it, two decimals ("-1234.50").
QString Isk(double value);

// A whole number as text, without exponent or decimals ("1035466617946").
QString Whole(const QJsonValue& value);

// The body of an answer as a JSON array; false (with a one-line reason) when it is none.
bool ReadArray(const QByteArray& body, QJsonArray* array, QString* error);

}  // namespace EsiJson
