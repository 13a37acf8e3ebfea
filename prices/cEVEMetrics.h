#pragma once

#include <QList>
#include <QString>
#include <array>
#include <cstdint>

#include "api/IPriceSource.h"
#include "app/Money.h"

class QNetworkAccessManager;

// The client of EVE Marketdata: sends one order-list request, and reads the buy and sell orders
// of one item type into six figures per side. The figures keep what the last parse left in
// them; a side without orders in a parse keeps its figures.
class cEVEMetrics : public IPriceSource {
public:
    enum Side : int { Buy = 0, Sell = 1 };
    enum Figure : int {
        AveragePrice = 0,  // weighted by the entered volume
        MaximumPrice = 1,
        MedianPrice = 2,
        MinimumPrice = 3,
        Zero = 4,  // always 0
        TotalVolume = 5,
    };
    // Which sides CalculateFigures computes.
    enum class Sides { Both, BuyOnly, SellOnly };
    // The values of one side's orders: prices (sorted ascending before the figures are made),
    // entered volumes, and price × entered volume.
    struct SideLists {
        QList<Money> prices;
        QList<Money> volumes;
        QList<Money> products;
    };

    // Reads the base URL ("EVEApi", "EMBaseURL") from the configuration file. `manager` (not
    // owned) carries the request; without one the request makes its own.
    explicit cEVEMetrics(QNetworkAccessManager* manager = nullptr);

    static QString TypeName() { return QStringLiteral("cEVEMetrics"); }

    QString BaseURL() const { return m_baseURL; }
    // The order-list page: the base URL followed by "/api/item_orders2.xml".
    QString ItemOrdersURL() const { return m_baseURL + QStringLiteral("/api/item_orders2.xml"); }

    // Gets `Path` + "?" + `Params`; true with the answer's document text in `XML`.
    bool GetXML(const QString& Path, const QString& Params, QString& XML) override;
    // Reads the orders of the type (-1: every row). Rows whose "buysell" is neither "b" nor "s"
    // are skipped. Returns the number of orders read; with none, every figure is set to 0 and
    // the result is 0. Text that does not parse gives 0 and changes nothing.
    std::int32_t ParseXML(const QString& XML, std::int32_t typeID = -1);
    // Makes the figures of the chosen sides from their lists (prices sorted ascending).
    void CalculateFigures(const SideLists& buy, const SideLists& sell, Sides sides);

    Money Value(Side side, Figure figure) const;
    void setValue(Side side, Figure figure, Money value);
    // The derived figures: the mean of buy and sell (four decimals) for the prices and the zero
    // figure, the sum of both for the total volume.
    Money Combined(Figure figure) const;

private:
    void calculateSide(const SideLists& lists, Side side);

    QNetworkAccessManager* m_manager;
    QString m_baseURL;
    std::array<std::array<Money, 6>, 2> m_values{};
};
