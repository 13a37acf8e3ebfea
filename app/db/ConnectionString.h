#pragma once

// ADO-style connection strings: "Key=Value;Key=Value". A value may stand in double or single
// quotes; inside them ";" and "=" are plain text and the quote itself is written twice
// (Password="a;b""c" is the password a;b"c). Keys are compared regardless of case; unquoted keys
// and values lose their surrounding blanks; when a key appears twice the last value counts.

#include <QList>
#include <QString>

namespace ConnectionString {

struct Entry {
    QString key;    // as written, without surrounding blanks
    QString value;  // unquoted
};

// The entries in their order; parts without "=" are left out.
QList<Entry> Parse(const QString& text);
// The value of a key (any case), empty when it is missing.
QString Value(const QList<Entry>& entries, const QString& key);
// The entries written back, each value quoted when it needs quotes to read back the same.
QString Join(const QList<Entry>& entries);
// A value as it must be written to read back the same.
QString Quoted(const QString& value);
// The command that adds our own tables to the database of `connection`, for messages that name
// it: "foxfetch-setup --upgrade --database '<file>'" for SQLite, else "--connection '<string>'"
// with its secrets masked.
QString UpgradeCommand(const QString& connection);

}  // namespace ConnectionString
