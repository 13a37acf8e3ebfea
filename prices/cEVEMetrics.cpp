/*
 * Fetches order lists from EVE Marketdata with a GET through the shared price-request helper and
 * turns one type's buy and sell rows into per-side figures. ParseXML gathers each side's prices,
 * entered volumes and their products, sorts the prices and passes the lists to CalculateFigures.
 * CalculateFigures fills each side that has rows. Combined derives a both-sides figure from the
 * two stored sides.
 */
#include "prices/cEVEMetrics.h"

#include "api/modXMLUtil.h"
#include "app/NumberReader.h"
#include "app/RunTimeError.h"
#include "app/Secrets.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "prices/modPriceRequest.h"
#include "prices/twMath.h"

namespace {

void writeLog(int eventId, const QString& text) {
    if (AppLog) {
        AppLog->WriteLog(eventId, text);
    }
}

// The dynamic_cast picks the run-time error's own number, source and description when the
// exception is one; other exceptions log their what() text.
void writeFailure(const QString& source, const std::exception& failure) {
    const auto* runTime = dynamic_cast<const RunTimeError*>(&failure);
    writeLog(cAppLog::ApplicationError,
             runTime ? cAppLog::FailureText(source, runTime->number(), runTime->source(),
                                            runTime->description())
                     : cAppLog::FailureText(source, RunTimeError::kObjectError,
                                            QStringLiteral("Foxfetch"),
                                            QString::fromLocal8Bit(failure.what())));
}

}  // namespace

cEVEMetrics::cEVEMetrics(QNetworkAccessManager* manager)
    : m_manager(manager),
      m_baseURL(Application ? modPriceRequest::BaseURLFromSetting(Application->EMBaseURL())
                            : QString()) {}

Money cEVEMetrics::Value(Side side, Figure figure) const {
    return m_values.at(static_cast<std::size_t>(side)).at(static_cast<std::size_t>(figure));
}

void cEVEMetrics::setValue(Side side, Figure figure, Money value) {
    m_values.at(static_cast<std::size_t>(side)).at(static_cast<std::size_t>(figure)) = value;
}

Money cEVEMetrics::Combined(Figure figure) const {
    const Money sum = Value(Buy, figure) + Value(Sell, figure);
    // Volumes add up; every other figure is the mean of the two sides, so a buy average of 10 and
    // a sell average of 12 give 11.
    return figure == TotalVolume ? sum : twMath::DivCur(sum, Money::fromWhole(2));
}

bool cEVEMetrics::GetXML(const QString& Path, const QString& Params, QString& XML) {
    // Unlike EVE Central, no root path or missing-statistics messages are given, only the
    // empty-page ones.
    static const modPriceRequest::Service kService{
        modPriceRequest::Method::Get,
        cApplication::TimeoutGroup::EveMarketdata,
        QStringLiteral("cEVEMetrics:GetXML->"),
        QStringLiteral("EVE Marketdata API Error: Server returned an empty page"),
        QStringLiteral("EVE Marketdata API returned an empty page."),
        nullptr,
        QString(),
        QString()};
    return modPriceRequest::FetchDocument(m_manager, kService, Path, Params, XML);
}

std::int32_t cEVEMetrics::ParseXML(const QString& XML, std::int32_t typeID) {
    const QString source = QStringLiteral("cEVEMetrics:ParseXML->");
    if (AppLog) {
        AppLog->WriteTrace(source, typeID);
    }
    try {
        pugi::xml_document document;
        if (!LoadXMLDocument(document, XML)) {
            return 0;
        }
        const QString path =
            typeID == -1 ? QStringLiteral("//emd/result/rowset/row")
                         : QStringLiteral("//emd/result/rowset/row[@typeID='%1']").arg(typeID);
        SideLists buy;
        SideLists sell;
        for (const pugi::xpath_node& row : document.select_nodes(path.toUtf8().constData())) {
            const QString buySell = GetNodeAttribute(row.node(), "buysell", QString());
            SideLists* lists = buySell == u"b" ? &buy : buySell == u"s" ? &sell : nullptr;
            if (!lists) {
                continue;  // neither a buy nor a sell order
            }
            // Missing attributes read as "0", so a row without a price or volume still counts,
            // with 0.
            const Money price = ReadCurrency(GetNodeAttribute(row.node(), "price", u"0"_qs));
            const Money entered = ReadCurrency(GetNodeAttribute(row.node(), "volEntered", u"0"_qs));
            ReadCurrency(GetNodeAttribute(row.node(), "volRemaining", u"0"_qs));
            lists->prices << price;
            lists->volumes << entered;
            // The product is kept per row so the weighted average can be summed without keeping
            // prices and volumes paired.
            lists->products << twMath::MulCur(price, entered);
        }
        const qsizetype read = buy.prices.size() + sell.prices.size();
        // When no row matches at all, both sides are zeroed before returning 0.
        if (read == 0) {
            for (auto& side : m_values) {
                side.fill(Money());
            }
            return 0;
        }
        // Only prices are sorted; volumes and products are only summed later, so losing their
        // pairing with prices does not change the result. calculateSide takes the first price as
        // the minimum and the last as the maximum, which relies on ascending order.
        twMath::SortCur(buy.prices);
        twMath::SortCur(sell.prices);
        const Sides sides = buy.prices.isEmpty()    ? Sides::SellOnly
                            : sell.prices.isEmpty() ? Sides::BuyOnly
                                                    : Sides::Both;
        CalculateFigures(buy, sell, sides);
        // Returns the number of buy and sell rows read together.
        return static_cast<std::int32_t>(read);
    } catch (const std::exception& failure) {
        writeFailure(source, failure);
    }
    return 0;
}

void cEVEMetrics::CalculateFigures(const SideLists& buy, const SideLists& sell, Sides sides) {
    try {
        // A side with no rows is not calculated, so its figures stay as the previous parse left
        // them. One try covers both sides: a failure on the buy side also skips the sell side.
        if (sides != Sides::SellOnly) {
            calculateSide(buy, Buy);
        }
        if (sides != Sides::BuyOnly) {
            calculateSide(sell, Sell);
        }
    } catch (const std::exception& failure) {
        writeFailure(QStringLiteral("cEVEMetrics:CalculateFigures->"), failure);
    }
}

void cEVEMetrics::calculateSide(const SideLists& lists, Side side) {
    if (lists.prices.isEmpty()) {
        return;
    }
    Money volume;
    Money weighted;
    for (qsizetype i = 0; i < lists.volumes.size(); ++i) {
        volume += lists.volumes.at(i);
        weighted += lists.products.at(i);
    }
    setValue(side, TotalVolume, volume);
    // With a total volume of 0 the average keeps its previous value instead of dividing by zero.
    // For example, prices 10 and 20 with volumes 1 and 3 give 70 / 4 = 17.5.
    if (volume != Money()) {
        setValue(side, AveragePrice, twMath::DivCur(weighted, volume));
    }
    setValue(side, MinimumPrice, lists.prices.first());
    setValue(side, MaximumPrice, lists.prices.last());
    // The median is taken over the order prices alone, each order counting once whatever its
    // volume.
    setValue(side, MedianPrice, twMath::MedianCur(lists.prices));
    setValue(side, Zero, Money());
}
