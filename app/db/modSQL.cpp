/*
 * Builds literals for statement text: trims only space characters, not tabs, and writes the zero
 * date-time in place of an invalid one.
 */
#include "app/db/modSQL.h"

QString SQLText(const QString& text, bool quote) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ') {
        ++begin;
    }
    while (end > begin && text[end - 1] == u' ') {
        --end;
    }
    QString r = text.mid(begin, end - begin);
    // Doubling each apostrophe keeps a quote inside the value from ending the literal.
    r.replace(u'\'', QStringLiteral("''"));
    return quote ? u'\'' + r + u'\'' : r;
}

QString SQLDate(const QDateTime& when, bool hash) {
    const QDateTime value = when.isValid() ? when : ZeroDateTime();
    const QString text = value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return hash ? u'#' + text + u'#' : text;
}

QDateTime ZeroDateTime() {
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0, 0));
}
