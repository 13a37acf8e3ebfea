/*
 * Translates one Jet SQL statement into SQL for the selected backend, and splits scripts into
 * statements. tokenize cuts the text into typed tokens that are views into it, keeping blanks and
 * comments as Space tokens. Translator then walks only the significant tokens, copying the blanks
 * between them. It rewrites brackets, dates, double-quoted strings and TOP, names unnamed derived
 * tables, and can move literals compared with a column into value placeholders. It fails on
 * constructs it cannot map. SplitScript reuses the tokenizer, so a ";" inside quotes, brackets or
 * comments never splits a statement.
 */
#include "app/db/JetSql.h"

#include <QDateTime>
#include <QRegularExpression>

namespace JetSql {
namespace {

enum class Kind {
    Space,     // blanks and comments, copied as they stand
    Word,      // identifier or keyword
    Number,    // 12, 0.5, 1e3
    String,    // 'text' with '' inside
    DQString,  // "text": a string literal in Jet
    Bracket,   // [identifier]
    Date,      // #yyyy-mm-dd hh:nn:ss#
    Param,     // ?
    AtAt,      // @@IDENTITY
    Op,        // punctuation and operators
};

struct Token {
    Kind kind;
    // The view points into the tokenized string, so that string must outlive every token made from
    // it.
    QStringView text;  // the token as written (a view into the statement)

