/*
 * Wraps pugixml for the API documents: it loads text or bytes, writes a document back as compact
 * UTF-8, reads the text of XPath results and turns API time text into local time. Every loader
 * counts a document as read only when parsing succeeds and a root element exists. The lookup
 * helpers build on XMLNodeText, so an element yields the joined text of its descendants and an
 * attribute yields its value. They answer with a default or an empty string instead of raising,
 * and catch any exception pugixml raises inside them.
 */
#include "api/modXMLUtil.h"

#include <QByteArray>
#include <QTimeZone>
#include <string>

#include "app/RunTimeError.h"
#include "app/db/modSQL.h"

namespace {

// Collects what pugixml writes while saving into one byte array.
class ByteWriter final : public pugi::xml_writer {
public:
    void write(const void* data, size_t size) override {
        bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }
    QByteArray bytes;
};

// Joins the text and CDATA of every descendant depth-first in document order, skipping comments
// and other node kinds; <a>x<b>y</b>z</a> gives "xyz".
void appendText(const pugi::xml_node& node, std::string& out) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        switch (child.type()) {
            case pugi::node_pcdata:
            case pugi::node_cdata:
                out += child.value();
                break;
            case pugi::node_element:
                appendText(child, out);
                break;
            default:
                break;
        }
    }
}

// True when `name` is a plain attribute name, so that "@" + name selects exactly the attribute
// of that name.
bool isPlainName(const char* name) {
    // A letter, underscore or non-ASCII byte may stand anywhere, while a digit, '-' or '.' may
    // appear only after the first character; "typeID" passes, but "1x" and "a:b" fail and go
    // through XPath.
    if (!name || !*name) {
        return false;
    }
    for (const char* c = name; *c; ++c) {
        const auto u = static_cast<unsigned char>(*c);
        const bool letter = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
        const bool other = (u >= '0' && u <= '9') || u == '-' || u == '.';
        if (u >= 0x80 || letter) {
            continue;
        }
        if (c == name || !other) {
            return false;
        }
    }
    return true;
}

QString fromUtf8(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

bool LoadXMLDocument(pugi::xml_document& document, QStringView text) {
    const pugi::xml_parse_result result =
        document.load_buffer(text.utf16(), static_cast<size_t>(text.size()) * sizeof(char16_t),
                             kXMLParseOptions, pugi::encoding_utf16);
    // A parse that leaves no root element counts as a failure, whatever the parse status says.
    return static_cast<bool>(result) && document.document_element();
}

// encoding_auto lets pugixml pick the encoding from a byte-order mark or the declaration.
bool LoadXMLDocument(pugi::xml_document& document, const QByteArray& bytes) {
    const pugi::xml_parse_result result =
        document.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), kXMLParseOptions,
                             pugi::encoding_auto);
    return static_cast<bool>(result) && document.document_element();
}

bool LoadXMLDocumentInPlace(pugi::xml_document& document, QByteArray& bytes) {
    // Parsing in place writes into `bytes` and leaves the document pointing into them, so they
    // must outlive the document and stay untouched.
    const pugi::xml_parse_result result = document.load_buffer_inplace(
        bytes.data(), static_cast<size_t>(bytes.size()), kXMLParseOptions, pugi::encoding_auto);
    return static_cast<bool>(result) && document.document_element();
}

bool LoadXMLText(pugi::xml_document& document, const QByteArray& utf8) {
    const pugi::xml_parse_result result = document.load_buffer(
        utf8.constData(), static_cast<size_t>(utf8.size()), kXMLParseOptions, pugi::encoding_utf8);
    return static_cast<bool>(result) && document.document_element();
}

bool LoadXMLTextInPlace(pugi::xml_document& document, QByteArray& utf8) {
    const pugi::xml_parse_result result = document.load_buffer_inplace(
        utf8.data(), static_cast<size_t>(utf8.size()), kXMLParseOptions, pugi::encoding_utf8);
    return static_cast<bool>(result) && document.document_element();
}

QByteArray XMLDocumentBytes(const pugi::xml_document& document, qsizetype expectedSize) {
    ByteWriter writer;
    writer.bytes.reserve(expectedSize);
    // format_raw adds no indentation and format_no_declaration drops the XML declaration; the
    // expected size only presizes the buffer.
    document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    // A large document does not keep the slack of its growth or of the estimate.
    writer.bytes.squeeze();
    return std::move(writer.bytes);
}

