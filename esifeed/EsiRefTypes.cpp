/*
 * Turns the built-in ref-type text into a lookup table, loaded once on first use, and answers
 * whether a journal kind string has a refTypeID. A separate set, guarded by a mutex, reports each
 * unlisted kind the first time it is met.
 */
#include "esifeed/EsiRefTypes.h"

#include <charconv>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

// The data file's text, generated into a source of the library at build time.
extern const char* const kEsiRefTypesText;

namespace {

using Table = std::unordered_map<std::string_view, std::int32_t>;

// Lines "string<TAB>number" or "string"; '#' starts a note. The views point into the text,
// which lives as long as the program.
Table readTable() {
    Table table;
    const std::string_view text(kEsiRefTypesText);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack a newline; it then ends at the end of the text.
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const size_t tab = line.find('\t');
        // A line without a tab, or with digits from_chars cannot read, keeps kNoNumber, since
        // from_chars leaves its target unchanged on failure.
        std::int32_t number = EsiRefTypes::kNoNumber;
        if (tab != std::string_view::npos) {
            const std::string_view digits = line.substr(tab + 1);
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
            line = line.substr(0, tab);
        }
        // When a string appears twice, emplace keeps its first line.
        table.emplace(line, number);
    }
    return table;
}

const Table& table() {
    // A function-local static: it is built once, with thread-safe initialization, on the first
    // call from any method.
    static const Table loaded = readTable();
    return loaded;
}

}  // namespace

std::int32_t EsiRefTypes::RefTypeID(std::string_view refType, bool* listed) {
    const Table& known = table();
    const auto found = known.find(refType);
    if (listed) {
        *listed = found != known.end();
    }
    return found == known.end() ? kNoNumber : found->second;
}

int EsiRefTypes::Size() {
    return static_cast<int>(table().size());
}

bool EsiRefTypes::FirstMeeting(std::string_view refType) {
    static std::mutex guard;
    static std::unordered_set<std::string> met;
    const std::lock_guard<std::mutex> lock(guard);
    // The set stores copies, because the caller's view need not outlive the call; emplace reports
    // true only for the first insert of a string.
    return met.emplace(refType).second;
}
