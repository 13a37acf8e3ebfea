/*
 * Builds Fault values and reads the command-line form of a fault. Each named constructor starts
 * from a default Fault and sets only the kind and the fields that kind uses, so the other fields
 * keep their declared defaults (remaining -1, delayMs 0, staleSeconds 3600, retryAfterSeconds 60).
 * Parse splits the text at its first '=', picks the constructor from the kind word and its
 * colon-separated arguments, checks each number against a range, then lays any ",count=" and
 * ",delay=" options over the built fault. *fault is written only once the whole text is accepted,
 * though *path is set before the kind is checked.
 */
#include "Fault.h"

#include <QStringList>

Fault Fault::Status(int status, int apiErrorCode) {
    Fault f;
    f.kind = Kind::HttpStatus;
    f.httpStatus = status;
    f.apiErrorCode = apiErrorCode;
    return f;
}

Fault Fault::Html(int status) {
    Fault f;
    f.kind = Kind::HtmlPage;
    f.httpStatus = status;
    return f;
}

Fault Fault::Malformed() {
    Fault f;
    f.kind = Kind::MalformedXml;
    return f;
}

Fault Fault::Empty() {
    Fault f;
    f.kind = Kind::EmptyBody;
    return f;
}

Fault Fault::Delayed(int milliseconds) {
    Fault f;
    f.kind = Kind::Delay;
    f.delayMs = milliseconds;
    return f;
}

Fault Fault::NoAnswer() {
    Fault f;
    f.kind = Kind::NoAnswer;
    return f;
}

Fault Fault::CutMidBody() {
    Fault f;
    f.kind = Kind::CloseMidBody;
    return f;
}

Fault Fault::ApiError(int code, const QString& text) {
    Fault f;
    f.kind = Kind::ApiError;
    f.apiErrorCode = code;
    f.apiErrorText = text;
    return f;
}

Fault Fault::Stale(int secondsInThePast) {
    Fault f;
    f.kind = Kind::StaleCachedUntil;
    f.staleSeconds = secondsInThePast;
    return f;
}

Fault Fault::EsiErrorLimit() {
    Fault f;
    f.kind = Kind::EsiErrorLimited;
    return f;
}

Fault Fault::RateLimit(int retryAfterSeconds) {
    Fault f;
    f.kind = Kind::RateLimited;
    f.retryAfterSeconds = retryAfterSeconds;
    return f;
}

namespace {

// Shared by the kinds that take no argument; the Fault comes back with every field but kind at its
// default.
Fault OfKind(Fault::Kind kind) {
    Fault f;
    f.kind = kind;
    return f;
}

}  // namespace

Fault Fault::IgnoreFromId() {
    return OfKind(Kind::IgnoreFromId);
}

Fault Fault::Downtime() {
    return OfKind(Kind::Downtime);
}

Fault Fault::PageChange() {
    return OfKind(Kind::PageChange);
}

Fault Fault::OtherCharacter() {
    return OfKind(Kind::OtherCharacter);
}

Fault Fault::BadSignature() {
    return OfKind(Kind::BadSignature);
}

Fault Fault::InvalidGrant() {
    return OfKind(Kind::InvalidGrant);
}

Fault Fault::InvalidToken() {
    return OfKind(Kind::InvalidToken);
}

namespace {

// Accepts only text that toInt reads as an int within [low, high], both ends included; on failure
// *out is left untouched, so a caller's preset default survives. Empty text fails, so a missing
// required argument is rejected, and "600" against 100..599 returns false.
bool ReadNumber(const QString& text, int low, int high, int* out) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}

}  // namespace

