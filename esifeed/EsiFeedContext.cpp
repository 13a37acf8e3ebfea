#include "esifeed/EsiFeedContext.h"

#include "app/cAppLog.h"
#include "app/modGlobal.h"
#include "esi/EsiClient.h"

bool EsiFeedShared::Name(const QList<qint64>& ids, QString* error) {
    QList<qint64> wanted;
    for (const qint64 id : ids) {
        if (id > 0 && !names.contains(id) && !unknownNames.contains(id)) {
            wanted.append(id);
        }
    }
    if (wanted.isEmpty()) {
        return true;
    }
    QList<qint64> unknown;
    EsiNames resolver(client);
    const bool asked = resolver.Resolve(wanted, &names, &unknown, error);
    // A name longer than the columns hold is cut once here, so that no row refuses it.
    for (const qint64 id : wanted) {
        const auto named = names.find(id);
        if (named != names.end()) {
            named->name =
                EsiNames::FitLogged(named->name, id, QStringLiteral("EsiFeedShared:Name"));
        }
    }
    for (const qint64 id : unknown) {
        unknownNames.insert(id);
        if (AppLog) {
            AppLog->WriteLog(cAppLog::InfoMsg,
                             QStringLiteral("EsiFeedShared:Name-> ESI knows no name for id %1; it "
                                            "is stored without one.")
                                 .arg(id));
        }
    }
    return asked;
}

const EsiNames::Name* EsiFeedShared::NameOf(qint64 id) const {
    const auto found = names.constFind(id);
    return found == names.constEnd() ? nullptr : &*found;
}