QString XMLDocumentText(const pugi::xml_document& document) {
    return QString::fromUtf8(XMLDocumentBytes(document));
}

QString XMLNodeText(const pugi::xpath_node& node) {
    if (node.attribute()) {
        return fromUtf8(node.attribute().value());
    }
    const pugi::xml_node element = node.node();
    // An element or the document node gives the joined text of its descendants; any other node,
    // such as a text node, gives its own value.
    if (element.type() == pugi::node_element || element.type() == pugi::node_document) {
        std::string text;
        appendText(element, text);
        return QString::fromStdString(text);
    }
    return fromUtf8(element.value());
}

QString GetXMLNodeText(const QString& xpath, const QString& xml, const QString& defaultValue) {
    try {
        pugi::xml_document document;
        if (!LoadXMLDocument(document, xml)) {
            return defaultValue;
        }
        // select_node takes the first match in document order. A load failure or no match gives
        // the default, but an exception, such as one from an XPath that pugixml rejects, gives an
        // empty string.
        const pugi::xpath_node node = document.select_node(xpath.toUtf8().constData());
        if (!node) {
            return defaultValue;
        }
        return XMLNodeText(node);
    } catch (...) {
        return QString();
    }
}

QString GetXMLAttribute(const QString& xpath, const QString& attributeName, const QString& xml) {
    try {
        pugi::xml_document document;
        if (!LoadXMLDocument(document, xml)) {
            return QString();
        }
        const pugi::xml_node element = document.select_node(xpath.toUtf8().constData()).node();
        // A match that is not an element, such as an attribute or a text node, gives empty text,
        // and so does a missing attribute through its empty value.
        if (element.type() != pugi::node_element) {
            return QString();
        }
        return fromUtf8(element.attribute(attributeName.toUtf8().constData()).value());
    } catch (...) {
        return QString();
    }
}

QString GetNodeAttribute(const pugi::xml_node& node, const char* attributeName,
                         const QString& defaultValue) {
    if (!node) {
        return defaultValue;
    }
    try {
        // A plain name reads the attribute directly; anything else, such as a prefixed name or a
        // wildcard, is evaluated from the node as the XPath step "@name".
        if (isPlainName(attributeName)) {
            const pugi::xml_attribute attribute = node.attribute(attributeName);
            return attribute ? fromUtf8(attribute.value()) : defaultValue;
        }
        const std::string step = std::string("@") + (attributeName ? attributeName : "");
        const pugi::xpath_node selected = node.select_node(step.c_str());
        if (!selected) {
            return defaultValue;
        }
        return XMLNodeText(selected);
    } catch (...) {
        return QString();
    }
}

QString GetNodeAttribute(const pugi::xml_node& node, const QString& attributeName,
                         const QString& defaultValue) {
    return GetNodeAttribute(node, attributeName.toUtf8().constData(), defaultValue);
}

QString GetNodeValue(const pugi::xml_node& node, const QString& xpath,
                     const QString& defaultValue) {
    // Unlike the attribute lookup, a null node gives an empty string here, and an exception gives
    // the default.
    if (!node) {
        return QString();
    }
    try {
        const pugi::xpath_node selected = node.select_node(xpath.toUtf8().constData());
        if (!selected) {
            return defaultValue;
        }
        return XMLNodeText(selected);
    } catch (...) {
        return defaultValue;
    }
}

QDateTime APITimeToLocal(QStringView text) {
    const QString trimmed = text.trimmed().toString();
    if (trimmed.isEmpty()) {
        return ZeroDateTime();
    }
    // Read as UTC from the start, so that no local gap or overlap can bend the value.
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    // The expected form is "yyyy-MM-dd HH:mm:ss". Without a blank, left(-1) takes the whole text
    // as the date and the time stays invalid, so the call raises; any part that does not match its
    // pattern raises the same way.
    const QDate date = QDate::fromString(trimmed.left(blank), QStringLiteral("yyyy-MM-dd"));
    const QTime time =
        blank < 0 ? QTime() : QTime::fromString(trimmed.mid(blank + 1), QStringLiteral("HH:mm:ss"));
    const QDateTime utc(date, time, QTimeZone::utc());
    if (!date.isValid() || !time.isValid() || !utc.isValid()) {
        throw RunTimeError(RunTimeError::kTypeMismatch, QStringLiteral("Foxfetch"),
                           QStringLiteral("Type mismatch"));
    }
    return utc.toLocalTime();
}
