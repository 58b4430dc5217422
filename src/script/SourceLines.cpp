/*
 * Turns an instruction offset into a line number, a file name and the line's text, in two steps.
 * Debug_FindLineEntry picks the record for the offset from the line table; Debug_GetSourceLine and
 * Debug_GetSourceLineText then take that record together with the source text. Line numbers come
 * from a map of newlines that BuildMap makes when a text is first asked about and keeps under the
 * text's address, so the maps have to be dropped before that memory is reused. Positions count
 * code points, not bytes.
 */
#include "script/SourceLines.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

struct LineRecord
{
    int32_t index; // the newline's position in code points
    int32_t line;  // the line that follows it
    const char* file;
};

struct SourceLineMap
{
    int32_t lines = 0;
    int32_t length = 0; // code points
    std::vector<LineRecord> records;
    // Held by pointer so that the c_str() addresses stored in the records stay valid while the
    // vector grows.
    std::vector<std::unique_ptr<std::string>> files;
};

std::unordered_map<const char*, std::unique_ptr<SourceLineMap>>& LineMaps()
{
    static std::unordered_map<const char*, std::unique_ptr<SourceLineMap>> maps;
    return maps;
}

// The byte length of the UTF-8 sequence that starts with b (a stray continuation byte counts as one).
int32_t SequenceLength(uint8_t b)
{
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 1;
}

// Steps over one code point without running past the end of the text.
const char* NextCodePoint(const char* p)
{
    int32_t n = SequenceLength(static_cast<uint8_t>(*p));
    // The terminator is not a continuation byte, so a sequence cut short by the end of the text
    // stops there. p itself must not be at the terminator.
    const char* q = p + 1;
    while (--n > 0 && (static_cast<uint8_t>(*q) & 0xC0) == 0x80)
        ++q;
    return q;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void ReadDirective(const char* p, SourceLineMap& map, const char** file, int32_t* line)
{
    p += 6; // "#line "
    const char* wordEnd = p;
    while (*wordEnd != '\0' && !IsSpace(*wordEnd))
        ++wordEnd;
    map.files.push_back(std::make_unique<std::string>(p, static_cast<size_t>(wordEnd - p)));
    *file = map.files.back()->c_str();
    // The number is stored less one because BuildMap increments it right after: "#line abc 10"
    // stores 9, and the line holding the directive becomes 10.
    const char* q = wordEnd;
    while (*q == ' ' || *q == '\t')
        ++q;
    *line = static_cast<int32_t>(std::strtol(q, nullptr, 10)) - 1;
}

SourceLineMap& BuildMap(const char* source)
{
    auto& maps = LineMaps();
    auto found = maps.find(source);
    if (found != maps.end()) return *found->second;
    auto map = std::make_unique<SourceLineMap>();
    int32_t newlines = 0;
    for (const char* p = source; *p != '\0'; p = NextCodePoint(p))
        if (*p == '\n') ++newlines;
    map->lines = newlines + 1;
    map->records.reserve(static_cast<size_t>(newlines) + 2);
    map->records.push_back(LineRecord{0, 1, nullptr});
    int32_t line = 1, index = 0;
    const char* file = nullptr;
    for (const char* p = source; *p != '\0'; p = NextCodePoint(p), ++index) {
        if (*p != '\n') continue;
        // A directive is looked for from the second byte of the next line.
        if (p[1] != '\0' && std::strncmp(p + 2, "#line ", 6) == 0) ReadDirective(p + 2, *map, &file, &line);
        ++line;
        map->records.push_back(LineRecord{index, line, file});
    }
    map->length = index;
    map->records.push_back(LineRecord{index, line, nullptr});
    // Taken before the pointer moves; the map object itself stays put, also when the table
    // rehashes.
    SourceLineMap& result = *map;
    maps.emplace(source, std::move(map));
    return result;
}

} // namespace

const DebugLineEntry* Debug_FindLineEntry(const uint8_t* table, int32_t tableSize, int32_t offset)
{
    if (table == nullptr || tableSize < static_cast<int32_t>(sizeof(DebugLineEntry))) return nullptr;
    const auto* entries = reinterpret_cast<const DebugLineEntry*>(table);
    const int32_t count = tableSize / static_cast<int32_t>(sizeof(DebugLineEntry));
    const DebugLineEntry* last = nullptr;
    // Relies on offsets in ascending order: with 0, 8 and 20, offset 12 yields the record at 8.
    for (int32_t i = 0; i < count && entries[i].offset <= offset; ++i)
        last = &entries[i];
    return last;
}

int32_t Debug_GetSourceLine(const DebugLineEntry* entry, const char* source, std::string* file)
{
    if (file != nullptr) file->clear();
    if (entry == nullptr || source == nullptr) return -1;
    const SourceLineMap& map = BuildMap(source);
    const int32_t position = entry->position;
    int32_t low = 0, high = map.lines - 1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        if (position < map.records[static_cast<size_t>(mid)].index) {
            high = mid - 1;
        } else if (position >= map.records[static_cast<size_t>(mid) + 1].index) {
            low = mid + 1;
        } else {
            const LineRecord& r = map.records[static_cast<size_t>(mid)];
            if (file != nullptr && r.file != nullptr) *file = r.file;
            return r.line;
        }
    }
    return -1;
}

std::string Debug_GetSourceLineText(const DebugLineEntry* entry, const char* source)
{
    if (entry == nullptr || source == nullptr) return "<unknown source line>";
    // The start of the line: the code point after the last newline before the position.
    const char* lineStart = source;
    int32_t index = 0;
    const char* p = source;
    for (; *p != '\0' && index < entry->position; p = NextCodePoint(p), ++index)
        if (*p == '\n') lineStart = NextCodePoint(p);
    std::string text;
    for (const char* q = lineStart; *q != '\0' && *q != '\n';) {
        const char* next = NextCodePoint(q);
        // Stops before a code point that would not fit whole, so the cut does not split a
        // character.
        if (text.size() + static_cast<size_t>(next - q) > 255) break;
        text.append(q, static_cast<size_t>(next - q));
        q = next;
    }
    return text;
}

void Debug_FreeSourceLineMaps()
{
    LineMaps().clear();
}
