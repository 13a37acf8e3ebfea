/*
 * Builds one downloader of each kind and routes its progress events back into this handler, which
 * turns them into status lines. Wallet journal and wallet transaction events keep their own
 * running count and current wallet: event 0 resets both, event 3 sets the wallet and event 2 adds
 * one and shows the line. Market order and asset events carry their count in lValue, so only event
 * 1 is shown and nothing is kept here.
 */
#include "market/cEventHandler.h"

#include "app/modApp.h"
#include "market/cEVEAssets.h"
#include "market/cEVEMarketOrders.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransactions.h"

cEventHandler::cEventHandler()
    : m_wts(std::make_unique<cEVEWalletTransactions>()),
      m_wjs(std::make_unique<cEVEWalletJournals>()),
      m_mos(std::make_unique<cEVEMarketOrders>()),
      m_als(std::make_unique<cEVEAssets>()) {
    // The lambdas capture this and are stored inside the owned downloaders, which the default
    // destructor destroys together with the handler.
    m_wts->setWTCountHandler([this](std::int32_t t, std::int32_t v) { WTCount(t, v); });
    m_wjs->setWJCountHandler([this](std::int32_t t, std::int32_t v) { WJCount(t, v); });
    m_mos->setMOCountHandler([this](std::int32_t t, std::int32_t v) { MOCount(t, v); });
    m_als->setALCountHandler([this](std::int32_t t, std::int32_t v) { ALCount(t, v); });
}

cEventHandler::~cEventHandler() = default;

QString cEventHandler::FormatCount(std::int64_t value) {
    return modApp::FormatCount(value);
}

void cEventHandler::WJCount(std::int32_t eType, std::int32_t lValue) {
    switch (eType) {
        case 0:
            // The next journal counted after event 0 shows as #1 again.
            m_wjProcessed = 0;
            m_wjWallet = 0;
            break;
        case 2:
            // After events (0, 0), (3, 1001), (2, 0) and (2, 0), the line reads "Processed wallet
            // journal #2 for wallet 1001"; the wallet number is not grouped.
            ++m_wjProcessed;
            modApp::StatusMsg(QStringLiteral("Processed wallet journal #") +
                              FormatCount(m_wjProcessed) + QStringLiteral(" for wallet ") +
                              QString::number(m_wjWallet));
            break;
        case 3:
            m_wjWallet = lValue;
            break;
        default:
            break;
    }
}

void cEventHandler::WTCount(std::int32_t eType, std::int32_t lValue) {
    switch (eType) {
        case 0:
            m_wtProcessed = 0;
            m_wtWallet = 0;
            break;
        case 2:
            ++m_wtProcessed;
            modApp::StatusMsg(QStringLiteral("Processed wallet transaction #") +
                              FormatCount(m_wtProcessed) + QStringLiteral(" for wallet ") +
                              QString::number(m_wtWallet));
            break;
        case 3:
            m_wtWallet = lValue;
            break;
        default:
            break;
    }
}

void cEventHandler::MOCount(std::int32_t eType, std::int32_t lValue) {
    // (1, 1500) shows "Processed market order #1,500" in an English locale; the start event (0, 0)
    // shows nothing.
    if (eType == 1) {
        modApp::StatusMsg(QStringLiteral("Processed market order #") + FormatCount(lValue));
    }
}

void cEventHandler::ALCount(std::int32_t eType, std::int32_t lValue) {
    if (eType == 1) {
        modApp::StatusMsg(QStringLiteral("Processed asset #") + FormatCount(lValue));
    }
}
