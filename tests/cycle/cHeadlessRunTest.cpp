/*
 * Runs one headless cycle per case against the simulated server and checks the exit status and the
 * failed-step summary. The run writes its output to a temporary file, which the test reads back
 * after the run. Before each run the clock moves three hours and the XML cache table is emptied,
 * so answers stored by an earlier case cannot stand in for fresh ones. A fault path makes the
 * simulator answer that endpoint with an HTML 503.
 */
#include <QCoreApplication>
#include <cstdio>

#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "cycle/cHeadlessRun.h"
#include "tests/support/CycleFixture.h"

// "Once": the exit status says whether every step of the cycle succeeded, and the summary
// names the steps that failed.
TEST_F(CycleTest, OnceExitsWithCycleFailedAndListsTheStepsWhenAStepFailed) {
    struct Case {
        const char* name;
        const char* faultPath;  // empty: no fault
        int status;
        QStringList lines;  // in the summary
    };
    loadCharacters(3);
    const Case cases[] = {
        {"healthy", "", modApp::ExitSuccess, {"Failed steps: none"}},
        {"corporation journal failing",
         "/corp/WalletJournal.xml.aspx",
         modApp::ExitCycleFailed,
         {"Failed steps: 3", "  " + charText(1) + " - Wallet journal - Corporation",
          "  " + charText(3) + " - Wallet journal - Corporation"}},
    };
    for (const Case& c : cases) {
        // An empty faultPath starts with the terminator, which marks the healthy case.
        if (*c.faultPath != '\0') {
            sim.setFault(QString::fromLatin1(c.faultPath), Fault::Html(503));
        }
        clock->advanceSeconds(3600 * 3);
        ASSERT_TRUE(Application->DBCon()->Execute("DELETE * FROM twnav_tXMLCache"));
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        int status = -1;
        {
            cHeadlessRun run(out);
            status = run.Run(*QCoreApplication::instance(), true);
        }
        std::rewind(out);
        QByteArray bytes;
        char buffer[4096];
        for (size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) {
            bytes.append(buffer, static_cast<qsizetype>(n));
        }
        std::fclose(out);
        const QStringList lines = QString::fromLocal8Bit(bytes).split(u'\n');
        EXPECT_EQ(status, c.status) << c.name;
        for (const QString& line : c.lines) {
            EXPECT_TRUE(lines.contains(line))
                << c.name << ": no line \"" << line.toStdString() << "\" in\n"
                << bytes.toStdString();
        }
        // Reinstalls the fixture's sink after every run, whatever the run left installed.
        StatusSink::install(&sink);
    }
}
