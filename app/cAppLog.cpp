#include "app/cAppLog.h"

#include <QDir>
#include <QLocale>

#include "app/Clock.h"
#include "app/Secrets.h"

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

bool endsWithSeparator(const QString& folder) {
    return folder.endsWith(u'/') || folder.endsWith(QDir::separator());
}

}  // namespace

cAppLog::cAppLog() = default;

cAppLog::~cAppLog() {
    CloseLogFile();
}

QString cAppLog::EventName(int eventId) {
    switch (eventId) {
        case TraceMsg:
            return QStringLiteral("TraceMsg");
        case DBNewRecord:
            return QStringLiteral("DBNewRecord");
        case DBUpdateRecord:
            return QStringLiteral("DBUpdateRecord");
        case DBDeleteRecord:
            return QStringLiteral("DBDeleteRecord");
        case DBGetError:
            return QStringLiteral("DBGetError");
        case DBError:
            return QStringLiteral("DBError");
        case XMLError:
            return QStringLiteral("XMLError");
        case ChartError:
            return QStringLiteral("ChartError");
        case UpdateDatabaseError:
            return QStringLiteral("UpdateDatabaseError");
        case UpdateDatabaseCommand:
            return QStringLiteral("UpdateDatabaseCommand");
        case ApplicationError:
            return QStringLiteral("ApplicationError");
        case InfoMsg:
            return QStringLiteral("InfoMsg");
        case ApplicationEnd:
            return QStringLiteral("ApplicationEnd");
        default:
            return QStringLiteral("<Unknown/Other>");
    }
}

QString cAppLog::FailureText(const QString& sourceName, std::int64_t number,
                             const QString& errorSource, const QString& description) {
    return sourceName + QString::number(number) + QStringLiteral(", ") + errorSource +
           QStringLiteral(", ") + description;
}

QString cAppLog::GeneralDateTime(const QDateTime& when) {
    // The system's short date and long time, without the zone name that Qt's long time format
    // carries: the general date-time form of the desktop.
    static const QLocale locale = QLocale::system();
    static const QString format = [] {
        QString time = locale.timeFormat(QLocale::LongFormat);
        time.remove(QLatin1Char('t'));
        return locale.dateFormat(QLocale::ShortFormat) + u' ' + time.trimmed();
    }();
    return locale.toString(when, format);
}

void cAppLog::setLogFolder(const QString& folder) {
    m_logFolder = folder.isEmpty() ? QStringLiteral(".") : folder;
}

QString cAppLog::LogFilePath() const {
    if (m_logFileName.isEmpty()) {
        return {};
    }
    const QString folder = m_logFolder.isEmpty() ? QStringLiteral(".") : m_logFolder;
    return endsWithSeparator(folder) ? folder + m_logFileName
                                     : folder + QDir::separator() + m_logFileName;
}

void cAppLog::AddSecret(const QString& value) {
    RegisterSecret(value);
    if (IsDistinctiveSecret(value) && !m_secrets.contains(value)) {
        m_secrets << value;
    }
}

void cAppLog::CloseLogFile() noexcept {
    try {
        if (m_file.isOpen()) {
            m_file.close();
        }
    } catch (...) {
    }
}

bool cAppLog::openFile() noexcept {
    try {
        if (m_file.isOpen()) {
            return true;
        }
        if (m_logFileName.isEmpty()) {
            m_logFileName = QStringLiteral("LFXAD") +
                            Now().toString(QStringLiteral("yyyyMMddhhmmss")) +
                            QStringLiteral(".txt");
        }
        m_file.setFileName(LogFilePath());
        return m_file.open(QIODevice::WriteOnly | QIODevice::Append);
    } catch (...) {
        return false;
    }
}

void cAppLog::WriteLog(int eventId, const QString& text) noexcept {
    if (m_traceLevel <= 0 && eventId < DBError) {
        return;
    }
    try {
        if (!openFile()) {
            return;
        }
        QString masked = MaskSecrets(text);
        for (const QString& secret : std::as_const(m_secrets)) {
            masked = MaskLiteralSecret(masked, secret);
        }
        const QString record = QStringLiteral("Date/Time: ") + GeneralDateTime(Now()) + kLineEnd +
                               QStringLiteral("EventID  : ") + QString::number(eventId) + kLineEnd +
                               QStringLiteral("Event    : ") + EventName(eventId) + kLineEnd +
                               QStringLiteral("-----") + kLineEnd + masked + kLineEnd +
                               QString(100, u'=') + kLineEnd;
        m_file.write(record.toUtf8());
        m_file.flush();
    } catch (...) {
    }
}

QString cAppLog::TraceItem(const QString& text) {
    if (text.endsWith(QStringLiteral("->")) || text == QStringLiteral("Let") ||
        text == QStringLiteral("Get")) {
        return text;
    }
    // An argument that is a known secret as a whole (a password handed on) is not written.
    return (IsKnownSecret(text) ? QStringLiteral("***") : text) + QStringLiteral("\r\nVarType: 8");
}

QString cAppLog::TraceItem(bool value) {
    return (value ? QStringLiteral("True") : QStringLiteral("False")) +
           QStringLiteral("\r\nVarType: 11");
}

QString cAppLog::TraceItem(std::int16_t value) {
    return QString::number(value) + QStringLiteral("\r\nVarType: 2");
}

QString cAppLog::TraceItem(std::int32_t value) {
    return QString::number(value) + QStringLiteral("\r\nVarType: 3");
}

QString cAppLog::TraceItem(std::int64_t value) {
    return QString::number(value) + QStringLiteral("\r\nVarType: 6");
}

QString cAppLog::TraceItem(double value) {
    return QString::number(value, 'g', 15) + QStringLiteral("\r\nVarType: 5");
}

QString cAppLog::TraceItem(const Money& value) {
    return value.toString() + QStringLiteral("\r\nVarType: 6");
}

QString cAppLog::TraceItem(const QDateTime& value) {
    return GeneralDateTime(value) + QStringLiteral("\r\nVarType: 7");
}
