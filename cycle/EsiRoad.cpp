/*
 * Runs one ESI character's steps for a cycle: naming its corporation, checking its token, reading
 * balances and downloading each kind through its ESI feed. The session shares the token store, the
 * feed state, the roles and the quiet set held by CycleRoads, and failures go to the CycleOutcome
 * and the log. A corporation side is checked against the character's roles before anything is
 * asked. A missing role skips the side with a status line, while roles that cannot be read fail
 * it. Feed progress goes to the same cEventHandler counters as the XML download.
 */
#include "cycle/EsiRoad.h"

#include <exception>

#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "app/Clock.h"
#include "app/cAppLog.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "cycle/CycleLines.h"
#include "cycle/CycleOutcome.h"
#include "esi/EsiTokens.h"
#include "esifeed/EsiAssetFeed.h"
#include "esifeed/EsiBalances.h"
#include "esifeed/EsiCorporationNames.h"
#include "esifeed/EsiFeedContext.h"
#include "esifeed/EsiJournalFeed.h"
#include "esifeed/EsiOrderFeed.h"
#include "esifeed/EsiRoles.h"
#include "esifeed/EsiTransactionFeed.h"
#include "market/cEventHandler.h"

using CycleLines::CharText;

void EsiRoad::Prepare() {
    // A name is filled in only when a corporation id is set, its name is empty and the character
    // list exists.
    if (m_character.EVECorpID() <= 0 || !m_character.EVECorpName().isEmpty() || !EVEChars) {
        return;
    }
    // Its login stored the corporation without a name: the steps' rows take it now.
    QString error;
    if (!EsiCorporationNames::Complete(m_session.shared, *EVEChars, m_character.EVECorpID(),
                                       &error)) {
        CycleLines::LogInfo(CharText(m_character) +
                            QStringLiteral(" - the corporation is not named yet: ") + error);
    }
}

bool EsiRoad::Begin(const QString& text) {
    // Without a valid access token the step fails with one line and the character is skipped.
    const QString step = QStringLiteral("EVE SSO login");
    CycleLines::ShowStep(step, text);
    QString error;
    // A character whose answers are all within their Expires asks nothing, so it needs no
    // token; should a request be due after all, the client refreshes the token for it.
    const bool quiet = m_session.quiet.contains(m_character.EVEcharID());
    // A quiet character is not refreshed. Any other character needs an access token now, and a
    // refresh failure gives a status message, an error line and a failed "EVE SSO login" step.
    if (!quiet && !m_session.tokens.AccessToken(m_character.EVEcharID(), &error)) {
        modApp::StatusMsg(error);
        CycleLines::LogError(text + QStringLiteral(" - ") + error);
        // Passing the current failed count means only the false flag decides. Judge still records
        // nothing if a user stop is on.
        m_outcome.Judge(text, step, false, CycleLines::FailedRequests());
        return false;
    }
    // A character is listed among the ESI characters only once its token is in hand or not needed.
    m_outcome.esiCharacters << text;
    return true;
}

CharacterRoad::SideSkip EsiRoad::corporationSkip(int feed, const QString& what) {
    const auto needs = static_cast<EsiRoles::Feed>(feed);
    QString error;
    const std::optional<bool> allowed = m_session.roles.Allows(m_character, needs, &error);
    // A nullopt means the roles could not be read. That fails the side (fails true), whereas a
    // missing role below is a skip that is not a failure.
    if (!allowed) {
        modApp::StatusMsg(error);
        CycleLines::LogInfo(CharText(m_character) + QStringLiteral(" - ") + error);
        return {error, true};
    }
    if (*allowed) {
        return {};
    }
    // Asking would only spend the error limit on refusals.
    const QString line = what + QStringLiteral(" of ") + m_character.EVECorpName() +
                         QStringLiteral(" skipped: ") + m_character.EVECharName() +
                         QStringLiteral(" lacks the corporation role ") + EsiRoles::Needed(needs) +
                         QStringLiteral(".");
    modApp::StatusMsg(line);
    return {line, false};
}

