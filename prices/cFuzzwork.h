#pragma once

#include <QList>
#include <QString>
#include <cstdint>

#include "api/IPriceSource.h"

class QNetworkAccessManager;

// The client of the Fuzzwork market aggregates service, which took the place of EVE Central:
// one GET of the aggregates of up to 100 types in one region (or station). The XML cache keeps
// its answers (query type 102) for an hour like EVE Central's.
class cFuzzwork : public IPriceSource {
public:
    static constexpr std::int32_t kQueryType = 102;

    // Reads the base URL ("EVEApi", "FuzzworkBaseURL") from the configuration file. `manager`
    // (not owned) carries the request; without one the request makes its own.
    explicit cFuzzwork(QNetworkAccessManager* manager = nullptr);

    static QString TypeName() { return QStringLiteral("cFuzzwork"); }

    QString BaseURL() const { return m_baseURL; }
    // The aggregates page: the base URL followed by "/aggregates/".
    QString AggregatesURL() const { return m_baseURL + QStringLiteral("/aggregates/"); }
    // "region=10000002&types=34,35": the query of one part. The service takes a station or a
    // system id for `region` as well.
    static QString Params(std::int32_t regionID, const QList<std::int32_t>& typeIDs);

    // Gets `Path` with `Params` as the query; true with the answer's JSON text in `XML`. HTTP
    // failures and answers that are not a JSON object are logged (201) and shown in the status
    // line.
    bool GetXML(const QString& Path, const QString& Params, QString& XML) override;

private:
    QNetworkAccessManager* m_manager;
    QString m_baseURL;
};
