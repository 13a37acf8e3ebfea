#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>

// A run-time failure inside an operation: number, source and description, as the standard error
// line writes them. Raised deep inside parsers and converters and caught at the operation's
// boundary, which logs it and returns its failure value; it never crosses an operation.
class RunTimeError : public std::runtime_error {
public:
    // The numbers of the failures the program raises itself.
    static constexpr std::int64_t kOverflow = 6;
    static constexpr std::int64_t kTypeMismatch = 13;
    // The base of the program's own failure numbers (0x80040000 read as a signed 32-bit value).
    static constexpr std::int64_t kObjectError = -2147221504;

    RunTimeError(std::int64_t number, QString source, QString description)
        : std::runtime_error(description.toStdString()),
          m_number(number),
          m_source(std::move(source)),
          m_description(std::move(description)) {}

    std::int64_t number() const { return m_number; }
    const QString& source() const { return m_source; }
    const QString& description() const { return m_description; }

private:
    std::int64_t m_number;
    QString m_source;
    QString m_description;
};
