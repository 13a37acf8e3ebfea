#pragma once

#include <QByteArray>
#include <QDateTime>

namespace eveapisim {

// "yyyy-MM-dd HH:mm:ss" in UTC, the form of every date-time the services write.
QByteArray ApiTimeText(qint64 secsSinceEpoch);
inline QByteArray ApiTimeText(const QDateTime& utc) {
    return ApiTimeText(utc.toSecsSinceEpoch());
}

}  // namespace eveapisim
