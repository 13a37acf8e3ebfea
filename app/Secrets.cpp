#include "app/Secrets.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <mutex>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

// A key whose name also ends other, harmless keys ("errorcode=", "access_token=") counts only
// as a word of its own: at the start of the text or after "?", "&", ";" or a blank.
struct SecretKey {
    QLatin1StringView key;
    bool ownWord = false;
};
constexpr std::array<SecretKey, 9> kSecretKeys{{
    {QLatin1StringView("vCode="), false},
    {QLatin1StringView("Password="), false},
    {QLatin1StringView("PWD="), false},
    {QLatin1StringView("refresh_token="), false},
    {QLatin1StringView("access_token="), false},
    {QLatin1StringView("code_verifier="), false},
    {QLatin1StringView("client_secret="), false},
    {QLatin1StringView("code="), true},   // an authorization code; "code_challenge=" is public
    {QLatin1StringView("token="), true},  // the token of a revocation
}};
// JSON members whose string value is a secret: an answer of the token endpoint.
constexpr std::array<QLatin1StringView, 2> kSecretMembers{QLatin1StringView("refresh_token"),
                                                          QLatin1StringView("access_token")};
constexpr QLatin1StringView kAuthorization("Authorization");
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

char16_t folded(char16_t c) {
    return c < 0x80 ? (c >= u'A' && c <= u'Z' ? c + 0x20 : c) : QChar(c).toCaseFolded().unicode();
}

// Whether `name` ends just before `at`, comparing as QString does regardless of case: by each
// character's case folding. From the end: most "=" and ":" of a log follow a blank, a digit or
// a name that is none of ours, and differ at once.
bool nameEndsAt(QStringView text, QLatin1StringView name, qsizetype at) {
    const qsizetype start = at - name.size();
    if (start < 0) {
        return false;
    }
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const char k = name[i].toLatin1();
        if (folded(text[start + i].unicode()) !=
            static_cast<char16_t>(k >= 'A' && k <= 'Z' ? k + 0x20 : k)) {
            return false;
        }
    }
    return true;
}

// Whether the key ends at `at` (its "=").
bool keyEndsAt(QStringView text, const SecretKey& key, qsizetype at) {
    if (!nameEndsAt(text, key.key.first(key.key.size() - 1), at)) {
        return false;
    }
    if (!key.ownWord) {
        return true;
    }
    const qsizetype before = at - key.key.size();  // the character before the key
    if (before < 0) {
        return true;
    }
    const QChar c = text[before];
    return c == u'?' || c == u'&' || c == u';' || c.isSpace();
}

// Where `key` first stands in `text` at or after `from`; -1 when nowhere. Every key ends with
// "=", so only the characters before each "=" are compared.
qsizetype findKey(QStringView text, const SecretKey& key, qsizetype from) {
    for (qsizetype at = text.indexOf(u'=', from + key.key.size() - 1); at >= 0;
         at = text.indexOf(u'=', at + 1)) {
        if (keyEndsAt(text, key, at)) {
            return at + 1 - key.key.size();
        }
    }
    return -1;
}

qsizetype skipBlanks(QStringView text, qsizetype at) {
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) {
        ++at;
    }
    return at;
}

// The secret that a ":" at `at` introduces: the string of a JSON member of kSecretMembers
// ("access_token": "...") or the credentials of an Authorization header line ("Authorization:
// Bearer eyJ..."). Its span goes to `start` and `end`; false when the ":" introduces none.
bool secretAfterColon(QStringView text, qsizetype at, qsizetype* start, qsizetype* end) {
    qsizetype nameEnd = at;
    while (nameEnd > 0 && (text[nameEnd - 1] == u' ' || text[nameEnd - 1] == u'\t')) {
        --nameEnd;
    }
    if (nameEnd > 0 && text[nameEnd - 1] == u'"') {
        bool member = false;
        for (const QLatin1StringView name : kSecretMembers) {
            member =
                member || (nameEndsAt(text, name, nameEnd - 1) && nameEnd - 2 - name.size() >= 0 &&
                           text[nameEnd - 2 - name.size()] == u'"');
        }
        qsizetype open = skipBlanks(text, at + 1);
        if (!member || open >= text.size() || text[open] != u'"') {
            return false;
        }
        qsizetype close = open + 1;
        while (close < text.size() && text[close] != u'"') {
            close += text[close] == u'\\' ? 2 : 1;
        }
        *start = open + 1;
        *end = std::min(close, text.size());
        return true;
    }
    if (!nameEndsAt(text, kAuthorization, nameEnd)) {
        return false;
    }
    // The scheme ("Bearer", "Basic") stays; the credentials after it are the secret.
    qsizetype scheme = skipBlanks(text, at + 1);
    while (scheme < text.size() && text[scheme].isLetter()) {
        ++scheme;
    }
    *start = skipBlanks(text, scheme);
    qsizetype stop = *start;
    while (stop < text.size() && !text[stop].isSpace() && text[stop] != u'"' &&
           text[stop] != u',') {
        ++stop;
    }
    *end = stop;
    return true;
}

