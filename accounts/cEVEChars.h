#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "accounts/cEVEChar.h"
#include "api/RequestPrefetcher.h"
#include "app/Money.h"

class cEVEAPIKey;
class QNetworkAccessManager;

// A keyed collection of characters (keys: their ColID; positions from 1), and the wallet
// balances of a character and of its corporation.
class cEVEChars {
public:
    static QString TypeName() { return QStringLiteral("cEVEChars"); }

    // Fills the collection from "SELECT ID FROM twnav_tEVEChar [Where] [OrderBy];". `Where` and
    // `OrderBy` are whole clauses written by the program itself. A character that does not load
    // (its account row is missing) is left out and the walk goes on, so one bad row does not
    // cost the others; the result is then false and SkippedIDs() names the rows left out.
    bool GetEVEChars(const QString& Where = QString(), const QString& OrderBy = QString());
    // The row IDs of the characters the last GetEVEChars could not load, in row order.
    const QList<std::int32_t>& SkippedIDs() const { return m_skipped; }

    // The document the balances of `CharOrCorp` come from; none when the key lacks the side.
    static std::vector<RequestPrefetcher::Request> BalanceRequests(const cEVEAPIKey& account,
                                                                   const cEVEChar& character,
                                                                   std::int32_t CharOrCorp);

    // The balance of one wallet: CharOrCorp 1 the character's own (account key 1000), 2 one of
    // the corporation's seven divisions (1000 to 1006). 0 for a virtual character, a missing key
    // pair (no request then), a failed request or a wallet the document does not list.
    // `readable`, when given, turns false when the balance failed otherwise than by its request
    // (a number no currency column holds, a failure logged under the operation): the step fails.
    Money GetAccountBalance(const cEVEAPIKey* account, const cEVEChar* character,
                            std::int32_t CharOrCorp, std::int32_t accountKey,
                            bool* readable = nullptr);
    // The balance of the wallet `accountKey` in an account balance document; 0 when the text is
    // not a document or lists no such wallet. A balance that cannot be read is logged, reads as
    // 0 and turns `readable`, when given, false.
    static Money ParseXML(const QString& xml, std::int32_t accountKey, bool* readable = nullptr);

    // Adds under its ColID; a character whose ColID is already present is ignored.
    void Add(std::unique_ptr<cEVEChar> character);
    void Clear() { m_items.clear(); }
    int Count() const { return static_cast<int>(m_items.size()); }
    // 1-based position; null outside the collection.
    cEVEChar* Item(int position) const;
    // By ColID; null when absent.
    cEVEChar* Item(const QString& key) const;
    const std::vector<std::unique_ptr<cEVEChar>>& Items() const { return m_items; }

    // The network manager the balance requests use (not owned); without one each request makes
    // its own.
    void setNetworkManager(QNetworkAccessManager* manager) { m_manager = manager; }

private:
    std::vector<std::unique_ptr<cEVEChar>> m_items;
    QList<std::int32_t> m_skipped;
    QNetworkAccessManager* m_manager = nullptr;
};
