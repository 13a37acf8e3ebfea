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

// Whether a key stands anywhere in `text`: every key ends with "=", so only the characters
// before each "=" are compared. Most texts of a log hold none and are not copied.
bool holdsKey(const QString& text) {
    const QStringView view(text);
    for (qsizetype at = view.indexOf(u'='); at >= 0; at = view.indexOf(u'=', at + 1)) {
        const QStringView head = view.first(at + 1);
        for (const QLatin1StringView key : kSecretKeys) {
            if (head.endsWith(key, Qt::CaseInsensitive)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

QString MaskSecrets(const QString& text) {
    if (!holdsKey(text)) {
        return text;
    }
    QString result = text;
    for (const QLatin1StringView key : kSecretKeys) {
        qsizetype from = 0;
        while ((from = result.indexOf(key, from, Qt::CaseInsensitive)) >= 0) {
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
