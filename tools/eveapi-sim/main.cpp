// eveapi-sim: the local server of the EVE API, ESI, EVE SSO, EVE Central and EVE Marketdata for
// tests, the benchmarks and the demo. Prints "eveapi-sim listening on 127.0.0.1:<port>" once it
// listens, and on SIGINT or SIGTERM "eveapi-sim: at most N requests open at once" before it ends.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "EsiRoutes.h"
#include "EveApiSim.h"
#include "LockedStructures.h"
#include "Routes.h"

namespace {

// Set only by the signal handler and read by the poll timer in main; sig_atomic_t makes that write
// safe from a handler.
volatile std::sig_atomic_t gStopSignal = 0;

// Does nothing but set the flag, since a handler must not call Qt or allocate.
extern "C" void onStopSignal(int) {
    gStopSignal = 1;
}

// An option that was not given leaves *out untouched, so the caller's starting value is the
// default. Bounds are inclusive, and text that is not a number fails the same way as a value out
// of range, with one message naming both bounds.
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

// Fills the world's configuration from the options, stopping at the first bad one with its message
// in *error.
bool BuildConfig(const QCommandLineParser& parser, WorldConfig* config, QString* error) {
    if (parser.isSet(QStringLiteral("seed"))) {
        bool ok = false;
        config->seed = parser.value(QStringLiteral("seed")).toULongLong(&ok);
        if (!ok) {
            *error = QStringLiteral("--seed takes a whole number");
            return false;
        }
    }
    // The same parsing serves --now and --anchor, each written straight into its field of the
    // configuration.
    for (const auto& [option, target] : {std::pair{QStringLiteral("now"), &config->now},
                                         std::pair{QStringLiteral("anchor"), &config->anchor}}) {
        if (!parser.isSet(option)) {
            continue;
        }
        *target = QDateTime::fromString(parser.value(option), Qt::ISODate);
        // A time written without a zone is taken as UTC. Text that does not parse leaves the time
        // invalid, and the check below reports it.
        target->setTimeSpec(Qt::UTC);
        if (!target->isValid()) {
            *error = QStringLiteral("--%1 takes a UTC time like 2011-05-01T12:00:00").arg(option);
            return false;
        }
    }
    if (parser.isSet(QStringLiteral("clock-offset"))) {
        bool ok = false;
        config->clockOffsetSeconds = parser.value(QStringLiteral("clock-offset")).toLongLong(&ok);
        // Ten years is 315360000 seconds either way; a larger offset or one that is not a number
        // is refused.
        if (!ok || std::abs(config->clockOffsetSeconds) > 10LL * 365 * 86400) {
            *error = QStringLiteral("--clock-offset takes seconds, within ten years");
            return false;
        }
    }
    // The preset is applied before the explicit counts below, so that --characters, --journal-rows
    // and the rest override what --size set. The seed and clocks read above survive, since
    // FromSize keeps them.
    if (parser.isSet(QStringLiteral("size")) &&
        !WorldConfig::FromSize(parser.value(QStringLiteral("size")), config)) {
        *error = QStringLiteral("--size is small, medium or large");
        return false;
    }
    // "2,1" gives {2, 1}. One part that is not a number rejects the whole list; ranges and sizes
    // are left to validate.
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
    // Repeated --expired-key options add up. The ids are not checked against the world's keys
    // here.
    for (const QString& text : parser.values(QStringLiteral("expired-key"))) {
        bool ok = false;
        config->expiredKeys << text.trimmed().toInt(&ok);
        if (!ok) {
            *error = QStringLiteral("--expired-key takes a key id");
            return false;
        }
    }
    // Each row count is capped at World::kMaxRowsPerWallet. The chain stops at the first failure,
    // leaving that option's message in *error.
    if (!ReadInt(parser, QStringLiteral("journal-rows"), 0, World::kMaxRowsPerWallet,
                 &config->journalRowsPerWallet, error) ||
        !ReadInt(parser, QStringLiteral("transaction-rows"), 0, World::kMaxRowsPerWallet,
                 &config->transactionRowsPerWallet, error) ||
        !ReadInt(parser, QStringLiteral("orders"), 0, 100000, &config->ordersPerOwner, error) ||
        !ReadInt(parser, QStringLiteral("assets"), 0, 50000, &config->assetsPerOwner, error) ||
        !ReadInt(parser, QStringLiteral("asset-depth"), 0, 4, &config->assetDepth, error) ||
        !ReadInt(parser, QStringLiteral("corporation-size"), 1, 1000,
                 &config->charactersPerCorporation, error)) {
        return false;
    }
    *error = config->validate();
    return error->isEmpty();
}

// "A/B" as two numbers of at least 1.
bool ReadPair(const QString& text, int* first, int* second) {
    // "100/60" gives 100 and 60. "100/", "1/2/3" or "0/60" fail, because a part is not a number,
    // there are not exactly two parts, or a number is below 1.
    const QStringList parts = text.split(QLatin1Char('/'));
    bool ok1 = false;
    bool ok2 = false;
    if (parts.size() == 2) {
        *first = parts.at(0).toInt(&ok1);
        *second = parts.at(1).toInt(&ok2);
    }
    return ok1 && ok2 && *first >= 1 && *second >= 1;
}

// Passes the ESI and EVE SSO options to the simulator. It runs after the simulator exists, since
// some bounds and checks depend on its world.
bool ApplyEsiOptions(const QCommandLineParser& parser, EveApiSim* sim, QString* error) {
    int characterID = 0;
    int lifetime = eveapisim::SsoService::kDefaultTokenLifetime;
    if (!ReadInt(parser, QStringLiteral("sso-character"), 0, 2147483647, &characterID, error) ||
        !ReadInt(parser, QStringLiteral("sso-token-lifetime"), 1, 86400 * 365, &lifetime, error)) {
        return false;
    }
    // 0 is the value when the option is absent, and only a nonzero id must name a character of the
    // world.
    if (characterID != 0 && sim->world().character(characterID) == nullptr) {
        *error = QStringLiteral("--sso-character names no character of the world");
        return false;
    }
    int inTurn = 0;
    int locked = 0;
    // A world of three characters accepts --esi-characters from 0 to 3.
    if (!ReadInt(parser, QStringLiteral("esi-characters"), 0,
                 static_cast<int>(sim->world().characters().size()), &inTurn, error) ||
        !ReadInt(parser, QStringLiteral("esi-structures"), 0,
                 eveapisim::LockedStructures::kMaxCount, &locked, error)) {
        return false;
    }
    sim->setEsiCharacters(inTurn);
    sim->setEsiLockedStructures(locked);
    sim->setSsoCharacter(characterID);
    sim->setSsoTokenLifetime(lifetime);
    if (parser.isSet(QStringLiteral("sso-client-id"))) {
        sim->setSsoClientId(parser.value(QStringLiteral("sso-client-id")));
    }
    const QString issuer = parser.value(QStringLiteral("sso-issuer"));
    // Only "host", "url" or nothing is accepted, and nothing means the host form.
    if (!issuer.isEmpty() && issuer != QLatin1String("host") && issuer != QLatin1String("url")) {
        *error = QStringLiteral("--sso-issuer is host or url");
        return false;
    }
    sim->setSsoIssuerForm(issuer == QLatin1String("url") ? eveapisim::SsoService::IssuerForm::Url
                                                         : eveapisim::SsoService::IssuerForm::Host);
    // The refusal is checked here but applied after the state file, so a bad value fails before
    // any file is read.
    const QString refused = parser.value(QStringLiteral("sso-refused"));
    if (!refused.isEmpty() && refused != QLatin1String("invalid_grant") &&
        refused != QLatin1String("invalid_token")) {
        *error = QStringLiteral("--sso-refused is invalid_grant or invalid_token");
        return false;
    }
    const QString state = parser.value(QStringLiteral("sso-state"));
    // On failure setSsoStateFile's own message gets the option name put in front of it.
    if (!state.isEmpty() && !sim->setSsoStateFile(state, error)) {
        *error = QStringLiteral("--sso-state: ") + *error;
        return false;
    }
    sim->setSsoRevokedAnswer(refused == QLatin1String("invalid_token")
                                 ? eveapisim::SsoService::RevokedAnswer::InvalidToken
                                 : eveapisim::SsoService::RevokedAnswer::InvalidGrant);
    // These options switch a behavior off. The negated ones mean that, without the option, a 304
    // renews Expires and Last-Modified and a Director passes the Accountant and Trader checks.
    sim->setEsiFromIdExclusive(parser.isSet(QStringLiteral("esi-from-id-exclusive")));
    sim->setEsiEmptyPageBeyondEnd(parser.isSet(QStringLiteral("esi-empty-page")));
    sim->setEsiNotModifiedRenewsExpires(!parser.isSet(QStringLiteral("esi-not-modified-bare")));
    sim->setEsiDirectorHoldsEveryRole(!parser.isSet(QStringLiteral("esi-director-strict")));
    if (parser.isSet(QStringLiteral("esi-error-limit"))) {
        int errors = 0;
        int seconds = 0;
        // Without the option the simulator keeps its own limit.
        if (!ReadPair(parser.value(QStringLiteral("esi-error-limit")), &errors, &seconds)) {
            *error = QStringLiteral("--esi-error-limit takes ERRORS/SECONDS, e.g. 100/60");
            return false;
        }
        sim->setEsiErrorLimit(errors, seconds);
    }
    for (const QString& text : parser.values(QStringLiteral("esi-rate-limit"))) {
        // For "char-wallet=150/900" the group is "char-wallet" and the pair is "150/900".
        // Everything after the first '=' goes to ReadPair, so a second '=' makes it fail.
        const QString group = text.section(QLatin1Char('='), 0, 0).trimmed();
        int tokens = 0;
        int seconds = 0;
        if (group.isEmpty() || !ReadPair(text.section(QLatin1Char('='), 1), &tokens, &seconds)) {
            *error = QStringLiteral(
                "--esi-rate-limit takes GROUP=TOKENS/SECONDS, e.g. "
                "char-wallet=150/900");
            return false;
        }
        // Repeating the option sets several groups, one call per option.
        sim->setEsiRateLimit(group, tokens, seconds);
    }
    return true;
}

}  // namespace

