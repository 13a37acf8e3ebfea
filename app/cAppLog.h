#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringEncoder>
#include <QStringList>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/Money.h"

class Clock;
class QTimer;

// The program's single diagnostic channel: a plain-text log file in the log folder, one record
// per entry, begun anew at start and at every change of calendar day. Never raises: a folder
// that does not exist or a file that cannot be written simply loses the entry.
//
// A record is appended to a buffer in memory; the buffer goes to the file when it passes
// kFlushBytes, when a write comes in a later second than the oldest record waiting, on a timer
// of kFlushPeriodMs wherever an event loop runs, at Flush (the end of each download step), at
// CloseLogFile (the day's roll-over) and in the destructor (the end of the program). So a
// normal end loses nothing, and a record costs about what appending its bytes costs.
class cAppLog {
public:
    enum EventId : int {
        TraceMsg = 1,
        DBNewRecord = 101,
        DBUpdateRecord = 102,
        DBDeleteRecord = 103,
        DBGetError = 104,
        DBError = 105,
        XMLError = 201,
        ChartError = 301,
        UpdateDatabaseError = 401,
        UpdateDatabaseCommand = 402,
        ApplicationError = 1001,
        InfoMsg = 9001,
        ApplicationEnd = 10001,
    };

    cAppLog();
    ~cAppLog();
    cAppLog(const cAppLog&) = delete;
    cAppLog& operator=(const cAppLog&) = delete;

    static constexpr qsizetype kFlushBytes = 64 * 1024;
    static constexpr int kFlushPeriodMs = 1000;

    // Writes one record. Secrets (vCode=, passwords) are masked before the text reaches the file.
    void WriteLog(int eventId, const QString& text) noexcept;

    // Announces an operation: the source name ("cApplication:Init->") and the caller's arguments.
    // Level 0 writes nothing, level 1 the source name alone, level 2 and more every argument
    // with its type code. Arguments are formatted only when they will be written.
    template <typename... Args>
    void WriteTrace(const QString& source, const Args&... args) noexcept;

    // The text of the shared failure line: source name, number, ", ", source, ", ", description.
    static QString FailureText(const QString& sourceName, std::int64_t number,
                               const QString& errorSource, const QString& description);

    static QString EventName(int eventId);

    int TraceLevel() const { return m_traceLevel; }
    void setTraceLevel(int level) { m_traceLevel = level; }
    int LogType() const { return m_logType; }
    void setLogType(int type) { m_logType = type; }
    QString LogFolder() const { return m_logFolder; }
    void setLogFolder(const QString& folder);
    QString LogFileName() const { return m_logFileName; }
    void setLogFileName(const QString& name) { m_logFileName = name; }
    // The full path of the current file (empty before the first entry).
    QString LogFilePath() const;
    // Writes the buffered records to the file, which stays open.
    void Flush() noexcept;
    // The period of the flush timer (kFlushPeriodMs unless set).
    void setFlushPeriod(std::chrono::milliseconds period) { m_flushPeriod = period; }
    // Writes the buffered records and closes the file; the next entry opens it again.
    void CloseLogFile() noexcept;

    // A secret value (a proxy or database password) that must never reach the file. It is
    // masked wherever it stands as the value of its key ("Password=") or as a whole trace
    // argument; every other occurrence only when it cannot be mistaken for data (see
    // IsDistinctiveSecret: "1000" is not masked inside "1000 ISK").
    void AddSecret(const QString& value);

    // The system's general date-time format: the locale's short date and long time.
    static QString GeneralDateTime(const QDateTime& when);

    // One item of a trace at level 2: the value's text, a line break, "VarType: " and its
    // OLE Automation type code. Objects give their type name and code 9.
    static QString TraceItem(const QString& text);  // a source name, "Let", "Get" or a text (8)
    static QString TraceItem(const char* text) { return TraceItem(QString::fromUtf8(text)); }
    static QString TraceItem(bool value);              // 11
    static QString TraceItem(std::int16_t value);      // 2
    static QString TraceItem(std::int32_t value);      // 3
    static QString TraceItem(std::int64_t value);      // whole number held as currency (6)
    static QString TraceItem(double value);            // 5
    static QString TraceItem(const Money& value);      // 6
    static QString TraceItem(const QDateTime& value);  // 7
    // Other whole numbers (long long, unsigned, bytes) by their width: 8 bits 17, 16 bits 2,
    // 32 bits 3, 64 bits as currency 6.
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) static QString TraceItem(T value) {
        return QString::number(value) + QStringLiteral("\r\nVarType: ") +
               QString::number(IntegerTypeCode(sizeof(T)));
    }
    // Objects: anything with a static `TypeName()` (the class name, for example "cEVEChar").
    template <typename T>
    requires requires { T::TypeName(); }
    static QString TraceItem(const T&) {
        return TypeNameText(T::TypeName()) + QStringLiteral("\r\nVarType: 9");
    }
    template <typename T>
    requires requires { T::TypeName(); }
    static QString TraceItem(const T* object) {
        return object ? TraceItem(*object) : QStringLiteral("Nothing\r\nVarType: 9");
    }

private:
    static QString TypeNameText(const char* name) { return QString::fromLatin1(name); }
    static QString TypeNameText(const QString& name) { return name; }
    static int IntegerTypeCode(std::size_t bytes) {
        return bytes == 1 ? 17 : bytes == 2 ? 2 : bytes == 4 ? 3 : 6;
    }
    bool openFile() noexcept;
    void appendRecord(const Clock& clock, qint64 second, int eventId, QStringView text);
    // The lines between a record's date and its text, made once per event id.
    const QByteArray& headOf(int eventId);
    void startFlushTimer();

    int m_traceLevel = 0;
    int m_logType = 1;
    QString m_logFolder = QStringLiteral(".");
    QString m_logFileName;
    QFile m_file;
    QStringList m_secrets;
    // Records not yet in the file: the first m_used bytes of m_buffer; the second the oldest of
    // them was written in.
    QByteArray m_buffer;
    qsizetype m_used = 0;
    qint64 m_pendingSecond = 0;
    QStringEncoder m_utf8{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
    std::chrono::milliseconds m_flushPeriod{kFlushPeriodMs};
    // The "Date/Time: " line of the second the last record was written in.
    const void* m_stampClock = nullptr;
    qint64 m_stampSecond = 0;
    QByteArray m_stamp;
    std::vector<std::pair<int, QByteArray>> m_heads;
    std::unique_ptr<QTimer> m_flushTimer;
};

template <typename... Args>
void cAppLog::WriteTrace(const QString& source, const Args&... args) noexcept {
    if (m_traceLevel <= 0) {
        return;
    }
    if (m_traceLevel == 1 || sizeof...(Args) == 0) {
        WriteLog(TraceMsg, source);
        return;
    }
    if constexpr (sizeof...(Args) > 0) {
        try {
            QStringList items;
            items.reserve(1 + static_cast<qsizetype>(sizeof...(Args)));
            items << source;
            (items << ... << TraceItem(args));
            WriteLog(TraceMsg, items.join(QStringLiteral("\r\n")));
        } catch (...) {
        }
    }
}
