#pragma once

// Value helpers for statement text: texts and dates placed into Jet statements (rather than
// bound as parameters) go through these.

#include <QDateTime>
#include <QString>

// The text trimmed of leading and trailing blanks with every apostrophe doubled; enclosed in
// apostrophes when `quote` is true. SQLText("  O'Brien ", true) is 'O''Brien'.
QString SQLText(const QString& text, bool quote);

// "yyyy-mm-dd hh:nn:ss" on the 24-hour clock; enclosed in "#" (a Jet date literal) when `hash`
// is true. An invalid date-time gives the zero date-time's text.
QString SQLDate(const QDateTime& when, bool hash);

// The zero date-time of the database: 1899-12-30 00:00:00 (what a NULL date reads as).
QDateTime ZeroDateTime();
