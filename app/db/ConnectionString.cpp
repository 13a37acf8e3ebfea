/*
 * Reads and writes ADO-style connection strings and builds a setup command line from one. Parse
 * walks the text once, splitting each part at its first "=" and reading a quoted or plain value.
 * Value looks keys up in the parsed list, and Quoted and Join write a list back so that Parse
 * reads the same values again. UpgradeCommand parses the connection, picks the SQLite form when
 * Provider says so, and wraps the chosen argument with shellQuoted.
 */
#include "app/db/ConnectionString.h"

#include "app/Secrets.h"

namespace ConnectionString {

namespace {

// Only space and tab count as blanks here, both when skipping to an opening quote and when
// deciding that a value needs quotes.
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// A value for a shell command line in single quotes (a quote inside ends the quoting, is
// escaped and reopens it).
QString shellQuoted(const QString& value) {
    QString escaped = value;
    // For it's the result is 'it'\''s', which a POSIX shell reads back as the single word it's.
    escaped.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + escaped + u'\'';
}

}  // namespace

QList<Entry> Parse(const QString& text) {
    QList<Entry> entries;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype eq = text.indexOf(u'=', pos);
        const qsizetype semicolon = text.indexOf(u';', pos);
        // If no "=" is left, or a ";" comes before it, the part up to that ";" is skipped. If
        // there is no ";" either, the rest of the text is dropped.
        if (eq < 0 || (semicolon >= 0 && semicolon < eq)) {
            if (semicolon < 0) {
                break;
            }
            pos = semicolon + 1;  // a part without "=" says nothing
            continue;
        }
        Entry entry{text.mid(pos, eq - pos).trimmed(), {}};
        pos = eq + 1;
        while (pos < n && isBlank(text.at(pos))) {
            ++pos;
        }
        if (pos < n && (text.at(pos) == u'"' || text.at(pos) == u'\'')) {
            const QChar quote = text.at(pos++);
            while (pos < n) {
                if (text.at(pos) == quote) {
                    // A doubled quote adds one literal quote and a single quote closes the value.
                    // An unclosed quote takes the rest of the text into the value.
                    if (pos + 1 < n && text.at(pos + 1) == quote) {
                        entry.value += quote;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                entry.value += text.at(pos++);
            }
            // Text between the closing quote and the next ";" is not ADO; keep it rather than
            // lose part of a value silently.
            const qsizetype end = text.indexOf(u';', pos);
            // Example: Password="a;b""c" x;User=u gives a;b"c from the quotes plus the trimmed x,
            // so the value is a;b"cx.
            entry.value += text.mid(pos, end < 0 ? -1 : end - pos).trimmed();
            pos = end < 0 ? n : end + 1;
        } else {
            const qsizetype end = text.indexOf(u';', pos);
            entry.value = text.mid(pos, end < 0 ? -1 : end - pos).trimmed();
            pos = end < 0 ? n : end + 1;
        }
        // Parts with an empty key, such as "=x" or ";=x", are dropped.
        if (!entry.key.isEmpty()) {
            entries.append(entry);
        }
    }
    return entries;
}

QString Value(const QList<Entry>& entries, const QString& key) {
    // Searching from the end makes the last of several duplicate keys win.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        if (entries.at(i).key.compare(key, Qt::CaseInsensitive) == 0) {
            return entries.at(i).value;
        }
    }
    return {};
}

QString Quoted(const QString& value) {
    // Quotes are needed when Parse would otherwise cut at a ";", read a leading quote as quoting,
    // or trim blanks at either edge.
    const bool needsQuotes =
        value.contains(u';') || value.startsWith(u'"') || value.startsWith(u'\'') ||
        (!value.isEmpty() && (isBlank(value.front()) || isBlank(value.back())));
    if (!needsQuotes) {
        return value;
    }
    QString doubled = value;
    // Only double quotes are doubled, because the result is always wrapped in double quotes.
    doubled.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QString Join(const QList<Entry>& entries) {
    QStringList parts;
    for (const Entry& e : entries) {
        parts << e.key + u'=' + Quoted(e.value);
    }
    return parts.join(u';');
}

QString UpgradeCommand(const QString& connection) {
    const QList<Entry> entries = Parse(connection);
    // Provider is compared without case. Any other provider, or none at all, takes the
    // --connection form with MaskSecrets applied to the whole string.
    const bool sqlite =
        Value(entries, QStringLiteral("Provider")).compare(u"SQLite", Qt::CaseInsensitive) == 0;
    return QStringLiteral("foxfetch-setup --upgrade ") +
           (sqlite ? QStringLiteral("--database ") +
                         shellQuoted(Value(entries, QStringLiteral("Data Source")))
                   : QStringLiteral("--connection ") + shellQuoted(MaskSecrets(connection)));
}

}  // namespace ConnectionString
