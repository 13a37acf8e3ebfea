#pragma once

#include <QDateTime>
#include <cstdint>
#include <string_view>

#include "app/Money.h"

namespace modWallet {

// One journal entry as a page brings it, whichever road: the values the journal's columns take,
// before the owner columns are added. Texts are views into the page (the XML document or the
// ESI answer and its names), which outlives the rows.
struct JournalRow {
    // The date exactly as the page sent it (journalDateTimeStr); empty: the text of `time`.
    std::string_view sentDate;
    // Seconds since 1970-01-01 00:00:00 UTC (game time is UTC).
    std::int64_t time = 0;
    Money refID;  // a whole number; the column is currency-typed
    std::int32_t refTypeID = 0;
    std::string_view ownerName1;
    std::int32_t ownerID1 = 0;
    std::string_view ownerName2;
    std::int32_t ownerID2 = 0;
    std::string_view argName1;
    std::int32_t argID1 = 0;
    Money amount;
    Money balance;
    std::string_view reason;
};

// A journal time as stored: "yyyy-mm-dd hh:nn:ss" and its NUL.
struct JournalTimeText {
    char text[20];
};

// "yyyy-mm-dd" and "hh:nn:ss" with `separator` between them (' ' for the XML API, 'T' for
// ESI), read as UTC; false for any other text or a date or time that does not exist.
bool ReadJournalTime(std::string_view text, char separator, std::int64_t* time);
JournalTimeText JournalTimeOf(std::int64_t time);
QDateTime JournalDateTime(std::int64_t time);

// Reads a number of UTF-8 text with one of the readers of app/NumberReader.h.
template <typename Read>
auto ReadUtf8View(std::string_view text, Read read) {
    char16_t buffer[64];
    if (text.size() <= 64) {
        size_t n = 0;
        while (n < text.size() && static_cast<unsigned char>(text[n]) < 0x80) {
            buffer[n] = static_cast<char16_t>(text[n]);
            ++n;
        }
        if (n == text.size()) {
            return read(QStringView(buffer, static_cast<qsizetype>(n)));
        }
    }
    return read(QStringView(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
}

}  // namespace modWallet
