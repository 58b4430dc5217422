/*
 * Converts bytes to Base64 text and back in buffers the caller provides. Neither direction checks
 * the room there, so the length functions are meant to be called first. Decoding ends without an
 * error at the first character outside the alphabet, be it padding, a line break or the
 * terminator.
 */
#include "runner/Base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The values must match the order of kAlphabet; -1 marks a character outside it.
int DigitValue(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Number of leading characters that belong to the alphabet.
size_t DigitCount(const char* text)
{
    size_t n = 0;
    if (text == nullptr) return 0;
    // The terminating zero is no digit either, so the scan stops there at the latest.
    while (DigitValue(text[n]) >= 0)
        ++n;
    return n;
}

} // namespace

// Rounds up to whole groups of three, so 4 bytes need 8 characters. The terminator that
// Base64_Encode adds is not counted.
size_t Base64_EncodedLength(size_t length)
{
    return (length + 2) / 3 * 4;
}

void Base64_Encode(const void* data, size_t length, char* output)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    char* out = output;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    size_t rest = length - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: the single byte 77 becomes "TQ==", while two left over
        // bytes give three digits and one "=".
        uint32_t v = uint32_t{in[i]} << 16;
        if (rest == 2) v |= uint32_t{in[i + 1]} << 8;
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = 0;
}

size_t Base64_DecodedLength(const char* text)
{
    size_t n = DigitCount(text);
    size_t bytes = n / 4 * 3;
    // Two spare digits carry 12 bits, enough for one byte; a lone one carries 6 and yields none.
    if (n % 4 == 2) bytes += 1;
    if (n % 4 == 3) bytes += 2;
    return bytes;
}

size_t Base64_Decode(const char* text, void* output)
{
    size_t n = DigitCount(text);
    uint8_t* out = static_cast<uint8_t*>(output);
    size_t written = 0;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < n; ++i) {
        acc = (acc << 6) | static_cast<uint32_t>(DigitValue(text[i]));
        bits += 6;
        // Over four digits the bits held run 6, 12, 10, 8, so the last three each release a byte,
        // leaving 4, 2 and 0.
        if (bits >= 8) {
            bits -= 8;
            out[written++] = static_cast<uint8_t>(acc >> bits);
            acc &= (1u << bits) - 1;
        }
    }
    return written;
}
