/*
 * Checks cEventHandler's progress lines, which it collects through a RecordingSink installed as
 * the status sink. A call with index 0 adds no line, and counts are grouped by the default locale.
 * The wallet journal numbering starts again when a zero index begins the next wallet. FormatCount
 * follows whichever locale is the default when it is called.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "market/cEventHandler.h"
#include "tests/support/CycleFixture.h"

namespace {

// Holds a default QLocale for its lifetime. m_previous is default-constructed before the body
// runs, so it captures the default that was set before this scope.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

}  // namespace

TEST(cEventHandler, CountsUseTheLocalesGroupingAndTheJournalRestartsPerWallet) {
    RecordingSink sink;
    StatusSink::install(&sink);
    LocaleScope english{QLocale(QLocale::English, QLocale::UnitedStates)};
    cEventHandler handler;

    handler.ALCount(0, 0);
    handler.MOCount(0, 0);
    EXPECT_TRUE(sink.lines.isEmpty());
    handler.ALCount(1, 1234);
    handler.MOCount(1, 7);
    EXPECT_EQ(sink.lines,
              (QStringList{"status: Processed asset #1,234", "status: Processed market order #7"}));

    sink.clear();
    handler.WJCount(0, 0);
    handler.WJCount(3, 1000);
    handler.WJCount(2, 0);
    handler.WJCount(2, 0);
    handler.WJCount(0, 0);  // the next corporation wallet starts
    handler.WJCount(3, 1001);
    handler.WJCount(1, 0);
    handler.WJCount(2, 0);
    handler.WTCount(3, 1000);
    handler.WTCount(2, 0);
    handler.WJCount(9, 0);
    EXPECT_EQ(sink.lines, (QStringList{"status: Processed wallet journal #1 for wallet 1000",
                                       "status: Processed wallet journal #2 for wallet 1000",
                                       "status: Processed wallet journal #1 for wallet 1001",
                                       "status: Processed wallet transaction #1 for wallet 1000"}));
    EXPECT_EQ(handler.WJProcessed(), 1);
    EXPECT_EQ(handler.WTProcessed(), 1);

    // Scopes are destroyed in reverse order, so the English default returns before the first scope
    // restores the original one.
    LocaleScope german{QLocale(QLocale::German, QLocale::Germany)};
    EXPECT_EQ(cEventHandler::FormatCount(1234567), "1.234.567");
    StatusSink::install(nullptr);
}
