/*
 * Implements string operations on NUL-terminated UTF-8 texts and returns new strings, positions or
 * code points. Null inputs are turned into empty texts before use. Character positions are 1-based
 * outside and become 0-based when the code walks the text from its start, decoding one character
 * at a time, because characters differ in byte length. Searches compare at character starts, and
 * each function has its own rule for positions out of range, some clamping and some giving up.
 */
#include "library/StringFunctions.h"

#include <cstdio>
#include <cstring>
#include <utf8proc.h>

#include "library/Utf8.h"

namespace {

const char* Safe(const char* text)
{
    return text != nullptr ? text : "";
}

// Byte pointer of character pos (0-based), or null when the text has fewer characters.
const char* CharPointer(const char* text, int32_t pos)
{
    const char* p = text;
    for (int32_t i = 0; i < pos; ++i) {
        if (*p == 0) return nullptr;
        UTF8_DecodeChar(&p);
    }
    // A pos equal to the character count also gives null: for "abc", pos 3 lands on the
    // terminator.
    return *p != 0 ? p : nullptr;
}

// Bytes of the character at p, never past the terminator.
int32_t CharBytes(const char* p)
{
    const char* q = p;
    UTF8_DecodeChar(&q);
    return static_cast<int32_t>(q - p);
}

} // namespace

// Code point 0 gives an empty text because a NUL would end the text anyway. Four bytes are enough
// for the longest UTF-8 form of a Unicode code point.
std::string String_Chr(uint32_t codePoint)
{
    if (codePoint == 0) return std::string();
    char buffer[4];
    char* cursor = buffer;
    UTF8_EncodeChar(&cursor, codePoint);
    return std::string(buffer, static_cast<size_t>(cursor - buffer));
}

// Keeps the low 8 bits as one raw byte, without UTF-8 encoding: 233 gives the single byte 0xE9,
// and 256 wraps to 0 and gives an empty text.
std::string String_AnsiChar(int32_t n)
{
    char c = static_cast<char>(n & 0xFF);
    return c == 0 ? std::string() : std::string(1, c);
}

uint32_t String_Ord(const char* text)
{
    text = Safe(text);
    return *text == 0 ? 0 : UTF8_DecodeChar(&text);
}

// A position below 1 reads the first character; one past the end gives an empty text.
std::string String_CharAt(const char* text, int32_t pos)
{
    const char* p = CharPointer(Safe(text), (pos < 1 ? 1 : pos) - 1);
    if (p == nullptr) return std::string();
    return std::string(p, static_cast<size_t>(CharBytes(p)));
}

int32_t String_OrdAt(const char* text, int32_t pos)
{
    const char* p = CharPointer(Safe(text), (pos < 1 ? 1 : pos) - 1);
    // Past the end the answer is -1, also for an empty text, so it differs from a real code point;
    // String_Ord gives 0 for an empty text instead.
    if (p == nullptr) return -1;
    return static_cast<int32_t>(UTF8_DecodeChar(&p));
}

int32_t String_ByteAt(const char* text, int32_t pos)
{
    text = Safe(text);
    int64_t length = static_cast<int64_t>(std::strlen(text));
    if (length == 0) return 0;
    // Computed in 64 bits because subtracting 1 from the lowest 32-bit position would overflow.
    // The index is then clamped to the text: for "abc", position 0 reads 'a' and position 10 reads
    // 'c'.
    int64_t index = static_cast<int64_t>(pos) - 1;
    if (index < 0) index = 0;
    if (index > length - 1) index = length - 1;
    // Where char is signed, bytes from 0x80 up would come out negative without this cast.
    return static_cast<uint8_t>(text[index]);
}

bool String_SetByteAt(const char* text, int32_t pos, int32_t byte, std::string* out)
{
    std::string s(Safe(text));
    int64_t index = static_cast<int64_t>(pos) - 1;
    // No clamping here, unlike String_ByteAt: a position outside the text fails and leaves *out
    // untouched.
    if (index < 0 || index >= static_cast<int64_t>(s.size())) return false;
    s[static_cast<size_t>(index)] = static_cast<char>(byte & 0xFF);
    *out = std::move(s);
    return true;
}

std::string String_Copy(const char* text, int32_t index, int32_t count)
{
    if (count <= 0) return std::string();
    // An index below 1 starts at the first character and does not shorten count. The loop below
    // stops at the terminator, so copying 10 characters from position 4 of "hello" gives "lo".
    const char* start = CharPointer(Safe(text), (index < 1 ? 1 : index) - 1);
    if (start == nullptr) return std::string();
    const char* end = start;
    for (int32_t i = 0; i < count && *end != 0; ++i)
        UTF8_DecodeChar(&end);
    return std::string(start, static_cast<size_t>(end - start));
}

