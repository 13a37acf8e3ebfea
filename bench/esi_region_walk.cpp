// A region's public market walked page by page into the books of a few hundred types, as the
// price update does for The Forge: 400 pages of 1000 orders by default, each written when it is
// asked for by a server on a thread of its own. It prints the walk's processor time against the
// reference of the same pages read by QJsonDocument alone, and the process's peak memory during
// the walk against the reference of a walk that keeps every order it read (as a script that
// collects the pages does); the walk is to stay under 128 MiB.
//   bench_esi_region_walk [pages]      (default 400)

#include <sys/resource.h>
#include <time.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QSet>
#include <QThread>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>
#include <semaphore>

#include "HttpServer.h"
#include "app/Clock.h"
#include "esi/EsiClient.h"
#include "esi/HttpDate.h"
#include "prices/EsiRegionMarket.h"

namespace {

constexpr int kOrdersPerPage = 1000;
constexpr int kTypes = 12000;      // distinct types on the market
constexpr int kWantedTypes = 400;  // types the update asks for
constexpr int kRegion = 10000002;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// The process's peak resident memory since start or since the last resetPeak().
double peakMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
            }
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Sets the peak back to the memory in use now (Linux: "5" to clear_refs).
bool resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// A page of orders as ESI writes them, every member of a region order present.
QByteArray pageText(int page) {
    QByteArray text;
    text.reserve(kOrdersPerPage * 260);
    text += '[';
    for (int n = 0; n < kOrdersPerPage; ++n) {
        const quint64 h = (static_cast<quint64>(page) * 7919 + n) * 0x9E3779B97F4A7C15ULL;
        const int typeID = 18 + static_cast<int>(h % kTypes);
        const bool buy = (h >> 20) % 2 == 0;
        const double price = 1 + static_cast<double>((h >> 24) % 10000000) / 100;
        text += n == 0 ? "{" : ",{";
        text += "\"duration\":90,\"is_buy_order\":";
        text += buy ? "true" : "false";
        text +=
            ",\"issued\":\"2026-12-01T12:34:56Z\",\"location_id\":60003760,\"min_volume\":1,"
            "\"order_id\":";
        text += QByteArray::number(6000000000LL + page * kOrdersPerPage + n);
        text += ",\"price\":";
        text += QByteArray::number(price, 'f', 2);
        text += ",\"range\":\"region\",\"system_id\":30000142,\"type_id\":";
        text += QByteArray::number(typeID);
        text += ",\"volume_remain\":";
        text += QByteArray::number(static_cast<qint64>((h >> 40) % 5000000 + 1));
        text += ",\"volume_total\":5000000}";
    }
    text += ']';
    return text;
}

// The server of the pages, on a thread of its own until the thread is asked to quit.
class PageServer final : public QThread {
public:
    explicit PageServer(int pages) : m_pages(pages) {}
    bool start(quint16* port) {
        QThread::start();
        m_ready.acquire();
        *port = m_port;
        return m_port != 0;
    }

protected:
    void run() override {
        eveapisim::HttpServer server;
        const qint64 lastModified = Clock::current().secsSinceEpoch() - 10;
        server.setHandler([this, lastModified](const eveapisim::HttpRequest& request) {
            const int page = QUrlQuery(QString::fromUtf8(request.query))
                                 .queryItemValue(QStringLiteral("page"))
                                 .toInt();
            eveapisim::HttpResponse response;
            response.contentType = "application/json; charset=UTF-8";
            if (page < 1 || page > m_pages) {
                response.status = 404;
                response.body = R"({"error":"Requested page does not exist!"})";
                return response;
            }
            response.body = pageText(page);
            response.headers = {{"Expires", HttpDate::Format(lastModified + 300)},
                                {"Last-Modified", HttpDate::Format(lastModified)},
                                {"X-Pages", QByteArray::number(m_pages)}};
            return response;
        });
        m_port = server.listen() ? server.port() : 0;
        m_ready.release();
        if (m_port != 0) {
            exec();
        }
    }

private:
    const int m_pages;
    quint16 m_port = 0;
    std::binary_semaphore m_ready{0};
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int pageCount = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 400;

    QSet<int> wanted;
    for (int n = 0; n < kWantedTypes; ++n) {
        wanted.insert(18 + n * (kTypes / kWantedTypes));
    }

    PageServer server(pageCount);
    quint16 port = 0;
    if (!server.start(&port)) {
        std::fprintf(stderr, "the page server does not listen\n");
        return 1;
    }
    EsiSettings settings;
    settings.baseURL = QStringLiteral("http://127.0.0.1:%1").arg(port);
    settings.appVersion = QStringLiteral("1.0.0");
    settings.contact = QStringLiteral("bench@example.com");
    settings.compatibilityDate = QStringLiteral("2026-08-18");
    EsiClient client(settings, nullptr);
    client.setWaiter([](qint64) { return true; });
    EsiRegionMarket market(client);

    resetPeak();
    const double before = peakMiB();
    QElapsedTimer elapsed;
    elapsed.start();
    double cpu = threadCpuSeconds();
    const bool ok = market.Walk(kRegion, wanted);
    const double walkCpu = threadCpuSeconds() - cpu;
    const double walkSeconds = elapsed.nsecsElapsed() / 1e9;
    const double after = peakMiB();
    server.quit();
    server.wait();
    if (!ok) {
        std::fprintf(stderr, "the walk failed: %s\n", qPrintable(market.error()));
        return 1;
    }
    // The references, after the walk so that their memory does not hide the walk's: the same
    // pages read into documents by Qt's JSON reader, first nothing kept (processor time), then
    // every page kept (memory).
    // Writing the pages is the server's work: its time is taken off the reference.
    qint64 bytes = 0;
    cpu = threadCpuSeconds();
    for (int page = 1; page <= pageCount; ++page) {
        bytes += pageText(page).size();
    }
    const double writing = threadCpuSeconds() - cpu;
    cpu = threadCpuSeconds();
    qsizetype documents = 0;
    for (int page = 1; page <= pageCount; ++page) {
        documents += QJsonDocument::fromJson(pageText(page)).array().size();
    }
    const double reference = threadCpuSeconds() - cpu - writing;
    resetPeak();
    const double keptBefore = peakMiB();
    {
        QList<QJsonArray> kept;
        for (int page = 1; page <= pageCount; ++page) {
            kept.append(QJsonDocument::fromJson(pageText(page)).array());
        }
    }
    const double keptPeak = peakMiB() - keptBefore;

    qint64 levels = 0;
    for (const TypeBook& book : market.books()) {
        levels += book.buy.levelCount() + book.sell.levelCount();
    }

    std::printf("pages %d, orders %lld, %.1f MiB of JSON; books of %lld types, %lld levels\n",
                market.pages(), static_cast<long long>(documents), bytes / 1048576.0,
                static_cast<long long>(market.books().size()), static_cast<long long>(levels));
    std::printf(
        "walk: %.2f s elapsed, %.2f s processor; QJsonDocument alone: %.2f s (ratio %.2f)\n",
        walkSeconds, walkCpu, reference, walkCpu / reference);
    std::printf(
        "peak memory: %.1f MiB at the walk's start, %.1f MiB during it (+%.1f MiB); every "
        "order kept: +%.1f MiB (ratio %.3f)\n",
        before, after, after - before, keptPeak, (after - before) / keptPeak);
    return 0;
}
