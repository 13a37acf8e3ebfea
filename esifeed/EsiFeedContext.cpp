#include "esifeed/EsiFeedContext.h"

#include "app/Clock.h"
#include "app/cAppLog.h"
#include "app/modGlobal.h"
#include "esi/EsiClient.h"
#include "esi/EsiNamesTable.h"

EsiFeedShared::EsiFeedShared(EsiClient& client_) : client(client_), structures(client_) {}

bool EsiFeedShared::Name(const QList<qint64>& ids, QString* error) {
    QList<qint64> wanted;
    QSet<qint64> seen;
    for (const qint64 id : ids) {
        if (id > 0 && !names.contains(id) && !unknownNames.contains(id) && !seen.contains(id)) {
            seen.insert(id);
            wanted.append(id);
        }
    }
    if (wanted.isEmpty()) {
        return true;
    }
    const qint64 now = Clock::current().secsSinceEpoch();
    cDBConnection* db = client.Database();
    if (db) {
        // What an earlier cycle or run was told is not asked again while it is kept.
        EsiNamesTable(*db).Load(wanted, now, &names, &unknownNames);
        wanted.removeIf(
            [this](qint64 id) { return names.contains(id) || unknownNames.contains(id); });
        if (wanted.isEmpty()) {
            return true;
        }
    }
    QList<qint64> unknown;
    EsiNames resolver(client);
    const bool asked = resolver.Resolve(wanted, &names, &unknown, error);
    // A name longer than the columns hold is cut once here, so that no row refuses it.
    QList<qint64> answered;
    for (const qint64 id : wanted) {
        const auto named = names.find(id);
        if (named != names.end()) {
            named->name =
                EsiNames::FitLogged(named->name, id, QStringLiteral("EsiFeedShared:Name"));
            answered.append(id);
        }
    }
    for (const qint64 id : unknown) {
        unknownNames.insert(id);
        answered.append(id);
        if (AppLog) {
            AppLog->WriteLog(cAppLog::InfoMsg,
                             QStringLiteral("EsiFeedShared:Name-> ESI knows no name for id %1; it "
                                            "is stored without one.")
                                 .arg(id));
        }
    }
    if (db) {
        // Also when a later batch failed: what ESI answered stands.
        EsiNamesTable(*db).Store(answered, names, now);
    }
    return asked;
}

const EsiNames::Name* EsiFeedShared::NameOf(qint64 id) const {
    const auto found = names.constFind(id);
    return found == names.constEnd() ? nullptr : &*found;
}
