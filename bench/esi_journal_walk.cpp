// One wallet's journal walked from eveapi-sim, in-process, into an empty SQLite database twice
// in the same run: through the XML API (cEVEWalletJournals, pages of 2560 rows) and through ESI
// (EsiJournalFeed, pages of 2500 rows, the names of the parties asked once). Both store the
// same rows through the same page import, the ESI walk reading its JSON straight into them; it
// is to reach at least 1.5 times the XML walk's rows per second. Each walk runs three times and
// each figure is the median of its three. The simulator answers from a thread of its own, so that
// the processor time of the walking thread is the downloader's alone: the simulator writes ESI's
// JSON through QJsonDocument, several times the cost of its XML writer, which a real server
// does not charge the client.
//   bench_esi_journal_walk [rows]      (default 100000)

#include <sys/resource.h>
#include <time.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <semaphore>
#include <vector>

#include "EsiDocuments.h"
#include "EveApiSim.h"
#include "WalletDocuments.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "app/Clock.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "bench/support/EsiBenchLogin.h"
#include "esi/EsiClient.h"
#include "esi/EsiLogin.h"
#include "esi/EsiSso.h"
#include "esifeed/EsiFeedContext.h"
#include "esifeed/EsiJournalFeed.h"
#include "platform/StorageFolders.h"
#include "wallet/cEVEWalletJournals.h"

