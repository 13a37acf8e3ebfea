/*
 * Turns numeric ids into names and categories through ESI's /universe/names, and cuts names to a
 * column's length in code points. Resolve drops repeats and ids already in the caller's map, then
 * posts the rest in slices of kBatch. resolveBatch splits a slice refused with 404 into halves
 * until each refused id stands alone in `unknown`. Names already inserted stay in the map when a
 * later slice fails.
 */
#include "esi/EsiNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "app/cAppLog.h"
#include "app/modGlobal.h"
#include "esi/EsiClient.h"

QString EsiNames::Fit(const QString& name, qsizetype width) {
    if (name.size() <= width) {
        return name;  // UTF-16 units never undercount the characters
    }
    // Each pass takes one code point: a high surrogate followed by a low one is two units,
    // anything else is one. Example: width 2 on "a😀b" (4 units) stops with at 3 and keeps "a😀".
    qsizetype characters = 0;
    qsizetype at = 0;
    while (at < name.size() && characters < width) {
        const bool pair = name.at(at).isHighSurrogate() && at + 1 < name.size() &&
                          name.at(at + 1).isLowSurrogate();
        at += pair ? 2 : 1;
        ++characters;
    }
    return name.left(at);
}

QString EsiNames::FitLogged(const QString& name, qint64 id, const QString& source,
                            qsizetype width) {
    const QString fitted = Fit(name, width);
    // Equal sizes mean nothing was cut. That includes a name longer than `width` units but not
    // longer than `width` code points, such as one surrogate pair at width 1.
    if (fitted.size() != name.size() && AppLog) {
        AppLog->WriteLog(cAppLog::InfoMsg,
                         QStringLiteral("%1-> ESI's name of id %2 is longer than the %3 "
                                        "characters its column holds; it is stored cut to them.")
                             .arg(source)
                             .arg(id)
                             .arg(width));
    }
    return fitted;
}

bool EsiNames::Resolve(const QList<qint64>& ids, QHash<qint64, Name>* names, QList<qint64>* unknown,
                       QString* error) {
    QList<qint64> wanted;
    QSet<qint64> seen;
    for (const qint64 id : ids) {
        if (!names->contains(id) && !seen.contains(id)) {
            seen.insert(id);
            wanted.append(id);
        }
    }
    // 2500 wanted ids go out as 1000, 1000 and 500. The first failing slice ends Resolve, and
    // later slices are never asked.
    for (qsizetype first = 0; first < wanted.size(); first += kBatch) {
        if (!resolveBatch(wanted.mid(first, kBatch), names, unknown, error)) {
            return false;
        }
    }
    return true;
}

bool EsiNames::resolveBatch(const QList<qint64>& batch, QHash<qint64, Name>* names,
                            QList<qint64>* unknown, QString* error) {
    QJsonArray body;
    for (const qint64 id : batch) {
        body.append(id);
    }
    EsiRequest request(QStringLiteral("/universe/names"));
    request.postBody = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const EsiAnswer answer = m_client.Post(request);
    if (answer.outcome == EsiAnswer::Outcome::Failed && answer.httpStatus == 404) {
        // One unknown id refuses the whole batch: halve it until the unknown ones stand alone.
        if (batch.size() == 1) {
            unknown->append(batch.first());
            return true;
        }
        // Halves round down, so 5 ids split into 2 and 3; a 1000-id slice reaches single ids after
        // at most ten halvings. The && skips the second half when the first fails.
        const qsizetype half = batch.size() / 2;
        return resolveBatch(batch.first(half), names, unknown, error) &&
               resolveBatch(batch.sliced(half), names, unknown, error);
    }
    if (!answer.ok()) {
        *error = answer.error;
        return false;
    }
    for (const QJsonValue& entry : QJsonDocument::fromJson(answer.body).array()) {
        const QJsonObject object = entry.toObject();
        names->insert(object.value(QStringLiteral("id")).toInteger(),
                      {object.value(QStringLiteral("name")).toString(),
                       object.value(QStringLiteral("category")).toString()});
    }
    return true;
}
