/*
 * Reads, writes, compares and cuts NUL-terminated UTF-8 text one character at a time.
 * UTF8_DecodeChar is the base of nearly all of it: it takes the length from UTF8_Width, moves the
 * caller's cursor and stays put at the terminator, which is why the loops test for NUL before
 * decoding. Comparison and search work on decoded code points, while UTF8_FindLastOf steps back
 * over bytes. No state is kept between calls.
 */
#include "library/Utf8.h"

#include <cctype>
#include <cstring>
#include <string>

int32_t UTF8_Width(uint8_t first)
{
    if (first < 0x80) return 1;
    if ((first & 0xF8) == 0xF0) return 4;
    // Bit 5 separates the rest: 0xE2 gives 3 and 0xC3 gives 2. A stray continuation byte is not
    // rejected: 0x80 gives 2 and 0xA0 gives 3.
    return (first & 0x20) != 0 ? 3 : 2;
}

uint32_t UTF8_DecodeChar(const char** cursor)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*cursor);
    uint8_t first = p[0];
    int32_t width = UTF8_Width(first);
    uint32_t code;
    // The mask strips the length bits from the first byte, and each later byte adds six bits. For
    // E2 82 AC the code goes from 0x2 to 0x82 to 0x20AC.
    switch (width) {
    case 1:
        code = first & 0x7F;
        break;
    case 2:
        code = first & 0x1F;
        break;
    case 3:
        code = first & 0x0F;
        break;
    default:
        code = first & 0x07;
        break;
    }
    // Counts the bytes really consumed, which is less than width when the text is cut short. The
    // cursor moves by this number, or not at all if it already stands on the terminator.
    int32_t used = 1;
    for (int32_t i = 1; i < width; ++i) {
        // A cut-short sequence stops at the terminator instead of reading beyond it.
        uint8_t next = p[i];
        if (next == 0) {
            // Shifts in zeros for the missing bytes. E2 82 followed by NUL gives 0x82 << 6 =
            // 0x2080 and consumes 2 bytes, leaving the cursor on the NUL.
            code <<= 6 * (width - i);
            break;
        }
        code = (code << 6) | (next & 0x3F);
        ++used;
    }
    *cursor += first == 0 ? 0 : used;
    return code;
}

// The limits must stay equal to those in UTF8_EncodeChar, or a size computed here would not fit
// what is written there.
int32_t UTF8_EncodedLength(uint32_t c)
{
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    return 4;
}

