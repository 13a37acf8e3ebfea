/*
 * Tests the XML helpers that read an attribute or node text by XPath, either from document text or
 * from an already parsed node, and that fall back to a default or an empty string when a part is
 * missing or broken. They also cover loading bytes in their declared encoding, leaving declared
 * entities unexpanded, and turning API times given in UTC into local time. The time cases change
 * the TZ setting through TimeZoneScope, which must stay alive around every call it governs.
 */
#include <gtest/gtest.h>

#include <QTimeZone>
#include <cstdlib>
#include <ctime>

#include "api/modXMLUtil.h"
#include "app/RunTimeError.h"

namespace {

// The error text holds a nested <b>, so reading the node's text has to join its descendants; the
// declaration uses single quotes.
const QString kErrorDoc = QStringLiteral(
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<eveapi version=\"2\"><currentTime>2011-05-01 12:00:00</currentTime>"
    "<error code=\"203\">Authentication <b>failure</b>.</error>"
    "<cachedUntil>2011-05-02 12:00:00</cachedUntil></eveapi>");
// taxAmount is present but empty on the first row and absent on the second; this document has no
// error and no cachedUntil.
const QString kResultDoc = QStringLiteral(
    "<eveapi version=\"2\"><currentTime>2011-05-01 12:00:00</currentTime><result>"
    "<rowset name=\"entries\" key=\"refID\" columns=\"refID,amount\">"
    "<row refID=\"2940527812\" amount=\"-12.50\" taxAmount=\"\"/>"
    "<row refID=\"2940527813\" amount=\"7\"/></rowset></result></eveapi>");

TEST(modXMLUtil, DocumentReadersAnswerMissingPartsAndBrokenTextWithDefaults) {
    struct Case {
        const char* what;
        QString actual;
        QString expected;
    };
    // The failure answers differ: GetXMLAttribute gives an empty string, while GetXMLNodeText
    // gives the default for a missing node, a parse error or empty text, but an empty string for a
    // bad XPath.
    const Case cases[] = {
        {"error code", GetXMLAttribute(u"//eveapi/error"_qs, u"code"_qs, kErrorDoc), u"203"_qs},
        {"no error element", GetXMLAttribute(u"//eveapi/error"_qs, u"code"_qs, kResultDoc), {}},
        {"missing attribute", GetXMLAttribute(u"//eveapi/error"_qs, u"nope"_qs, kErrorDoc), {}},
        {"not XML", GetXMLAttribute(u"//eveapi/error"_qs, u"code"_qs, u"<html><p>x"_qs), {}},
        {"bad XPath", GetXMLAttribute(u"//eveapi/[error"_qs, u"code"_qs, kErrorDoc), {}},
        {"text of descendants", GetXMLNodeText(u"//eveapi/error"_qs, kErrorDoc, u"d"_qs),
         u"Authentication failure."_qs},
        {"attribute node text", GetXMLNodeText(u"//row/@refID"_qs, kResultDoc, u"d"_qs),
         u"2940527812"_qs},
        {"no cachedUntil", GetXMLNodeText(u"//eveapi/cachedUntil"_qs, kResultDoc, {}), {}},
        {"no node gives default", GetXMLNodeText(u"//nothing"_qs, kResultDoc, u"d"_qs), u"d"_qs},
        {"parse error gives default", GetXMLNodeText(u"//a"_qs, u"<a>"_qs, u"d"_qs), u"d"_qs},
        {"empty text gives default", GetXMLNodeText(u"//a"_qs, QString(), u"d"_qs), u"d"_qs},
        {"bad XPath gives empty", GetXMLNodeText(u"//a["_qs, u"<a/>"_qs, u"d"_qs), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.what;
    }
}

TEST(modXMLUtil, NodeReadersDifferOnEmptyNodesAndFailures) {
    pugi::xml_document document;
    ASSERT_TRUE(LoadXMLDocument(document, kResultDoc));
    const pugi::xml_node row = document.select_node("//row").node();
    const pugi::xml_node none;

    // GetNodeAttribute gives an empty string for a present but empty attribute and for a bad name,
    // and the default for a missing attribute or an empty node.
    EXPECT_EQ(GetNodeAttribute(row, "amount", {}), u"-12.50"_qs);
    EXPECT_EQ(GetNodeAttribute(row, "taxAmount", u"d"_qs), QString());  // present but empty
    EXPECT_EQ(GetNodeAttribute(row, "reason", {}), QString());
    EXPECT_EQ(GetNodeAttribute(row, "reason", u"d"_qs), u"d"_qs);
    // The name becomes the step "@*", which selects the first attribute, refID.
    EXPECT_EQ(GetNodeAttribute(row, u"*"_qs, u"d"_qs), u"2940527812"_qs);  // "@*" is a step too
    EXPECT_EQ(GetNodeAttribute(none, "amount", u"d"_qs), u"d"_qs);         // empty node: default
    EXPECT_EQ(GetNodeAttribute(row, "a b[", u"d"_qs), QString());          // failure: empty

    const pugi::xml_node rowset = document.select_node("//rowset").node();
    // GetNodeValue does the reverse of GetNodeAttribute on failures: an empty node gives an empty
    // string, and a bad XPath gives the default.
    EXPECT_EQ(GetNodeValue(rowset, u"row[2]/@amount"_qs, u"d"_qs), u"7"_qs);
    EXPECT_EQ(GetNodeValue(rowset, u"nothing"_qs, u"d"_qs), u"d"_qs);
    EXPECT_EQ(GetNodeValue(none, u"row"_qs, u"d"_qs), QString());    // empty node: empty
    EXPECT_EQ(GetNodeValue(rowset, u"row[["_qs, u"d"_qs), u"d"_qs);  // failure: default
}

// Entities declared in the document stay unexpanded and nothing is loaded from outside.
TEST(modXMLUtil, DeclaredEntitiesAreNeverExpanded) {
    // One entity nests another, and one names a local file; all the references must stay as
    // literal text, and only the predefined &amp; is decoded.
    const QString hostile = QStringLiteral(
        "<?xml version=\"1.0\"?>"
        "<!DOCTYPE eveapi [<!ENTITY a \"AAAAAAAAAA\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
        "<eveapi><error code=\"1\">&b;&ext;&amp;</error></eveapi>");
    const QString text = GetXMLNodeText(u"//eveapi/error"_qs, hostile, u"d"_qs);
    EXPECT_EQ(text, u"&b;&ext;&"_qs);
    EXPECT_FALSE(text.contains(u"root:"_qs));
}

TEST(modXMLUtil, DocumentTextRoundTripsThroughBytesInTheirDeclaredEncoding) {
    pugi::xml_document document;
    // The é is the single byte E9, which is read correctly only under the declared Latin-1.
    const QByteArray latin1 =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><eveapi><n>Caf\xe9</n></eveapi>";
    ASSERT_TRUE(LoadXMLDocument(document, latin1));
    const QString text = XMLDocumentText(document);
    EXPECT_EQ(GetXMLNodeText(u"//n"_qs, text, {}), QString::fromUtf8("Caf\xc3\xa9"));
    // Broken HTML and empty bytes both make loading fail.
    EXPECT_FALSE(LoadXMLDocument(document, QByteArray("<html><body>Error</html>")));
    EXPECT_FALSE(LoadXMLDocument(document, QByteArray()));
}

// Runs a case under another TZ setting and restores the machine's afterwards.
class TimeZoneScope {
public:
    // m_had tells an unset TZ apart from an empty one, so the destructor restores exactly the
    // setting it found.
    explicit TimeZoneScope(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")) {
        m_saved = qgetenv("TZ");
        qputenv("TZ", zone);
        // tzset makes the C library read the new TZ before any local-time conversion.
        tzset();
    }
    ~TimeZoneScope() {
        if (m_had) {
            qputenv("TZ", m_saved);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    bool m_had;
    QByteArray m_saved;
};

TEST(modXMLUtil, APITimeIsUtcTurnedIntoLocalTime) {
    {
        const TimeZoneScope berlin("Europe/Berlin");  // UTC+2 in May, UTC+1 in January
        EXPECT_EQ(APITimeToLocal(u"2011-05-01 12:00:00"),
                  QDateTime(QDate(2011, 5, 1), QTime(14, 0), Qt::LocalTime));
        EXPECT_EQ(APITimeToLocal(u"2011-05-01 12:00:00").toString(u"yyyy-MM-dd HH:mm:ss"),
                  u"2011-05-01 14:00:00"_qs);
        // In January Berlin is at UTC+1, so 23:30 UTC moves across midnight to the next day.
        EXPECT_EQ(APITimeToLocal(u"2011-01-15 23:30:00").toString(u"yyyy-MM-dd HH:mm:ss"),
                  u"2011-01-16 00:30:00"_qs);
        // 01:30 UTC on the last Sunday of March is 03:30 summer time, across the gap.
        EXPECT_EQ(APITimeToLocal(u"2011-03-27 01:30:00").toString(u"yyyy-MM-dd HH:mm:ss"),
                  u"2011-03-27 03:30:00"_qs);
    }
    {
        const TimeZoneScope newYork("America/New_York");
        EXPECT_EQ(APITimeToLocal(u"2011-05-01 12:00:00").toString(u"yyyy-MM-dd HH:mm:ss"),
                  u"2011-05-01 08:00:00"_qs);
    }
    // Empty text gives the zero date-time, 1899-12-30 at midnight local time, rather than a
    // failure.
    const QDateTime zero = APITimeToLocal(u"");
    EXPECT_EQ(zero, QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime));
    EXPECT_LT(zero.date().year(), 1900);
}

TEST(modXMLUtil, UnreadableAPITimeIsAFailureForTheCaller) {
    // An impossible month, a date alone and a time alone must each throw kTypeMismatch; if a
    // conversion returns instead, the case is recorded as a failure.
    for (const char16_t* text : {u"soon", u"2011-13-01 00:00:00", u"2011-05-01", u"12:00:00"}) {
        try {
            (void)APITimeToLocal(text);
            ADD_FAILURE() << "no failure for " << QString::fromUtf16(text).toStdString();
        } catch (const RunTimeError& error) {
            EXPECT_EQ(error.number(), RunTimeError::kTypeMismatch);
        }
    }
}

}  // namespace
