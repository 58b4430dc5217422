/*
 * Cuts directories out of paths, rewrites '#' line breaks, rounds up to powers of two and narrows
 * UTF-16 text. The line-break rewriting depends on a shared atomic flag that starts as true, so
 * text is only counted, not changed, until older data is announced.
 */
#include "core/SupportText.h"

#include "core/MemoryManager.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<bool> g_newerDataFormat{true};

// Bytes in the UTF-8 sequence that starts with this byte (1 for a stray byte).
int SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Moves past one UTF-8 character without running over the terminator.
const char* NextCharacter(const char* p)
{
    int n = SequenceLength(static_cast<unsigned char>(*p));
    // The first byte is stepped over unchecked, so the caller must not pass the terminator; the
    // terminator isn't a continuation byte, which ends the loop in a truncated sequence.
    const char* q = p + 1;
    while (--n > 0 && (static_cast<unsigned char>(*q) & 0xC0) == 0x80) ++q;
    return q;
}

} // namespace

char* Support_ExtractFilePath(const char* path, bool keepSeparator)
{
    size_t end = 0; // length of the result
    if (path) {
        // Separators are ASCII, which never occurs inside a UTF-8 sequence.
        const char* last = nullptr;
        for (const char* p = path; *p; ++p)
            if (*p == '/' || *p == '\\') last = p;
        if (last) end = static_cast<size_t>(last - path) + (keepSeparator ? 1 : 0);
    }
    // The block is cleared, so the byte past the copied part already ends the text.
    auto* result = static_cast<char*>(MM_ALLOC(end + 1, true));
    if (result && end) std::memcpy(result, path, end);
    return result;
}

void Support_SetNewerDataFormat(bool newer) { g_newerDataFormat.store(newer, std::memory_order_relaxed); }

int Support_HashToNewline(char* text)
{
    if (!text) return 0;
    int count = 0;
    if (g_newerDataFormat.load(std::memory_order_relaxed)) {
        for (const char* p = text; *p; p = NextCharacter(p)) ++count;
        return count;
    }
    const char* read = text;
    char* write = text;
    // The output never gets ahead of the reading position, so one buffer is enough. For example,
    // "a\#b#" becomes "a#b" plus a line break and gives 4.
    while (*read) {
        if (*read == '#') {
            if (write > text && write[-1] == '\\') {
                write[-1] = '#'; // "\#" is a '#', counted once with its backslash
            } else {
                *write++ = '\n';
                ++count;
            }
            ++read;
            continue;
        }
        const char* next = NextCharacter(read);
        while (read < next) *write++ = *read++;
        ++count;
    }
    *write = '\0';
    return count;
}

uint32_t NextPowerOfTwo(uint32_t n)
{
    // Above 2^31 the shift below would drop p to 0 and the loop would never end.
    if (n == 0 || n > 0x80000000u) return 0;
    uint32_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

char* Common_WideToByteString(const char16_t* text)
{
    if (!text) return nullptr;
    size_t length = 0;
    while (text[length]) ++length;
    auto* result = static_cast<char*>(MM_ALLOC(length + 1, true));
    if (!result) return nullptr;
    for (size_t i = 0; i < length; ++i) result[i] = static_cast<char>(text[i] & 0xFF);
    return result;
}

bool Platform_NeedsByteSwap() { return false; }
