#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include "tests/support/EsiSimLogin.h"

// Stands in for the desktop's browser (QDesktopServices::setUrlHandler): follows every address
// it is asked to open, redirects included, as a browser would.
class FollowingBrowser : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) {
        opened << url;
        QString error;
        FollowAddress(url.toString(), &error);
    }

public:
    QList<QUrl> opened;
};