    bool is(QStringView word) const { return text.compare(word, Qt::CaseInsensitive) == 0; }
};

bool isWordStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Returns false with `error` set when a quote, bracket or date literal is not closed.
bool tokenize(const QString& s, QList<Token>& out, QString& error) {
    const qsizetype n = s.size();
    qsizetype i = 0;
    // Returns the index of the closing quote, or -1. When doubled escapes are on, a pair of quotes
    // is stepped over as one literal quote.
    auto closeAt = [&](QChar quote, qsizetype from, bool doubledEscapes) -> qsizetype {
        qsizetype j = from + 1;
        while (j < n) {
            if (s[j] == quote) {
                if (doubledEscapes && j + 1 < n && s[j + 1] == quote) {
                    j += 2;
                    continue;
                }
                return j;
            }
            ++j;
        }
        return -1;
    };
    while (i < n) {
        const QChar c = s[i];
        qsizetype end = i + 1;
        Kind kind = Kind::Op;
        if (c.isSpace()) {
            while (end < n && s[end].isSpace()) {
                ++end;
            }
            kind = Kind::Space;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            while (end < n && s[end] != u'\n') {
                ++end;
            }
            kind = Kind::Space;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            const qsizetype close = s.indexOf(QStringLiteral("*/"), i + 2);
            if (close < 0) {
                error = QStringLiteral("unterminated comment");
                return false;
            }
            end = close + 2;
            kind = Kind::Space;
        } else if (c == u'\'' || c == u'"') {
            const qsizetype close = closeAt(c, i, true);
            if (close < 0) {
                error = QStringLiteral("unterminated quoted text");
                return false;
            }
            end = close + 1;
            kind = c == u'\'' ? Kind::String : Kind::DQString;
        } else if (c == u'[') {
            // No escape exists inside brackets: the first "]" closes the identifier.
            const qsizetype close = s.indexOf(u']', i + 1);
            if (close < 0) {
                error = QStringLiteral("unterminated [identifier]");
                return false;
            }
            end = close + 1;
            kind = Kind::Bracket;
        } else if (c == u'#') {
            const qsizetype close = s.indexOf(u'#', i + 1);
            if (close < 0) {
                error = QStringLiteral("unterminated #date# literal");
                return false;
            }
            end = close + 1;
            kind = Kind::Date;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit())) {
            while (end < n && (s[end].isDigit() || s[end] == u'.')) {
                ++end;
            }
            if (end < n && (s[end] == u'e' || s[end] == u'E')) {
                qsizetype e = end + 1;
                if (e < n && (s[e] == u'+' || s[e] == u'-')) {
                    ++e;
                }
                if (e < n && s[e].isDigit()) {
                    end = e;
                    while (end < n && s[end].isDigit()) {
                        ++end;
                    }
                }
            }
            kind = Kind::Number;
        } else if (isWordStart(c)) {
            while (end < n && isWordChar(s[end])) {
                ++end;
            }
            kind = Kind::Word;
        } else if (c == u'@' && i + 1 < n && s[i + 1] == u'@') {
            end = i + 2;
            while (end < n && isWordChar(s[end])) {
                ++end;
            }
            kind = Kind::AtAt;
        } else if (c == u'?') {
            kind = Kind::Param;
        } else if ((c == u'<' || c == u'>' || c == u'!') && i + 1 < n &&
                   (s[i + 1] == u'=' || (c == u'<' && s[i + 1] == u'>'))) {
            end = i + 2;
        } else if (c == u'|' && i + 1 < n && s[i + 1] == u'|') {
            end = i + 2;
        }
        out.append(Token{kind, QStringView(s).mid(i, end - i)});
        i = end;
    }
    return true;
}

template <size_t N>
bool isOneOf(const Token& t, const char16_t* const (&words)[N]) {
    // Each word list is written in upper case, so comparing the upper-cased first character skips
    // most entries before the full case-insensitive comparison. An empty token gets "\0" and
    // matches nothing.
    const char16_t first = t.text.isEmpty() ? u'\0' : t.text.front().toUpper().unicode();
    for (const char16_t* w : words) {
        if (w[0] == first && t.is(QStringView(w))) {
            return true;
        }
    }
    return false;
}

bool isComparison(const Token& t) {
    static const char16_t* const ops[] = {u"=", u"<>", u"<", u">", u"<=", u">=", u"!="};
    return t.kind == Kind::Op && isOneOf(t, ops);
}

// Words after which a lifted literal's comparison is complete.
bool endsOperand(const Token* t) {
    // Having no token, meaning the end of the statement, also completes the operand.
    if (!t) {
        return true;
    }
    if (t->kind == Kind::Op) {
        return t->text == u")" || t->text == u";";
    }
    static const char16_t* const words[] = {u"AND", u"OR", u"ORDER", u"GROUP", u"HAVING", u"UNION"};
    return t->kind == Kind::Word && isOneOf(*t, words);
}

bool isKeyword(const Token& t) {
    static const char16_t* const words[] = {
        u"SELECT", u"FROM",  u"WHERE", u"AND",  u"OR",    u"NOT",    u"ORDER", u"GROUP",  u"BY",
        u"HAVING", u"UNION", u"INNER", u"LEFT", u"RIGHT", u"OUTER",  u"JOIN",  u"ON",     u"IN",
        u"IS",     u"NULL",  u"LIKE",  u"AS",   u"SET",   u"VALUES", u"LIMIT", u"BETWEEN"};
    return t.kind == Kind::Word && isOneOf(t, words);
}

// Jet constructs that no backend here understands the same way.
bool isUntranslatable(const Token& t) {
    static const char16_t* const words[] = {u"DISTINCTROW", u"TRANSFORM", u"PIVOT",  u"IIF",
                                            u"NZ",          u"NOW",       u"PERCENT"};
    return isOneOf(t, words);
}

// "#2024-01-31 09:30:05#" (or a date alone) as "2024-01-31 09:30:05"; empty when not a date.
QString dateText(QStringView token) {
    // Drops the two "#" signs and any inner blanks before matching.
    const QString inner = token.mid(1, token.size() - 2).trimmed().toString();
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const auto m = re.match(inner);
    if (!m.hasMatch()) {
        return {};
    }
    // Missing time parts capture as empty and convert to 0, so #2024-1-5# gives 2024-01-05
    // 00:00:00. QDate rejects days such as 2024-02-30, and that yields empty.
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!d.isValid() || !t.isValid()) {
        return {};
    }
    return QDateTime(d, t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Writes text as a single-quoted SQL literal, doubling inner single quotes.
QString quoted(const QString& text) {
    QString r = text;
    r.replace(u'\'', QStringLiteral("''"));
    return u'\'' + r + u'\'';
}

// The value of a quoted literal token, without its quotes and escapes.
QString unquote(const Token& t) {
    const QChar q = t.text.front();
    QString inner = t.text.mid(1, t.text.size() - 2).toString();
    // Collapses doubled quotes of the token's own kind. For example "a""b" gives a"b, and
    // translation then writes it as 'a"b'.
    inner.replace(QString(2, q), QString(q));
    return inner;
}

// Bound values for the other backends are typed: 12 becomes a qlonglong, while 0.5, 1e3 or an
// integer too large for qlonglong becomes a double.
QVariant numberLiteral(const QString& text, Backend backend) {
    if (backend == Backend::PostgreSQL) {
        return text;  // the server gives it the type of the column it is compared with
    }
    bool ok = false;
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'E')) {
        const qlonglong v = text.toLongLong(&ok);
        if (ok) {
            return v;
        }
    }
    return text.toDouble();
}

