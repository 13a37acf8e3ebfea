#pragma once

#include <QNetworkReply>
#include <QString>
#include <memory>

#include "api/modNetwork.h"

class QNetworkAccessManager;

// One EVE API request on its way: the reply and the time-outs of its phases before the answer.
// Whoever holds it may wait for the answer; letting it go aborts a request still open.
struct OpenRequest {
    struct ReplyDeleter {
        void operator()(QNetworkReply* reply) const;
    };
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    // Declared after the reply: it refers to it and goes first.
    std::unique_ptr<modNetwork::RequestTimeouts> phases;
};

// The EVE API's address from the configuration ("" before it is loaded); each document's path
// follows it.
QString EveApiBaseURL();

// Posts `params` to `url` through `manager` with the program's headers, its proxy and the
// time-outs of the EVE API group.
OpenRequest PostEveApi(QNetworkAccessManager& manager, const QString& url, const QString& params);
