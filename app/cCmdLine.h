#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The value of one command-line switch: the boolean true (the switch was given without a value),
// a text (everything after the first "=", unchanged), or empty (no such switch).
class cCmdLineValue {
public:
    enum class Kind { Empty, True, Text };

    cCmdLineValue() = default;
    static cCmdLineValue flag() { return cCmdLineValue(Kind::True, {}); }
    static cCmdLineValue text(const QString& value) { return cCmdLineValue(Kind::Text, value); }

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }
    bool isTrue() const { return m_kind == Kind::True; }
    bool isText() const { return m_kind == Kind::Text; }
    // The value as text: "True" for the boolean, the text itself, or empty text.
    QString toString() const;
    // The truth the value converts to: the boolean true; for a text (compared without case and
    // surrounding blanks) "true", "yes", "on" or a non-zero number give true, "false", "no",
    // "off" or zero give false. Any other text ("maybe") and an empty value convert to nothing.
    std::optional<bool> toTruth() const;

    bool operator==(const cCmdLineValue&) const = default;

private:
    cCmdLineValue(Kind kind, QString value) : m_kind(kind), m_text(std::move(value)) {}
    Kind m_kind = Kind::Empty;
    QString m_text;
};

// The parsed command line: switch names and their values in command-line order (1-based).
// Lookups elsewhere in the program are case-insensitive.
class cCmdLine {
public:
    static const char* TypeName() { return "cCmdLine"; }

    // The raw command line as Windows passes it (without the program's own path), split at
    // every ParamDelimiter; each non-blank piece is one switch, its name the trimmed text before
    // the first ValueDelimiter and its value the text after it, unchanged (no delimiter: the
    // value is true). Text before the first "/" is a switch of its own. False, with no switches
    // kept, when the text cannot be parsed (an empty delimiter).
    bool Init(const QString& sCmd);
    // The arguments as other systems pass them: each argument is one switch, "--Name[=value]" or
    // "/Name[=value]" (a bare word is a switch too), split at its first "=" only, so
    // --Config=/home/me/Ledgerfox.ini keeps its path. Blank arguments are skipped.
    bool InitFromArguments(const QStringList& args);

    int ParamCount() const { return static_cast<int>(m_names.size()); }
    QString GetParamByIndex(int lIndex) const;
    QString GetParam(int lIndex) const { return GetParamByIndex(lIndex); }
    cCmdLineValue GetValueByIndex(int lIndex) const;
    // First 1-based position whose name equals sParam, -1 when absent.
    int GetParamIndex(const QString& sParam, bool bolCaseSensitive) const;
    cCmdLineValue GetValueByName(const QString& sParam, bool bolCaseSensitive) const;

    // A switch is on when it is given without a value or with a value that converts to true
    // (see cCmdLineValue::toTruth). Absent, false, or a value without a truth ("maybe"): off.
    bool IsSwitchOn(const QString& sParam) const;

    QString ParamDelimiter() const { return m_paramDelimiter; }
    void setParamDelimiter(const QString& delimiter) { m_paramDelimiter = delimiter; }
    QString ValueDelimiter() const { return m_valueDelimiter; }
    void setValueDelimiter(const QString& delimiter) { m_valueDelimiter = delimiter; }

private:
    void clear();
    void addSwitch(const QString& piece);

    QString m_paramDelimiter = QStringLiteral("/");
    QString m_valueDelimiter = QStringLiteral("=");
    QStringList m_names;
    QList<cCmdLineValue> m_values;
};
