/*
 * Tracks, per API key id, the download cycles running in which requests failed authentication, so
 * that a key can be skipped after kCyclesToSkip of them. Note feeds the count. BeginCycle advances
 * the cycle number that both of a key's cycle markers are compared against. Of and Skipped report
 * a streak only for the vCode it was recorded under.
 */
#include "api/KeyFailures.h"

#include <QUrlQuery>

namespace {

bool failedAuthentication(std::int32_t code) {
    return code == 203 || code == 222;
}

}  // namespace

KeyFailures& KeyFailures::instance() {
    static KeyFailures failures;
    return failures;
}

void KeyFailures::reset() {
    m_keys.clear();
    m_cycle = 0;
}

void KeyFailures::Note(std::int32_t keyID, const QString& vCode, std::int32_t code) {
    // Service errors neither count nor reset the streak.
    if (code >= 901 && code <= 904) {
        return;
    }
    Key& key = m_keys[keyID];
    // A new vCode for the same key id discards the whole record, both cycle markers included.
    if (key.vCode != vCode) {
        key = Key{};
        key.vCode = vCode;
    }
    if (!failedAuthentication(code)) {
        // Any other answer, a document included, resets the streak and marks this cycle, so a 203
        // or 222 later in the same cycle is not counted.
        key.streak = Streak{};
        key.answeredCycle = m_cycle;
        return;
    }
    // One failure a cycle counts, and none in a cycle in which the key answered otherwise.
    if (key.countedCycle == m_cycle || key.answeredCycle == m_cycle) {
        return;
    }
    // Example: failures in cycles 1, 2 and 3 with no other answer give 3 cycles, and Skipped turns
    // true. A document in cycle 2 resets the count, so it stands at 1 after cycle 3.
    key.countedCycle = m_cycle;
    ++key.streak.cycles;
    key.streak.code = code;
}

void KeyFailures::NoteRequest(const QString& params, std::int32_t code) {
    const QUrlQuery query(params);
    bool ok = false;
    // A body whose keyID is missing or not a number fails toInt and is ignored.
    const std::int32_t keyID = query.queryItemValue(QStringLiteral("keyID")).toInt(&ok);
    if (ok) {
        // The vCode is fully decoded before Note compares it with the stored one.
        Note(keyID, query.queryItemValue(QStringLiteral("vCode"), QUrl::FullyDecoded), code);
    }
}

KeyFailures::Streak KeyFailures::Of(std::int32_t keyID, const QString& vCode) const {
    const auto found = m_keys.constFind(keyID);
    return found == m_keys.cend() || found->vCode != vCode ? Streak{} : found->streak;
}

bool KeyFailures::Skipped(std::int32_t keyID, const QString& vCode) const {
    return Of(keyID, vCode).cycles >= kCyclesToSkip;
}

QString KeyFailures::CodeText(int code) {
    switch (code) {
        case 203:
            return QStringLiteral("authentication failure");
        case 222:
            return QStringLiteral("key expired");
        default:
            return QStringLiteral("error");
    }
}
