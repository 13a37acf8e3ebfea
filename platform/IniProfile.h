#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// An INI profile file read and written with the rules of the Windows profile functions, so that
// a file shared with the desktop product reads the same on every system:
// - section and key names are compared without regard to case; the first section of a name and
//   the first key of a name in it win;
// - values are trimmed, and a value enclosed in matching double or single quotes loses them;
// - a missing file reads as empty and is created by the first save.
// The file is read once, when the object is made. Writes change the lines in memory; Save()
// writes them back. Lines that were not written keep their bytes, line ends included.
class IniProfile {
public:
    // The 260-character buffer of the profile text functions keeps 259 characters.
    static constexpr int kTextBuffer = 259;
    // The profile-integer function reads its value through a 30-character buffer.
    static constexpr int kIntBuffer = 29;

    explicit IniProfile(const QString& path);

    QString path() const { return m_path; }
    // False when the file exists but could not be read; such a profile reads as empty and
    // refuses to save, so an unreadable file is never overwritten.
    bool readable() const { return m_readable; }

    // The value of a key (trimmed, quotes removed), or nothing when the section or key is missing.
    std::optional<QString> value(const QString& section, const QString& key) const;

    // The value read as the Windows profile-integer function reads it: the leading decimal
    // number of its first 29 characters, with an optional sign, wrapping around in 32 bits
    // ("abc" gives 0, "4294967297" gives 1). Only a missing key or an empty value gives
    // `defaultValue`.
    int readInt(const QString& section, const QString& key, int defaultValue) const;

    // The value of a present key, even when empty; `defaultValue` when the key is missing. The
    // result keeps at most `maxLength` characters (negative: no limit).
    QString readString(const QString& section, const QString& key, const QString& defaultValue,
                       int maxLength = kTextBuffer) const;

    // Sets a key: an existing value is replaced where it stands, the rest of its line kept; a
    // missing key is added after the last key of its section (blank lines and comments that
    // lead to the next section stay there), a missing section at the end of the file.
    void writeString(const QString& section, const QString& key, const QString& value);

    // Writes the lines back (creating the file when missing). False when the file cannot be
    // written or was unreadable.
    bool save();

private:
    struct Line {
        QByteArray bytes;    // the line as stored, without its line end
        QByteArray lineEnd;  // "\r\n", "\n", "\r" or empty for a last line without one
    };
    struct Location {
        qsizetype sectionLine = -1;  // the section's header line, -1 when missing
        qsizetype keyLine = -1;      // the key's line, -1 when missing
        qsizetype lastLine = -1;     // the section's last key, or its header when it has none
    };

    Location find(const QString& section, const QString& key) const;
    QByteArray newLineEnd() const;

    QString m_path;
    bool m_readable = true;
    QList<Line> m_lines;
    bool m_dirty = false;
};
