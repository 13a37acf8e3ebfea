#pragma once

// Translation of the Jet (Access) dialect that the data code writes into the dialect of the
// backend that runs it. One pass of a tokenizer over the text: quoted text is copied as it
// stands, only the Jet constructs around it are rewritten. A statement that cannot be
// translated faithfully is refused with a reason, never turned into a different statement.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace JetSql {

enum class Backend { SQLite, PostgreSQL };

// One "?" of the translated text: either a positional parameter of the caller (its index among
// the caller's "?") or a literal that the translation lifted out of the statement.
struct Placeholder {
    int callerIndex = -1;  // >= 0: the caller's parameter
    QVariant literal;      // otherwise the lifted value
};

struct Translation {
    bool ok = false;
    QString error;  // why the statement was refused
    // The backend's text, with "?" for every placeholder. Statements that differ only in the
    // literals lifted out of them translate to the same text.
    QString sql;
    QList<Placeholder> placeholders;
    int callerParameters = 0;  // how many "?" the caller wrote
    bool isSelect = false;     // the statement returns rows
    // "SELECT @@IDENTITY AS alias ...": the identity of the connection's last insert.
    bool isIdentity = false;
    QString identityAlias;
};

// Translates one statement. `liftLiterals` turns the literals that stand alone on the right of
// a comparison in a SELECT or DELETE ("WHERE refIDUnique = '...' AND WalletID = 1000") into
// placeholders, so that the text can be prepared once and run with other values.
Translation Translate(const QString& jet, Backend backend, bool liftLiterals = true);

// Splits a script of statements at the semicolons outside quotes and comments; empty
// statements and comment-only pieces are dropped.
QStringList SplitScript(const QString& script);

}  // namespace JetSql
