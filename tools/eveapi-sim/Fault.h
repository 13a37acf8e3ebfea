#pragma once

#include <QString>

// A fault the simulator injects into the answers of one path, for every request or only the
// next few. Build one with the named constructors, optionally add a delay or a count:
//   sim.setFault("/char/WalletJournal.xml.aspx", Fault::Status(500).times(1));
// The command-line form is "<path>=<kind>[:<arg>[:<arg>]][,count=N][,delay=MS]":
//   status:500        the normal answer with HTTP status 500
//   status:403:203    HTTP 403 with the API error document of code 203
//   html[:STATUS]     an HTML page instead of XML (status 200 unless given)
//   malformed         XML text cut short, not well-formed
//   empty             status 200 with an empty body (Content-Length: 0)
//   delay:MS          the normal answer after MS milliseconds
//   noanswer          the request is read and never answered
//   cut               the headers announce the whole body, half of it is sent, then the
//                     connection is closed
//   apierror:CODE[:TEXT]  the API error document (HTTP status as configured, 200 by default)
//   stale[:SECONDS]   the normal answer with cachedUntil SECONDS (default 3600) in the past
//   ignorefromid      a journal or transactions document answers its newest page whatever
//                     fromID asks for, as a server that ignores the paging
// and for the ESI and SSO paths:
//   esi420            420 with the error-limit text, as when the error budget is spent
//   ratelimit:SECONDS 429 with Retry-After SECONDS
//   downtime          503 {"error":"The datasource tranquility is temporarily unavailable"}
//   pagechange        the pages after the one asked for come from a newer snapshot (a later
//                     Last-Modified, rows shifted by new ones on top), from then on
//   othercharacter    the next access token issued names another character
//   badsignature      the next access token issued carries a broken signature
//   invalid_grant     the token path refuses with 400 {"error":"invalid_grant",...}
//   invalid_token     the token path refuses with 400 {"error":"invalid_token",...}
// The path "*" stands for every path without a fault of its own.
struct Fault {
    enum class Kind {
        None,
        HttpStatus,
        HtmlPage,
        MalformedXml,
        EmptyBody,
        Delay,
        NoAnswer,
        CloseMidBody,
        ApiError,
        StaleCachedUntil,
        IgnoreFromId,
        EsiErrorLimited,
        RateLimited,
        Downtime,
        PageChange,
        OtherCharacter,
        BadSignature,
        InvalidGrant,
        InvalidToken,
    };

    Kind kind = Kind::None;
    int httpStatus = 0;    // HttpStatus; HtmlPage and ApiError: 0 leaves the usual status
    int apiErrorCode = 0;  // ApiError; HttpStatus: not 0 sends this error document
    QString apiErrorText;  // empty: the service's own text for the code
    int staleSeconds = 3600;
    int retryAfterSeconds = 60;  // RateLimited
    int delayMs = 0;             // wait before the answer, for any kind
    int remaining = -1;          // requests still to fault; -1 for every request

    static Fault Status(int status, int apiErrorCode = 0);
    static Fault Html(int status = 0);
    static Fault Malformed();
    static Fault Empty();
    static Fault Delayed(int milliseconds);
    static Fault NoAnswer();
    static Fault CutMidBody();
    static Fault ApiError(int code, const QString& text = {});
    static Fault Stale(int secondsInThePast = 3600);
    static Fault IgnoreFromId();
    static Fault EsiErrorLimit();
    static Fault RateLimit(int retryAfterSeconds);
    static Fault Downtime();
    static Fault PageChange();
    static Fault OtherCharacter();
    static Fault BadSignature();
    static Fault InvalidGrant();
    static Fault InvalidToken();

    Fault& times(int requests) {
        remaining = requests;
        return *this;
    }
    Fault& after(int milliseconds) {
        delayMs = milliseconds;
        return *this;
    }

    // Reads "<path>=<fault>" as above; false with a message when the text is not understood.
    static bool Parse(const QString& text, QString* path, Fault* fault, QString* error);
};
