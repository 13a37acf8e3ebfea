#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// The date form of HTTP headers, "Sat, 27 Jan 2018 11:05:00 GMT", as seconds since 1970 UTC.
namespace HttpDate {

// The time a header gives, or 0 when the text is not a date of that form.
qint64 Parse(QByteArrayView text);

QByteArray Format(qint64 secsSinceEpoch);

}  // namespace HttpDate
