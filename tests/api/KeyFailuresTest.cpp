// The count of cycles running in which an EVE API key failed to authenticate: what counts, what
// starts it again, and when the key is skipped.
#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include "api/KeyFailures.h"

namespace {

constexpr int kKey = 123;

struct Answer {
    int code;  // 0: a document
    const char* vCode = "abc";
};

struct Case {
    const char* name;
    QList<QList<Answer>> cycles;  // the answers of each cycle, in order
    int streak;                   // cycles running at the end, for vCode "abc"
    int code;                     // the code of the streak
};

class KeyFailuresTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { KeyFailures::instance().reset(); }
    void TearDown() override { KeyFailures::instance().reset(); }
};

TEST_P(KeyFailuresTest, CountsCyclesRunning) {
    const Case& c = GetParam();
    KeyFailures& failures = KeyFailures::instance();
    for (const QList<Answer>& cycle : c.cycles) {
        failures.BeginCycle();
        for (const Answer& answer : cycle) {
            failures.NoteRequest(QStringLiteral("keyID=%1&vCode=%2&characterID=90000001")
                                     .arg(kKey)
                                     .arg(answer.vCode),
                                 answer.code);
        }
    }
    const KeyFailures::Streak streak = failures.Of(kKey, QStringLiteral("abc"));
    EXPECT_EQ(streak.cycles, c.streak);
    EXPECT_EQ(failures.Skipped(kKey, QStringLiteral("abc")),
              c.streak >= KeyFailures::kCyclesToSkip);
    if (c.streak > 0) {
        EXPECT_EQ(streak.code, c.code);
    }
    // Another key is never touched.
    EXPECT_EQ(failures.Of(kKey + 1, QStringLiteral("abc")).cycles, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, KeyFailuresTest,
    ::testing::Values(
        Case{"ThreeExpiredCyclesSkip", {{{222}}, {{222}, {222}}, {{222}}}, 3, 222},
        Case{"ManyFailuresInOneCycleCountOnce", {{{203}, {203}, {203}, {203}}}, 1, 203},
        Case{"MixedCodesCountAndKeepTheLast", {{{203}}, {{222}}, {{203}}, {{222}}}, 4, 222},
        Case{"ADocumentStartsAgain", {{{222}}, {{222}}, {{0}}, {{222}}}, 1, 222},
        Case{"AnotherErrorStartsAgain", {{{222}}, {{222}}, {{221}}}, 0, 0},
        Case{"AnAnswerInTheCycleCancelsItsFailure", {{{222}}, {{222}}, {{222}, {0}, {222}}}, 0, 0},
        Case{"ServiceErrorsSayNothing", {{{222}}, {{222}, {904}}, {{901}}, {{222}}}, 3, 222},
        Case{"AChangedVCodeStartsAgain",
             {{{222}}, {{222}}, {{222}}, {{222, "new"}}, {{222}}},
             1,
             222},
        Case{"CyclesWithoutRequestsKeepTheCount", {{{222}}, {}, {{222}}, {}, {{222}}}, 3, 222}),
    [](const ::testing::TestParamInfo<Case>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST(KeyFailuresBodies, BodiesWithoutAKeyAreIgnored) {
    KeyFailures& failures = KeyFailures::instance();
    failures.reset();
    for (int cycle = 0; cycle < 3; ++cycle) {
        failures.BeginCycle();
        failures.NoteRequest(QString(), 222);
        failures.NoteRequest(QStringLiteral("vCode=abc"), 222);
        failures.NoteRequest(QStringLiteral("keyID=&vCode=abc"), 222);
        failures.NoteRequest(QStringLiteral("keyID=77&vCode=a%2Bb"), 222);
    }
    EXPECT_EQ(failures.Of(0, QStringLiteral("abc")).cycles, 0);
    // The vCode is read decoded, as the server reads it.
    EXPECT_TRUE(failures.Skipped(77, QStringLiteral("a+b")));
    failures.reset();
}

}  // namespace
