#include "esi/EsiSettings.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include "app/Clock.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"
#include "platform/IniProfile.h"

namespace {

const QString kSection = QString::fromLatin1(EsiSettings::kSection);
const QString kClientID = QStringLiteral("ClientID");
const QString kCallbackPort = QStringLiteral("CallbackPort");
const QString kBaseURL = QStringLiteral("BaseURL");
const QString kSSOBaseURL = QStringLiteral("SSOBaseURL");
const QString kCompatibilityDate = QStringLiteral("CompatibilityDate");
const QString kContact = QStringLiteral("Contact");
const QString kTokenKeyFile = QStringLiteral("TokenKeyFile");
const QString kDefaultTokenKeyFile = QString::fromLatin1(EsiSettings::kTokenKeyFileName);

// ESI's day turns at 11:00 UTC, its daily downtime: until then a date of today's UTC calendar
// is still in the future for the server and would be refused.
constexpr qint64 kEsiDayStartSeconds = 11 * 3600;

void refuse(const QString& key, const QString& value, const QString& rule,
            const QString& fallback) {
    if (AppLog) {
        AppLog->WriteLog(cAppLog::InfoMsg,
                         QStringLiteral("[%1] %2=%3 is refused: %4; %5 is used instead.")
                             .arg(kSection, key, value, rule, fallback));
    }
}

// The folder that relative paths of the section are taken from.
QDir iniFolder(const cApplication& application) {
    return QFileInfo(application.INIFile()).absoluteDir();
}

// A base address without its trailing "/", so routes ("/status") join it as written.
QString baseAddress(const IniProfile& ini, const QString& key, const QString& fallback) {
    QString value = ini.readString(kSection, key, QString(), -1).trimmed();
    while (value.endsWith(u'/')) {
        value.chop(1);
    }
    return value.isEmpty() ? fallback : value;
}

int readCallbackPort(const IniProfile& ini) {
    const int port = ini.readInt(kSection, kCallbackPort, EsiSettings::kDefaultCallbackPort);
    if (port < 1 || port > 65535) {
        refuse(kCallbackPort, ini.value(kSection, kCallbackPort).value_or(QString()),
               QStringLiteral("a port is 1 to 65535"),
               QString::number(EsiSettings::kDefaultCallbackPort));
        return EsiSettings::kDefaultCallbackPort;
    }
    return port;
}

QString readCompatibilityDate(const IniProfile& ini, const QString& fallback) {
    const std::optional<QString> text = ini.value(kSection, kCompatibilityDate);
    if (!text || text->isEmpty()) {
        return fallback;
    }
    const QDate date = QDate::fromString(*text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid() || text->size() != 10) {
        refuse(kCompatibilityDate, *text, QStringLiteral("the form is yyyy-MM-dd"), fallback);
        return fallback;
    }
    const QDate esiToday =
        QDateTime::fromSecsSinceEpoch(Clock::current().secsSinceEpoch() - kEsiDayStartSeconds,
                                      QTimeZone::utc())
            .date();
    if (date > esiToday) {
        refuse(kCompatibilityDate, *text,
               QStringLiteral("the date is after ESI's today (%1)")
                   .arg(esiToday.toString(QStringLiteral("yyyy-MM-dd"))),
               fallback);
        return fallback;
    }
    return *text;
}

// The keys as the file would hold them for `settings`, in the order they are written.
QList<std::pair<QString, QString>> keysOf(const EsiSettings& settings) {
    return {{kClientID, settings.clientID},
            {kCallbackPort, QString::number(settings.callbackPort)},
            {kBaseURL, settings.baseURL},
            {kSSOBaseURL, settings.ssoBaseURL},
            {kCompatibilityDate, settings.compatibilityDate},
            {kContact, settings.contact},
            {kTokenKeyFile, settings.tokenKeyFile}};
}

}  // namespace

EsiSettings EsiSettings::FromApplication(const cApplication& application) {
    const IniProfile ini(application.INIFile());
    EsiSettings settings;
    settings.clientID = ini.readString(kSection, kClientID, QString()).trimmed();
    settings.callbackPort = readCallbackPort(ini);
    settings.baseURL = baseAddress(ini, kBaseURL, settings.baseURL);
    settings.ssoBaseURL = baseAddress(ini, kSSOBaseURL, settings.ssoBaseURL);
    settings.compatibilityDate = readCompatibilityDate(ini, settings.compatibilityDate);
    // A present but empty Contact leaves the contact out of the User-Agent on purpose.
    settings.contact = ini.readString(kSection, kContact, application.DeveloperContact());
    const QString keyFile = ini.readString(kSection, kTokenKeyFile, QString(), -1).trimmed();
    settings.tokenKeyFile =
        QDir::cleanPath(iniFolder(application)
                            .absoluteFilePath(keyFile.isEmpty() ? kDefaultTokenKeyFile : keyFile));
    settings.appVersion = application.AppVersion();
    return settings;
}

bool EsiSettings::Save(const cApplication& application, const EsiSettings& settings) {
    // A key is written only when reading the file would not give its value already: the file
    // is the desktop product's too, and a key nobody changed stays missing (or as written).
    const EsiSettings current = FromApplication(application);
    const QList<std::pair<QString, QString>> held = keysOf(current);
    const QList<std::pair<QString, QString>> wanted = keysOf(settings);
    IniProfile ini(application.INIFile());
    bool changed = false;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (wanted[i].second != held[i].second) {
            ini.writeString(kSection, wanted[i].first, wanted[i].second);
            changed = true;
        }
    }
    return !changed || ini.save();
}
