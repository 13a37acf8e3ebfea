/*
 * Parses a command line into two parallel lists, switch names and their values, kept in
 * command-line order and read back by 1-based position or by name. Init splits one raw string at
 * the parameter delimiter. InitFromArguments takes one argument per switch after stripping a
 * leading "--" or delimiter. Both clear earlier results, then hand each piece to addSwitch, which
 * appends to both lists together so they stay the same length. IsSwitchOn joins a case-insensitive
 * name lookup to the value's truth conversion.
 */
#include "app/cCmdLine.h"

#include <QtNumeric>

#include "app/cAppLog.h"
#include "app/modGlobal.h"

QString cCmdLineValue::toString() const {
    switch (m_kind) {
        case Kind::True:
            return QStringLiteral("True");
        case Kind::Text:
            return m_text;
        case Kind::Empty:
            break;
    }
    // Reached for Empty, and for any kind value outside the enum.
    return {};
}

std::optional<bool> cCmdLineValue::toTruth() const {
    if (m_kind == Kind::True) {
        return true;
    }
    if (m_kind == Kind::Empty) {
        return std::nullopt;
    }
    // Only this copy is trimmed and lowered; m_text keeps its blanks and case for toString.
    const QString word = m_text.trimmed().toLower();
    if (word == u"true" || word == u"yes" || word == u"on") {
        return true;
    }
    if (word == u"false" || word == u"no" || word == u"off") {
        return false;
    }
    bool isNumber = false;
    // Numbers such as "2", "-1" or "0.0" count here. A NaN result would compare unequal to 0.0 and
    // turn into true, so the check below excludes it.
    const double number = word.toDouble(&isNumber);
    if (isNumber && !qIsNaN(number)) {
        return number != 0.0;
    }
    return std::nullopt;
}

void cCmdLine::clear() {
    m_names.clear();
    m_values.clear();
}

void cCmdLine::addSwitch(const QString& piece) {
    // Blank pieces, such as the empty text before a leading "/" in "/a/b", are dropped so they
    // never become nameless switches.
    if (piece.trimmed().isEmpty()) {
        return;
    }
    // Only the first delimiter splits: "a=b=c" gives name "a" and value "b=c". The value is not
    // trimmed, so "x= 5 " keeps its blanks.
    const qsizetype at = piece.indexOf(m_valueDelimiter);
    if (at < 0) {
        m_names.append(piece.trimmed());
        m_values.append(cCmdLineValue::flag());
    } else {
        m_names.append(piece.left(at).trimmed());
        m_values.append(cCmdLineValue::text(piece.mid(at + m_valueDelimiter.size())));
    }
}

bool cCmdLine::Init(const QString& sCmd) {
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("cCmdLine:Init->"), sCmd);
    }
    clear();
    // An empty delimiter returns false with both lists already cleared.
    if (m_paramDelimiter.isEmpty() || m_valueDelimiter.isEmpty()) {
        return false;
    }
    // Example: "/Debug /Config=a.ini" splits into "", "Debug " and "Config=a.ini", which gives two
    // switches.
    const QStringList pieces = sCmd.split(m_paramDelimiter);
    for (const QString& piece : pieces) {
        addSwitch(piece);
    }
    return true;
}

bool cCmdLine::InitFromArguments(const QStringList& args) {
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("cCmdLine:InitFromArguments->"), args.join(u' '));
    }
    clear();
    if (m_paramDelimiter.isEmpty() || m_valueDelimiter.isEmpty()) {
        return false;
    }
    for (const QString& arg : args) {
        const QString text = arg.trimmed();
        if (text.startsWith(u"--")) {
            // Only one prefix is stripped: "--/x" becomes a switch named "/x".
            addSwitch(arg.mid(arg.indexOf(u"--") + 2));
        } else if (text.startsWith(m_paramDelimiter)) {
            addSwitch(arg.mid(arg.indexOf(m_paramDelimiter) + m_paramDelimiter.size()));
        } else {
            addSwitch(arg);
        }
    }
    return true;
}

QString cCmdLine::GetParamByIndex(int lIndex) const {
    // Positions are 1-based, so 0, negatives and anything past the count give empty text.
    if (lIndex < 1 || lIndex > ParamCount()) {
        return {};
    }
    return m_names.at(lIndex - 1);
}

cCmdLineValue cCmdLine::GetValueByIndex(int lIndex) const {
    if (lIndex < 1 || lIndex > ParamCount()) {
        return {};
    }
    return m_values.at(lIndex - 1);
}

int cCmdLine::GetParamIndex(const QString& sParam, bool bolCaseSensitive) const {
    const Qt::CaseSensitivity cs = bolCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int i = 0; i < ParamCount(); ++i) {
        // With duplicate names, the first in command-line order wins.
        if (m_names.at(i).compare(sParam, cs) == 0) {
            return i + 1;
        }
    }
    return -1;
}

cCmdLineValue cCmdLine::GetValueByName(const QString& sParam, bool bolCaseSensitive) const {
    const int index = GetParamIndex(sParam, bolCaseSensitive);
    // An absent name gives an Empty value, which toTruth maps to no truth.
    return index < 0 ? cCmdLineValue() : GetValueByIndex(index);
}

bool cCmdLine::IsSwitchOn(const QString& sParam) const {
    // Empty values and unrecognised text such as "maybe" both fall back to off.
    return GetValueByName(sParam, false).toTruth().value_or(false);
}
