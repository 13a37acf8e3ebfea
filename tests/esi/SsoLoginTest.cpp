// A whole login: the address to open, the answer by the browser's redirect or a pasted line,
// the code exchange and the token's validation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

#include "SsoTestServer.h"
#include "app/modGlobal.h"
#include "esi/EsiLogin.h"
#include "esi/EsiScopes.h"

namespace {

// Browser reacts only to said lines that begin with this text, so it must match the login's
// wording exactly.
const QString kOpenLine = QStringLiteral("Open this address in a browser to log in: ");

// Stands in for the browser: on the line with the address it takes the state and challenge the
// service would have seen, and then follows the redirects the test asks for.
class Browser {
public:
    // Holds a reference, so the server must outlive the Browser.
    explicit Browser(SsoTestServer& sso) : m_sso(sso) {}

    // The returned function captures this, so the Browser must outlive any EsiLogin given it. It
    // passes the challenge on to the server, which checks the verifier against it during the code
    // exchange. onAddress runs inside the say call, while the login is still running.
    EsiLogin::Say say() {
        return [this](const QString& line) {
            lines << line;
            if (line.startsWith(kOpenLine)) {
                const QUrl address(line.mid(kOpenLine.size()));
                const QUrlQuery query(address);
                state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
                redirectUri =
                    query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
                scopes = query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded);
                m_sso.challenge =
                    query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
                if (onAddress) {
                    onAddress();
                }
            }
        };
    }

    // A GET on the loopback, answered while the login waits (the reply belongs to the browser).
    QNetworkReply* get(const QString& url) { return m_network.get(QNetworkRequest(QUrl(url))); }
    // The query is given without a leading '?'.
    QString callback(const QString& query) const { return redirectUri + u'?' + query; }

    QStringList lines;
    QString state;
    QString redirectUri;
    QString scopes;
    std::function<void()> onAddress;

private:
    SsoTestServer& m_sso;
    // Replies are children of this manager and are deleted with the Browser, so a test may let a
    // reply go unread.
    QNetworkAccessManager m_network;
};

// Waits for a reply without a stop request in play.
void finish(QNetworkReply* reply) {
    // At most 200 rounds of 50 ms each, about 10 seconds in all. Each round ends on finished or on
    // the timer, and isFinished is checked again before the next round.
    for (int i = 0; i < 200 && !reply->isFinished(); ++i) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

}  // namespace

