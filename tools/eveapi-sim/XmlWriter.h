#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

namespace eveapisim {

// Writes an indented XML document as UTF-8 text. Attribute values and element text are escaped,
// characters that XML 1.0 cannot carry are dropped, so any name from the world makes a
// well-formed document.
class XmlWriter {
public:
    explicit XmlWriter(qsizetype reserve = 4096);

    void declaration();
    void comment(QByteArrayView text);

    XmlWriter& begin(const char* name);
    XmlWriter& attr(const char* name, QStringView value);
    XmlWriter& attr(const char* name, const QString& value) {
        return attr(name, QStringView(value));
    }
    XmlWriter& attr(const char* name, const char* value);
    XmlWriter& attr(const char* name, QByteArrayView value);
    XmlWriter& attr(const char* name, const QByteArray& value) {
        return attr(name, QByteArrayView(value));
    }
    XmlWriter& attr(const char* name, qint64 value);
    XmlWriter& attr(const char* name, int value) { return attr(name, static_cast<qint64>(value)); }
    // An amount in hundredths written with two decimals: -1234 gives "-12.34".
    XmlWriter& cents(const char* name, qint64 hundredths);
    XmlWriter& text(QStringView value);
    XmlWriter& text(QByteArrayView value);
    XmlWriter& text(const QString& value) { return text(QStringView(value)); }
    XmlWriter& text(const QByteArray& value) { return text(QByteArrayView(value)); }
    XmlWriter& end();
    // <name>value</name> on one line.
    XmlWriter& element(const char* name, QByteArrayView value);

    const QByteArray& data() const { return m_out; }
    QByteArray take();

private:
    struct Open {
        const char* name;
        bool hasChildren;
        bool hasText;
    };
    void closeStartTag();
    void newline();
    void indent(qsizetype depth);
    void escape(QByteArrayView utf8, bool attribute);

    QByteArray m_out;
    QList<Open> m_stack;
    bool m_tagOpen = false;
};

// Text with two decimals from hundredths ("12.34", "-0.05").
QByteArray CentsText(qint64 hundredths);

}  // namespace eveapisim