// Masks the JSON members and Authorization credentials of `text`, from its last ":" to its
// first, so a replacement never moves a place still to be visited.
void maskAfterColons(QString& text, const QList<qsizetype>& colons) {
    for (auto it = colons.crbegin(); it != colons.crend(); ++it) {
        qsizetype start = 0;
        qsizetype end = 0;
        if (secretAfterColon(text, *it, &start, &end) && end > start &&
            QStringView(text).sliced(start, end - start) != kMask) {
            text.replace(start, end - start, kMask);
        }
    }
}

// What a text holds: which keys stand in it (bit i for kSecretKeys[i]) and which of its ":"
// introduce a secret. Masking a value never makes a key appear, so a key missing here needs no
// search.
struct Found {
    unsigned keys = 0;
    QList<qsizetype> colons;
};

// Calls look(at) for every "=" and ":" of the text, in order, in one pass over it: most
// records of a log hold a few of either (times, "keyID=") and nothing secret. Where SSE2 is
// there, 8 characters are compared at once, 16 a step; a search for each of the two characters
// that stops at every hit costs a call each time and doubled the cost of masking a plain
// record.
template <typename Look>
void forEachMark(QStringView text, Look&& look) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i equals = _mm_set1_epi16(static_cast<short>(u'='));
    const __m128i colon = _mm_set1_epi16(static_cast<short>(u':'));
    auto marks = [&](qsizetype at) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        // Two bits for each character that is one of the two.
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi16(block, equals), _mm_cmpeq_epi16(block, colon))));
    };
    for (; i + 16 <= n; i += 16) {
        std::uint32_t hits = marks(i) | (marks(i + 8) << 16);
        while (hits != 0) {
            const int bit = std::countr_zero(hits);
            look(i + bit / 2);
            hits &= ~(3u << bit);
        }
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == u'=' || p[i] == u':') {
            look(i);
        }
    }
}

Found scan(QStringView text) {
    Found found;
    // Each mark is first judged by the one character before it, which settles almost every
    // mark of a log without a call: the digits of a time, the end of a name that is no key.
    // Before a ":" of ours stands the quote of a JSON name, the "n" of "Authorization" or a
    // blank (which the full check skips).
    auto look = [&](qsizetype at) {
        if (at == 0) {
            return;
        }
        const char16_t before = folded(text[at - 1].unicode());
        if (text[at] == u'=') {
            for (std::size_t k = 0; k < kSecretKeys.size(); ++k) {
                const QLatin1StringView key = kSecretKeys[k].key;
                const char last = key[key.size() - 2].toLatin1();
                if (before ==
                        static_cast<char16_t>(last >= 'A' && last <= 'Z' ? last + 0x20 : last) &&
                    keyEndsAt(text, kSecretKeys[k], at)) {
                    found.keys |= 1u << k;
                }
            }
            return;
        }
        if (before != u'"' && before != u'n' && before != u' ' && before != u'\t') {
            return;
        }
        qsizetype start = 0;
        qsizetype end = 0;
        if (secretAfterColon(text, at, &start, &end)) {
            found.colons << at;
        }
    };
    forEachMark(text, look);
    return found;
}

}  // namespace

QString MaskSecrets(const QString& text) {
    const Found found = scan(text);
    if (found.keys == 0 && found.colons.isEmpty()) {
        return text;
    }
    const unsigned keys = found.keys;
    QString result = text;
    // The ":" secrets first: they are found at the places recorded above, which the masks of
    // the "=" keys would move.
    maskAfterColons(result, found.colons);
    for (std::size_t k = 0; k < kSecretKeys.size(); ++k) {
        if ((keys & (1u << k)) == 0) {
            continue;
        }
        const SecretKey& key = kSecretKeys[k];
        qsizetype from = 0;
        while ((from = findKey(result, key, from)) >= 0) {
            const qsizetype start = from + key.key.size();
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
