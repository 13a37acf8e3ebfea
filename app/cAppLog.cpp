/*
 * Buffers log records in memory and writes them to one plain-text file. WriteLog filters by trace
 * level, opens the file on first use, masks secrets and has appendRecord copy a date line, an
 * event head, the text and a closing separator into m_buffer. Flush writes the buffered bytes when
 * the second changes, when the buffer passes kFlushBytes, when the one-shot timer fires and on
 * close. The date line and each event's head are cached, so a record mostly costs copying bytes.
 * Every public entry point that writes swallows exceptions.
 */
#include "app/cAppLog.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QLocale>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "app/Clock.h"
#include "app/Secrets.h"

namespace {

// Both '/' and the native separator are checked, so a folder already ending in either gets no
// doubled separator in LogFilePath.
bool endsWithSeparator(const QString& folder) {
    return folder.endsWith(u'/') || folder.endsWith(QDir::separator());
}

// Event 105 gives a line "EventID  : 105", a line "Event    : DBError" and a line of "-----", each
// ended by CR LF; headOf caches this per id.
QByteArray recordHead(int eventId) {
    return "\r\nEventID  : " + QByteArray::number(eventId) +
           "\r\nEvent    : " + cAppLog::EventName(eventId).toUtf8() + "\r\n-----\r\n";
}

// Closes every record: a line break, 100 '=' characters and a line break.
const QByteArray kRecordEnd = "\r\n" + QByteArray(100, '=') + "\r\n";

}  // namespace

cAppLog::cAppLog() = default;

cAppLog::~cAppLog() {
    CloseLogFile();
}

// Unknown ids still get a name, so a record with any id can be written.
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

// ("cDB:Open", 5, "QSQLITE", "no file") gives "cDB:Open5, QSQLITE, no file": nothing separates the
// name from the number.
QString cAppLog::FailureText(const QString& sourceName, std::int64_t number,
                             const QString& errorSource, const QString& description) {
    return sourceName + QString::number(number) + QStringLiteral(", ") + errorSource +
           QStringLiteral(", ") + description;
}

QString cAppLog::GeneralDateTime(const QDateTime& when) {
    // The system's short date and long time, without the zone name that Qt's long time format
    // carries: the general date-time form of the desktop.
    static const QLocale locale = QLocale::system();
    // Built once, from the locale read on the first call; a later change of the system locale is
    // not seen.
    static const QString format = [] {
        QString time = locale.timeFormat(QLocale::LongFormat);
        // Dropping the 't' removes the zone field; trimmed() then removes a blank left at either
        // end.
        time.remove(QLatin1Char('t'));
        return locale.dateFormat(QLocale::ShortFormat) + u' ' + time.trimmed();
    }();
    return locale.toString(when, format);
}

void cAppLog::setLogFolder(const QString& folder) {
    // An empty folder falls back to the working directory.
    m_logFolder = folder.isEmpty() ? QStringLiteral(".") : folder;
}

QString cAppLog::LogFilePath() const {
    // Before openFile has chosen a name there is no path.
    if (m_logFileName.isEmpty()) {
        return {};
    }
    const QString folder = m_logFolder.isEmpty() ? QStringLiteral(".") : m_logFolder;
    return endsWithSeparator(folder) ? folder + m_logFileName
                                     : folder + QDir::separator() + m_logFileName;
}

void cAppLog::AddSecret(const QString& value) {
    RegisterSecret(value);
    // RegisterSecret lets MaskSecrets hide the value by key; only a distinctive value is also kept
    // here, once, for the literal pass in WriteLog.
    if (IsDistinctiveSecret(value) && !m_secrets.contains(value)) {
        m_secrets << value;
    }
}

void cAppLog::Flush() noexcept {
    try {
        if (m_used > 0 && m_file.isOpen()) {
            m_file.write(m_buffer.constData(), m_used);
        }
        // m_used is reset whether or not the file was open, so records gathered while it is closed
        // are dropped.
        m_used = 0;
    } catch (...) {
    }
}

void cAppLog::CloseLogFile() noexcept {
    try {
        // Flush runs first because Flush writes only to an open file.
        Flush();
        if (m_file.isOpen()) {
            m_file.close();
        }
    } catch (...) {
    }
}

