/*
 * Decodes UTF-8 text into UTF-16 code units and encodes ranges of units back. The counter, the
 * constructor and the single-unit lookup step through a text with the same decoder and stop at its
 * first character of value 0, so their unit numbering agrees. A code point above 0xFFFF takes two
 * units, a surrogate pair, in all three. The class holds its own block of units from construction
 * to destruction.
 */
#include "objectmodel/Utf16String.h"

#include <cstring>

#include "core/MemoryManager.h"

int UTF8_DecodeLenient(const unsigned char* p, uint32_t* cp)
{
    unsigned char b = p[0];
    if (b == 0) {
        *cp = 0;
        return 0;
    }
    int n;
    uint32_t v;
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    if ((b & 0xE0) == 0xC0) {
        n = 2;
        v = b & 0x1Fu;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3;
        v = b & 0x0Fu;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4;
        v = b & 0x07u;
    } else {
        // A stray continuation byte or an invalid lead byte: taken as the character of that value.
        *cp = b;
        return 1;
    }
    // Each further byte adds its low six bits: E2 82 AC starts with v = 2, which becomes 0x82 and
    // then 0x20AC.
    for (int i = 1; i < n; ++i) {
        // A text that ends inside a sequence ends there: the terminator is never read past.
        if (p[i] == 0) {
            *cp = 0;
            return i;
        }
        v = (v << 6) | (p[i] & 0x3Fu);
    }
    *cp = v;
    return n;
}

// The caller provides the room and advances by the returned count; no terminator is written. 0xE9
// becomes C3 A9 and 0x20AC becomes E2 82 AC.
int UTF8_EncodeCodePoint(uint32_t cp, char* out)
{
    auto* o = reinterpret_cast<unsigned char*>(out);
    if (cp == 0) return 0;
    if (cp < 0x80) {
        o[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | ((cp >> 18) & 0x07));
    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

int32_t UTF8_CodeUnitCount(const char* utf8)
{
    int32_t count = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8 != nullptr ? utf8 : "");
    for (;;) {
        uint32_t cp = 0;
        int n = UTF8_DecodeLenient(p, &cp);
        if (cp == 0) break;
        count += cp > 0xFFFF ? 2 : 1;
        p += n;
    }
    return count;
}

C_UTF16String::C_UTF16String(const char* utf8)
{
    m_count = UTF8_CodeUnitCount(utf8);
    // The count sizes the block and the loop below fills it, so both must give a character the
    // same number of units or the writes would leave the block. A null text counts 0 and still
    // asks for one unit.
    m_units = static_cast<uint16_t*>(MM_ALLOC(sizeof(uint16_t) * static_cast<size_t>(m_count + 1), true));
    const auto* p = reinterpret_cast<const unsigned char*>(utf8 != nullptr ? utf8 : "");
    int32_t u = 0;
    for (;;) {
        uint32_t cp = 0;
        int n = UTF8_DecodeLenient(p, &cp);
        if (cp == 0) break;
        if (cp > 0xFFFF) {
            // 0x1F600 gives 0xD83D and 0xDE00. The low half needs no subtraction because the low
            // ten bits of 0x10000 are clear.
            m_units[u++] = static_cast<uint16_t>(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
            m_units[u++] = static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            m_units[u++] = static_cast<uint16_t>(cp);
        }
        p += n;
    }
}

C_UTF16String::~C_UTF16String()
{
    MM_FREE(m_units);
}

void C_UTF16String::ToString(RValue* out, int32_t first, int32_t count) const
{
    // first is clamped before count, since the room left, m_count - first, needs a first within
    // the text: of 10 units, first 8 and count 5 leave 2.
    if (first < 0) first = 0;
    if (first > m_count) first = m_count;
    if (count < 0) count = 0;
    if (count > m_count - first) count = m_count - first;
    // At most three bytes per unit (a pair of units gives four).
    char small[256];
    size_t size = static_cast<size_t>(count) * 3 + 1;
    // Up to 85 units fit the stack buffer (85 * 3 + 1 = 256).
    char* buffer = size <= sizeof small ? small : static_cast<char*>(MM_ALLOC(size, false));
    char* w = buffer;
    const int32_t end = first + count;
    for (int32_t i = first; i < end; ++i) {
        uint32_t unit = m_units[i];
        if (unit == 0) break;
        uint32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < end) {
            uint32_t low = m_units[i + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // 0xD83D and 0xDE00 give 0x1F600 again; the extra step of i consumes the low half.
                cp = (unit - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
                ++i;
            } else {
                continue; // dropped: the next unit is read in its place
            }
        }
        w += UTF8_EncodeCodePoint(cp, w);
    }
    *w = '\0';
    RValue_SetString(out, buffer);
    if (buffer != small) MM_FREE(buffer);
}

uint16_t UTF8_CodeUnitAt(const RValue* s, int32_t index)
{
    if (RValue_Kind(s) != KIND_STRING || s->str == nullptr || s->str->m_text == nullptr || index < 0) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s->str->m_text);
    int32_t u = 0;
    for (;;) {
        uint32_t cp = 0;
        int n = UTF8_DecodeLenient(p, &cp);
        if (cp == 0) return 0;
        // u is the unit index at which the current character starts, so a pair answers for both u
        // and u + 1.
        if (cp <= 0xFFFF) {
            if (u == index) return static_cast<uint16_t>(cp);
            u += 1;
        } else {
            if (u == index) return static_cast<uint16_t>(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
            if (u + 1 == index) return static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
            u += 2;
        }
        p += n;
    }
}
