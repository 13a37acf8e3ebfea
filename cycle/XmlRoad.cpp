/*
 * Drives one character's XML API downloads. Begin loads the account key and works out which sides
 * the key-failure record rules out. Balance reads the wallets and, for the corporation side,
 * decides once whether the account's corporation key may serve this character; Skip then hands
 * those verdicts back to each step. Run reloads the key for every download and dispatches by kind
 * and side to the handler's XML getters. Lines about a key go through the shared Keys set, so each
 * is said once a cycle however many characters share that key.
 */
#include "cycle/XmlRoad.h"

#include <exception>

#include "accounts/CorporationKeys.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "accounts/modDBLog.h"
#include "api/KeyFailures.h"
#include "app/Clock.h"
#include "app/RunTimeError.h"
#include "app/cAppLog.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "cycle/CycleLines.h"
#include "market/cEventHandler.h"
#include "start/modAppStart.h"

using CycleLines::CharText;

namespace {

// Why a document of the kind's download did not arrive, as its downloader recorded it.
QString reasonOf(cEventHandler& handler, StepKind kind) {
    // Each kind reads the last error of its own downloader, in the same handler that ran it; a
    // kind outside these four gives an empty reason.
    switch (kind) {
        case StepKind::WalletTransaction:
            return handler.WTs().LastError();
        case StepKind::WalletJournal:
            return handler.WJs().LastError();
        case StepKind::MarketOrder:
            return handler.MOs().LastError();
        case StepKind::Asset:
            return handler.ALs().LastError();
    }
    return QString();
}

}  // namespace

XmlRoad::XmlRoad(Keys& keys, const cEVEChar& character, cEVEChars& balances)
    : m_keys(keys), m_character(character), m_balances(balances) {}

XmlRoad::~XmlRoad() = default;

bool XmlRoad::Begin(const QString& /*text*/) {
    // A key that cannot be loaded leaves both skip lines empty, so the balances and downloads then
    // fail on their own.
    m_key = modApp::GetCharAPIKey(m_character);
    // A key that failed to authenticate in cycles running is not asked: its sides' steps fail
    // with one line.
    m_personalSkip = keySkipped(1);
    // Balance replaces this corporation skip with corporationKeySkip's verdict while it is still
    // empty, and Skip returns whatever Balance left, so the corporation balance must run before
    // the corporation steps.
    m_corporationSkip = SideSkip{keySkipped(2)};
    return true;
}

QString XmlRoad::keySkipped(std::int32_t side) {
    if (!m_key) {
        return QString();
    }
    const std::int32_t keyID = side == 1 ? m_key->KeyIDChar() : m_key->KeyIDCorp();
    const QString vCode = side == 1 ? m_key->VCodeChar() : m_key->VCodeCorp();
    const KeyFailures& failures = KeyFailures::instance();
    // A negative key ID means the account has no pair for this side, and such a side is never
    // skipped here.
    if (keyID < 0 || !failures.Skipped(keyID, vCode)) {
        return QString();
    }
    const KeyFailures::Streak streak = failures.Of(keyID, vCode);
    const QString line = QStringLiteral(
                             "The EVE API key %1 answered error %2 (%3) in %4 cycles running; its "
                             "characters are skipped until the key is changed.")
                             .arg(keyID)
                             .arg(streak.code)
                             .arg(KeyFailures::CodeText(streak.code))
                             .arg(streak.cycles);
    // The set is keyed by key ID and shared across the cycle's characters, so only the first
    // character of a key says the line, while every character still gets the line back as its
    // skip.
    if (!m_keys.said.contains(keyID)) {
        m_keys.said.insert(keyID);
        modApp::StatusMsg(line);
        CycleLines::LogError(CycleLines::CycleSource() + line);
    }
    return line;
}

CharacterRoad::SideSkip XmlRoad::corporationKeySkip() {
    if (!m_key || m_key->KeyIDCorp() < 0) {
        return {};
    }
    const CorporationKeys::Owner& owner = m_keys.corporations.Of(*m_key);
    // A corporation that could not be read fails the side (fails is true), so the step's row shows
    // the error.
    if (!owner.error.isEmpty()) {
        const QString line = QStringLiteral(
                                 "The corporation of the EVE API key %1 could not be read (%2); "
                                 "its characters' corporation documents are not downloaded.")
                                 .arg(m_key->KeyIDCorp())
                                 .arg(owner.error);
        // A stop cut the request short: nothing to say, the steps end without a verdict.
        if (!CycleLines::UserStop() && !m_keys.said.contains(m_key->KeyIDCorp())) {
            m_keys.said.insert(m_key->KeyIDCorp());
            modApp::StatusMsg(line);
            CycleLines::LogError(CycleLines::CycleSource() + line);
        }
        return {line, true};
    }
    // A key whose corporation is the character's own serves the side normally.
    if (owner.corporationID == m_character.EVECorpID()) {
        return {};
    }
    // The key would answer with its own corporation's documents, stored as this one's.
    const QString line = QStringLiteral(
                             "Corporation documents of %1 skipped for %2: the "
                             "corporation key %3 of the account serves %4 only.")
                             .arg(m_character.EVECorpName(), m_character.EVECharName())
                             .arg(m_key->KeyIDCorp())
                             .arg(owner.corporationName);
    // Unlike the key lines, this one is said for every character it affects, and it is a skip, not
    // a failure.
    modApp::StatusMsg(line);
    CycleLines::LogInfo(CharText(m_character) + QStringLiteral(" - ") + line);
    return {line, false};
}