void cAppLog::startFlushTimer() {
    // The timer is made on the first record, in the calling thread, so it belongs to that thread.
    if (!m_flushTimer) {
        // Only a thread with an event loop can run the timer; without one the records wait
        // for a write in a later second, a flush or the close.
        if (!QAbstractEventDispatcher::instance()) {
            return;
        }
        m_flushTimer = std::make_unique<QTimer>();
        m_flushTimer->setSingleShot(true);
        QObject::connect(m_flushTimer.get(), &QTimer::timeout, [this] { Flush(); });
    }
    // A timer is started only from its own thread; a write from another thread leaves the flush to
    // the next trigger. An active timer is not restarted, so it fires within one period of when it
    // was started.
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
            // The name is "LFXAD", the current time as yyyyMMddhhmmss and ".txt"; it is kept, so
            // reopening after CloseLogFile appends to the same file unless setLogFileName changes
            // it.
            m_logFileName = QStringLiteral("LFXAD") +
                            Now().toString(QStringLiteral("yyyyMMddhhmmss")) +
                            QStringLiteral(".txt");
        }
        m_file.setFileName(LogFilePath());
        // The records are gathered in m_buffer: the file needs no buffer of its own.
        return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    } catch (...) {
        return false;
    }
}

void cAppLog::WriteLog(int eventId, const QString& text) noexcept {
    // With tracing off, ids below DBError are dropped: level 0 drops 104 DBGetError but writes 105
    // DBError, ApplicationError and InfoMsg.
    if (m_traceLevel <= 0 && eventId < DBError) {
        return;
    }
    try {
        if (!openFile()) {
            return;
        }
        // MaskSecrets hides keyed values; the loop then hides each distinctive registered secret
        // wherever it still appears.
        QString masked = MaskSecrets(text);
        for (const QString& secret : std::as_const(m_secrets)) {
            if (masked.contains(secret)) {
                masked = MaskLiteralSecret(masked, secret);
            }
        }
        const Clock& clock = Clock::current();
        const qint64 second = clock.secsSinceEpoch();
        // Records that waited since an earlier second go to the file before this one is added.
        if (m_used > 0 && second != m_pendingSecond) {
            Flush();
        }
        // The first record of a batch sets the batch's second and arms the timer.
        if (m_used == 0) {
            m_pendingSecond = second;
            startFlushTimer();
        }
        appendRecord(clock, second, eventId, masked);
        // Past 64 KiB the batch is written at once, which bounds the buffer's growth.
        if (m_used >= kFlushBytes) {
            Flush();
        }
    } catch (...) {
    }
}

void cAppLog::appendRecord(const Clock& clock, qint64 second, int eventId, QStringView text) {
    // The date line changes once a second: it is formatted only then.
    if (m_stamp.isEmpty() || second != m_stampSecond || &clock != m_stampClock) {
        m_stamp = "Date/Time: " + GeneralDateTime(clock.now()).toUtf8();
        m_stampSecond = second;
        m_stampClock = &clock;
    }
    const QByteArray& head = headOf(eventId);
    // requiredSpace gives the most UTF-8 bytes the text can need, so the copies below cannot run
    // past the buffer.
    const qsizetype most =
        m_stamp.size() + head.size() + m_utf8.requiredSpace(text.size()) + kRecordEnd.size();
    if (m_buffer.size() < m_used + most) {
        // Growing to at least 80 KiB (65536 + 16384) lets a buffer just under kFlushBytes take a
        // typical record without another resize; resize keeps the bytes already there.
        m_buffer.resize(std::max(m_used + most, kFlushBytes + kFlushBytes / 4));
    }
    char* out = m_buffer.data() + m_used;
    out = std::copy_n(m_stamp.constData(), m_stamp.size(), out);
    out = std::copy_n(head.constData(), head.size(), out);
    out = m_utf8.appendToBuffer(out, text);
    out = std::copy_n(kRecordEnd.constData(), kRecordEnd.size(), out);
    // m_used counts the bytes actually written, which can be fewer than the worst case reserved.
    m_used = out - m_buffer.constData();
}

const QByteArray& cAppLog::headOf(int eventId) {
    for (const auto& [id, head] : m_heads) {
        if (id == eventId) {
            return head;
        }
    }
    // emplace_back may move the entries, so a reference returned earlier is valid only until the
    // next new id; appendRecord uses it before then.
    m_heads.emplace_back(eventId, recordHead(eventId));
    return m_heads.back().second;
}

QString cAppLog::TraceItem(const QString& text) {
    // Source names (ending "->") and the markers Let and Get are written bare, without a type
    // line.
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
    // Fifteen significant digits: 0.1 gives "0.1", not a seventeen-digit form.
    return QString::number(value, 'g', 15) + QStringLiteral("\r\nVarType: 5");
}

QString cAppLog::TraceItem(const Money& value) {
    // Money takes code 6 just as 64-bit whole numbers do.
    return value.toString() + QStringLiteral("\r\nVarType: 6");
}

QString cAppLog::TraceItem(const QDateTime& value) {
    return GeneralDateTime(value) + QStringLiteral("\r\nVarType: 7");
}
