// eveapi-sim: the local server of the EVE API, EVE Central and EVE Marketdata for tests, the
// benchmarks and the demo. Prints "eveapi-sim listening on 127.0.0.1:<port>" once it listens.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "EveApiSim.h"
#include "Routes.h"

namespace {

bool ReadInt(const QCommandLineParser& parser, const QString& name, int low, int high, int* out,
             QString* error) {
    if (!parser.isSet(name)) {
        return true;
    }
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < low || value > high) {
        *error = QStringLiteral("--%1 takes a number from %2 to %3").arg(name).arg(low).arg(high);
        return false;
    }
    *out = value;
    return true;
}

bool BuildConfig(const QCommandLineParser& parser, WorldConfig* config, QString* error) {
    if (parser.isSet(QStringLiteral("seed"))) {
        bool ok = false;
        config->seed = parser.value(QStringLiteral("seed")).toULongLong(&ok);
        if (!ok) {
            *error = QStringLiteral("--seed takes a whole number");
            return false;
        }
    }
    for (const auto& [option, target] : {std::pair{QStringLiteral("now"), &config->now},
                                         std::pair{QStringLiteral("anchor"), &config->anchor}}) {
        if (!parser.isSet(option)) {
            continue;
        }
        *target = QDateTime::fromString(parser.value(option), Qt::ISODate);
        target->setTimeSpec(Qt::UTC);
        if (!target->isValid()) {
            *error = QStringLiteral("--%1 takes a UTC time like 2011-05-01T12:00:00").arg(option);
            return false;
        }
    }
    if (parser.isSet(QStringLiteral("size")) &&
        !WorldConfig::FromSize(parser.value(QStringLiteral("size")), config)) {
        *error = QStringLiteral("--size is small, medium or large");
        return false;
    }
    if (parser.isSet(QStringLiteral("characters"))) {
        QList<int> counts;
        for (const QString& part : parser.value(QStringLiteral("characters")).split(u',')) {
            bool ok = false;
            counts << part.trimmed().toInt(&ok);
            if (!ok) {
                *error = QStringLiteral("--characters takes counts like 2,1");
                return false;
            }
        }
        config->characterCounts = counts;
    }
    if (!ReadInt(parser, QStringLiteral("journal-rows"), 0, World::kMaxRowsPerWallet,
                 &config->journalRowsPerWallet, error) ||
        !ReadInt(parser, QStringLiteral("transaction-rows"), 0, World::kMaxRowsPerWallet,
                 &config->transactionRowsPerWallet, error) ||
        !ReadInt(parser, QStringLiteral("orders"), 0, 100000, &config->ordersPerOwner, error) ||
        !ReadInt(parser, QStringLiteral("assets"), 0, 50000, &config->assetsPerOwner, error) ||
        !ReadInt(parser, QStringLiteral("asset-depth"), 0, 4, &config->assetDepth, error)) {
        return false;
    }
    *error = config->validate();
    return error->isEmpty();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("eveapi-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local server of the EVE API, EVE Central (/api/marketstat) and EVE Marketdata "
        "(/api/item_orders2.xml),\nanswering from a world generated from a seed. Binds "
        "127.0.0.1 only. See tools/eveapi-sim/README.md."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one."),
         QStringLiteral("port"), QStringLiteral("0")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the world (default 1)."),
         QStringLiteral("n")},
        {QStringLiteral("size"), QStringLiteral("World preset: small (default), medium, large."),
         QStringLiteral("size")},
        {QStringLiteral("characters"),
         QStringLiteral("Characters per account, e.g. 2,1 (two accounts)."),
         QStringLiteral("counts")},
        {QStringLiteral("journal-rows"), QStringLiteral("Journal rows per wallet."),
         QStringLiteral("n")},
        {QStringLiteral("transaction-rows"), QStringLiteral("Transaction rows per wallet."),
         QStringLiteral("n")},
        {QStringLiteral("orders"), QStringLiteral("Market orders per owner."), QStringLiteral("n")},
        {QStringLiteral("assets"), QStringLiteral("Top-level assets per owner."),
         QStringLiteral("n")},
        {QStringLiteral("asset-depth"), QStringLiteral("Nesting below a ship, 0 to 4."),
         QStringLiteral("n")},
        {QStringLiteral("now"),
         QStringLiteral("Fixed UTC clock of the world, e.g. 2011-05-01T12:00:00 (default: the "
                        "real clock)."),
         QStringLiteral("time")},
        {QStringLiteral("anchor"),
         QStringLiteral("UTC time the history is dated back from, while the clock runs on "
                        "(default: the clock at start)."),
         QStringLiteral("time")},
        {QStringLiteral("error-status"),
         QStringLiteral("HTTP status of API error answers: 200 (default) or e.g. 403."),
         QStringLiteral("status")},
        {QStringLiteral("documents"),
         QStringLiteral("Serve files of a folder: <folder>/<path> answers that path."),
         QStringLiteral("folder")},
        {QStringLiteral("record"),
         QStringLiteral("Append each request as a line of JSON to the file."),
         QStringLiteral("file")},
        {QStringLiteral("fault"),
         QStringLiteral("Inject a fault: <path>=<kind>[:arg][,count=N][,delay=MS]; kinds "
                        "status:CODE[:APIERROR], html[:STATUS], malformed, empty, delay:MS, "
                        "noanswer, cut, apierror:CODE[:TEXT], stale[:SECONDS]. Repeatable."),
         QStringLiteral("fault")},
        {QStringLiteral("describe"),
         QStringLiteral("Print the accounts, key pairs, characters and corporations and exit.")},
        {QStringLiteral("describe-format"),
         QStringLiteral("Explain the columns of --describe and exit.")},
        {QStringLiteral("paths"), QStringLiteral("Print the EVE API paths served and exit.")},
    });
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (parser.isSet(QStringLiteral("describe-format"))) {
        out << World::describeFormat();
        return 0;
    }
    if (parser.isSet(QStringLiteral("paths"))) {
        out << eveapisim::KnownApiPaths().join(u'\n')
            << "\n/api/marketstat\n/api/item_orders2.xml\n";
        return 0;
    }
    WorldConfig config;
    QString error;
    int port = 0;
    int errorStatus = 200;
    if (!BuildConfig(parser, &config, &error) ||
        !ReadInt(parser, QStringLiteral("port"), 0, 65535, &port, &error) ||
        !ReadInt(parser, QStringLiteral("error-status"), 100, 599, &errorStatus, &error)) {
        err << "eveapi-sim: " << error << '\n';
        return 2;
    }
    EveApiSim sim(config);
    if (parser.isSet(QStringLiteral("describe"))) {
        out << sim.world().describe();
        return 0;
    }
    sim.setErrorHttpStatus(errorStatus);
    sim.setDocumentFolder(parser.value(QStringLiteral("documents")));
    for (const QString& text : parser.values(QStringLiteral("fault"))) {
        QString path;
        Fault fault;
        if (!Fault::Parse(text, &path, &fault, &error)) {
            err << "eveapi-sim: " << error << '\n';
            return 2;
        }
        sim.setFault(path, fault);
    }
    if (!sim.setRecordFile(parser.value(QStringLiteral("record")))) {
        err << "eveapi-sim: cannot open the record file " << parser.value(QStringLiteral("record"))
            << '\n';
        return 2;
    }
    if (!sim.listen(static_cast<quint16>(port))) {
        err << "eveapi-sim: cannot listen on 127.0.0.1:" << port << ": " << sim.errorString()
            << '\n';
        return 1;
    }
    out << "eveapi-sim listening on 127.0.0.1:" << sim.port() << Qt::endl;  // flushed
    return app.exec();
}
