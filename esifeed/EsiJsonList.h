#pragma once

#include <QByteArray>
#include <QString>
#include <deque>
#include <string>
#include <string_view>

#include "esifeed/EsiJsonScanner.h"

// Walks an ESI answer that is a JSON list of objects in one pass, without building a document:
// each object's members go to the caller as the scanner read them, so a number is read from its
// digits (an id beyond 2^53 keeps its last digit, an amount its four decimals).
class EsiJsonList {
public:
    using Value = EsiJsonScanner::Value;

    // `begin()` at the start of each object; `member(key, value, &why)` for each of its members
    // and `end(&why)` once it is closed: false from either, with its reason in `why`, refuses
    // the answer. Nullptr when the whole list was read, else the one-line reason. Texts handed
    // out refer to `body` or to this walker, which both must outlive them.
    template <class Begin, class Member, class End>
    const char* Walk(const QByteArray& body, Begin begin, Member member, End end) {
        m_unescaped.clear();
        EsiJsonScanner scan(body.constData(), body.constData() + body.size(), m_unescaped);
        if (!scan.take('[')) {
            return "no list";
        }
        if (scan.take(']')) {
            return scan.atEnd() ? nullptr : "text after the list";
        }
        do {
            if (!scan.take('{')) {
                return "an entry is no object";
            }
            begin();
            if (!scan.take('}')) {
                do {
                    std::string_view key;
                    Value value;
                    if (!scan.string(&key) || !scan.take(':') || !scan.value(&value)) {
                        return "an entry cannot be read";
                    }
                    const char* why = "a member cannot be read";
                    if (!member(key, value, &why)) {
                        return why;
                    }
                } while (scan.take(','));
                if (!scan.take('}')) {
                    return "an entry is not closed";
                }
            }
            const char* why = "an entry cannot be read";
            if (!end(&why)) {
                return why;
            }
        } while (scan.take(','));
        if (!scan.take(']') || !scan.atEnd()) {
            return "the list is not closed";
        }
        return nullptr;
    }

    // Walk() with its reason as "<answer> cannot be read (<reason>)." in `error`, e.g. for
    // `answer` "The journal page".
    template <class Begin, class Member, class End>
    bool Read(const QByteArray& body, const char* answer, Begin begin, Member member, End end,
              QString* error) {
        const char* why = Walk(body, begin, member, end);
        if (why && error) {
            *error = QStringLiteral("%1 cannot be read (%2).")
                         .arg(QLatin1String(answer), QLatin1String(why));
        }
        return why == nullptr;
    }

    // The same for objects that need no check once closed: "The answer cannot be read (...)."
    template <class Begin, class Member>
    bool Read(const QByteArray& body, Begin begin, Member member, QString* error) {
        return Read(
            body, "The answer", begin, member, [](const char**) { return true; }, error);
    }

private:
    std::deque<std::string> m_unescaped;
};