// succeeded is always written; the balance is empty whenever it could not be read, and a missing
// key counts as a failure even when the read reported readable.
std::optional<Money> XmlRoad::Balance(std::int32_t side, bool* succeeded) {
    if (side == 1) {
        if (!m_personalSkip.isEmpty()) {
            *succeeded = false;
            return std::nullopt;
        }
        bool readable = true;
        const Money personal =
            m_balances.GetAccountBalance(m_key.get(), &m_character, 1, 1000, &readable);
        *succeeded = m_key != nullptr && readable;
        return readable ? std::optional<Money>(personal) : std::nullopt;
    }
    if (m_corporationSkip.line.isEmpty()) {
        m_corporationSkip = corporationKeySkip();
    }
    if (!m_corporationSkip.line.isEmpty()) {
        *succeeded = !m_corporationSkip.fails;
        return std::nullopt;
    }
    bool readable = true;
    std::optional<Money> corporation = Money();
    // The seven corporation divisions are summed in order, stopping at the first unreadable one; a
    // single unreadable division, or a sum that throws, empties the whole balance, so a partial
    // sum is never returned.
    for (std::int32_t wallet = 1000; wallet <= 1006 && readable; ++wallet) {
        const Money division =
            m_balances.GetAccountBalance(m_key.get(), &m_character, 2, wallet, &readable);
        try {
            *corporation += division;
        } catch (const RunTimeError& failure) {
            // Seven balances whose sum no currency holds: none is shown.
            modDBLog::WriteFailure(AppLog, QStringLiteral("cEVEChars:GetAccountBalance->"),
                                   failure);
            readable = false;
        }
    }
    if (!readable) {
        corporation.reset();
    }
    *succeeded = m_key != nullptr && readable;
    return corporation;
}

CharacterRoad::SideSkip XmlRoad::Skip(StepKind /*kind*/, std::int32_t side) {
    return side == 1 ? SideSkip{m_personalSkip} : m_corporationSkip;
}

// Reloads the key for each download and runs it inside a fresh handler; any std::exception, the
// missing-key error included, becomes the result's error line through the log.
CharacterRoad::Download XmlRoad::Run(StepKind kind, std::int32_t side) {
    const KindTexts& texts = TextsOf(kind);
    const QString source = QString::fromLatin1(texts.source);
    Download result;
    std::unique_ptr<cEVEAPIKey> loaded;
    try {
        cEventHandler handler;
        loaded = modApp::GetCharAPIKey(m_character);
        if (!loaded) {
            // Nothing can be requested without the account's key; the failure is said once for
            // each download it prevents.
            throw RunTimeError(91, QStringLiteral("Foxfetch"),
                               QStringLiteral("The API key of %1 (account row %2) cannot be loaded")
                                   .arg(CharText(m_character))
                                   .arg(m_character.IDAPIKey()));
        }
        const cEVEAPIKey& key = *loaded;
        modApp::StatusMsg(QStringLiteral("Downloading ") + CharText(m_character) +
                          QStringLiteral(" - ") + QString::fromLatin1(texts.status) +
                          QStringLiteral(" - ") + CycleLines::SideText(side) +
                          QStringLiteral(" ..."));
        const bool personal = side == 1;
        switch (kind) {
            case StepKind::WalletTransaction:
                result.succeeded =
                    personal ? handler.WTs().GetWalletTransactionCharXML(key, m_character)
                             : handler.WTs().GetWalletTransactionCorpXML(key, m_character);
                break;
            case StepKind::WalletJournal:
                result.succeeded = personal
                                       ? handler.WJs().GetWalletJournalCharXML(key, m_character)
                                       : handler.WJs().GetWalletJournalCorpXML(key, m_character);
                break;
            case StepKind::MarketOrder:
                result.succeeded = personal
                                       ? handler.MOs().GetMarketOrdersCharXML(key, m_character)
                                       : handler.MOs().GetMarketOrdersCorpXML(key, m_character);
                // After a successful market order download, orders whose valid-through date lies
                // more than 90 days in the past are deleted.
                if (result.succeeded) {
                    handler.MOs().DeleteMOByDateValidThru(Now().addDays(-90));
                }
                break;
            case StepKind::Asset:
                result.succeeded = personal ? handler.ALs().GetAssetListCharXML(key, m_character)
                                            : handler.ALs().GetAssetListCorpXML(key, m_character);
                break;
        }
        // The reason is read from the handler after the call, whether the call succeeded or not.
        result.reason = reasonOf(handler, kind);
    } catch (const std::exception& failure) {
        result.succeeded = false;
        result.error = CycleLines::LogFailure(source, failure);
    }
    // An account without the key pair of a side skips its documents.
    result.nothingAsked =
        !result.succeeded && loaded && (side == 1 ? loaded->KeyIDChar() : loaded->KeyIDCorp()) < 0;
    return result;
}
