#include "platform/IniProfile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A span [begin, end) of a line's bytes.
struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
    bool empty() const { return end <= begin; }
};

Span trimmed(const QByteArray& bytes, qsizetype begin, qsizetype end) {
    while (begin < end && isBlank(bytes.at(begin))) {
        ++begin;
    }
    while (end > begin && isBlank(bytes.at(end - 1))) {
        --end;
    }
    return {begin, end};
}

// UTF-8 where the bytes are valid UTF-8, otherwise the 8-bit text the desktop product wrote.
QString decode(QByteArrayView bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// One parsed line: a section header, a key (with or without "=") or nothing (blank, comment).
struct Parsed {
    enum Kind { Other, Section, Key } kind = Other;
    Span name;  // the section or key name
    bool hasValue = false;
    Span value;  // the trimmed value, quotes included
};

Parsed parse(const QByteArray& bytes, bool firstLine) {
    qsizetype start = 0;
    if (firstLine && bytes.startsWith(kBom)) {
        start = 3;
    }
    const Span line = trimmed(bytes, start, bytes.size());
    Parsed parsed;
    if (line.empty() || bytes.at(line.begin) == ';') {
        return parsed;
    }
    if (bytes.at(line.begin) == '[') {
        const qsizetype close = bytes.indexOf(']', line.begin + 1);
        if (close >= 0 && close < line.end) {
            parsed.kind = Parsed::Section;
            parsed.name = trimmed(bytes, line.begin + 1, close);
            return parsed;
        }
    }
    parsed.kind = Parsed::Key;
    const qsizetype equals = bytes.indexOf('=', line.begin);
    if (equals < 0 || equals >= line.end) {
        parsed.name = line;
        return parsed;
    }
    parsed.name = trimmed(bytes, line.begin, equals);
    parsed.hasValue = true;
    parsed.value = trimmed(bytes, equals + 1, line.end);
    if (parsed.value.empty()) {
        // An empty value is written after the blanks that follow "=".
        const qsizetype at = trimmed(bytes, equals + 1, bytes.size()).begin;
        parsed.value = {at, at};
    }
    return parsed;
}

bool sameName(const QByteArray& bytes, Span span, const QString& name) {
    return decode(QByteArrayView(bytes).sliced(span.begin, span.end - span.begin))
               .compare(name, Qt::CaseInsensitive) == 0;
}

QString valueText(const QByteArray& bytes, Span span) {
    QString text = decode(QByteArrayView(bytes).sliced(span.begin, span.end - span.begin));
    if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') &&
        text.back() == text.front()) {
        text = text.mid(1, text.size() - 2);
    }
    return text;
}

}  // namespace

IniProfile::IniProfile(const QString& path) : m_path(path) {
    QFile file(path);
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_readable = false;
        return;
    }
    const QByteArray content = file.readAll();
    qsizetype from = 0;
    while (from < content.size()) {
        const qsizetype newline = content.indexOf('\n', from);
        if (newline < 0) {
            m_lines.append({content.mid(from), {}});
            break;
        }
        const bool crlf = newline > from && content.at(newline - 1) == '\r';
        const qsizetype end = crlf ? newline - 1 : newline;
        m_lines.append({content.mid(from, end - from), crlf ? QByteArray("\r\n") : "\n"});
        from = newline + 1;
    }
}

IniProfile::Location IniProfile::find(const QString& section, const QString& key) const {
    Location found;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QByteArray& bytes = m_lines.at(i).bytes;
        const Parsed parsed = parse(bytes, i == 0);
        if (found.sectionLine < 0) {
            if (parsed.kind == Parsed::Section && sameName(bytes, parsed.name, section)) {
                found.sectionLine = i;
                found.lastLine = i;
            }
            continue;
        }
        if (parsed.kind == Parsed::Section) {
            break;
        }
        if (parsed.kind == Parsed::Key) {
            found.lastLine = i;
        }
        if (found.keyLine < 0 && parsed.kind == Parsed::Key && sameName(bytes, parsed.name, key)) {
            found.keyLine = i;
        }
    }
    return found;
}

