/*
 * Builds an XML document in one UTF-8 byte buffer as the calls arrive. begin writes a start tag
 * but leaves it unclosed so that attr calls can extend it, and the next child, text, comment or
 * end closes it with ">" or " />". A stack of open elements records whether each one has child
 * elements or text, and end uses that to put a closing tag on its own indented line only after
 * child elements. Every attribute value and text passes through escape, amounts in hundredths
 * become two-decimal text through CentsText, and take hands over the buffer and resets the writer.
 */
#include "XmlWriter.h"

#include <algorithm>
#include <charconv>

namespace eveapisim {

XmlWriter::XmlWriter(qsizetype reserve) {
    m_out.reserve(reserve);
}

void XmlWriter::declaration() {
    m_out += "<?xml version='1.0' encoding='UTF-8'?>\n";
}

// Each "--" found is split into "- -", since that pair may not appear inside an XML comment. At
// top level the comment ends its own line; inside an element it counts as a child, so the parent's
// closing tag gets its own line.
void XmlWriter::comment(QByteArrayView text) {
    closeStartTag();
    newline();
    QByteArray body = text.toByteArray();
    body.replace("--", "- -");
    m_out += "<!-- ";
    m_out += body;
    m_out += " -->";
    if (m_stack.isEmpty()) {
        m_out += '\n';
    } else {
        m_stack.last().hasChildren = true;
    }
}

XmlWriter& XmlWriter::begin(const char* name) {
    closeStartTag();
    if (!m_stack.isEmpty()) {
        m_stack.last().hasChildren = true;
    }
    newline();
    m_out += '<';
    m_out += name;
    // Only the name pointer is kept, not a copy, so the name must stay valid until the matching
    // end, as a string literal does.
    m_stack.append({name, false, false});
    m_tagOpen = true;
    return *this;
}

XmlWriter& XmlWriter::attr(const char* name, QStringView value) {
    return attr(name, QByteArrayView(value.toUtf8()));
}

XmlWriter& XmlWriter::attr(const char* name, const char* value) {
    return attr(name, QByteArrayView(value));
}

// Attributes are appended straight after the start tag's text, so they are only valid between
// begin and the first text, child, comment or end of that element.
XmlWriter& XmlWriter::attr(const char* name, QByteArrayView value) {
    m_out += ' ';
    m_out += name;
    m_out += "=\"";
    escape(value, true);
    m_out += '"';
    return *this;
}

XmlWriter& XmlWriter::attr(const char* name, qint64 value) {
    // A qint64 needs at most 20 characters with its sign, so 24 always holds it and the ignored
    // error cannot occur.
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    Q_UNUSED(error);
    m_out += ' ';
    m_out += name;
    m_out += "=\"";
    m_out.append(digits, end - digits);
    m_out += '"';
    return *this;
}

XmlWriter& XmlWriter::cents(const char* name, qint64 hundredths) {
    return attr(name, QByteArrayView(CentsText(hundredths)));
}

XmlWriter& XmlWriter::text(QStringView value) {
    return text(QByteArrayView(value.toUtf8()));
}

XmlWriter& XmlWriter::text(QByteArrayView value) {
    closeStartTag();
    escape(value, false);
    if (!m_stack.isEmpty()) {
        m_stack.last().hasText = true;
    }
    return *this;
}

// Needs an open element: takeLast on an empty stack is undefined. Still-open tag: the element had
// no content and becomes "<name ... />". Text-only: closes on the same line, "<a>x</a>". Child
// elements: the closing tag goes on a new line at the parent's depth, two spaces per level.
XmlWriter& XmlWriter::end() {
    const Open top = m_stack.takeLast();
    if (m_tagOpen) {
        m_out += " />";
        m_tagOpen = false;
    } else {
        if (top.hasChildren && !top.hasText) {
            indent(m_stack.size());
        }
        m_out += "</";
        m_out += top.name;
        m_out += '>';
    }
    // Closing the outermost element ends the line.
    if (m_stack.isEmpty()) {
        m_out += '\n';
    }
    return *this;
}

XmlWriter& XmlWriter::element(const char* name, QByteArrayView value) {
    begin(name);
    text(value);
    return end();
}

QByteArray XmlWriter::take() {
    QByteArray out;
    out.swap(m_out);
    // Clearing the stack and the open-tag flag lets the writer start a new document from nothing.
    m_stack.clear();
    m_tagOpen = false;
    return out;
}

void XmlWriter::closeStartTag() {
    if (m_tagOpen) {
        m_out += '>';
        m_tagOpen = false;
    }
}

void XmlWriter::newline() {
    if (m_stack.isEmpty()) {
        return;
    }
    indent(m_stack.size());
}

void XmlWriter::indent(qsizetype depth) {
    // A newline followed by 32 spaces: sizeof is 34, so width is capped at 32 and levels beyond 16
    // stay at 32 spaces. Appending width + 1 characters includes the newline; depth 3 writes "\n"
    // and 6 spaces.
    static constexpr char kSpaces[] = "\n                                ";
    const qsizetype width = std::min<qsizetype>(2 * depth, sizeof kSpaces - 2);
    m_out.append(kSpaces, width + 1);
}

// Copies runs of plain bytes in one append and writes a replacement only where one is needed. In
// attributes, quote, newline and tab are escaped as well, because a parser would turn raw newlines
// and tabs there into spaces. An empty replacement drops the byte.
void XmlWriter::escape(QByteArrayView utf8, bool attribute) {
    const char* data = utf8.data();
    const qsizetype size = utf8.size();
    qsizetype plain = 0;  // start of the run of characters that need no escaping
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        const auto u = static_cast<unsigned char>(c);
        const char* replacement = nullptr;
        switch (c) {
            case '&':
                replacement = "&amp;";
                break;
            case '<':
                replacement = "&lt;";
                break;
            case '>':
                replacement = "&gt;";
                break;
            case '"':
                replacement = attribute ? "&quot;" : nullptr;
                break;
            case '\n':
                replacement = attribute ? "&#10;" : nullptr;
                break;
            case '\r':
                replacement = "&#13;";
                break;
            case '\t':
                replacement = attribute ? "&#9;" : nullptr;
                break;
            default:
                if (u < 0x20) {
                    replacement = "";  // other control characters cannot appear in XML 1.0
                }
                break;
        }
        if (replacement != nullptr) {
            m_out.append(data + plain, i - plain);
            m_out.append(replacement);
            plain = i + 1;
        }
    }
    m_out.append(data + plain, size - plain);
}

QByteArray CentsText(qint64 hundredths) {
    const bool negative = hundredths < 0;
    // Negating in unsigned arithmetic makes even the lowest qint64 give a correct magnitude.
    const quint64 magnitude =
        negative ? 0 - static_cast<quint64>(hundredths) : static_cast<quint64>(hundredths);
    char text[32];
    char* p = text;
    if (negative) {
        *p++ = '-';
    }
    // Stopping at text + 28 leaves room for the point and the two digits. For example, -1234 gives
    // "-12.34" and 5 gives "0.05".
    p = std::to_chars(p, text + 28, magnitude / 100).ptr;
    const auto fraction = static_cast<int>(magnitude % 100);
    *p++ = '.';
    *p++ = static_cast<char>('0' + fraction / 10);
    *p++ = static_cast<char>('0' + fraction % 10);
    return QByteArray(text, p - text);
}

}  // namespace eveapisim
