#pragma once

#include <QString>

class cApplication;

// The settings of section [ESI] of the configuration file: where ESI and EVE SSO answer, the
// application registered with EVE SSO, and what every request says about us.
struct EsiSettings {
    static constexpr const char* kSection = "ESI";
    static constexpr int kDefaultCallbackPort = 8652;
    // The key file's name when TokenKeyFile is not set: beside the configuration file.
    static constexpr const char* kTokenKeyFileName = "foxfetch-token.key";

    QString clientID;  // empty: no application registered yet; logins are refused
    int callbackPort = kDefaultCallbackPort;
    QString baseURL = QStringLiteral("https://esi.evetech.net");
    QString ssoBaseURL = QStringLiteral("https://login.eveonline.com");
    QString compatibilityDate = QStringLiteral("2026-08-18");
    QString contact;       // mail or address for the User-Agent; empty leaves it out
    QString tokenKeyFile;  // the key that seals refresh tokens; empty: beside the INI file
    QString appVersion;    // "1.2.3", for the User-Agent

    // "http://127.0.0.1:<port>/callback": the address registered with EVE SSO.
    QString redirectUri() const {
        return QStringLiteral("http://127.0.0.1:%1/callback").arg(callbackPort);
    }
    // "Foxfetch/1.2.3 (contact)".
    QString userAgent() const {
        QString agent = QStringLiteral("Foxfetch/") + appVersion;
        if (!contact.isEmpty()) {
            agent += QStringLiteral(" (") + contact + u')';
        }
        return agent;
    }

    // The settings of the application's configuration file (defaults for missing keys).
    static EsiSettings FromApplication(const cApplication& application);
    // Writes the keys back, only those whose value differs from the file's.
    static bool Save(const cApplication& application, const EsiSettings& settings);
};