std::string String_Delete(const char* text, int32_t index, int32_t count)
{
    text = Safe(text);
    int32_t length = UTF8_Length(text);
    // An index outside the text returns it unchanged; it is not clamped as in String_Copy.
    if (count <= 0 || index < 1 || index > length) return std::string(text);
    // Limits the deletion to the characters left: for "hello", index 4 and count 10, n is 5 - 4 +
    // 1 = 2 and "hel" remains.
    int32_t n = count < length - index + 1 ? count : length - index + 1;
    return UTF8_DeleteChars(text, index - 1, n);
}

std::string String_Insert(const char* sub, const char* text, int32_t index)
{
    text = Safe(text);
    int32_t length = UTF8_Length(text);
    // Position length + 1 means append, and larger ones are pulled back to it: index 9 in "abc"
    // becomes 4, which is byte offset 3, the end of the text.
    int32_t at = index < 1 ? 1 : (index > length + 1 ? length + 1 : index);
    int32_t offset = UTF8_ByteOffset(text, at - 1);
    std::string s(text, static_cast<size_t>(offset));
    s += Safe(sub);
    s += text + offset;
    return s;
}

int32_t String_Pos(const char* sub, const char* text)
{
    sub = Safe(sub);
    text = Safe(text);
    // An empty sub counts as not found.
    if (*sub == 0 || *text == 0) return 0;
    int32_t m = UTF8_Length(sub);
    int32_t pos = 0;
    for (const char* p = text; *p != 0; UTF8_DecodeChar(&p), ++pos)
        if (UTF8_StrNCmp(p, sub, m) == 0) return pos + 1;
    return 0;
}

// Skips startPos characters, so the search begins just after that position. Looking for "a" in
// "banana" from 2 passes over the match at 2 and returns 4, which lets a caller continue from the
// previous match.
int32_t String_PosExt(const char* sub, const char* text, int32_t startPos)
{
    sub = Safe(sub);
    text = Safe(text);
    if (*text == 0 || startPos < 0) return 0;
    int32_t m = UTF8_Length(sub);
    const char* p = text;
    int32_t pos = 0;
    for (; pos < startPos && *p != 0; ++pos)
        UTF8_DecodeChar(&p);
    for (; *p != 0; UTF8_DecodeChar(&p), ++pos)
        if (UTF8_StrNCmp(p, sub, m) == 0) return pos + 1;
    return 0;
}

// Tries each start from the last character backwards, finding its byte offset again from the start
// of the text every time. For "an" in "banana" it fails at 6 and 5 and returns 4.
int32_t String_LastPos(const char* sub, const char* text)
{
    sub = Safe(sub);
    text = Safe(text);
    int32_t n = UTF8_Length(text);
    int32_t m = UTF8_Length(sub);
    for (int32_t pos = n; pos >= 1; --pos) {
        const char* p = text + UTF8_ByteOffset(text, pos - 1);
        if (UTF8_StrNCmp(p, sub, m) == 0) return pos;
    }
    return 0;
}

int32_t String_LastPosExt(const char* sub, const char* text, int32_t startPos)
{
    sub = Safe(sub);
    text = Safe(text);
    int32_t n = UTF8_Length(text);
    int32_t m = UTF8_Length(sub);
    if (startPos < 0 || m > n) return 0;
    // A match cannot start after n - m + 1, so the walk begins no later than that. Unlike in
    // String_PosExt, the start position itself is tested: "an" in "banana" from 5 fails at 5 and
    // returns 4.
    int32_t c = startPos < n - m + 1 ? startPos : n - m + 1;
    // The walk compares at character c (the first one for c <= 1) and steps back while c stays above 0; a walk
    // that began at 0 compares the first character once and ends at -1.
    do {
        const char* p = text + UTF8_ByteOffset(text, (c < 1 ? 1 : c) - 1);
        if (UTF8_StrNCmp(p, sub, m) == 0) return c;
        --c;
    } while (c > 0);
    return c;
}

int32_t String_Count(const char* sub, const char* text)
{
    sub = Safe(sub);
    text = Safe(text);
    int32_t m = UTF8_Length(sub);
    int32_t count = 0;
    // Moves on by one character even after a match, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (const char* p = text; *p != 0; UTF8_DecodeChar(&p))
        if (UTF8_StrNCmp(p, sub, m) == 0) ++count;
    return count;
}

std::string String_Replace(const char* text, const char* sub, const char* replacement, bool all)
{
    text = Safe(text);
    sub = Safe(sub);
    replacement = Safe(replacement);
    // An empty sub would match everywhere without moving p forward, and the loop would never end.
    if (*sub == 0) return std::string(text);
    size_t subBytes = std::strlen(sub);
    std::string out;
    out.reserve(std::strlen(text));
    const char* p = text;
    while (*p != 0) {
        if (std::strncmp(p, sub, subBytes) == 0) {
            out += replacement;
            // Continues after the matched bytes, so the replacement is not searched again and
            // matches do not overlap: replacing all "aa" in "aaa" with "b" gives "ba".
            p += subBytes;
            if (!all) {
                out += p;
                return out;
            }
        } else {
            // Copies a whole character, so the next comparison also begins at a character start.
            int32_t bytes = CharBytes(p);
            out.append(p, static_cast<size_t>(bytes));
            p += bytes;
        }
    }
    return out;
}

