#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include "FormParams.h"

// One request the simulator received, as it came: header names in their spelling and order.
struct RecordedRequest {
    QDateTime received;  // UTC
    QString method;
    QString path;
    QString query;  // after "?", undecoded
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    FormParams params;  // the query string's values, then those of a form body

    // The first header of that name, compared without regard to case; empty when absent.
    QByteArray header(QByteArrayView name) const;
    QList<QByteArray> headerNames() const;
    QString param(QStringView name) const;
    // {"time","method","path","query","headers":[[name,value],...],"body"}
    QJsonObject toJson() const;
};