std::optional<QString> IniProfile::value(const QString& section, const QString& key) const {
    const Location at = find(section, key);
    if (at.keyLine < 0) {
        return std::nullopt;
    }
    const QByteArray& bytes = m_lines.at(at.keyLine).bytes;
    const Parsed parsed = parse(bytes, at.keyLine == 0);
    return parsed.hasValue ? valueText(bytes, parsed.value) : QString();
}

// GetPrivateProfileInt: the value is read as text into a 30-character buffer (29 characters
// and the terminator); a missing key, and a value that reads as empty text, give the default
// (the function sees no characters and cannot tell the two apart). Any other text is converted
// by RtlUnicodeStringToInteger in base 10: leading control characters and blanks are skipped,
// one "+" or "-" is taken, then decimal digits are accumulated into an unsigned 32-bit number
// that wraps around (no "0x" prefix in base 10: "0x10" reads as 0); the first other character
// ends the number. No digits give 0, not the default ("abc" and "-" read as 0). A leading "-"
// negates the unsigned total, and the result is the 32-bit pattern as a signed number:
// "4294967297" reads as 1, "2147483648" as -2147483648, "-4294967297" as -1.
int IniProfile::readInt(const QString& section, const QString& key, int defaultValue) const {
    const std::optional<QString> found = value(section, key);
    if (!found || found->isEmpty()) {
        return defaultValue;
    }
    const QString text = found->left(kIntBuffer);
    qsizetype i = 0;
    while (i < text.size() && text.at(i).unicode() <= u' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    quint32 total = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        total = total * 10u + static_cast<quint32>(text.at(i).unicode() - u'0');
    }
    if (negative) {
        total = 0u - total;
    }
    return static_cast<int>(total);
}

QString IniProfile::readString(const QString& section, const QString& key,
                               const QString& defaultValue, int maxLength) const {
    QString text = value(section, key).value_or(defaultValue);
    if (maxLength >= 0 && text.size() > maxLength) {
        text.truncate(maxLength);
    }
    return text;
}

QByteArray IniProfile::newLineEnd() const {
    for (const Line& line : m_lines) {
        if (!line.lineEnd.isEmpty()) {
            return line.lineEnd;
        }
    }
#ifdef Q_OS_WIN
    return "\r\n";
#else
    return "\n";
#endif
}

void IniProfile::writeString(const QString& section, const QString& key, const QString& value) {
    const Location at = find(section, key);
    const QByteArray lineEnd = newLineEnd();
    const QByteArray keyLine = key.toUtf8() + '=' + value.toUtf8();
    m_dirty = true;
    if (at.keyLine >= 0) {
        QByteArray& bytes = m_lines[at.keyLine].bytes;
        const Parsed parsed = parse(bytes, at.keyLine == 0);
        if (parsed.hasValue) {
            bytes.replace(parsed.value.begin, parsed.value.end - parsed.value.begin,
                          value.toUtf8());
        } else {
            bytes.insert(parsed.name.end, '=' + value.toUtf8());
        }
        return;
    }
    if (at.sectionLine >= 0) {
        if (m_lines[at.lastLine].lineEnd.isEmpty()) {
            m_lines[at.lastLine].lineEnd = lineEnd;
        }
        m_lines.insert(at.lastLine + 1, {keyLine, lineEnd});
        return;
    }
    if (!m_lines.isEmpty()) {
        if (m_lines.last().lineEnd.isEmpty()) {
            m_lines.last().lineEnd = lineEnd;
        }
        if (!trimmed(m_lines.last().bytes, 0, m_lines.last().bytes.size()).empty()) {
            m_lines.append({{}, lineEnd});
        }
    }
    m_lines.append({'[' + section.toUtf8() + ']', lineEnd});
    m_lines.append({keyLine, lineEnd});
}

bool IniProfile::save() {
    if (!m_readable) {
        return false;
    }
    if (!m_dirty) {
        return true;
    }
    QSaveFile file(m_path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    for (const Line& line : std::as_const(m_lines)) {
        if (file.write(line.bytes) != line.bytes.size() ||
            file.write(line.lineEnd) != line.lineEnd.size()) {
            file.cancelWriting();
            return false;
        }
    }
    if (!file.commit()) {
        return false;
    }
    m_dirty = false;
    return true;
}
