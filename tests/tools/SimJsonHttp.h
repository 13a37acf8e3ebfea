#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>

class EveApiSim;

// One answer of the simulator's ESI or SSO paths with its headers (redirects are not followed).
struct JsonReply {
    bool finished = false;
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

using RequestHeaders = QList<QPair<QByteArray, QByteArray>>;

JsonReply SimSend(QNetworkAccessManager& nam, const QByteArray& method, const QString& url,
                  const RequestHeaders& headers = {}, const QByteArray& body = {});
// A GET with "Authorization: Bearer <token>" when a token is given.
JsonReply SimEsiGet(QNetworkAccessManager& nam, const QString& url, const QByteArray& token = {},
                    const RequestHeaders& more = {});
// A POST of a form body, as the token and revoke paths want it.
JsonReply SimForm(QNetworkAccessManager& nam, const QString& url, const QByteArray& body);

struct PkcePair {
    QByteArray verifier;
    QByteArray challenge;
};
PkcePair MakePkce();

struct SsoTokens {
    QByteArray access;
    QByteArray refresh;
};
// The authorization code flow against the simulator's SSO with the given scopes (space
// separated); empty tokens when a step fails (the failure is reported by the test).
SsoTokens SimLogin(QNetworkAccessManager& nam, const EveApiSim& sim, const QString& scopes);
// Every scope the ESI routes of the simulator ask for.
QString AllEsiScopes();
