// A region's public market walked page by page into the books of a few hundred types, as the
// price update does for The Forge: 400 pages of 1000 orders by default, served from a thread of
// its own (the pages written once beforehand, so that the server costs next to nothing). It
// prints the walk's processor time against the reference of the same pages read by
// QJsonDocument alone, and the process's peak memory before and after the walk; the books of a
// walk are to stay far below 128 MiB.
//   bench_esi_region_walk [pages]      (default 400)

#include <sys/resource.h>
#include <time.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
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

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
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
    explicit PageServer(const QList<QByteArray>& pages) : m_pages(pages) {}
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
            if (page < 1 || page > m_pages.size()) {
                response.status = 404;
                response.body = R"({"error":"Requested page does not exist!"})";
                return response;
            }
            response.body = m_pages.at(page - 1);
            response.headers = {{"Expires", HttpDate::Format(lastModified + 300)},
                                {"Last-Modified", HttpDate::Format(lastModified)},
                                {"X-Pages", QByteArray::number(m_pages.size())}};
            return response;
        });
        m_port = server.listen() ? server.port() : 0;
        m_ready.release();
        if (m_port != 0) {
            exec();
        }
    }

private:
    const QList<QByteArray>& m_pages;
    quint16 m_port = 0;
    std::binary_semaphore m_ready{0};
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int pageCount = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 400;

    QList<QByteArray> pages;
    qint64 bytes = 0;
    for (int page = 1; page <= pageCount; ++page) {
        pages.append(pageText(page));
        bytes += pages.last().size();
    }
    QSet<int> wanted;
    for (int n = 0; n < kWantedTypes; ++n) {
        wanted.insert(18 + n * (kTypes / kWantedTypes));
    }

    PageServer server(pages);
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
    // The reference, after the walk so that its memory does not hide the walk's: the same
    // pages read into documents by Qt's JSON reader, nothing kept.
    cpu = threadCpuSeconds();
    qsizetype documents = 0;
    for (const QByteArray& page : pages) {
        documents += QJsonDocument::fromJson(page).array().size();
    }
    const double reference = threadCpuSeconds() - cpu;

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
        "peak memory: %.1f MiB before the walk (the pages held by the server), %.1f MiB "
        "after (+%.1f MiB)\n",
        before, after, after - before);
    return 0;
}
