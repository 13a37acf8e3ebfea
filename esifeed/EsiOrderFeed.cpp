/*
 * Downloads one owner's market orders from ESI and replaces the stored ones with them. Download()
 * fetches the open orders (one answer for a character, pages for a corporation) and the order
 * history, stops early when no answer is fresh, adds every answer to EsiOrderRows, looks up the
 * structures named as locations and hands the rows to cEVEMarketOrders::Replace. Failures end in
 * m_error through fail(); m_warning is set when structures were deferred. The answers are stored
 * as imported through a callback given to Replace, which stores nothing while a structure is
 * deferred.
 */
#include "esifeed/EsiOrderFeed.h"

#include "accounts/cEVEChar.h"
#include "esi/EsiClient.h"
#include "esifeed/EsiOrderRows.h"
#include "esifeed/EsiStructures.h"
#include "market/cEVEMarketOrders.h"

EsiOrderFeed::EsiOrderFeed(EsiFeedContext context, modMarket::CountHandler onCount)
    : m_context(context), m_onCount(std::move(onCount)) {}

// Keeps the message and returns false, so callers can write `return fail(...)`.
bool EsiOrderFeed::fail(const QString& error) {
    m_error = error;
    return false;
}

// Paged routes go through Walk and append every page; others take one Get. Either way the route
// prefixes the error.
bool EsiOrderFeed::fetch(const QString& route, bool paged, QList<EsiAnswer>* answers) {
    EsiClient& client = m_context.shared.client;
    const EsiRequest request(route, m_context.character.EVEcharID());
    if (!paged) {
        const EsiAnswer answer = client.Get(request);
        if (!answer.ok()) {
            return fail(route + QStringLiteral(": ") + answer.error);
        }
        answers->append(answer);
        return true;
    }
    EsiWalkResult walk;
    if (!client.Walk(request, {}, &walk)) {
        return fail(route + QStringLiteral(": ") + walk.error);
    }
    answers->append(walk.answers);
    return true;
}

bool EsiOrderFeed::Download() {
    m_error.clear();
    m_warning.clear();
    // Resets the count display before any request.
    if (m_onCount) {
        m_onCount(0, 0);
    }
    const cEVEChar& character = m_context.character;
    const bool personal = m_context.charOrCorp == 1;
    const QString owner = personal ? QStringLiteral("/characters/%1").arg(character.EVEcharID())
                                   : QStringLiteral("/corporations/%1").arg(character.EVECorpID());
    // The character's open orders come in one answer, the corporation's in pages.
    QList<EsiAnswer> open;
    QList<EsiAnswer> history;
    if (!fetch(owner + QStringLiteral("/orders"), !personal, &open) ||
        !fetch(owner + QStringLiteral("/orders/history"), true, &history)) {
        return false;
    }
    bool changed = false;
    // The import runs if at least one answer, open or history, came fresh.
    for (const QList<EsiAnswer>* answers : {&open, &history}) {
        for (const EsiAnswer& answer : *answers) {
            changed = changed || answer.outcome == EsiAnswer::Outcome::Fresh;
        }
    }
    if (!changed) {
        // Every answer was imported when it came.
        return true;
    }

    EsiOrderRows orders(m_context.charOrCorp, character.EVEcharID());
    for (const QList<EsiAnswer>* answers : {&open, &history}) {
        for (const EsiAnswer& answer : *answers) {
            QString error;
            // Comparing the list's address tells history answers from open ones; the open list is
            // added first.
            if (!orders.Add(answer.body, answers == &history, &error)) {
                return fail(answer.cacheRoute + QStringLiteral(": ") + error);
            }
        }
    }
    QHash<std::int64_t, EsiOrderRows::Place> structures;
    qsizetype deferred = 0;
    // Each structure is looked up as the character; a failed lookup ends the download, while a
    // deferred one is still inserted and counted.
    for (const std::int64_t id : orders.StructureIDs()) {
        EsiStructures::Structure structure;
        QString error;
        if (!m_context.shared.structures.Find(id, character.EVEcharID(), &structure, &error)) {
            return fail(error);
        }
        structures.insert(id, EsiOrderRows::Place{structure.solarSystemID});
        deferred += structure.deferred ? 1 : 0;
    }
    std::vector<OrderRow> rows;
    QString error;
    if (!orders.Rows(structures, &rows, &error)) {
        return fail(owner + QStringLiteral("/orders: ") + error);
    }

    EsiClient& client = m_context.shared.client;
    // Captures the lists and the client by reference, so it is valid only while Download runs.
    const auto storeAnswers = [&client, &open, &history, deferred] {
        if (deferred > 0) {
            // Not stored as imported: the next cycle asks again, and about the structures left
            // out.
            return true;
        }
        for (const QList<EsiAnswer>* answers : {&open, &history}) {
            for (const EsiAnswer& answer : *answers) {
                if (!client.StoreCacheRow(answer)) {
                    return false;
                }
            }
        }
        return true;
    };
    cEVEMarketOrders importer;
    importer.setMOCountHandler(m_onCount);
    if (!importer.Replace(rows, m_context.charOrCorp, character, storeAnswers)) {
        return fail(QStringLiteral("The orders of %1 could not be stored; see the log.")
                        .arg(character.EVECharName()));
    }
    // The warning is set only once the rows were stored.
    if (deferred > 0) {
        m_warning = EsiStructures::DeferredWarning(deferred);
    }
    return true;
}
