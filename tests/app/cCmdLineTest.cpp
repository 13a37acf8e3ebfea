/*
 * Tests the command-line parser in both its Windows form, which splits one text at slashes, and
 * its argument-list form, which reads one switch per argument. A table of cases runs each input
 * through both parsers and checks that they give the same switch names and values in order.
 * Separate tests cover lookup by name with and without case, indices outside the range, custom or
 * empty delimiters, and which values turn a switch on. Switches are counted from 1.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "app/cCmdLine.h"

namespace {

// One expected switch: name and value; a value of nullptr means the boolean true.
struct Expected {
    const char* name;
    const char* value;
};

struct ParseCase {
    const char* label;
    QString raw;       // the Windows command line
    QStringList args;  // the same intent as an argument list, when it applies
    std::vector<Expected> switches;
};

// Asserting on the count first stops the loop from indexing past the expected list.
void expectSwitches(const cCmdLine& cmd, const std::vector<Expected>& expected) {
    ASSERT_EQ(cmd.ParamCount(), static_cast<int>(expected.size()));
    for (int i = 1; i <= cmd.ParamCount(); ++i) {
        const Expected& e = expected[static_cast<size_t>(i - 1)];
        EXPECT_EQ(cmd.GetParamByIndex(i), QString::fromUtf8(e.name)) << "switch " << i;
        const cCmdLineValue value = cmd.GetValueByIndex(i);
        if (e.value == nullptr) {
            EXPECT_TRUE(value.isTrue()) << "switch " << i;
        } else {
            EXPECT_TRUE(value.isText()) << "switch " << i;
            EXPECT_EQ(value.toString(), QString::fromUtf8(e.value)) << "switch " << i;
        }
    }
}

class cCmdLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(cCmdLineParse, WindowsTextAndArgumentListGiveTheSameSwitches) {
    const ParseCase& c = GetParam();
    cCmdLine windows;
    ASSERT_TRUE(windows.Init(c.raw));
    expectSwitches(windows, c.switches);
    // The argument-list parser also runs when no switches are expected, so the Empty case checks
    // an empty list too.
    if (!c.args.isEmpty() || c.switches.empty()) {
        cCmdLine posix;
        ASSERT_TRUE(posix.InitFromArguments(c.args));
        expectSwitches(posix, c.switches);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, cCmdLineParse,
    ::testing::Values(
        ParseCase{"Empty", QString(), {}, {}},
        // Quotes and the blanks before the next switch stay in the value; Main cleans them.
        ParseCase{
            "QuotedConfigWithTrailingBlanks",
            QStringLiteral("/Config=\"C:\\Data\\Ledgerfox.ini\"   /Debug"),
            {QStringLiteral("--Config=\"C:\\Data\\Ledgerfox.ini\"   "), QStringLiteral("--Debug")},
            {{"Config", "\"C:\\Data\\Ledgerfox.ini\"   "}, {"Debug", nullptr}}},
        ParseCase{"ConfigWithoutValueIsTrue",
                  QStringLiteral(" /Config"),
                  {QStringLiteral("--Config")},
                  {{"Config", nullptr}}},
        ParseCase{"WordBeforeTheFirstSlash",
                  QStringLiteral("foo /Debug"),
                  {QStringLiteral("foo"), QStringLiteral("/Debug")},
                  {{"foo", nullptr}, {"Debug", nullptr}}},
        ParseCase{"ValueKeepsLaterEqualsAndBlanks",
                  QStringLiteral("/Config=a=b /Name = x y "),
                  {QStringLiteral("--Config=a=b "), QStringLiteral("--Name = x y ")},
                  {{"Config", "a=b "}, {"Name", " x y "}}},
        ParseCase{"BlankPiecesAreSkipped",
                  QStringLiteral("// /NOAUTOSTART/  "),
                  {QString(), QStringLiteral("  "), QStringLiteral("/NOAUTOSTART")},
                  {{"NOAUTOSTART", nullptr}}}),
    [](const ::testing::TestParamInfo<ParseCase>& p) { return p.param.label; });

TEST(cCmdLine, ArgumentKeepsAPathValueWholeAndSplitsAtTheFirstEqualsOnly) {
    cCmdLine cmd;
    ASSERT_TRUE(cmd.InitFromArguments({QStringLiteral("--Config=/home/me/Ledgerfox.ini"),
                                       QStringLiteral("/Filter=a=/b"), QStringLiteral("--Once")}));
    expectSwitches(cmd,
                   {{"Config", "/home/me/Ledgerfox.ini"}, {"Filter", "a=/b"}, {"Once", nullptr}});
    // The Windows parser would have cut the same path at its slashes.
    cCmdLine windows;
    ASSERT_TRUE(windows.Init(QStringLiteral("/Config=/home/me/Ledgerfox.ini")));
    // The slashes in the path cut it into "Config=", "home", "me" and the file name, which makes 4
    // switches.
    EXPECT_EQ(windows.ParamCount(), 4);
}

TEST(cCmdLine, LookupIgnoresCaseUnlessAskedAndFindsTheFirstMatch) {
    cCmdLine cmd;
    ASSERT_TRUE(cmd.Init(QStringLiteral("/NOAUTOSTART /debug=1 /Debug=0")));
    EXPECT_EQ(cmd.GetParamIndex(QStringLiteral("NoAutostart"), false), 1);
    EXPECT_EQ(cmd.GetParamIndex(QStringLiteral("NoAutostart"), true), -1);
    EXPECT_EQ(cmd.GetParamIndex(QStringLiteral("Debug"), false), 2);
    // A case-sensitive lookup skips "debug" at 1 and 2 and finds "Debug" at 3.
    EXPECT_EQ(cmd.GetParamIndex(QStringLiteral("Debug"), true), 3);
    // The blank before the next slash stays in the value.
    EXPECT_EQ(cmd.GetValueByName(QStringLiteral("DEBUG"), false).toString(), QStringLiteral("1 "));
    EXPECT_TRUE(cmd.GetValueByName(QStringLiteral("Missing"), false).isEmpty());
    EXPECT_TRUE(cmd.IsSwitchOn(QStringLiteral("noautostart")));
}

TEST(cCmdLine, IndexOutsideTheSwitchesGivesEmpty) {
    cCmdLine cmd;
    ASSERT_TRUE(cmd.Init(QStringLiteral("/Debug")));
    // Index 0, a negative index and one past the count all give empty results.
    for (int index : {0, -1, 2}) {
        EXPECT_TRUE(cmd.GetParamByIndex(index).isEmpty()) << index;
        EXPECT_TRUE(cmd.GetParam(index).isEmpty()) << index;
        EXPECT_TRUE(cmd.GetValueByIndex(index).isEmpty()) << index;
    }
}

TEST(cCmdLine, EmptyDelimiterFailsAndKeepsNoSwitches) {
    cCmdLine cmd;
    ASSERT_TRUE(cmd.Init(QStringLiteral("/Debug /Once")));
    cmd.setParamDelimiter(QString());
    // An empty delimiter makes Init fail and clears the switches from the previous call.
    EXPECT_FALSE(cmd.Init(QStringLiteral("/Debug")));
    EXPECT_EQ(cmd.ParamCount(), 0);
    cmd.setParamDelimiter(QStringLiteral("-"));
    cmd.setValueDelimiter(QStringLiteral(":"));
    // With ":" as the value delimiter, "=" becomes part of the value.
    ASSERT_TRUE(cmd.Init(QStringLiteral("-Config:a=b")));
    expectSwitches(cmd, {{"Config", "a=b"}});
}

TEST(cCmdLine, SwitchIsOnWithoutValueOrWithATrueValueOnly) {
    struct Case {
        const char* arg;
        bool on;
    };
    // A missing value, or one of these true texts with its blanks ignored, turns the switch on;
    // false words, unknown text, an empty value and "nan" do not.
    const Case cases[] = {
        {"--NoMinimize", true},        {"--NoMinimize=True", true}, {"--NoMinimize= yes ", true},
        {"--NoMinimize=1", true},      {"--NoMinimize=-1", true},   {"--NoMinimize=ON", true},
        {"--NoMinimize=False", false}, {"--NoMinimize=0", false},   {"--NoMinimize=no", false},
        {"--NoMinimize=maybe", false}, {"--NoMinimize=", false},    {"--Other", false},
        {"--NoMinimize=nan", false},
    };
    for (const Case& c : cases) {
        cCmdLine cmd;
        ASSERT_TRUE(cmd.InitFromArguments({QString::fromUtf8(c.arg)}));
        EXPECT_EQ(cmd.IsSwitchOn(QStringLiteral("NoMinimize")), c.on) << c.arg;
    }
}

}  // namespace