struct Frame {
    // -1 means this level had no TOP. Any other value is emitted as LIMIT when the level closes.
    int limit = -1;        // SELECT TOP n of this level
    bool derived = false;  // a derived table: "FROM (SELECT ...)"
};

class Translator {
public:
    Translator(const QList<Token>& tokens, Backend backend, bool lift)
        : m_t(tokens), m_backend(backend), m_lift(lift) {
        // m_sig holds the token indexes of the non-space tokens. The loop position k in run() and
        // sig(k) count within this list.
        m_sig.reserve(m_t.size());
        // The reservation is twice the character span from the first to the last token start, plus
        // 16 for added text such as LIMIT clauses.
        m_out.reserve(m_t.isEmpty()
                          ? 0
                          : 2 * (m_t.back().text.constData() - m_t.front().text.constData()) + 16);
        for (int i = 0; i < m_t.size(); ++i) {
            if (m_t[i].kind != Kind::Space) {
                m_sig.append(i);
            }
        }
    }

    Translation run() {
        Translation r;
        if (m_sig.isEmpty()) {
            return fail(QStringLiteral("empty statement"));
        }
        const Token& first = m_t[m_sig[0]];
        r.isSelect = first.is(u"SELECT");
        // Literals are lifted only in statements that begin with SELECT or DELETE, and only when
        // the caller asks for it.
        const bool liftHere = m_lift && (first.is(u"SELECT") || first.is(u"DELETE"));
        // identity() either translates the whole statement or sets m_error when the statement
        // starts with SELECT @@IDENTITY but has extra tokens.
        if (identity(r)) {
            return r;
        }
        if (!m_error.isEmpty()) {
            return fail(m_error);
        }
        // The first frame is the outermost level. Each "(" pushes a frame and each ")" pops one.
        QList<Frame> frames{Frame{}};
        int derivedCount = 0;
        for (int k = 0; k < m_sig.size(); ++k) {
            const int i = m_sig[k];
            const Token& t = m_t[i];
            // Copies the Space tokens between the previous significant token and this one, unless
            // the previous step asked for them to be skipped.
            copySpaceBefore(i);
            const Token* prev = sig(k - 1);
            const Token* next = sig(k + 1);
            switch (t.kind) {
                case Kind::Word:
                    if (isUntranslatable(t)) {
                        return fail(
                            QStringLiteral("the Jet construct %1 has no translation").arg(t.text));
                    }
                    // TOP is only special right after SELECT, DISTINCT or ALL. SELECT TOP 5 * FROM
                    // t becomes SELECT * FROM t LIMIT 5, and the skipped blanks keep the output
                    // free of double spaces.
                    if (t.is(u"TOP") && prev && prev->kind == Kind::Word &&
                        (prev->is(u"SELECT") || prev->is(u"DISTINCT") || prev->is(u"ALL"))) {
                        if (!next || next->kind != Kind::Number || next->text.contains(u'.')) {
                            return fail(QStringLiteral("TOP needs a whole number"));
                        }
                        const Token* after = sig(k + 2);
                        if (after && after->kind == Kind::Word && after->is(u"PERCENT")) {
                            return fail(QStringLiteral("TOP n PERCENT has no translation"));
                        }
                        // The count is stored on the current level, so TOP inside a subquery gets
                        // its LIMIT before that subquery's ")".
                        frames.last().limit = next->text.toString().toInt();
                        ++k;  // the number
                        m_skipSpace = true;
                        continue;
                    }
                    m_out += t.text;
                    break;
                case Kind::Bracket: {
                    // The brackets are removed only for plain ASCII identifiers. A name such as
                    // [Order Date] fails instead of being passed through without quoting.
                    const QString name = t.text.mid(1, t.text.size() - 2).toString();
                    static const QRegularExpression plain(
                        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
                    if (!plain.match(name).hasMatch()) {
                        return fail(QStringLiteral("the identifier %1 needs quoting").arg(t.text));
                    }
                    m_out += name;
                    break;
                }
                case Kind::Date: {
                    const QString d = dateText(t.text);
                    if (d.isEmpty()) {
                        return fail(QStringLiteral("the date literal %1 is not of the form "
                                                   "#yyyy-mm-dd hh:nn:ss#")
                                        .arg(t.text));
                    }
                    if (liftHere && liftable(k)) {
                        lift(r, d);
                    } else if (m_backend == Backend::PostgreSQL) {
                        m_out += QStringLiteral("TIMESTAMP ") + quoted(d);
                    } else {
                        m_out += quoted(d);
                    }
                    break;
                }
                case Kind::String:
                case Kind::DQString:
                    if (liftHere && liftable(k)) {
                        lift(r, unquote(t));
                    } else {
                        // Single-quoted literals already have the output form. Double-quoted ones
                        // are decoded and rewritten in single quotes.
                        if (t.kind == Kind::String) {
                            m_out += t.text;
                        } else {
                            m_out += quoted(unquote(t));
                        }
                    }
                    break;
                case Kind::Number:
                    if (liftHere && liftable(k)) {
                        lift(r, numberLiteral(t.text.toString(), m_backend));
                    } else {
                        m_out += t.text;
                    }
                    break;
                case Kind::Param:
                    // The caller's own ? marks are numbered 0, 1, 2 in order of appearance. Lifted
                    // literals get -1 together with their value.
                    r.placeholders.append(Placeholder{r.callerParameters++, {}});
                    m_out += u'?';
                    break;
                case Kind::AtAt:
                    return fail(QStringLiteral("%1 is supported only as \"SELECT @@IDENTITY AS ID "
                                               "FROM table;\"")
                                    .arg(t.text.toString()));
                case Kind::Op:
                    // DELETE * FROM t becomes DELETE FROM t. Here k == 1 means "*" is the second
                    // significant token.
                    if (t.text == u"*" && k == 1 && first.is(u"DELETE") && next &&
                        next->kind == Kind::Word && next->is(u"FROM")) {
                        m_skipSpace = true;
                        continue;
                    }
                    // A minus sign after a comparison, followed by a number, is lifted as a single
                    // negative literal. liftable(k, k + 1) checks the operator before the "-" and
                    // the token after the number.
                    if (t.text == u"-" && next && next->kind == Kind::Number && prev &&
                        isComparison(*prev) && liftHere && liftable(k, k + 1)) {
                        lift(r, numberLiteral(u'-' + next->text.toString(), m_backend));
                        ++k;
                        continue;
                    }
                    if (t.text == u"&") {
                        return fail(QStringLiteral("the Jet operator & has no translation"));
                    }
                    if (t.text == u"(") {
                        Frame f;
                        // A "(" counts as a derived table only when FROM or JOIN comes before it
                        // and SELECT comes after it.
                        f.derived = prev && prev->kind == Kind::Word &&
                                    (prev->is(u"FROM") || prev->is(u"JOIN")) && next &&
                                    next->kind == Kind::Word && next->is(u"SELECT");
                        frames.append(f);
                        m_out += t.text;
                        break;
                    }
                    if (t.text == u")") {
                        if (frames.size() < 2) {
                            return fail(QStringLiteral("unbalanced parentheses"));
                        }
                        const Frame f = frames.takeLast();
                        if (f.limit >= 0) {
                            // LIMIT goes inside the parentheses, so it applies to the subquery
                            // alone.
                            m_out += QStringLiteral(" LIMIT ") + QString::number(f.limit);
                        }
                        m_out += t.text;
                        // A derived table counts as named when a bracket, a non-keyword word, or
                        // AS comes after its ")".
                        const bool named =
                            next && (next->kind == Kind::Bracket ||
                                     (next->kind == Kind::Word && !isKeyword(*next)) ||
                                     (next->kind == Kind::Word && next->is(u"AS")));
                        if (f.derived && !named) {
                            // An unnamed derived table gets an alias. For example, FROM (SELECT a
                            // FROM t) WHERE becomes FROM (SELECT a FROM t) AS fxdt1 WHERE, and
                            // later ones get fxdt2 and onward.
                            m_out += QStringLiteral(" AS fxdt") + QString::number(++derivedCount);
                        }
                        break;
                    }
                    if (t.text == u";") {
                        // Only a final ";" is allowed. The check uses the next significant token,
                        // so comments after the ";" are fine, and the ";" itself is not written.
                        if (next) {
                            return fail(QStringLiteral("more than one statement"));
                        }
                        m_skipSpace = true;
                        continue;
                    }
                    m_out += t.text;
                    break;
                case Kind::Space:
                    break;
            }
        }
        // A leftover frame means some "(" was never closed.
        if (frames.size() != 1) {
            return fail(QStringLiteral("unbalanced parentheses"));
        }
        // Trailing blanks are removed first so that the outer LIMIT follows the last token after
        // one space.
        while (!m_out.isEmpty() && m_out.back().isSpace()) {
            m_out.chop(1);
        }
        if (frames.first().limit >= 0) {
            m_out += QStringLiteral(" LIMIT ") + QString::number(frames.first().limit);
        }
        r.ok = true;
        r.sql = m_out;
        return r;
    }

private:
    const Token* sig(int k) const { return k >= 0 && k < m_sig.size() ? &m_t[m_sig[k]] : nullptr; }

    void copySpaceBefore(int tokenIndex) {
        // m_skipSpace is cleared after each call, so one request drops only the blanks before the
        // next significant token.
        for (int j = m_lastCopied + 1; j < tokenIndex; ++j) {
            if (!m_skipSpace && m_t[j].kind == Kind::Space) {
                m_out += m_t[j].text;
            }
        }
        m_skipSpace = false;
        m_lastCopied = tokenIndex;
    }

    // A literal (significant tokens first to last) standing alone on the right of "column <op>".
    bool liftable(int first, int last) const {
        const Token* op = sig(first - 1);
        const Token* column = sig(first - 2);
        if (!op || !isComparison(*op) || !column) {
            return false;
        }
        // A bracket or any non-keyword word counts as a column, which also covers unquoted
        // function names.
        const bool columnLike =
            column->kind == Kind::Bracket || (column->kind == Kind::Word && !isKeyword(*column));
        return columnLike && endsOperand(sig(last + 1));
    }
    bool liftable(int k) const { return liftable(k, k); }

    void lift(Translation& r, const QVariant& value) {
        // Replaces the literal with a ? whose value is bound internally, not supplied by the
        // caller.
        r.placeholders.append(Placeholder{-1, value});
        m_out += u'?';
    }

    // SELECT @@IDENTITY [AS name] [FROM table] [;]
    bool identity(Translation& r) {
        if (m_sig.size() < 2 || m_t[m_sig[1]].kind != Kind::AtAt) {
            return false;
        }
        if (!m_t[m_sig[0]].is(u"SELECT") || !m_t[m_sig[1]].is(u"@@IDENTITY")) {
            return false;
        }
        int k = 2;
        // Without an AS clause the result column takes this default name.
        QString alias = QStringLiteral("Expr1000");
        auto word = [&](int at) -> const Token* {
            const Token* t = sig(at);
            return t && (t->kind == Kind::Word || t->kind == Kind::Bracket) ? t : nullptr;
        };
        if (word(k) && word(k)->is(u"AS") && word(k + 1)) {
            alias = word(k + 1)->text.toString();
            k += 2;
        }
        // The table after FROM is accepted and then ignored. Both backend functions return the
        // last id generated on the connection.
        if (word(k) && word(k)->is(u"FROM") && word(k + 1)) {
            k += 2;
        }
        if (sig(k) && sig(k)->text == u";") {
            ++k;
        }
        // Extra tokens set m_error while returning false, so run() fails with this message instead
        // of translating normally.
        if (k != m_sig.size()) {
            m_error = QStringLiteral("SELECT @@IDENTITY takes only an alias and a table");
            return false;
        }
        r.ok = true;
        r.isSelect = true;
        r.isIdentity = true;
        r.identityAlias = alias;
        r.sql = (m_backend == Backend::SQLite ? QStringLiteral("SELECT last_insert_rowid() AS ")
                                              : QStringLiteral("SELECT lastval() AS ")) +
                alias;
        return true;
    }

    static Translation fail(const QString& why) {
        Translation r;
        r.error = why;
        return r;
    }

    // Held by reference: the token list, and the string its views point into, must outlive the
    // Translator.
    const QList<Token>& m_t;
    QList<int> m_sig;
    Backend m_backend;
    bool m_lift;
    QString m_out;
    QString m_error;
    int m_lastCopied = -1;
    bool m_skipSpace = false;
};

}  // namespace

