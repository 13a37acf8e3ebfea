#pragma once

#include <QByteArray>
#include <QJsonValue>

#include "HttpServer.h"

namespace eveapisim {

// "2018-02-23T14:31:32Z", the form of every time in an ESI or SSO body.
QString IsoTime(qint64 secsSinceEpoch);
// "Sat, 27 Jan 2018 11:05:00 GMT", the form of times in headers.
QByteArray HttpDateText(qint64 secsSinceEpoch);
// The seconds of an HTTP date; 0 when the text is not one.
qint64 ReadHttpDate(const QByteArray& text);
// A JSON answer: compact text, application/json.
void SetJson(HttpResponse* out, int status, const QJsonValue& value);
// {"error": text} with the status.
void SetJsonError(HttpResponse* out, int status, const QString& text);
// The OAuth form of an error: {"error": code, "error_description": text}.
void SetOAuthError(HttpResponse* out, int status, const QString& code, const QString& text);
// The first value of an answer header (compared without regard to case); empty when absent.
QByteArray ResponseHeader(const HttpResponse& response, QByteArrayView name);

}  // namespace eveapisim
