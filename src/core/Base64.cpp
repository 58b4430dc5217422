/*
 * Converts between bytes and Base64 text. Encoding packs three bytes into a 24-bit value and
 * writes four alphabet characters. For decoding, DigitCount finds the leading run of alphabet
 * characters, then DecodedLengthOf sizes the result or DecodeDigits writes it, so padding and
 * whatever follows the run are ignored.
 */
#include "core/Base64.h"

#include <cstdint>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet. "=" and NUL both give -1, which is what ends the count in DigitCount.
int DigitValue(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Number of leading characters, at most `limit`, that belong to the alphabet.
size_t DigitCount(const char* text, size_t limit)
{
    size_t n = 0;
    if (text == nullptr) return 0;
    while (n < limit && DigitValue(text[n]) >= 0)
        ++n;
    return n;
}

// Two leftover digits carry one byte and three carry two; a single one has only six bits and gives
// nothing. Seven digits make 5 bytes.
size_t DecodedLengthOf(size_t digits)
{
    size_t bytes = digits / 4 * 3;
    if (digits % 4 == 2) bytes += 1;
    if (digits % 4 == 3) bytes += 2;
    return bytes;
}

size_t DecodeDigits(const char* text, size_t digits, uint8_t* out)
{
    size_t written = 0;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < digits; ++i) {
        // For "TWE", 19 and 22 make 1238; the top eight of its twelve bits are 77, and the low
        // four, 6, stay in acc to join the next digit.
        acc = (acc << 6) | static_cast<uint32_t>(DigitValue(text[i]));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[written++] = static_cast<uint8_t>(acc >> bits);
            acc &= (1u << bits) - 1;
        }
    }
    return written;
}

} // namespace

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
        // One byte left, say 77, gives "TQ=="; two give three characters and one "=".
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
    return DecodedLengthOf(DigitCount(text, SIZE_MAX));
}

size_t Base64_Decode(const char* text, void* output)
{
    return DecodeDigits(text, DigitCount(text, SIZE_MAX), static_cast<uint8_t*>(output));
}

std::string Base64_EncodeString(const void* data, size_t length)
{
    // The extra character is for the NUL that Base64_Encode writes; pop_back removes it again.
    std::string out(Base64_EncodedLength(length) + 1, '\0');
    Base64_Encode(data, length, out.data());
    out.pop_back();
    return out;
}

std::string Base64_DecodeString(const char* text, size_t length)
{
    size_t digits = DigitCount(text, length);
    std::string out(DecodedLengthOf(digits), '\0');
    out.resize(DecodeDigits(text, digits, reinterpret_cast<uint8_t*>(out.data())));
    return out;
}
