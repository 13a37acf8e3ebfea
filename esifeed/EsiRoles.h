#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "esi/EsiAnswer.h"

struct EsiFeedShared;
class cEVEChar;

// Whether a character's corporation roles let it read a corporation feed. ESI refuses a
// corporation route to a member without the route's role; asking the roles first spares those
// refusals, which count against the error limit. The roles are asked at most once a day per
// character: the day runs from when their answer was stored (or confirmed unchanged) in the ESI
// cache, so it holds across runs of the program.
class EsiRoles {
public:
    enum class Feed { Wallet, Orders, Assets };

    static constexpr qint64 kAskEverySeconds = 24 * 3600;

    explicit EsiRoles(EsiFeedShared& shared) : m_shared(shared) {}

    static QString TypeName() { return QStringLiteral("EsiRoles"); }

    // Whether the character's roles allow the corporation feed; nothing, with the reason in
    // `error`, when the roles could not be asked. A Director holds every role.
    std::optional<bool> Allows(const cEVEChar& character, Feed feed, QString* error);
    // The request of the character's roles when they are due to be asked (not asked within the
    // day); nothing while the stored answer serves.
    std::optional<EsiRequest> Due(qint64 characterID);
    // The roles a feed needs, as a line can name them: "Accountant or Junior_Accountant".
    static QString Needed(Feed feed);

private:
    // The character's roles (the corporation-wide list).
    std::optional<QStringList> roles(qint64 characterID, QString* error);

    EsiFeedShared& m_shared;
};
