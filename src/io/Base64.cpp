/*
 * Converts bytes to Base64 text and back, three bytes to four characters, through one alphabet and
 * its inverse, ValueOf.
 */
#include "io/Base64.h"

#include <cstdint>

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValueOf(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
} // namespace

std::string Base64_Encode(const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::string out;
    // The exact output length, rounded up to whole groups: 5 bytes give 8 characters.
    out.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        uint32_t v = uint32_t{p[i]} << 16;
        if (i + 1 < length) v |= uint32_t{p[i + 1]} << 8;
        if (i + 2 < length) v |= p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        // A last group of one byte ends in "==", one of two bytes in "=".
        out += i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < length ? kAlphabet[v & 63] : '=';
    }
    return out;
}

std::string Base64_Decode(const char* text, size_t length)
{
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < length; ++i) {
        int v = ValueOf(text[i]);
        if (v < 0) break; // "=" or a character outside the alphabet
        // Old bits simply shift out at the top, and leftovers below 8 bits are dropped: "TQ" gives
        // 12 bits, of which the first 8 are 77, "M".
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}
