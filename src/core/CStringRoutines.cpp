/*
 * Makes, measures, formats and frees C texts. Texts built here are allocated to exact length plus
 * terminator and belong to the caller, whereas VM_IToA writes into the caller's buffer and
 * VM_EmptyString returns static storage that must not reach VM_Free. A failed allocation gives
 * null, except in String_SetTrimmed, which then leaves the holder unchanged.
 */
#include "core/CStringRoutines.h"

#include "core/MemoryManager.h"

#include <cstring>

char* VM_StrDup(const char* text)
{
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(length + 1, false));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length + 1);
    return copy;
}

char* VM_StrConcat(const char* first, const char* second)
{
    if (!first) return VM_StrDup(second);
    if (!second) return VM_StrDup(first);
    size_t a = std::strlen(first);
    size_t b = std::strlen(second);
    char* joined = static_cast<char*>(MM_ALLOC(a + b + 1, false));
    if (!joined) return nullptr;
    std::memcpy(joined, first, a);
    // The extra byte copies the second text's terminator, which ends the joined text.
    std::memcpy(joined + a, second, b + 1);
    return joined;
}

size_t VM_StrNLen(const char* text, size_t maximum)
{
    if (!text) return 0;
    // The search stops at the maximum, so the text needs no terminator within that range.
    const void* nul = std::memchr(text, 0, maximum);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : maximum;
}

const char* VM_EmptyString()
{
    static const char empty[1] = {0};
    return empty;
}

char* VM_IToA(int32_t value, char* buffer, int radix)
{
    if (!buffer) return nullptr;
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return buffer;
    }
    bool negative = radix == 10 && value < 0;
    // Negating in unsigned arithmetic also handles the lowest value, giving 2147483648 without
    // signed overflow. For -255, radix 10 gives -255 and radix 16 gives ffffff01.
    uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[33];
    int n = 0;
    // Digits come out lowest first and are reversed below. The body runs at least once, so zero
    // gives "0"; radix 2 needs at most 32 digits.
    do {
        uint32_t d = magnitude % static_cast<uint32_t>(radix);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
        magnitude /= static_cast<uint32_t>(radix);
    } while (magnitude != 0);
    char* out = buffer;
    if (negative) *out++ = '-';
    while (n > 0)
        *out++ = digits[--n];
    *out = 0;
    return buffer;
}

void VM_Free(const void* block)
{
    MM_FREE(block);
}

void String_SetTrimmed(char** holder, const char* text)
{
    if (!holder) return;
    char* trimmed = nullptr;
    if (text) {
        auto blank = [](char c) {
            unsigned char b = static_cast<unsigned char>(c);
            // Excluding zero stops the leading scan at the terminator. The unsigned byte keeps
            // values from 0x80 up from comparing as negative.
            return b != 0 && b <= 0x20;
        };
        const char* start = text;
        while (blank(*start))
            ++start;
        const char* end = start + std::strlen(start);
        // The bound keeps a text of blanks only from being read before its start; its length
        // becomes 0.
        while (end > start && blank(end[-1]))
            --end;
        size_t length = static_cast<size_t>(end - start);
        trimmed = static_cast<char*>(MM_ALLOC(length + 1, false));
        if (!trimmed) return; // keep what the holder had
        std::memcpy(trimmed, start, length);
        trimmed[length] = 0;
    }
    // The new text is made before the old one is freed: `text` may be the held text itself.
    char* old = *holder;
    *holder = trimmed;
    VM_Free(old);
}
