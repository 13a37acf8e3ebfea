#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "api/IPriceSource.h"
#include "app/Money.h"

class QNetworkAccessManager;

// The client of EVE Central's market statistics: sends one statistics request, and reads the
// statistics of one item type out of an answer into 21 values (three groups by seven figures).
// The values start at 0 and keep what the last parse left in them.
class cEVECentral : public IPriceSource {
public:
    enum Group : int { All = 0, Buy = 1, Sell = 2 };
    enum Statistic : int {
        Volume = 0,
        Avg = 1,
        Max = 2,
        Min = 3,
        StdDev = 4,
        Median = 5,
        Percentile = 6,
    };

    // Reads the base URL ("EVEApi", "ECBaseURL") from the configuration file. `manager` (not
    // owned) carries the request; without one the request makes its own.
    explicit cEVECentral(QNetworkAccessManager* manager = nullptr);

    static QString TypeName() { return QStringLiteral("cEVECentral"); }

    QString BaseURL() const { return m_baseURL; }
    // The statistics page: the base URL followed by "/api/marketstat".
    QString StatisticsURL() const { return m_baseURL + QStringLiteral("/api/marketstat"); }

    // Posts `Params` to `Path`; true with the answer's document text in `XML`. HTTP failures and
    // empty answers are logged (201) and shown in the status line.
    bool GetXML(const QString& Path, const QString& Params, QString& XML) override;
    // Fills the 21 values for the type (-1: the document's first type). Returns the groups
    // handled (0 to 3): a missing group is zeroed and counts, an empty group keeps its values
    // and does not count. Text that does not parse gives 0 and changes nothing.
    std::int32_t ParseXML(const QString& XML, std::int32_t typeID = -1);

    Money Value(Group group, Statistic statistic) const;
    void setValue(Group group, Statistic statistic, Money value);

private:
    QNetworkAccessManager* m_manager;
    QString m_baseURL;
    std::array<std::array<Money, 7>, 3> m_values{};
};