// The caller provides the room, up to 4 bytes. For 0xE9 the two-byte branch writes C3 A9.
void UTF8_EncodeChar(char** cursor, uint32_t c)
{
    uint8_t* p = reinterpret_cast<uint8_t*>(*cursor);
    if (c < 0x80) {
        p[0] = static_cast<uint8_t>(c);
        *cursor += 1;
    } else if (c < 0x800) {
        p[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        p[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        *cursor += 2;
    } else if (c < 0x10000) {
        p[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
        p[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        p[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        *cursor += 3;
    } else {
        // The mask keeps three bits, so bits of c above bit 20 are dropped.
        p[0] = static_cast<uint8_t>(0xF0 | ((c >> 18) & 7));
        p[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
        p[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        p[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        *cursor += 4;
    }
}

int32_t UTF8_Length(const char* text)
{
    if (text == nullptr) return 0;
    int32_t n = 0;
    while (*text != 0) {
        UTF8_DecodeChar(&text);
        ++n;
    }
    return n;
}

int32_t UTF8_StrNCmp(const char* a, const char* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        // An ended text yields 0 and its cursor stays on the terminator, so the shorter text
        // compares as lower.
        uint32_t ca = *a != 0 ? UTF8_DecodeChar(&a) : 0;
        uint32_t cb = *b != 0 ? UTF8_DecodeChar(&b) : 0;
        // Decoded values have at most 21 bits, so the signed difference cannot overflow.
        if (ca != cb) return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
        if (ca == 0) return 0;
    }
    return 0;
}

int32_t UTF8_StrICmp(const char* a, const char* b)
{
    for (;;) {
        uint32_t ca = *a != 0 ? UTF8_DecodeChar(&a) : 0;
        uint32_t cb = *b != 0 ? UTF8_DecodeChar(&b) : 0;
        // Only code points below 0x80 go through tolower, which must not be given arbitrary large
        // values. Accented letters therefore match only themselves.
        int la = ca < 0x80 ? std::tolower(static_cast<int>(ca)) : static_cast<int>(ca);
        int lb = cb < 0x80 ? std::tolower(static_cast<int>(cb)) : static_cast<int>(cb);
        // The sign follows the unlowered points: "a" against "B" gives 97 - 66 = 31. Zero still
        // means equal apart from ASCII case.
        if (la != lb) return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
        if (ca == 0) return 0;
    }
}

const char* UTF8_StrStr(const char* haystack, const char* needle)
{
    if (haystack == nullptr || needle == nullptr || *haystack == 0) return nullptr;
    // An empty needle has length 0, compares equal at once and so matches at the start of a
    // non-empty haystack.
    int32_t n = UTF8_Length(needle);
    const char* p = haystack;
    while (*p != 0) {
        if (UTF8_StrNCmp(p, needle, n) == 0) return p;
        // Advances by whole characters, so a match is not looked for in the middle of a sequence.
        UTF8_DecodeChar(&p);
    }
    return nullptr;
}

const char* UTF8_FindLastOf(const char* text, uint32_t a, uint32_t b)
{
    if (text == nullptr) return nullptr;
    const char* p = text + std::strlen(text);
    // Only the low 8 bits of a and b take part: 0x12F is searched for as 0x2F. Passing 0 finds the
    // terminator itself, where the scan begins.
    const uint8_t ca = static_cast<uint8_t>(a);
    const uint8_t cb = static_cast<uint8_t>(b);
    for (;;) {
        uint8_t c = static_cast<uint8_t>(*p);
        // Only single-byte characters can equal an 8-bit character.
        if ((c < 0x80) && (c == ca || c == cb)) return p;
        if (p == text) return nullptr;
        // Back to the start of the previous character: skip continuation bytes.
        --p;
        while (p > text && (static_cast<uint8_t>(*p) & 0xC0) == 0x80)
            --p;
    }
}

int32_t UTF8_ByteOffset(const char* text, int32_t pos)
{
    const char* p = text;
    // A negative pos gives offset 0 and one past the end gives the text's length in bytes. With a
    // two-byte character followed by "ab", pos 2 is offset 3.
    for (int32_t i = 0; i < pos && *p != 0; ++i)
        UTF8_DecodeChar(&p);
    return static_cast<int32_t>(p - text);
}

std::string UTF8_DeleteChars(const char* text, int32_t pos, int32_t count)
{
    if (text == nullptr) return std::string();
    std::string out(text);
    if (pos < 0 || count <= 0) return out;
    int32_t at = UTF8_ByteOffset(text, pos);
    // The part before pos is kept byte for byte; only what follows the deleted run is encoded
    // again.
    out.resize(static_cast<size_t>(at));
    const char* read = text + at;
    for (int32_t i = 0; i < count && *read != 0; ++i)
        UTF8_DecodeChar(&read);
    // The characters after the deleted run are decoded and written again; a damaged sequence comes out as the
    // character it decodes to (which can take more bytes than it had, so the text is built anew).
    char buffer[4];
    // A lone C3 at the end decodes to 0xC0 and is written as C3 80, one byte more than before.
    while (*read != 0) {
        char* cursor = buffer;
        UTF8_EncodeChar(&cursor, UTF8_DecodeChar(&read));
        out.append(buffer, static_cast<size_t>(cursor - buffer));
    }
    return out;
}
