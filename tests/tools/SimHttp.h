#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <pugixml.hpp>

// Requests against eveapi-sim through Qt's own HTTP client, waiting on the event loop.
struct SimReply {
    bool finished = false;  // false: no answer before the time-out (the request was aborted)
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray reason;
    QByteArray body;
    qint64 elapsedMs = 0;
};

SimReply SimPost(QNetworkAccessManager& nam, const QString& url, const QByteArray& body,
                 int timeoutMs = 10000);
SimReply SimGet(QNetworkAccessManager& nam, const QString& url, int timeoutMs = 10000);

// Writes raw bytes to the server on one connection and reads back `answers` complete responses
// (status line, headers and a Content-Length body each), or what came before the time-out.
QList<QByteArray> RawExchange(quint16 port, const QByteArray& bytes, int answers,
                              int timeoutMs = 5000);

// Parses a document; a failure is a test failure.
bool LoadXml(pugi::xml_document& doc, const QByteArray& text);
// "keyID=..&vCode=..&characterID=.." for a world's account (personal or corporation pair).
class World;
QByteArray KeyBody(const World& world, int account, bool corporation);
