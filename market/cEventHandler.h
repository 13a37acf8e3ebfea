#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class cEVEAssets;
class cEVEMarketOrders;
class cEVEWalletJournals;
class cEVEWalletTransactions;

// The counters of one per-character download step: owns one downloader of each kind for the
// step's length and turns their progress events into status lines, so a long import shows a
// running count.
class cEventHandler {
public:
    cEventHandler();
    ~cEventHandler();
    cEventHandler(const cEventHandler&) = delete;
    cEventHandler& operator=(const cEventHandler&) = delete;

    static QString TypeName() { return QStringLiteral("cEventHandler"); }

    cEVEWalletTransactions& WTs() { return *m_wts; }
    cEVEWalletJournals& WJs() { return *m_wjs; }
    cEVEMarketOrders& MOs() { return *m_mos; }
    cEVEAssets& ALs() { return *m_als; }

    // The four event handlers (eType, lValue); any other combination is ignored.
    void WJCount(std::int32_t eType, std::int32_t lValue);
    void WTCount(std::int32_t eType, std::int32_t lValue);
    void MOCount(std::int32_t eType, std::int32_t lValue);
    void ALCount(std::int32_t eType, std::int32_t lValue);

    std::int32_t WJProcessed() const { return m_wjProcessed; }
    std::int32_t WJWallet() const { return m_wjWallet; }
    std::int32_t WTProcessed() const { return m_wtProcessed; }
    std::int32_t WTWallet() const { return m_wtWallet; }

    // "#,##0" in the grouping of the current locale.
    static QString FormatCount(std::int64_t value);

private:
    std::unique_ptr<cEVEWalletTransactions> m_wts;
    std::unique_ptr<cEVEWalletJournals> m_wjs;
    std::unique_ptr<cEVEMarketOrders> m_mos;
    std::unique_ptr<cEVEAssets> m_als;
    std::int32_t m_wjProcessed = 0;
    std::int32_t m_wjWallet = 0;
    std::int32_t m_wtProcessed = 0;
    std::int32_t m_wtWallet = 0;
};