bool Fault::Parse(const QString& text, QString* path, Fault* fault, QString* error) {
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    // A result of 0 or -1 covers both an empty path ("=status:500") and a text with no '=' at all.
    if (equals <= 0) {
        *error = QStringLiteral("a fault reads <path>=<kind>, not \"%1\"").arg(text);
        return false;
    }
    *path = text.left(equals).trimmed();
    // Everything after the first '=' is split at commas: the first piece is the kind with its
    // arguments, the rest are options. split returns at least one piece even for empty text, so
    // takeFirst always has an element.
    QStringList options = text.mid(equals + 1).split(QLatin1Char(','));
    const QStringList parts = options.takeFirst().trimmed().split(QLatin1Char(':'));
    // Only the kind word is lowercased, so "STATUS:500" is read as "status"; arguments keep their
    // case.
    const QString kind = parts.value(0).toLower();
    const QString arg1 = parts.value(1);
    // hasArg tells "html" from "html:"; the latter has an empty second part, which ReadNumber
    // rejects, so it fails instead of taking the default.
    const bool hasArg = parts.size() > 1;
    bool ok = true;
    Fault f;
    if (kind == QLatin1String("status")) {
        int status = 0;
        int code = 0;
        ok = ReadNumber(arg1, 100, 599, &status) &&
             (parts.size() < 3 || ReadNumber(parts.value(2), 1, 999999, &code));
        f = Status(status, code);
    } else if (kind == QLatin1String("html")) {
        int status = 0;
        ok = !hasArg || ReadNumber(arg1, 100, 599, &status);
        f = Html(status);
    } else if (kind == QLatin1String("malformed")) {
        f = Malformed();
    } else if (kind == QLatin1String("empty")) {
        f = Empty();
    } else if (kind == QLatin1String("delay")) {
        int ms = 0;
        ok = ReadNumber(arg1, 0, 3600000, &ms);
        f = Delayed(ms);
    } else if (kind == QLatin1String("noanswer")) {
        f = NoAnswer();
    } else if (kind == QLatin1String("cut")) {
        f = CutMidBody();
    } else if (kind == QLatin1String("apierror")) {
        int code = 0;
        ok = ReadNumber(arg1, 1, 999999, &code);
        // The parts from index 2 on are joined back with ':', so "apierror:203:a:b" keeps the text
        // "a:b"; a comma would already have ended the text at the split above.
        f = ApiError(code, parts.mid(2).join(QLatin1Char(':')));
    } else if (kind == QLatin1String("stale")) {
        // Starts at 3600 so a bare "stale" keeps that default, since ReadNumber is not called.
        int seconds = 3600;
        ok = !hasArg || ReadNumber(arg1, 1, 100000000, &seconds);
        f = Stale(seconds);
    } else if (kind == QLatin1String("ignorefromid")) {
        f = IgnoreFromId();
    } else if (kind == QLatin1String("esi420")) {
        f = EsiErrorLimit();
    } else if (kind == QLatin1String("ratelimit")) {
        int seconds = 0;
        ok = ReadNumber(arg1, 1, 86400, &seconds);
        f = RateLimit(seconds);
    } else if (kind == QLatin1String("downtime")) {
        f = Downtime();
    } else if (kind == QLatin1String("pagechange")) {
        f = PageChange();
    } else if (kind == QLatin1String("othercharacter")) {
        f = OtherCharacter();
    } else if (kind == QLatin1String("badsignature")) {
        f = BadSignature();
    } else if (kind == QLatin1String("invalid_grant")) {
        f = InvalidGrant();
    } else if (kind == QLatin1String("invalid_token")) {
        f = InvalidToken();
    } else {
        *error = QStringLiteral("unknown fault kind \"%1\"").arg(kind);
        return false;
    }
    // The value check comes after the kind match, so an unknown kind reports its own message and
    // never this one.
    if (!ok) {
        *error = QStringLiteral("bad value in fault \"%1\"").arg(text);
        return false;
    }
    // Options apply after the kind, so ",delay=" overrides delayMs even for "delay:MS":
    // "delay:100,delay=200" ends at 200. Any other name, an out-of-range value or an empty option
    // from a trailing comma fails the whole parse.
    for (const QString& option : options) {
        // section splits the option at its first '=': the name is the part before, the value is
        // everything after.
        const QString name = option.section(QLatin1Char('='), 0, 0).trimmed().toLower();
        const QString value = option.section(QLatin1Char('='), 1);
        if (name == QLatin1String("count") && ReadNumber(value, 1, 1000000000, &f.remaining)) {
            continue;
        }
        if (name == QLatin1String("delay") && ReadNumber(value, 0, 3600000, &f.delayMs)) {
            continue;
        }
        *error = QStringLiteral("bad fault option \"%1\"").arg(option);
        return false;
    }
    *fault = f;
    return true;
}
