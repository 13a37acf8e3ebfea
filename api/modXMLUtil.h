#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <pugixml.hpp>

// Small readers that take values out of XML documents. A missing node, a missing attribute or a
// document that does not parse yields a plain default instead of a failure; none of them raises
// or logs. Documents are parsed with options that never expand entity declarations or load
// anything from outside the text; a document type declaration is skipped.

// The options every document of the program is parsed with.
inline constexpr unsigned int kXMLParseOptions = pugi::parse_default;

// Parses `text` into `document`; false when the text is not a well-formed document.
bool LoadXMLDocument(pugi::xml_document& document, QStringView text);
// Parses UTF-8 (or otherwise declared) bytes as a web answer arrives.
bool LoadXMLDocument(pugi::xml_document& document, const QByteArray& bytes);
// Parses a web answer inside its own buffer: the encoding comes from a byte order mark or the
// XML declaration (UTF-8 without either), and the document's names and values point into
// `bytes`, which must outlive the document and is changed by the parse.
bool LoadXMLDocumentInPlace(pugi::xml_document& document, QByteArray& bytes);
// Parses document text as this program holds it (a cache row's text, UTF-8): a declaration
// naming another encoding does not change how the bytes are read.
bool LoadXMLText(pugi::xml_document& document, const QByteArray& utf8);
// As LoadXMLText, inside the buffer, which must outlive the document and is changed by the parse.
bool LoadXMLTextInPlace(pugi::xml_document& document, QByteArray& utf8);
// The document written back as compact text, without an XML declaration.
QString XMLDocumentText(const pugi::xml_document& document);
// The same text as UTF-8 bytes; `expectedSize` (the length of the text the document was read
// from, say) saves the growth of a large result.
QByteArray XMLDocumentBytes(const pugi::xml_document& document, qsizetype expectedSize = 0);

// The text content of a node: an attribute's value, or the concatenated text of an element and
// all its descendants.
QString XMLNodeText(const pugi::xpath_node& node);

// Text content of the first node that `xpath` selects in the document `xml`; `defaultValue` when
// the text does not parse or nothing is selected; empty text on any other failure.
QString GetXMLNodeText(const QString& xpath, const QString& xml, const QString& defaultValue);
// Value of the named attribute of the first element that `xpath` selects in `xml`; empty text
// when the text does not parse, nothing is selected, the attribute is missing or anything fails.
QString GetXMLAttribute(const QString& xpath, const QString& attributeName, const QString& xml);
// Value of the node's attribute `attributeName`: `defaultValue` for an empty node or a missing
// attribute, empty text on a failure (a name that is not a valid attribute step).
QString GetNodeAttribute(const pugi::xml_node& node, const char* attributeName,
                         const QString& defaultValue);
QString GetNodeAttribute(const pugi::xml_node& node, const QString& attributeName,
                         const QString& defaultValue);
// Typed value, as text, of the first node that `xpath` selects below `node`: empty text for an
// empty node, `defaultValue` when nothing is selected or anything fails.
QString GetNodeValue(const pugi::xml_node& node, const QString& xpath, const QString& defaultValue);

// An EVE API time ("yyyy-mm-dd hh:nn:ss", game time = UTC) as local time of this machine, by its
// time-zone and daylight-saving rules. Empty text gives the zero date-time (30 December 1899,
// 00:00:00). Text that cannot be read raises RunTimeError (13, "Type mismatch") for the caller.
QDateTime APITimeToLocal(QStringView text);
