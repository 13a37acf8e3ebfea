#pragma once

#include <cstdint>
#include <string_view>

// ESI names the kind of a journal entry with a ref_type string where the XML API gave a
// refTypeID number. The table of both (esifeed/EsiRefTypes.txt, built into the program) turns
// one into the other, so that an ESI entry is stored with the number the desktop product knows.
class EsiRefTypes {
public:
    // The refTypeID of an entry whose kind has no number: a string the table lists without one,
    // or one it does not know (ESI adds kinds under any compatibility date).
    static constexpr std::int32_t kNoNumber = -1;

    // The refTypeID of `refType`, kNoNumber when it has none; `listed` (optional) tells whether
    // the table knows the string at all.
    static std::int32_t RefTypeID(std::string_view refType, bool* listed = nullptr);

    // The strings in the table.
    static int Size();

    // True the first time this process meets an unlisted `refType`, so that each new kind is
    // logged once rather than once per entry.
    static bool FirstMeeting(std::string_view refType);
};
