/*
 * Fills a list of characters from the character table and fetches wallet balances for them through
 * the cache. GetEVEChars reads all selected IDs before loading any character and records each one
 * that fails to load. GetAccountBalance picks the request from the account's personal or
 * corporation pair, fetches it, and hands the document to ParseXML, which finds the row of one
 * wallet account key. Both balance methods only ever set *readable to false, so a caller presets
 * it to true.
 */
#include "accounts/cEVEChars.h"

#include <algorithm>
#include <pugixml.hpp>

#include "accounts/cEVEAPIKey.h"
#include "accounts/modDBLog.h"
#include "api/EveApiRequest.h"
#include "api/cXMLCacheFile.h"
#include "api/modXMLUtil.h"
#include "app/NumberReader.h"
#include "app/RunTimeError.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"

bool cEVEChars::GetEVEChars(const QString& Where, const QString& OrderBy) {
    const QString source = QStringLiteral("cEVEChars:GetEVEChars->");
    if (AppLog) {
        AppLog->WriteTrace(source, Where, OrderBy);
    }
    try {
        QString sql = QStringLiteral("SELECT ID FROM ") + cEVEChar::TableName();
        if (!Where.trimmed().isEmpty()) {
            sql += QStringLiteral(" ") + Where;
        }
        if (!OrderBy.trimmed().isEmpty()) {
            sql += QStringLiteral(" ") + OrderBy;
        }
        sql += QStringLiteral(";");

        Clear();
        // The skipped ids describe only the latest call.
        m_skipped.clear();
        cDBConnection& db = modDBLog::Connection();
        // The IDs first: a character's load runs statements of its own on the connection.
        QList<std::int32_t> ids;
        {
            cDBRecordset rs = db.OpenRecordset(sql);
            while (!rs.AtEnd()) {
                ids << rs.GetInt32(QStringLiteral("ID"));
                rs.MoveNext();
            }
            rs.Close();
        }
        if (modDBLog::FlushErrors(db, AppLog, source)) {
            return false;
        }
        // A character that fails to load is recorded and the walk goes on, unlike the account
        // collection's walk, which stops at the first failure.
        for (const std::int32_t id : std::as_const(ids)) {
            auto character = std::make_unique<cEVEChar>();
            character->setID(id);
            if (character->Load()) {
                Add(std::move(character));
            } else {
                m_skipped << id;
            }
        }
        // False when any character was skipped, even if every other one loaded.
        return m_skipped.isEmpty() && !modDBLog::FlushErrors(db, AppLog, source);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

std::vector<RequestPrefetcher::Request> cEVEChars::BalanceRequests(const cEVEAPIKey& account,
                                                                   const cEVEChar& character,
                                                                   std::int32_t CharOrCorp) {
    const QString baseURL = EveApiBaseURL();
    // 2 selects the corporation wallet; every other value selects the character's own wallet.
    if (CharOrCorp == 2) {
        // A missing pair gives no request, and GetAccountBalance then returns the default balance.
        if (account.KeyIDCorp() < 0) {
            return {};
        }
        return {
            {baseURL + QStringLiteral("/corp/AccountBalance.xml.aspx"), account.CorpRequestBody()}};
    }
    if (account.KeyIDChar() < 0) {
        return {};
    }
    return {{baseURL + QStringLiteral("/char/AccountBalance.xml.aspx"),
             account.CharRequestBody(character.EVEcharID())}};
}

Money cEVEChars::GetAccountBalance(const cEVEAPIKey* account, const cEVEChar* character,
                                   std::int32_t CharOrCorp, std::int32_t accountKey,
                                   bool* readable) {
    const QString source = QStringLiteral("cEVEChars:GetAccountBalance->");
    if (AppLog) {
        AppLog->WriteTrace(source, account, character, CharOrCorp, accountKey);
    }
    Money balance;
    try {
        // No balance is fetched for a virtual character: the default Money is returned and
        // *readable is left alone.
        if (!character || character->IsVirtualChar()) {
            return balance;
        }
        // Thrown only to be caught below, where it is logged and *readable is set to false.
        if (!account) {
            throw RunTimeError(91, QStringLiteral("Foxfetch"),
                               QStringLiteral("Object variable or With block variable not set"));
        }
        if (!Application) {
            throw RunTimeError(91, QStringLiteral("Foxfetch"),
                               QStringLiteral("The application object does not exist."));
        }
        const std::vector<RequestPrefetcher::Request> requests =
            BalanceRequests(*account, *character, CharOrCorp);
        if (requests.empty()) {
            return balance;
        }
        cXMLCacheFile cache(m_manager);
        // The cache query type is 2 for corporation documents and 1 for personal ones. A failed
        // fetch returns the default balance without touching *readable.
        if (cache.GetXML(requests.front().url, requests.front().params, CharOrCorp == 2 ? 2 : 1)) {
            balance = ParseXML(cache.XMLFile(), accountKey, readable);
        }
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        if (readable) {
            *readable = false;
        }
    }
    return balance;
}

Money cEVEChars::ParseXML(const QString& xml, std::int32_t accountKey, bool* readable) {
    const QString source = QStringLiteral("cEVEWalletChars:ParseXML->");
    if (AppLog) {
        AppLog->WriteTrace(source, xml, accountKey);
    }
    try {
        pugi::xml_document document;
        // A document that is not XML, or that has no rows, gives the default Money without marking
        // it unreadable.
        if (!LoadXMLDocument(document, QStringView(xml))) {
            return Money();
        }
        const pugi::xml_node rowset = document.select_node("//eveapi/result/rowset").node();
        if (!rowset || !rowset.first_child()) {
            return Money();
        }
        for (const pugi::xml_node row : rowset.children()) {
            const QString key = GetNodeAttribute(row, "accountKey", QString());
            // Compared as numbers, so "1000" and "1000.0" both match key 1000. The first matching
            // row wins, and no match gives the default Money.
            if (ReadDouble(key) == static_cast<double>(accountKey)) {
                return ReadCurrency(GetNodeAttribute(row, "balance", QString()));
            }
        }
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        if (readable) {
            *readable = false;
        }
    }
    return Money();
}

void cEVEChars::Add(std::unique_ptr<cEVEChar> character) {
    // A null character, or a duplicate ColID, is dropped and destroyed.
    if (!character || Item(character->ColID())) {
        return;
    }
    m_items.push_back(std::move(character));
}

cEVEChar* cEVEChars::Item(int position) const {
    // Positions run from 1 to Count(); anything else gives null.
    if (position < 1 || position > Count()) {
        return nullptr;
    }
    return m_items[static_cast<std::size_t>(position - 1)].get();
}

cEVEChar* cEVEChars::Item(const QString& key) const {
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&key](const auto& character) {
        return character->ColID() == key;
    });
    return it == m_items.end() ? nullptr : it->get();
}