// Exit status 0 for the print-and-exit options, 2 for a bad option, 1 when the port cannot be
// bound, else the event loop's status.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("eveapi-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local server of the EVE API, ESI, EVE SSO, EVE Central (/api/marketstat), EVE "
        "Marketdata\n(/api/item_orders2.xml) and Fuzzwork (/aggregates/), answering from a world "
        "generated from a seed. Binds "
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
        {QStringLiteral("expired-key"),
         QStringLiteral("A key id that answers error 222 (key expired); repeatable."),
         QStringLiteral("id")},
        {QStringLiteral("journal-rows"), QStringLiteral("Journal rows per wallet."),
         QStringLiteral("n")},
        {QStringLiteral("transaction-rows"), QStringLiteral("Transaction rows per wallet."),
         QStringLiteral("n")},
        {QStringLiteral("orders"), QStringLiteral("Market orders per owner."), QStringLiteral("n")},
        {QStringLiteral("assets"), QStringLiteral("Top-level assets per owner."),
         QStringLiteral("n")},
        {QStringLiteral("asset-depth"), QStringLiteral("Nesting below a ship, 0 to 4."),
         QStringLiteral("n")},
        {QStringLiteral("corporation-size"),
         QStringLiteral("Characters per corporation, counted over all characters in order "
                        "(default 2)."),
         QStringLiteral("n")},
        {QStringLiteral("region-orders"),
         QStringLiteral("Generated public orders each region lists after the world's own "
                        "(ESI region orders, market aggregates), up to 10000000."),
         QStringLiteral("n")},
        {QStringLiteral("now"),
         QStringLiteral("Fixed UTC clock of the world, e.g. 2011-05-01T12:00:00 (default: the "
                        "real clock)."),
         QStringLiteral("time")},
        {QStringLiteral("clock-offset"),
         QStringLiteral("Seconds the world's clock runs ahead of the real one, negative: behind "
                        "(without --now)."),
         QStringLiteral("s")},
        {QStringLiteral("anchor"),
         QStringLiteral("UTC time the history is dated back from, while the clock runs on "
                        "(default: the clock at start)."),
         QStringLiteral("time")},
        {QStringLiteral("latency"),
         QStringLiteral("Milliseconds between a request and its answer, 0 to 60000 (default 0); "
                        "requests on other connections are served meanwhile."),
         QStringLiteral("ms")},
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
                        "noanswer, cut, apierror:CODE[:TEXT], stale[:SECONDS], esi420, "
                        "ratelimit:SECONDS, downtime, pagechange, othercharacter, badsignature, "
                        "invalid_grant, invalid_token. Repeatable."),
         QStringLiteral("fault")},
        {QStringLiteral("sso-character"),
         QStringLiteral("Character who logs in through EVE SSO (default: the world's first)."),
         QStringLiteral("id")},
        {QStringLiteral("esi-characters"),
         QStringLiteral("The world's first N characters log in through EVE SSO without a "
                        "person: each authorization consents as the first of them not logged "
                        "in."),
         QStringLiteral("n")},
        {QStringLiteral("esi-structures"),
         QStringLiteral("N structures that admit nobody (403) hold part of every owner's ESI "
                        "assets, orders and transactions."),
         QStringLiteral("n")},
        {QStringLiteral("sso-client-id"),
         QStringLiteral("Client id the application must send (default foxfetch-demo)."),
         QStringLiteral("id")},
        {QStringLiteral("sso-token-lifetime"),
         QStringLiteral("Seconds an access token lives (default 1199)."), QStringLiteral("s")},
        {QStringLiteral("sso-issuer"),
         QStringLiteral("The iss claim: host (default, 127.0.0.1:<port>) or url."),
         QStringLiteral("form")},
        {QStringLiteral("sso-refused"),
         QStringLiteral("Error of a revoked refresh token: invalid_grant (default) or "
                        "invalid_token."),
         QStringLiteral("error")},
        {QStringLiteral("sso-state"),
         QStringLiteral("Keep EVE SSO's signing key and refresh tokens in this file (mode 0600; "
                        "read when it is there), so that a simulator started again accepts the "
                        "logins an earlier one issued."),
         QStringLiteral("file")},
        {QStringLiteral("esi-from-id-exclusive"),
         QStringLiteral("Transactions from_id answers the rows below it, not from it.")},
        {QStringLiteral("esi-empty-page"),
         QStringLiteral("A page beyond X-Pages answers [] instead of 404.")},
        {QStringLiteral("esi-not-modified-bare"),
         QStringLiteral("A 304 carries the ETag alone, not Expires and Last-Modified.")},
        {QStringLiteral("esi-director-strict"),
         QStringLiteral("Director does not pass the Accountant and Trader checks.")},
        {QStringLiteral("esi-error-limit"),
         QStringLiteral("ESI error limit as ERRORS/SECONDS (default 100/60)."),
         QStringLiteral("limit")},
        {QStringLiteral("esi-rate-limit"),
         QStringLiteral("A rate-limit group's budget as GROUP=TOKENS/SECONDS, e.g. "
                        "char-wallet=150/900. Repeatable."),
         QStringLiteral("limit")},
        {QStringLiteral("describe"),
         QStringLiteral("Print the accounts, key pairs, characters and corporations and exit.")},
        {QStringLiteral("describe-format"),
         QStringLiteral("Explain the columns of --describe and exit.")},
        {QStringLiteral("paths"), QStringLiteral("Print the EVE API paths served and exit.")},
    });
    // Handles --help and unknown options itself and ends the process on them.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    // The print-and-exit options that need no world are answered before any other option is
    // checked.
    if (parser.isSet(QStringLiteral("describe-format"))) {
        out << World::describeFormat();
        return 0;
    }
    if (parser.isSet(QStringLiteral("paths"))) {
        // The EVE API paths come first, then the fixed market paths, the ESI routes and the EVE
        // SSO endpoints, one per line.
        out << eveapisim::KnownApiPaths().join(u'\n')
            << "\n/api/marketstat\n/api/item_orders2.xml\n/aggregates/\n"
            << eveapisim::EsiRouteList().join(u'\n')
            << "\nGET /.well-known/oauth-authorization-server\nGET /v2/oauth/authorize\n"
               "POST /v2/oauth/token\nPOST /v2/oauth/revoke\nGET /oauth/jwks\n";
        return 0;
    }
    WorldConfig config;
    QString error;
    int port = 0;
    int errorStatus = 200;
    int regionOrders = 0;
    int latencyMs = 0;
    // The world's options are read first, then the server's. The first failure ends the start with
    // status 2 and its message on stderr.
    if (!BuildConfig(parser, &config, &error) ||
        !ReadInt(parser, QStringLiteral("latency"), 0, 60000, &latencyMs, &error) ||
        !ReadInt(parser, QStringLiteral("region-orders"), 0, 10000000, &regionOrders, &error) ||
        !ReadInt(parser, QStringLiteral("port"), 0, 65535, &port, &error) ||
        !ReadInt(parser, QStringLiteral("error-status"), 100, 599, &errorStatus, &error)) {
        err << "eveapi-sim: " << error << '\n';
        return 2;
    }
    // --describe needs the world built from the checked options, so it is answered only here,
    // before any server setting or listening.
    EveApiSim sim(config);
    if (parser.isSet(QStringLiteral("describe"))) {
        out << sim.world().describe();
        return 0;
    }
    sim.setErrorHttpStatus(errorStatus);
    sim.setLatencyMs(latencyMs);
    sim.setRegionDepth(regionOrders);
    sim.setDocumentFolder(parser.value(QStringLiteral("documents")));
    // Each --fault is parsed into a path and its fault, and the first one that does not parse
    // stops the start.
    for (const QString& text : parser.values(QStringLiteral("fault"))) {
        QString path;
        Fault fault;
        if (!Fault::Parse(text, &path, &fault, &error)) {
            err << "eveapi-sim: " << error << '\n';
            return 2;
        }
        sim.setFault(path, fault);
    }
    // Comes after the faults; on a bad ESI or SSO option the start ends with status 2.
    if (!ApplyEsiOptions(parser, &sim, &error)) {
        err << "eveapi-sim: " << error << '\n';
        return 2;
    }
    if (!sim.setRecordFile(parser.value(QStringLiteral("record")))) {
        err << "eveapi-sim: cannot open the record file " << parser.value(QStringLiteral("record"))
            << '\n';
        return 2;
    }
    // Port 0 lets the system pick one; sim.port() then gives the port actually bound.
    if (!sim.listen(static_cast<quint16>(port))) {
        err << "eveapi-sim: cannot listen on 127.0.0.1:" << port << ": " << sim.errorString()
            << '\n';
        return 1;
    }
    // SIGINT and SIGTERM end the loop in order (async-signal-safe: a flag that a timer polls)
    std::signal(SIGINT, onStopSignal);
    // Both signals share the handler, so either one ends the event loop the same way.
    std::signal(SIGTERM, onStopSignal);
    QTimer poll;
    // The timer turns the flag into an orderly quit from the event loop, which the handler itself
    // cannot do. A stop is seen within 100 ms.
    QObject::connect(&poll, &QTimer::timeout, &app, [] {
        if (gStopSignal) {
            QCoreApplication::quit();
        }
    });
    poll.start(100);
    // Printed only once listening has succeeded; Qt::endl flushes it, so a process reading stdout
    // can wait for this line before connecting.
    out << "eveapi-sim listening on 127.0.0.1:" << sim.port() << Qt::endl;  // flushed
    const int status = app.exec();
    // The server is closed after the loop ends and before its maximum of open requests is
    // reported.
    sim.close();
    out << "eveapi-sim: at most " << sim.maxInFlight() << " requests open at once" << Qt::endl;
    return status;
}