Translation Translate(const QString& jet, Backend backend, bool liftLiterals) {
    QList<Token> tokens;
    // The reservation guesses about one token per three characters, plus a few extra.
    tokens.reserve(jet.size() / 3 + 8);
    QString error;
    if (!tokenize(jet, tokens, error)) {
        Translation r;
        r.error = error;
        return r;
    }
    return Translator(tokens, backend, liftLiterals).run();
}

QStringList SplitScript(const QString& script) {
    QStringList statements;
    QList<Token> tokens;
    QString error;
    if (!tokenize(script, tokens, error)) {
        // When the script cannot be tokenized, it is returned whole as one statement, without
        // trimming.
        return {script};
    }
    QString current;
    bool meaningful = false;
    for (const Token& t : tokens) {
        if (t.kind == Kind::Op && t.text == u";") {
            if (meaningful) {
                // Statements holding only blanks or comments, such as the gap in ";;", are
                // dropped. Every kept statement is trimmed.
                statements.append(current.trimmed());
            }
            current.clear();
            meaningful = false;
            continue;
        }
        if (t.kind == Kind::Space) {
            if (!t.text.startsWith(QStringLiteral("--")) &&
                !t.text.startsWith(QStringLiteral("/*"))) {
                current += t.text;
            } else {
                // Each comment becomes a single space, so that the words on either side of it stay
                // apart.
                current += u' ';
            }
            continue;
        }
        current += t.text;
        meaningful = true;
    }
    if (meaningful) {
        statements.append(current.trimmed());
    }
    return statements;
}

}  // namespace JetSql