TEST(SsoLoginTest, BrowserRedirectCompletesTheLogin) {
    SsoTestServer sso;
    ASSERT_TRUE(sso.ok());
    Browser browser(sso);
    QNetworkReply* wrong = nullptr;
    QNetworkReply* stray = nullptr;
    QNetworkReply* right = nullptr;
    // The wrong answer is finished before the right one is sent, so the login has certainly seen
    // another state before its own answer arrives.
    browser.onAddress = [&] {
        // Another login's answer and a stray request come first; the wait goes on past both.
        wrong = browser.get(browser.callback(QStringLiteral("code=other&state=not-ours")));
        stray = browser.get(
            QUrl(browser.redirectUri).resolved(QUrl(QStringLiteral("/favicon.ico"))).toString());
        finish(wrong);
        right = browser.get(
            browser.callback(QStringLiteral("code=%1&state=%2").arg(sso.code, browser.state)));
    };
    const EsiSettings settings = sso.Settings();
    EsiLogin login(settings, browser.say());
    const EsiLoginResult result = login.Run(nullptr, false, 30000);
    ASSERT_TRUE(result.ok) << result.error.toStdString();

    EXPECT_EQ(result.identity.characterID, SsoTestServer::kCharacterID);
    EXPECT_EQ(result.identity.name, QStringLiteral("Ann Trader"));
    EXPECT_FALSE(result.identity.owner.isEmpty());
    EXPECT_EQ(result.refreshToken, sso.refreshToken);
    EXPECT_FALSE(result.accessToken.isEmpty());
    EXPECT_EQ(browser.redirectUri, settings.redirectUri());
    // The address asks for every scope the program knows, joined with spaces.
    EXPECT_EQ(browser.scopes, EsiScopes::All().join(u' '));

    finish(right);
    finish(stray);
    // Wrong state gets 400, an unknown path gets 404, and only the matching answer gets 200 with
    // the closing page.
    EXPECT_EQ(wrong->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    EXPECT_EQ(stray->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    EXPECT_EQ(right->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_TRUE(
        right->readAll().contains("Foxfetch received the login; you may close this window."));
    // The wrong-state answer is reported once; the favicon request is not counted as an answer.
    EXPECT_EQ(browser.lines.filter(QStringLiteral("does not belong to this login")).size(), 1)
        << browser.lines.join(u'\n').toStdString();

    // The exchange sent the code with the verifier of the challenge, as a form.
    ASSERT_EQ(sso.tokenForms.size(), 1);
    const QUrlQuery& form = sso.tokenForms[0];
    EXPECT_EQ(form.queryItemValue(QStringLiteral("grant_type")),
              QStringLiteral("authorization_code"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("client_id")), settings.clientID);
    // The verifier sent in the exchange hashes to the challenge the browser saw in the address.
    EXPECT_EQ(EsiPkce::ChallengeOf(form.queryItemValue(QStringLiteral("code_verifier"))),
              sso.challenge);
}

TEST(SsoLoginTest, PastedAddressCompletesTheLogin) {
    SsoTestServer sso;
    Browser browser(sso);
    QBuffer pasted;
    // Appending to buffer() directly emits nothing, so readyRead is emitted by hand once the lines
    // are in place.
    pasted.open(QIODevice::ReadOnly);
    browser.onAddress = [&] {
        // What a user pastes: noise, an answer of another login, then the whole address.
        pasted.buffer().append("hello\n");
        // A bare query of another login's answer. It is reported as not belonging to this login,
        // while "hello" is reported as not a login answer.
        pasted.buffer().append("?code=other&state=not-ours\n");
        pasted.buffer().append(
            browser.callback(QStringLiteral("code=%1&state=%2").arg(sso.code, browser.state))
                .toUtf8() +
            "\n");
        emit pasted.readyRead();
    };
    EsiLogin login(sso.Settings(), browser.say());
    const EsiLoginResult result = login.Run(&pasted, false, 30000);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.identity.characterID, SsoTestServer::kCharacterID);
    EXPECT_EQ(browser.lines.filter(QStringLiteral("does not belong to this login")).size(), 1);
    EXPECT_EQ(browser.lines.filter(QStringLiteral("not a login answer")).size(), 1);
}

TEST(SsoLoginTest, RefusalsEndTheLoginWithTheirReason) {
    struct Case {
        const char* name;
        std::function<void(SsoTestServer&, Browser&)> answer;
        const char* errorHolds;
    };
    const QList<Case> cases = {
        {"the user declined",
         [](SsoTestServer&, Browser& browser) {
             browser.get(browser.callback(
                 QStringLiteral(
                     "error=access_denied&error_description=The%20user%20declined&state=") +
                 browser.state));
         },
         "access_denied: The user declined"},
        {"the code was already used",
         [](SsoTestServer& sso, Browser& browser) {
             // The server now expects another code, so the code the browser delivers is refused at
             // the exchange with invalid_grant.
             const QString code = sso.code;
             sso.code = QStringLiteral("another-code");
             browser.get(
                 browser.callback(QStringLiteral("code=%1&state=%2").arg(code, browser.state)));
         },
         "invalid_grant"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SsoTestServer sso;
        Browser browser(sso);
        browser.onAddress = [&] { c.answer(sso, browser); };
        EsiLogin login(sso.Settings(), browser.say());
        const EsiLoginResult result = login.Run(nullptr, false, 30000);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.contains(QLatin1String(c.errorHolds)))
            << result.error.toStdString();
    }
}

TEST(SsoLoginTest, NoClientIdTellsHowToRegister) {
    SsoTestServer sso;
    EsiSettings settings = sso.Settings();
    settings.clientID.clear();
    QStringList lines;
    EsiLogin login(settings, [&lines](const QString& line) { lines << line; });
    // With no client ID the login fails before it says anything; empty lines shows no address was
    // ever offered.
    const EsiLoginResult result = login.Run(nullptr, false, 1000);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QStringLiteral("set ClientID in [ESI]")))
        << result.error.toStdString();
    EXPECT_TRUE(lines.isEmpty());
}

TEST(SsoLoginTest, StopRequestEndsTheWait) {
    SsoTestServer sso;
    Browser browser(sso);
    browser.onAddress = [] {
        // Sets the process-wide stop request 100 ms after the address is said, while Run is
        // waiting.
        QTimer::singleShot(100, [] { RunState.Request = RunStateRecord::Exit; });
    };
    EsiLogin login(sso.Settings(), browser.say());
    QElapsedTimer elapsed;
    elapsed.start();
    const EsiLoginResult result = login.Run(nullptr, false, 10 * 60 * 1000);
    // Reset straight away, so the stop request cannot reach later tests.
    RunState.Request = RunStateRecord::Run;
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QStringLiteral("stopped"))) << result.error.toStdString();
    // The wait limit was ten minutes, but the stop must end it well within one.
    EXPECT_LT(elapsed.elapsed(), 60000);
}

