// The corporation a corporation key's characters document names: one, or none at all when its
// rows disagree or name no usable id.
#include <gtest/gtest.h>

#include "accounts/CorporationKeys.h"

namespace {

// One characters document and the owner Read must return for it; name becomes the test's suffix,
// so it must be unique and made only of letters, digits and underscores.
struct DocumentCase {
    const char* name;
    const char* rows;
    int corporationID;  // 0: none named
    const char* corporationName;
};

// IdOutOfRange carries a number past the 32-bit int range, which must give no id at all.
const DocumentCase kDocuments[] = {
    {"OneRow",
     R"(<row name="A" characterID="1" corporationName="Alpha" corporationID="98000001"/>)",
     98000001, "Alpha"},
    {"RowsOfOneCorporation",
     R"(<row name="A" characterID="1" corporationName="Alpha" corporationID="98000001"/>
        <row name="B" characterID="2" corporationName="Alpha" corporationID="98000001"/>)",
     98000001, "Alpha"},
    {"RowsOfTwoCorporations",
     R"(<row name="A" characterID="1" corporationName="Alpha" corporationID="98000001"/>
        <row name="B" characterID="2" corporationName="Beta" corporationID="98000002"/>)",
     0, ""},
    {"NoRow", "", 0, ""},
    {"NoCorporationID", R"(<row name="A" characterID="1" corporationName="Alpha"/>)", 0, ""},
    {"IdOutOfRange",
     R"(<row name="A" characterID="1" corporationName="Alpha" corporationID="9999999999"/>)", 0,
     ""},
};

class CorporationKeysRead : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(CorporationKeysRead, NamesOneCorporationOrNone) {
    const DocumentCase& c = GetParam();
    // Only the rows change between cases; the envelope, the rowset columns and the times stay
    // fixed, so the result depends on the rows alone.
    const QByteArray xml =
        QByteArray(R"(<eveapi version="2"><currentTime>2011-04-01 10:00:00</currentTime><result>)"
                   R"(<rowset name="characters" key="characterID" columns="name,characterID,)"
                   R"(corporationName,corporationID">)") +
        c.rows + "</rowset></result><cachedUntil>2011-04-01 11:00:00</cachedUntil></eveapi>";
    const CorporationKeys::Owner owner = CorporationKeys::Read(xml);
    EXPECT_EQ(owner.corporationID, c.corporationID);
    EXPECT_EQ(owner.corporationName, QString::fromUtf8(c.corporationName));
    // In these cases an error text appears exactly when no corporation is named, so a zero id
    // comes with a reason.
    EXPECT_EQ(owner.error.isEmpty(), c.corporationID != 0) << owner.error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Documents, CorporationKeysRead, ::testing::ValuesIn(kDocuments),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CorporationKeysReadText, TextThatIsNotXmlNamesNone) {
    // A truncated document must name no corporation and report why.
    const CorporationKeys::Owner owner = CorporationKeys::Read("<eveapi><result>");
    EXPECT_EQ(owner.corporationID, 0);
    EXPECT_FALSE(owner.error.isEmpty());
}

}  // namespace
