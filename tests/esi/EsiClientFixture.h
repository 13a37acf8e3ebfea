/*
 * Wires one EsiClient to a local HttpServer, a database holding the client's own tables, a manual
 * clock and a log that writes every trace, all built in SetUp. The server records each request in
 * requests. It answers from the front of script first, then through handler, and otherwise with a
 * 500 "unscripted" JSON error. The waiter records each wait in waits, moves the clock by that wait
 * rounded up to whole seconds, and returns true. Tests therefore see back-offs and rate spacing
 * without sleeping. TearDown uninstalls the clock and sets the global run request back to Run, so
 * a stop raised in one test does not carry into the next.
 */
#pragma once

// What the ESI client's tests share: a scripted server on 127.0.0.1, a real database with our
// own tables, a manual clock, a log that writes every trace, and a client wired to all of them
// whose waits are recorded (and move the clock) instead of sat out.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "HttpServer.h"
#include "app/Clock.h"
#include "app/cAppLog.h"
#include "app/modGlobal.h"
#include "esi/EsiCache.h"
#include "esi/EsiClient.h"
#include "esi/HttpDate.h"
#include "tests/support/TestDatabase.h"

namespace esitest {

using eveapisim::HttpRequest;
using eveapisim::HttpResponse;
using Outcome = EsiAnswer::Outcome;

inline constexpr qint64 kCharacter = 90000001;
inline const QString kToken = QStringLiteral("eyJhbGciOiJSUzI1NiJ9.secret-access-token.signature");

// 2026-12-13 09:00:00 UTC: well before the daily downtime.
inline const QDateTime kStart(QDate(2026, 12, 13), QTime(9, 0), QTimeZone::utc());

// Builds a JSON-typed response; body and headers are moved in, so callers can pass temporaries.
inline HttpResponse json(int status, QByteArray body, eveapisim::HeaderList headers = {}) {
    HttpResponse response;
    response.status = status;
    response.contentType = "application/json; charset=UTF-8";
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

inline QByteArray httpDate(qint64 secs) {
    return HttpDate::Format(secs);
}

class EsiClientTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // When the base fixture skipped the test or failed fatally, nothing below can run against
        // a database.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        QString error;
        ASSERT_TRUE(database().AddOwnTables(&error)) << error.toStdString();
        server.setHandler([this](const HttpRequest& request) {
            requests.push_back(request);
            if (!script.empty()) {
                HttpResponse next = script.front();
                script.pop_front();
                return next;
            }
            return handler ? handler(request) : json(500, R"({"error":"unscripted"})");
        });
        ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
        // The base URL uses the port the server reports after listening, so it has to follow
        // listen().
        settings.baseURL = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        settings.appVersion = QStringLiteral("1.4.0");
        settings.contact = QStringLiteral("ops@example.com");
        settings.compatibilityDate = QStringLiteral("2026-08-18");
        Clock::install(&clock);
        log.setLogFolder(logDir.path());
        log.setTraceLevel(2);
        client = std::make_unique<EsiClient>(settings, &db());
        client->setLog(&log);
        client->setTokenProvider([](qint64, QString*) { return std::optional<QString>(kToken); });
        client->setWaiter([this](qint64 ms) {
            waits.push_back(ms);
            // Rounds up to whole seconds: a 10 ms backoff still moves the clock (10 + 999) / 1000
            // = 1 second.
            clock.advanceSeconds((ms + 999) / 1000);
            return true;
        });
    }
    void TearDown() override {
        Clock::install(nullptr);
        RunState.Request = RunStateRecord::Run;
        DatabaseTest::TearDown();
    }

    qint64 now() const { return clock.secsSinceEpoch(); }
    // The usual headers of a cached answer that expires `lifetime` seconds from now.
    eveapisim::HeaderList cacheHeaders(const QByteArray& etag, qint64 lifetime,
                                       qint64 lastModified = 0) const {
        // A lastModified of 0 means ten seconds ago.
        return {{"ETag", etag},
                {"Expires", httpDate(now() + lifetime)},
                {"Last-Modified", httpDate(lastModified ? lastModified : now() - 10)}};
    }
    std::optional<EsiCacheRow> row(qint64 characterID, const QString& route) {
        return EsiCache(db()).Load(characterID, route);
    }
    QString logText() {
        // The log is closed first so the file holds everything written; an empty path means no
        // file was opened.
        log.CloseLogFile();
        if (log.LogFilePath().isEmpty()) {
            return QString();  // nothing was ever written
        }
        QFile file(log.LogFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    eveapisim::HttpServer server;
    std::deque<HttpResponse> script;
    std::function<HttpResponse(const HttpRequest&)> handler;
    std::vector<HttpRequest> requests;
    std::vector<qint64> waits;
    EsiSettings settings;
    ManualClock clock{kStart};
    QTemporaryDir logDir;
    cAppLog log;
    std::unique_ptr<EsiClient> client;
};

}  // namespace esitest