std::string String_Repeat(const char* text, int32_t n)
{
    text = Safe(text);
    std::string out;
    if (n <= 0) return out;
    const size_t length = std::strlen(text);
    if (length == 0) return out;
    // The size limit is enforced by F_StringRepeat, not here. For "ab" repeated 5 times the total
    // is 10, and the text grows through 2, 4, 8 and 10 bytes within the space reserved once.
    const size_t total = length * static_cast<size_t>(n);
    out.reserve(total);
    out += text;
    // Doubling: a long result takes a few large copies, not one append per repetition.
    while (out.size() < total)
        out.append(out, 0, std::min(out.size(), total - out.size()));
    return out;
}

// Simple (one character to one character) case mappings of the Unicode data, as the platform's wide-character
// mapping gives them: every character with a case partner maps, letters or not (circled letters, Roman numerals,
// the title-case digraphs map both ways). A mapping that leaves the 16-bit range is not taken.
uint32_t Case_ToUpper(uint32_t c)
{
    // The library maps the sharp s to the capital sharp s, which the Unicode data gives no simple upper case.
    if (c == 0xDF || c > 0xFFFF) return c;
    uint32_t upper = static_cast<uint32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
    return upper <= 0xFFFF ? upper : c;
}

// Has no exception for the sharp s pair: the capital sharp s maps to the small one, though
// Case_ToUpper leaves the small one alone.
uint32_t Case_ToLower(uint32_t c)
{
    if (c > 0xFFFF) return c;
    uint32_t lower = static_cast<uint32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
    return lower <= 0xFFFF ? lower : c;
}

namespace {

std::string MapCase(const char* text, uint32_t (*map)(uint32_t))
{
    text = Safe(text);
    std::string out;
    out.reserve(std::strlen(text));
    char buffer[4];
    while (*text != 0) {
        uint32_t c = UTF8_DecodeChar(&text);
        c = map(c);
        char* cursor = buffer;
        UTF8_EncodeChar(&cursor, c);
        out.append(buffer, static_cast<size_t>(cursor - buffer));
    }
    return out;
}

} // namespace

std::string String_Upper(const char* text)
{
    return MapCase(text, Case_ToUpper);
}

std::string String_Lower(const char* text)
{
    return MapCase(text, Case_ToLower);
}

std::string String_Filter(const char* text, StringFilter filter)
{
    text = Safe(text);
    std::string out;
    while (*text != 0) {
        uint32_t c = UTF8_DecodeChar(&text);
        // Only ASCII letters count, so accented and non-Latin letters are dropped. This also means
        // every kept character fits in the single char appended below.
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool digit = c >= '0' && c <= '9';
        bool keep = filter == STRING_FILTER_LETTERS  ? letter
                    : filter == STRING_FILTER_DIGITS ? digit
                                                     : (letter || digit);
        if (keep) out += static_cast<char>(c);
    }
    return out;
}

std::string String_HashToNewline(const char* text)
{
    text = Safe(text);
    std::string out;
    uint32_t previous = 0;
    while (*text != 0) {
        const char* start = text;
        uint32_t c = UTF8_DecodeChar(&text);
        // A '#' right after a backslash stays, and the backslash stays with it. Since previous
        // holds the source character, both signs in "##" become line breaks.
        if (c == '#' && previous != '\\') {
            out += "\r\n";
        } else {
            out.append(start, static_cast<size_t>(text - start));
        }
        previous = c;
    }
    return out;
}

std::string String_Format(double value, int32_t total, int32_t decimals)
{
    int32_t t = total < 0 ? 0 : total;
    int32_t d = decimals < 0 ? 0 : decimals;
    if (d > STRING_FORMAT_MAX_DECIMALS) d = STRING_FORMAT_MAX_DECIMALS;
    // Added in 64 bits because a large total plus the decimals could overflow 32. Total 5 with 2
    // decimals gives 5 + 2 + 1 = 8, so 3.14159 becomes four spaces and "3.14". The width is a
    // minimum, so longer numbers are not cut.
    int64_t width = d > 0 ? static_cast<int64_t>(t) + d + 1 : t;
    if (width > STRING_FORMAT_MAX_WIDTH) width = STRING_FORMAT_MAX_WIDTH;
    // Measured first, then written into a text of exactly that size.
    int needed = std::snprintf(nullptr, 0, "%*.*f", static_cast<int>(width), d, value);
    if (needed <= 0) return std::string();
    // The extra byte holds the terminator that snprintf writes; the resize below drops it again.
    std::string out(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(out.data(), out.size(), "%*.*f", static_cast<int>(width), d, value);
    out.resize(static_cast<size_t>(needed));
    return out;
}
