#include "esi/EsiNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "esi/EsiClient.h"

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