TEST(SsoLoginTest, AddressPastedOnStandardInputCompletesTheLogin) {
    // Standard input becomes a pipe the test writes to, as a user typing into the console.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The real standard input is saved so it can be put back after the login.
    const int savedInput = ::dup(STDIN_FILENO);
    // The pipe's read end becomes descriptor 0; its own copy is then closed, and the write end
    // stays open for the test.
    ASSERT_GE(::dup2(pipeEnds[0], STDIN_FILENO), 0);
    ::close(pipeEnds[0]);
    SsoTestServer sso;
    Browser browser(sso);
    browser.onAddress = [&] {
        // Half a line first: the rest follows in a second write.
        const QByteArray line =
            browser.callback(QStringLiteral("code=%1&state=%2").arg(sso.code, browser.state))
                .toUtf8() +
            "\n";
        // Only the first 10 bytes at first: the login must keep a partial line until the rest
        // arrives.
        EXPECT_EQ(::write(pipeEnds[1], line.constData(), 10), 10);
        // line and the write end are captured by value, because the timer fires after onAddress
        // has returned.
        QTimer::singleShot(200, [line, writeEnd = pipeEnds[1]] {
            EXPECT_EQ(::write(writeEnd, line.constData() + 10, line.size() - 10), line.size() - 10);
        });
    };
    EsiLogin login(sso.Settings(), browser.say());
    // true makes Run read standard input.
    const EsiLoginResult result = login.Run(nullptr, true, 30000);
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
    ::close(pipeEnds[1]);
    // Checked only after standard input is restored, so a failing ASSERT does not leave the pipe
    // in place of descriptor 0.
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.identity.characterID, SsoTestServer::kCharacterID);
}

TEST(SsoLoginTest, LoginThatCannotBeginSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(SsoTestServer&, EsiSettings&, QTcpServer&)> arrange;
        QString errorHolds;
    };
    const QList<Case> cases = {
        {"callback port taken",
         [](SsoTestServer&, EsiSettings& settings, QTcpServer& other) {
             // Another socket takes a free port first, so the login cannot listen on it. An ASSERT
             // here returns only from the lambda.
             ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
             settings.callbackPort = other.serverPort();
         },
         QStringLiteral("cannot receive the login on 127.0.0.1:")},
        {"EVE SSO unreachable", [](SsoTestServer& sso, EsiSettings&, QTcpServer&) { sso.Close(); },
         QStringLiteral("EVE SSO metadata unavailable")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SsoTestServer sso;
        EsiSettings settings = sso.Settings();
        QTcpServer other;
        c.arrange(sso, settings, other);
        QStringList lines;
        EsiLogin login(settings, [&lines](const QString& line) { lines << line; });
        const EsiLoginResult result = login.Run(nullptr, false, 1000);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.contains(c.errorHolds)) << result.error.toStdString();
        // A login that cannot begin never shows an address.
        EXPECT_TRUE(lines.isEmpty());
    }
}

TEST(SsoLoginTest, WindowFinishesTheLoginFromTheSignal) {
    // A window opens the address itself and keeps its event loop running; the answer arrives
    // as a signal.
    SsoTestServer sso;
    Browser browser(sso);
    EsiLogin login(sso.Settings(), browser.say());
    QString address;
    QString error;
    // Begin only prepares the address. The test passes the address line to the Browser itself, so
    // the state and challenge reach it and the server.
    ASSERT_TRUE(login.Begin(&address, &error)) << error.toStdString();
    browser.say()(kOpenLine + address);

    QEventLoop windowLoop;
    EsiLoginResult result;
    // Finish runs when the receiver signals the answer, inside the window's own event loop.
    QObject::connect(login.receiver(), &EsiCallbackReceiver::finished, &windowLoop, [&] {
        result = login.Finish();
        windowLoop.quit();
    });
    QNetworkReply* page = browser.get(
        browser.callback(QStringLiteral("code=%1&state=%2").arg(sso.code, browser.state)));
    // If no answer comes, the loop quits after 30 s, and result.ok stays false.
    QTimer::singleShot(30000, &windowLoop, &QEventLoop::quit);
    windowLoop.exec();
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.identity.characterID, SsoTestServer::kCharacterID);
    finish(page);
    EXPECT_TRUE(page->readAll().contains("Foxfetch received the login"));
}
