// A full journal page (2560 rows) from eveapi-sim, in-process, through the XML cache: a miss
// (the request, the answer parsed and written back as text, the old row deleted, the new one
// stored, the purge) and a hit (the key counted, the row loaded). The reference is parsing the
// same document text alone with pugixml, measured in the same run.
//   bench_api_cache_journal [rounds]      (default 15; the median of the rounds is used)

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "EveApiSim.h"
#include "api/cXMLCacheFile.h"
#include "api/modXMLUtil.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "platform/StorageFolders.h"

namespace {

// Times fetching one journal page through the XML cache against an in-process simulator, first as
// a miss and then as a hit, and compares both with a plain pugixml parse of the same text. `main`
// builds a temporary storage tree, a schema-loaded SQLite file and an INI through `prepare`, then
// runs the miss and the hit as a pair in each round, so every hit reads the row its miss has just
// stored. The text from the last miss is the input for the parse rounds. The globals `Application`
// and `AppLog` point at locals for the whole run and are cleared before those locals are
// destroyed.
constexpr int kPageRows = 2560;

// Takes a copy so the caller's order is kept, and returns the upper middle element: index 7 of 15
// values, index 2 of 4. It needs at least one value; `rounds` is never below 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    // True only when the file opens and every byte is written. Empty text still creates or
    // truncates the file, which is how `prepare` makes an empty database file.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// An empty SQLite database with the schema, and an application object that opens it.
bool prepare(const QDir& dir, const QString& baseURL, cApplication& app) {
    const QString dbFile = dir.filePath(QStringLiteral("bench.db"));
    QFile schema(QStringLiteral(FOXFETCH_SOURCE_DIR "/schema/sqlite.sql"));
    // The empty database file must exist before the connection below opens it and runs the schema
    // script.
    if (!writeFile(dbFile, QByteArray()) || !schema.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QString connection = QStringLiteral("Provider=SQLite;Data Source=") + dbFile;
    {
        cDBConnection db;
        if (!db.Open(connection) || !db.ExecuteNative(QString::fromUtf8(schema.readAll()))) {
            return false;
        }
    }
    const QString ini = dir.filePath(QStringLiteral("Ledgerfox.ini"));
    QByteArray text;
    QTextStream out(&text);
    // The same connection string goes into the INI file, so the application object opens the
    // database that was just filled with the schema.
    out << "[EVEApi]\nEVEApiBaseURL=" << baseURL << "\n[Database]\nConnection=" << connection
        << "\nDatabasePath=" << dir.path() << "/\n[Foxfetch]\nUpdateChars=90000001,3\n";
    out.flush();
    app.setINIFile(ini);
    // Because of the short-circuit, `Init` runs only after the INI file has been written in full;
    // it is expected to return 0 on success.
    return writeFile(ini, text) && app.Init() == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    // A count below 3 or a non-numeric argument becomes 3, because `atoi` returns 0 for text such
    // as "abc". With no argument there are 15 rounds.
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 15;

    QTemporaryDir temp;
    const QDir dir(temp.path());
    dir.mkpath(QStringLiteral("machine"));
    dir.mkpath(QStringLiteral("user"));
    StorageFolders::SetFoldersForTesting(dir.filePath(QStringLiteral("machine")),
                                         dir.filePath(QStringLiteral("user")));
    cAppLog log;
    AppLog = &log;

    WorldConfig world;
    world.characterCounts = {1};
    // The wallet holds 2660 rows, more than the 2560 that are requested, so the page comes back
    // full.
    world.journalRowsPerWallet = kPageRows + 100;
    EveApiSim sim(world);
    if (!sim.listen()) {
        std::fprintf(stderr, "eveapi-sim does not listen: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    cApplication app;
    log.setLogFolder(dir.path());
    Application = &app;
    if (!prepare(dir, sim.baseUrl(), app)) {
        std::fprintf(stderr, "cannot prepare the database or the configuration\n");
        return 1;
    }

    const SimAccount& account = sim.world().accounts().first();
    const QString url = sim.baseUrl() + QStringLiteral("/char/WalletJournal.xml.aspx");
    const QString params = QStringLiteral("keyID=%1&vCode=%2&characterID=%3&rowCount=%4&fromID=0")
                               .arg(account.keyIDChar)
                               .arg(account.vCodeChar)
                               .arg(account.characterIDs.first())
                               .arg(kPageRows);

    std::vector<double> missMs, hitMs, parseMs;
    QString documentText;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        // Clearing the stored cache rows first is what makes this round's first request a miss.
        app.DBCon()->Execute(QStringLiteral("DELETE * FROM twnav_tXMLCache;"));
        cXMLCacheFile miss;
        timer.start();
        const bool fetched = miss.GetXML(url, params, 3);
        // `nsecsElapsed` divided by 1e6 gives milliseconds with fractions, for example 3,250,000
        // ns becomes 3.25 ms.
        missMs.push_back(timer.nsecsElapsed() / 1e6);
        if (!fetched) {
            std::fprintf(stderr, "the journal page was not fetched\n");
            return 1;
        }
        // The text is kept from every round, but only the last round's copy feeds the parse
        // reference below.
        documentText = miss.XMLFile();

        cXMLCacheFile hit;
        // Starting at -1 makes a handler that never fires fail the check below.
        int served = -1;
        hit.setCacheStateHandler([&served](std::int32_t state) { served = state; });
        timer.start();
        const bool found = hit.GetXML(url, params, 3);
        hitMs.push_back(timer.nsecsElapsed() / 1e6);
        // The hit must report state 1 and return text of the same length as the miss; otherwise
        // the run stops with no figures printed.
        if (!found || served != 1 || hit.XMLFile().size() != documentText.size()) {
            std::fprintf(stderr, "the second request was not served from the cache\n");
            return 1;
        }
    }

    const QByteArray bytes = documentText.toUtf8();
    size_t rows = 0;
    for (int round = 0; round < rounds; ++round) {
        // A new document in each round keeps every parse from reusing the previous round's memory.
        pugi::xml_document document;
        timer.start();
        const pugi::xml_parse_result parsed =
            document.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()),
                                 kXMLParseOptions, pugi::encoding_utf8);
        parseMs.push_back(timer.nsecsElapsed() / 1e6);
        if (!parsed) {
            return 1;
        }
        // Every round counts the rows, and the count from the last round is printed; matching any
        // depth keeps the count independent of where the rowset sits.
        rows = document.select_nodes("//rowset/row").size();
    }

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double parse = median(parseMs);
    const double missMedian = median(missMs);
    const double hitMedian = median(hitMs);
    std::printf("journal page: %zu rows, %lld bytes of XML text, %d rounds (medians)\n", rows,
                static_cast<long long>(bytes.size()), rounds);
    std::printf("reference  pugixml parse of the text    %9.3f ms\n", parse);
    std::printf("cache miss request + store               %9.3f ms   ratio %6.1f x parse\n",
                missMedian, missMedian / parse);
    std::printf("cache hit  lookup + load                 %9.3f ms   ratio %6.1f x parse\n",
                hitMedian, hitMedian / parse);
    // `ru_maxrss` is in kilobytes on Linux, so dividing by 1024 gives MiB for the whole process,
    // setup included.
    std::printf("peak resident memory                     %9.1f MiB\n", usage.ru_maxrss / 1024.0);

    // The globals are reset before `app` and `log` go out of scope so that they never point at
    // destroyed objects.
    Application = nullptr;
    AppLog = nullptr;
    StorageFolders::SetFoldersForTesting(QString(), QString());
    return 0;
}
