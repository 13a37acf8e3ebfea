#include "XmlWriter.h"

namespace eveapisim {

XmlWriter::XmlWriter(qsizetype reserve) {
    m_out.reserve(reserve);
}

void XmlWriter::declaration() {
    m_out += "<?xml version='1.0' encoding='UTF-8'?>\n";
}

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

XmlWriter& XmlWriter::attr(const char* name, QByteArrayView value) {
    m_out += ' ';
    m_out += name;
    m_out += "=\"";
    escape(value, true);
    m_out += '"';
    return *this;
}

XmlWriter& XmlWriter::attr(const char* name, qint64 value) {
    m_out += ' ';
    m_out += name;
    m_out += "=\"";
    m_out += QByteArray::number(value);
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

XmlWriter& XmlWriter::end() {
    const Open top = m_stack.takeLast();
    if (m_tagOpen) {
        m_out += " />";
        m_tagOpen = false;
    } else {
        if (top.hasChildren && !top.hasText) {
            m_out += '\n';
            m_out.append(2 * m_stack.size(), ' ');
        }
        m_out += "</";
        m_out += top.name;
        m_out += '>';
    }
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
    m_out += '\n';
    m_out.append(2 * m_stack.size(), ' ');
}

void XmlWriter::escape(QByteArrayView utf8, bool attribute) {
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                m_out += "&amp;";
                break;
            case '<':
                m_out += "&lt;";
                break;
            case '>':
                m_out += "&gt;";
                break;
            case '"':
                m_out += attribute ? "&quot;" : "\"";
                break;
            case '\n':
                m_out += attribute ? "&#10;" : "\n";
                break;
            case '\r':
                m_out += "&#13;";
                break;
            case '\t':
                m_out += attribute ? "&#9;" : "\t";
                break;
            default:
                if (u >= 0x20) {
                    m_out += c;  // other control characters cannot appear in XML 1.0
                }
                break;
        }
    }
}

QByteArray CentsText(qint64 hundredths) {
    const bool negative = hundredths < 0;
    const quint64 magnitude =
        negative ? 0 - static_cast<quint64>(hundredths) : static_cast<quint64>(hundredths);
    QByteArray out;
    if (negative) {
        out += '-';
    }
    out += QByteArray::number(magnitude / 100);
    out += '.';
    const quint64 fraction = magnitude % 100;
    if (fraction < 10) {
        out += '0';
    }
    out += QByteArray::number(fraction);
    return out;
}

}  // namespace eveapisim
