/*
 * Turns UTF-8 text into a double: it skips white space, picks one of three readers from the first
 * characters (hexadecimal digits, an infinity word or strtod) and then accepts nothing but white
 * space up to the end. SkipWhiteSpace serves both ends of the text and decodes one code point at a
 * time. The functions keep no state, and a text that is no number comes back as JS_NaN rather than
 * as a separate error.
 */
#include "core/NumberText.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Decodes one UTF-8 code point at p (at most the bytes before end); returns its length (1 for a bad byte).
int DecodeUtf8(const unsigned char* p, const unsigned char* end, uint32_t* cp)
{
    unsigned char c = p[0];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by end counts as a bad byte, which keeps the loop below from reading past
    // end. The caller must pass p below end.
    if (p + len > end) len = 1;
    if (len == 1) {
        *cp = c;
        return 1;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // The bytes E2 80 83 give 2, then 0x80, then 0x2003.
    uint32_t v = c & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            *cp = c;
            return 1;
        }
        v = (v << 6) | (p[i] & 0x3F);
    }
    *cp = v;
    return len;
}

// White space of number texts: the ASCII controls 9 to 13, space, no-break space, and the separators, format
// characters and the byte-order mark above U+00A0.
bool IsWhiteSpace(uint32_t cp)
{
    if (cp <= 0xA0) return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0;
    switch (cp) {
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064);
    }
}

const char* SkipWhiteSpace(const char* s, const char* end)
{
    while (s < end) {
        uint32_t cp;
        int n = DecodeUtf8(reinterpret_cast<const unsigned char*>(s), reinterpret_cast<const unsigned char*>(end), &cp);
        if (!IsWhiteSpace(cp)) break;
        s += n;
    }
    return s;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

double JS_NaN()
{
    // Copied as bits, because a NaN that comes out of arithmetic may have another sign or payload.
    uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

double NumberText_Read(const char* text, int32_t length, bool keepInteger, bool* isInt64, int64_t* asInt)
{
    *isInt64 = false;
    if (text == nullptr) return 0.0;
    const char* end = text + length;
    const char* s = SkipWhiteSpace(text, end);
    if (s == end) return 0.0;
    double result;
    const char* after = nullptr; // null: no number was read
    if (s[0] == '0' && s + 1 < end && (s[1] == 'x' || s[1] == 'X')) {
        const char* p = s + 2;
        if (p >= end || HexDigit(*p) < 0) return JS_NaN();
        uint64_t v = 0;
        bool overflow = false;
        for (; p < end && HexDigit(*p) >= 0; ++p) {
            // Tested before the shift: a value above this limit has its top four bits in use and
            // would lose them. Leading zeros cost nothing, so only a 17th significant digit
            // overflows.
            if (v > (UINT64_MAX >> 4)) overflow = true;
            v = (v << 4) | static_cast<uint64_t>(HexDigit(*p));
        }
        // Texts of more than 64 bits are not numbers: they would wrap silently.
        if (overflow) return JS_NaN();
        const char* rest = SkipWhiteSpace(p, end);
        if (rest != end) return JS_NaN();
        // Without keepInteger, 0x7FFFFFFF is returned as a real alone, while 0x80000000 also sets
        // the int64 result.
        if (v > 0x7FFFFFFFu || keepInteger) {
            *isInt64 = true;
            *asInt = static_cast<int64_t>(v);
            return static_cast<double>(v);
        }
        return static_cast<double>(v);
    }
    auto startsWith = [&](const char* word) {
        size_t n = strlen(word);
        return static_cast<size_t>(end - s) >= n && memcmp(s, word, n) == 0;
    };
    char c = s[0];
    if (c == 'I') {
        if (startsWith("Infinity")) {
            result = INFINITY;
            after = s + 8;
        }
    } else if (c == '-' && startsWith("-Infinity")) {
        result = -INFINITY;
        after = s + 9;
    } else if (c == '+' && startsWith("+Infinity")) {
        result = INFINITY;
        after = s + 9;
    } else if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) {
        char* stop = nullptr;
        // strtod takes no length, so the text needs a byte at end that stops it, such as a
        // terminating zero. A lone "+" or "." leaves stop at s, after stays null and the result is
        // NaN.
        result = strtod(s, &stop);
        if (stop != s) after = stop;
    }
    if (after == nullptr) return JS_NaN();
    after = SkipWhiteSpace(after, end);
    // For "12px" after points at the "p", so the whole text is NaN and not 12.
    if (after != end) return JS_NaN();
    return result;
}
