/*
 * Fetches EVE Central statistics documents through the shared price-request helper and reads one
 * type's figures out of them into a three-by-seven table of Money values. ParseXML builds the new
 * table in a copy and replaces the stored one only after all three groups were read. Value
 * therefore sees either the previous parse or a complete new one. Failures are logged, never
 * rethrown.
 */
#include "prices/cEVECentral.h"

#include "api/modXMLUtil.h"
#include "app/NumberReader.h"
#include "app/RunTimeError.h"
#include "app/Secrets.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "prices/modPriceRequest.h"

namespace {

// The group elements in the order they are read, and the statistics in the order of their
// children's reading.
constexpr const char* kGroupNames[] = {"all", "buy", "sell"};
struct StatisticChild {
    const char* name;
    cEVECentral::Statistic statistic;
};
// Each entry ties an element name to its slot in the table; every entry writes its own slot, so
// the reading order does not change the result.
constexpr StatisticChild kStatisticChildren[] = {
    {"avg", cEVECentral::Avg},
    {"max", cEVECentral::Max},
    {"median", cEVECentral::Median},
    {"min", cEVECentral::Min},
    {"percentile", cEVECentral::Percentile},
    {"stddev", cEVECentral::StdDev},
    {"volume", cEVECentral::Volume},
};

void writeLog(int eventId, const QString& text) {
    if (AppLog) {
        AppLog->WriteLog(eventId, text);
    }
}

}  // namespace

cEVECentral::cEVECentral(QNetworkAccessManager* manager)
    : m_manager(manager),
      m_baseURL(Application ? modPriceRequest::BaseURLFromSetting(Application->ECBaseURL())
                            : QString()) {}

// Both indexes go through at(), so a group or statistic outside the enums throws std::out_of_range
// instead of reading past the table.
Money cEVECentral::Value(Group group, Statistic statistic) const {
    return m_values.at(static_cast<std::size_t>(group)).at(static_cast<std::size_t>(statistic));
}

void cEVECentral::setValue(Group group, Statistic statistic, Money value) {
    m_values.at(static_cast<std::size_t>(group)).at(static_cast<std::size_t>(statistic)) = value;
}

bool cEVECentral::GetXML(const QString& Path, const QString& Params, QString& XML) {
    // Built once on the first call and shared by every instance. It describes a POST request in
    // the EVE Central timeout group, with its log source, the messages for an empty page, and the
    // root path and messages for an answer without market statistics.
    static const modPriceRequest::Service kService{
        modPriceRequest::Method::Post,
        cApplication::TimeoutGroup::EveCentral,
        QStringLiteral("cEVECentral:GetXML->"),
        QStringLiteral("EVE Central API Error: Server returned an empty page"),
        QStringLiteral("EVE Central API an returned empty page."),
        "/evec_api/marketstat",
        QStringLiteral("EVE Central API Error: Server returned no market statistics"),
        QStringLiteral("EVE Central API returned no market statistics.")};
    return modPriceRequest::FetchDocument(m_manager, kService, Path, Params, XML);
}

std::int32_t cEVECentral::ParseXML(const QString& XML, std::int32_t typeID) {
    const QString source = QStringLiteral("cEVECentral:ParseXML->");
    if (AppLog) {
        AppLog->WriteTrace(source, typeID);
    }
    try {
        pugi::xml_document document;
        if (!LoadXMLDocument(document, XML)) {
            return 0;
        }
        // Only a statistics document is read: anything else (an error document, a web page)
        // would zero every type it does not list.
        if (!document.select_node("/evec_api/marketstat").node()) {
            return 0;
        }
        // With a type id the path keeps only the type element with that id; select_node returns
        // the first match, which for -1 is the document's first type.
        const QString typePath =
            typeID == -1 ? QStringLiteral("//evec_api/marketstat/type")
                         : QStringLiteral("//evec_api/marketstat/type[@id=%1]").arg(typeID);
        // Read every group before any value changes, so a failure leaves the values as they are.
        auto values = m_values;
        std::int32_t handled = 0;
        for (std::size_t group = 0; group < 3; ++group) {
            const QString path = typePath + u'/' + QLatin1String(kGroupNames[group]);
            const pugi::xml_node node = document.select_node(path.toUtf8().constData()).node();
            // A missing group element resets all seven of its figures to 0 and still counts as
            // handled.
            if (!node) {
                values.at(group).fill(Money());
                ++handled;
                continue;
            }
            // A group element without children keeps the figures of the previous parse and is not
            // counted.
            if (!node.first_child()) {
                continue;
            }
            for (const StatisticChild& child : kStatisticChildren) {
                const QString text = GetNodeValue(node, QString::fromLatin1(child.name), QString());
                values.at(group).at(static_cast<std::size_t>(child.statistic)) = ReadCurrency(text);
            }
            ++handled;
        }
        // Reached only when all three groups were read without throwing.
        m_values = values;
        return handled;
    } catch (const RunTimeError& failure) {
        writeLog(cAppLog::ApplicationError,
                 cAppLog::FailureText(source, failure.number(), failure.source(),
                                      failure.description()));
    } catch (const std::exception& failure) {
        writeLog(
            cAppLog::ApplicationError,
            cAppLog::FailureText(source, RunTimeError::kObjectError, QStringLiteral("Foxfetch"),
                                 QString::fromLocal8Bit(failure.what())));
    }
    return 0;
}