namespace {

bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QString schemaText(const char* name) {
    QFile schema(QStringLiteral(FOXFETCH_SOURCE_DIR "/schema/") + QLatin1String(name));
    return schema.open(QIODevice::ReadOnly) ? QString::fromUtf8(schema.readAll()) : QString();
}

// An empty SQLite database with the desktop product's tables and ours.
bool createDatabase(const QString& file) {
    const QString desktop = schemaText("sqlite.sql");
    const QString own = schemaText("foxfetch.sql");
    if (desktop.isEmpty() || own.isEmpty() || !writeFile(file, QByteArray())) {
        return false;
    }
    cDBConnection db;
    return db.Open(QStringLiteral("Provider=SQLite;Data Source=") + file) &&
           db.ExecuteNative(desktop) && db.ExecuteNative(own);
}

// An application object whose configuration opens `dbFile` and asks the simulator.
std::unique_ptr<cApplication> startApplication(const QDir& dir, const QString& dbFile,
                                               const QString& baseURL) {
    const QString ini = dir.filePath(QStringLiteral("Ledgerfox.ini"));
    QByteArray text;
    QTextStream out(&text);
    out << "[EVEApi]\nEVEApiBaseURL=" << baseURL << "\nXMLReceiveTO=60\n[Database]\nConnection="
        << "Provider=SQLite;Data Source=" << dbFile << "\nDatabasePath=" << dir.path()
        << "/\n[Foxfetch]\nUpdateChars=90000001,3\n";
    out.flush();
    auto app = std::make_unique<cApplication>();
    app->setINIFile(ini);
    if (!writeFile(ini, text)) {
        return nullptr;
    }
    Application = app.get();
    if (app->Init() != 0) {
        Application = nullptr;
        return nullptr;
    }
    return app;
}

qint64 journalRows(cDBConnection& db) {
    cDBRecordset rs =
        db.OpenRecordset(QStringLiteral("SELECT COUNT(*) AS N FROM twnav_tWalletJournal;"));
    return rs.AtEnd() ? -1 : rs.GetInt64(QStringLiteral("N"));
}

// Processor time of the calling thread (the walk; the simulator has its own thread).
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// What the walks need of the simulator's world, read on its thread before it serves.
struct SimFacts {
    QString baseUrl;
    int accountNumber = 0;
    int keyIDChar = 0;
    QString vCodeChar;
    int characterID = 0;
    QString characterName;
    int corporationID = 0;
};

// What the simulator spends building the pages of one walk, each the way it answers it: the XML
// documents of 2560 rows, and ESI's JSON pages of 2500 (with the ETag of each). A part of each
// walk's elapsed time that a real server, not the downloader, would spend.
struct SimCost {
    double xml = 0;
    double esi = 0;
};

SimCost simulatorCost(const WorldConfig& config, int characterID) {
    const World world(config);
    const WalletRef wallet{characterID, false, 1000};
    const QDateTime now = config.now;
    SimCost cost;
    QElapsedTimer timer;
    timer.start();
    qint64 from = 0;
    for (;;) {
        const QList<JournalRow> page = world.journalPage(wallet, from, 2560);
        volatile qsizetype size = eveapisim::JournalDocument(world, wallet, from, 2560, now).size();
        (void)size;
        if (page.size() < 2560) {
            break;
        }
        from = page.last().refID;
    }
    cost.xml = timer.nsecsElapsed() / 1e9;
    timer.restart();
    const int rows = world.journalRowCount(wallet);
    for (int skip = 0; skip < rows; skip += 2500) {
        const QByteArray body =
            eveapisim::EsiJournalText(world.journalPageFromTop(wallet, skip, 2500));
        volatile qsizetype size = QCryptographicHash::hash(body, QCryptographicHash::Md5).size();
        (void)size;
    }
    cost.esi = timer.nsecsElapsed() / 1e9;
    return cost;
}

// The simulator on a thread of its own, serving one world until the thread is asked to quit.
class SimThread final : public QThread {
public:
    explicit SimThread(WorldConfig world) : m_world(std::move(world)) {}
    // False when the simulator does not listen.
    bool start(SimFacts* facts) {
        QThread::start();
        m_ready.acquire();
        *facts = m_facts;
        return m_listening;
    }

protected:
    void run() override {
        EveApiSim sim;
        sim.setWorld(m_world);
        m_listening = sim.listen();
        if (m_listening) {
            const SimAccount& account = sim.world().accounts().first();
            const SimCharacter& character = *sim.world().character(account.characterIDs.first());
            m_facts = {sim.baseUrl(),          account.number,        account.keyIDChar,
                       account.vCodeChar,      character.characterID, character.name,
                       character.corporationID};
        } else {
            std::fprintf(stderr, "eveapi-sim does not listen: %s\n", qPrintable(sim.errorString()));
        }
        m_ready.release();
        if (m_listening) {
            exec();
        }
    }

private:
    WorldConfig m_world;
    SimFacts m_facts;
    bool m_listening = false;
    std::binary_semaphore m_ready{0};
};

struct Walk {
    double seconds = 0;
    double cpu = 0;
    int pages = 0;
    qint64 stored = 0;
    bool ok = false;
};

template <typename Download>
Walk timed(Download download) {
    Walk walk;
    QElapsedTimer timer;
    const double cpu = threadCpuSeconds();
    timer.start();
    walk.ok = download(&walk);
    walk.seconds = timer.nsecsElapsed() / 1e9;
    walk.cpu = threadCpuSeconds() - cpu;
    walk.stored = journalRows(*Application->DBCon());
    return walk;
}

// The median elapsed and processor times of runs that all stored their rows; a run that failed
// makes the whole a failure.
Walk median(std::vector<Walk> runs) {
    Walk walk = runs.front();
    for (const Walk& run : runs) {
        if (!run.ok || run.stored != walk.stored) {
            walk.ok = false;
        }
    }
    const auto middle = [&runs](double Walk::*figure) {
        std::vector<double> values;
        for (const Walk& run : runs) {
            values.push_back(run.*figure);
        }
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    walk.seconds = middle(&Walk::seconds);
    walk.cpu = middle(&Walk::cpu);
    return walk;
}

void character(const SimFacts& sim, cEVEChar* out) {
    out->setEVEUserID(sim.accountNumber);
    out->setEVEcharID(sim.characterID);
    out->setEVECharName(sim.characterName);
    out->setEVECorpID(sim.corporationID);
}

Walk xmlWalk(const SimFacts& sim, const QDir& dir) {
    const QString file = dir.filePath(QStringLiteral("xml.db"));
    if (!createDatabase(file)) {
        return {};
    }
    std::unique_ptr<cApplication> app = startApplication(dir, file, sim.baseUrl);
    if (!app) {
        return {};
    }
    cEVEAPIKey key;
    key.setKeyIDChar(sim.keyIDChar);
    key.setVCodeChar(sim.vCodeChar);
    cEVEChar owner;
    character(sim, &owner);
    const Walk walk = timed([&](Walk* w) {
        cEVEWalletJournals journals;
        journals.setWJCountHandler([w](std::int32_t type, std::int32_t) { w->pages += type == 1; });
        return journals.GetWalletJournalCharXML(key, owner);
    });
    Application = nullptr;
    return walk;
}

Walk esiWalk(const SimFacts& sim, const QDir& dir, const QString& token) {
    const QString file = dir.filePath(QStringLiteral("esi.db"));
    if (!createDatabase(file)) {
        return {};
    }
    std::unique_ptr<cApplication> app = startApplication(dir, file, sim.baseUrl);
    if (!app) {
        return {};
    }
    EsiSettings settings;
    settings.baseURL = sim.baseUrl;
    settings.appVersion = QStringLiteral("0.0.0");
    settings.contact = QStringLiteral("bench@example.invalid");
    EsiClient client(settings, app->DBCon());
    client.setTokenProvider([token](qint64, QString*) { return std::optional<QString>(token); });
    EsiFeedShared shared(client);
    cEVEChar owner;
    character(sim, &owner);
    const Walk walk = timed([&](Walk* w) {
        EsiJournalFeed feed({shared, owner, 1},
                            [w](std::int32_t type, std::int32_t) { w->pages += type == 1; });
        const bool ok = feed.Download();
        if (!ok) {
            std::fprintf(stderr, "ESI walk: %s\n", qPrintable(feed.Error()));
        }
        return ok;
    });
    Application = nullptr;
    return walk;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const int rows = argc > 1 ? std::max(2600, atoi(argv[1])) : 100000;

    QTemporaryDir temp;
    const QDir dir(temp.path());
    dir.mkpath(QStringLiteral("machine"));
    dir.mkpath(QStringLiteral("user"));
    StorageFolders::SetFoldersForTesting(dir.filePath(QStringLiteral("machine")),
                                         dir.filePath(QStringLiteral("user")));
    cAppLog log;
    log.setLogFolder(dir.path());
    AppLog = &log;
    // A fixed morning: ESI's daily downtime never falls into the run.
    const QDateTime start(QDate::currentDate(), QTime(9, 10), QTimeZone::utc());
    ManualClock clock(start);
    Clock::install(&clock);

    WorldConfig world;
    world.characterCounts = {1};
    world.journalRowsPerWallet = rows;
    world.transactionRowsPerWallet = 10;
    world.now = start;
    // Three runs of each, alternating; each figure is the median of its three. Each round has a
    // simulator of its own: ESI's rate limit of the wallet routes would otherwise hold back the
    // later rounds.
    std::vector<Walk> xmlRuns;
    std::vector<Walk> esiRuns;
    SimFacts facts;
    for (int run = 0; run < 3; ++run) {
        SimThread simulator(world);
        if (!simulator.start(&facts)) {
            return 1;
        }
        const QString token = bench::logIn(facts.baseUrl, dir);
        if (token.isEmpty()) {
            std::fprintf(stderr, "the simulator's login failed\n");
            simulator.quit();
            simulator.wait();
            return 1;
        }
        xmlRuns.push_back(xmlWalk(facts, dir));
        esiRuns.push_back(esiWalk(facts, dir, token));
        simulator.quit();
        simulator.wait();
    }
    const Walk xml = median(xmlRuns);
    const Walk esi = median(esiRuns);
    const SimCost sim = simulatorCost(world, facts.characterID);
    if (!xml.ok || !esi.ok || xml.stored != rows || esi.stored != rows) {
        std::fprintf(stderr, "walks of %d rows: XML stored %lld, ESI %lld\n", rows,
                     static_cast<long long>(xml.stored), static_cast<long long>(esi.stored));
        return 1;
    }
    std::printf("journal walk of one wallet: %d rows, SQLite, eveapi-sim in-process\n", rows);
    std::printf(
        "rows per second of elapsed time (and of the walking thread's processor time),\n"
        "medians of 3 runs each\n");
    std::printf("  XML walk, %2d pages  %9.0f  (%9.0f cpu)\n", xml.pages, rows / xml.seconds,
                rows / xml.cpu);
    std::printf("  ESI walk, %2d pages  %9.0f  (%9.0f cpu)\n", esi.pages, rows / esi.seconds,
                rows / esi.cpu);
    std::printf("ESI / XML            %6.3f  (%6.3f cpu)   target >= 1.50\n",
                xml.seconds / esi.seconds, xml.cpu / esi.cpu);
    std::printf("the simulator's page building: XML %.3f s, ESI %.3f s\n", sim.xml, sim.esi);
    std::printf("ESI / XML without it %6.3f\n", (xml.seconds - sim.xml) / (esi.seconds - sim.esi));

    Clock::install(nullptr);
    AppLog = nullptr;
    StorageFolders::SetFoldersForTesting(QString(), QString());
    return 0;
}
