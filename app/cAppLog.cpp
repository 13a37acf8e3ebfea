#include "app/cAppLog.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QLocale>
#include <QStringEncoder>
#include <QThread>
#include <QTimer>

#include "app/Clock.h"
#include "app/Secrets.h"

namespace {

bool endsWithSeparator(const QString& folder) {
    return folder.endsWith(u'/') || folder.endsWith(QDir::separator());
}

QByteArray recordHead(int eventId) {
    return "\r\nEventID  : " + QByteArray::number(eventId) +
           "\r\nEvent    : " + cAppLog::EventName(eventId).toUtf8() + "\r\n-----\r\n";
}

const QByteArray kRecordEnd = "\r\n" + QByteArray(100, '=') + "\r\n";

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

void cAppLog::Flush() noexcept {
    try {
        if (m_pending.isEmpty()) {
            return;
        }
        if (m_file.isOpen()) {
            m_file.write(m_pending);
        }
        m_pending.resize(0);  // keeps the capacity for the next records
    } catch (...) {
    }
}

void cAppLog::CloseLogFile() noexcept {
    try {
        Flush();
        if (m_file.isOpen()) {
            m_file.close();
        }
    } catch (...) {
    }
}

void cAppLog::startFlushTimer() {
    if (!m_flushTimer) {
        // Only a thread with an event loop can run the timer; without one the age of the
        // oldest record is tested at the next write.
        if (!QAbstractEventDispatcher::instance()) {
            return;
        }
        m_flushTimer = std::make_unique<QTimer>();
        m_flushTimer->setSingleShot(true);
        QObject::connect(m_flushTimer.get(), &QTimer::timeout, [this] { Flush(); });
    }
    if (m_flushTimer->thread() == QThread::currentThread() && !m_flushTimer->isActive()) {
        m_flushTimer->start(m_flushPeriod);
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
        // The records are gathered in m_pending: the file needs no buffer of its own.
        return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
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
            if (masked.contains(secret)) {
                masked = MaskLiteralSecret(masked, secret);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_pending.isEmpty()) {
            m_pendingSince = now;
            startFlushTimer();
        }
        appendRecord(eventId, masked);
        if (m_pending.size() >= kFlushBytes || now - m_pendingSince >= m_flushPeriod) {
            Flush();
        }
    } catch (...) {
    }
}

void cAppLog::appendRecord(int eventId, const QString& text) {
    // The date line changes once a second: it is formatted only then.
    const Clock& clock = Clock::current();
    const qint64 second = clock.secsSinceEpoch();
    if (m_stamp.isEmpty() || second != m_stampSecond || &clock != m_stampClock) {
        m_stamp = "Date/Time: " + GeneralDateTime(clock.now()).toUtf8();
        m_stampSecond = second;
        m_stampClock = &clock;
    }
    if (m_pending.capacity() < kFlushBytes) {
        m_pending.reserve(kFlushBytes + 4096);
    }
    m_pending.append(m_stamp);
    m_pending.append(headOf(eventId));
    appendUtf8(text);
    m_pending.append(kRecordEnd);
}

const QByteArray& cAppLog::headOf(int eventId) {
    for (const auto& [id, head] : m_heads) {
        if (id == eventId) {
            return head;
        }
    }
    m_heads.emplace_back(eventId, recordHead(eventId));
    return m_heads.back().second;
}

void cAppLog::appendUtf8(QStringView text) {
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const qsizetype start = m_pending.size();
    m_pending.resize(start + encoder.requiredSpace(text.size()));
    char* const end = encoder.appendToBuffer(m_pending.data() + start, text);
    m_pending.truncate(end - m_pending.constData());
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
