#include "app/Secrets.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <mutex>

namespace {

constexpr std::array<QLatin1StringView, 3> kSecretKeys{
    QLatin1StringView("vCode="), QLatin1StringView("Password="), QLatin1StringView("PWD=")};
const QString kMask = QStringLiteral("***");

std::mutex gKnownMutex;
QSet<QString>& known() {
    static QSet<QString> values;
    return values;
}

// The known secrets that hold a character ending a value: only these can reach past the end
// that the scan of a value finds by itself, so only these are compared where a value starts.
QSet<QString>& spanning() {
    static QSet<QString> values;
    return values;
}

bool endsValue(QChar c) {
    return c == u'&' || c == u';' || c.isSpace();
}

// The end of the value that starts at `start`.
qsizetype valueEnd(const QString& text, qsizetype start) {
    qsizetype end = start;
    if (end < text.size() && text.at(end) == u'"') {
        const qsizetype close = text.indexOf(u'"', start + 1);
        end = close < 0 ? text.size() : close + 1;
    } else {
        while (end < text.size() && !endsValue(text.at(end))) {
            ++end;
        }
    }
    const QStringView rest = QStringView(text).mid(start);
    const std::lock_guard lock(gKnownMutex);
    for (const QString& secret : std::as_const(spanning())) {
        if (rest.startsWith(secret)) {
            end = std::max(end, start + secret.size());
        }
        const qsizetype quotedSize = secret.size() + 2;
        if (rest.size() >= quotedSize && rest.front() == u'"' && rest.mid(1).startsWith(secret) &&
            rest.at(quotedSize - 1) == u'"') {
            end = std::max(end, start + quotedSize);
        }
    }
    return end;
}

// Whether the key ends at `at` (its "="), comparing as QString does regardless of case: by
// each character's case folding.
bool keyEndsAt(QStringView text, QLatin1StringView key, qsizetype at) {
    const qsizetype start = at + 1 - key.size();
    if (start < 0) {
        return false;
    }
    // From the end: most "=" of a log follow a blank or a name that is no key.
    for (qsizetype i = key.size() - 2; i >= 0; --i) {
        const char16_t c = text[start + i].unicode();
        const char16_t folded =
            c < 0x80 ? (c >= u'A' && c <= u'Z' ? c + 0x20 : c) : QChar(c).toCaseFolded().unicode();
        const char k = key[i].toLatin1();
        if (folded != static_cast<char16_t>(k >= 'A' && k <= 'Z' ? k + 0x20 : k)) {
            return false;
        }
    }
    return true;
}

// Where `key` first stands in `text` at or after `from`; -1 when nowhere. Every key ends with
// "=", so only the characters before each "=" are compared.
qsizetype findKey(QStringView text, QLatin1StringView key, qsizetype from) {
    for (qsizetype at = text.indexOf(u'=', from + key.size() - 1); at >= 0;
         at = text.indexOf(u'=', at + 1)) {
        if (keyEndsAt(text, key, at)) {
            return at + 1 - key.size();
        }
    }
    return -1;
}

// Which keys stand in `text` (bit i for kSecretKeys[i]), in one pass: most texts of a log hold
// none. Masking a value never makes a key appear, so a key missing here needs no search.
unsigned keysIn(QStringView text) {
    unsigned found = 0;
    for (qsizetype at = text.indexOf(u'='); at >= 0; at = text.indexOf(u'=', at + 1)) {
        for (std::size_t k = 0; k < kSecretKeys.size(); ++k) {
            if (keyEndsAt(text, kSecretKeys[k], at)) {
                found |= 1u << k;
            }
        }
    }
    return found;
}

}  // namespace

QString MaskSecrets(const QString& text) {
    const unsigned keys = keysIn(text);
    if (keys == 0) {
        return text;
    }
    QString result = text;
    for (std::size_t k = 0; k < kSecretKeys.size(); ++k) {
        if ((keys & (1u << k)) == 0) {
            continue;
        }
        const QLatin1StringView key = kSecretKeys[k];
        qsizetype from = 0;
        while ((from = findKey(result, key, from)) >= 0) {
            const qsizetype start = from + key.size();
            const qsizetype end = valueEnd(result, start);
            if (end > start) {
                result.replace(start, end - start, kMask);
            }
            from = start + (end > start ? kMask.size() : 0);
        }
    }
    return result;
}

void RegisterSecret(const QString& value) {
    if (value.isEmpty() || value == kMask) {
        return;
    }
    const std::lock_guard lock(gKnownMutex);
    known().insert(value);
    if (std::any_of(value.begin(), value.end(),
                    [](QChar c) { return endsValue(c) || c == u'"'; })) {
        spanning().insert(value);
    }
}

bool IsKnownSecret(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    const std::lock_guard lock(gKnownMutex);
    return known().contains(text);
}

bool IsDistinctiveSecret(const QString& secret) {
    if (secret.size() < kMinLiteralSecret) {
        return false;
    }
    // A number (with sign, point or group separators) reads like an amount or an id.
    for (const QChar c : secret) {
        if (!c.isDigit() && c != u'-' && c != u'+' && c != u'.' && c != u',') {
            return true;
        }
    }
    return false;
}

QString MaskLiteralSecret(const QString& text, const QString& secret) {
    if (!IsDistinctiveSecret(secret) || !text.contains(secret)) {
        return text;
    }
    QString result = text;
    result.replace(secret, kMask);
    return result;
}