std::optional<Money> EsiRoad::Balance(std::int32_t side, bool* succeeded) {
    *succeeded = true;
    if (side == 2) {
        const SideSkip skipped = corporationSkip(static_cast<int>(EsiRoles::Feed::Wallet),
                                                 QStringLiteral("Corporation wallet balances"));
        if (!skipped.line.isEmpty()) {
            *succeeded = !skipped.fails;
            return std::nullopt;
        }
    }
    QString error;
    const std::optional<Money> balance =
        EsiBalances::Read(EsiFeedContext{m_session.shared, m_character, side}, &error);
    if (!balance) {
        *succeeded = false;
        CycleLines::LogError(CharText(m_character) + QStringLiteral(" - ") + error);
    }
    return balance;
}

CharacterRoad::SideSkip EsiRoad::Skip(StepKind kind, std::int32_t side) {
    // The personal side is never skipped for roles.
    if (side != 2) {
        return {};
    }
    const KindTexts& texts = TextsOf(kind);
    return corporationSkip(static_cast<int>(texts.roles),
                           QString::fromLatin1(texts.corporationSide));
}

CharacterRoad::Download EsiRoad::Run(StepKind kind, std::int32_t side) {
    const QString source = QString::fromLatin1(TextsOf(kind).source);
    Download result;
    try {
        cEventHandler handler;
        modApp::StatusMsg(QStringLiteral("Downloading ") + CharText(m_character) +
                          QStringLiteral(" - ") + QString::fromLatin1(TextsOf(kind).status) +
                          QStringLiteral(" (ESI) - ") + CycleLines::SideText(side) +
                          QStringLiteral(" ..."));
        const EsiFeedContext context{m_session.shared, m_character, side};
        // The requires expression keeps a Warning only for feeds that have one, and only after a
        // successful download; otherwise the warning is cleared.
        const auto run = [&result](auto&& feed, QString* error) {
            const bool done = feed.Download();
            *error = feed.Error();
            if constexpr (requires { feed.Warning(); }) {
                result.warning = done ? feed.Warning() : QString();
            }
            return done;
        };
        // The feed's progress goes to the same counters as the XML download's.
        const auto events = [&handler](void (cEventHandler::*count)(std::int32_t, std::int32_t)) {
            return [&handler, count](std::int32_t eType, std::int32_t lValue) {
                (handler.*count)(eType, lValue);
            };
        };
        QString error;
        switch (kind) {
            case StepKind::WalletTransaction:
                result.succeeded =
                    run(EsiTransactionFeed(context, events(&cEventHandler::WTCount)), &error);
                break;
            case StepKind::WalletJournal:
                result.succeeded =
                    run(EsiJournalFeed(context, events(&cEventHandler::WJCount)), &error);
                break;
            case StepKind::MarketOrder:
                result.succeeded =
                    run(EsiOrderFeed(context, events(&cEventHandler::MOCount)), &error);
                if (result.succeeded) {
                    // DeleteMOByDateValidThru is called only after a successful order download,
                    // with the date 90 days before Now().
                    handler.MOs().DeleteMOByDateValidThru(Now().addDays(-90));
                }
                break;
            case StepKind::Asset:
                result.succeeded =
                    run(EsiAssetFeed(context, events(&cEventHandler::ALCount)), &error);
                break;
        }
        // Under a user stop, or with an empty error, result.error stays empty, so the stop is not
        // reported as a download error.
        if (!result.succeeded && !error.isEmpty() && !CycleLines::UserStop()) {
            result.error = error;
            modApp::StatusMsg(error);
            CycleLines::LogError(source + CharText(m_character) + QStringLiteral(" - ") + error);
        }
    } catch (const std::exception& failure) {
        result.succeeded = false;
        // LogFailure writes the failure line and hands it back, and it becomes the step's error.
        result.error = CycleLines::LogFailure(source, failure);
    }
    return result;
}
