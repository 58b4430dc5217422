#include "core/RefString.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/MemoryManager.h"

RefString* RefString::Create(const char* text)
{
    if (text == nullptr) return Create(nullptr, 0);
    size_t n = strlen(text);
    return Create(text, static_cast<int32_t>(n));
}

namespace {

// A string's text lives in the same block as its record, just past it: one allocation and one free per
// string. Records filled in place by RefString_InitCopy keep a text block of their own, which Destroy tells
// apart by its address.
char* RefStringInlineText(RefString* s)
{
    return reinterpret_cast<char*>(s) + sizeof(RefString);
}

// Copies length bytes; with `seeZero`, also tells whether they hold a zero byte. Texts of up to 16 bytes (names,
// numbers, a match and its groups) are copied with two loads and two stores of the widest size that fits,
// overlapping in the middle, and tested on the words loaded: a memcpy or memchr call costs more than the copy itself
// at these lengths.
template <bool seeZero> [[gnu::always_inline]] inline bool RefStringCopyBytes(char* to, const char* from, size_t length)
{
    constexpr uint64_t kLow = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    if (length >= 8 && length <= 16) {
        uint64_t head, tail;
        memcpy(&head, from, 8);
        memcpy(&tail, from + length - 8, 8);
        memcpy(to, &head, 8);
        memcpy(to + length - 8, &tail, 8);
        return seeZero && ((((head - kLow) & ~head) | ((tail - kLow) & ~tail)) & kHigh) != 0;
    }
    if (length >= 4 && length < 8) {
        uint32_t head, tail;
        memcpy(&head, from, 4);
        memcpy(&tail, from + length - 4, 4);
        memcpy(to, &head, 4);
        memcpy(to + length - 4, &tail, 4);
        const uint32_t low = static_cast<uint32_t>(kLow), high = static_cast<uint32_t>(kHigh);
        return seeZero && ((((head - low) & ~head) | ((tail - low) & ~tail)) & high) != 0;
    }
    if (length < 4) {
        if (length == 0) return false;
        // 1 to 3 bytes: the first, the middle and the last (some of them the same byte).
        to[0] = from[0];
        to[length >> 1] = from[length >> 1];
        to[length - 1] = from[length - 1];
        return seeZero && (to[0] == 0 || to[length >> 1] == 0 || to[length - 1] == 0);
    }
    memcpy(to, from, length);
    return seeZero && memchr(to, 0, length) != nullptr;
}

} // namespace

RefString* RefString::Create(const char* text, int32_t length)
{
    if (text == nullptr) {
        void* mem = MM_ALLOC(sizeof(RefString), false);
        RefString* s = new (mem) RefString;
        s->m_refCount.store(1, std::memory_order_relaxed);
        s->m_text = nullptr;
        s->m_length = 0;
        return s;
    }
    void* mem = MM_ALLOC(sizeof(RefString) + static_cast<size_t>(length) + 1, false);
    RefString* s = new (mem) RefString;
    s->m_refCount.store(1, std::memory_order_relaxed);
    s->m_length = length;
    char* bytes = RefStringInlineText(s);
    s->m_text = bytes;
    RefStringCopyBytes<false>(bytes, text, static_cast<size_t>(length));
    bytes[length] = '\0';
    return s;
}

RefString* RefString::CreateToFirstZero(const char* text, int32_t length)
{
    void* mem = MM_ALLOC(sizeof(RefString) + static_cast<size_t>(length) + 1, false);
    RefString* s = new (mem) RefString;
    s->m_refCount.store(1, std::memory_order_relaxed);
    char* bytes = RefStringInlineText(s);
    s->m_text = bytes;
    bytes[length] = '\0';
    // A text cut short keeps the block made for the whole: it is freed as one block all the same.
    s->m_length = RefStringCopyBytes<true>(bytes, text, static_cast<size_t>(length))
                      ? static_cast<int32_t>(strlen(bytes))
                      : length;
    return s;
}

RefString* RefString::CreateOfSize(int32_t length)
{
    if (length < 0) length = 0;
    void* mem = MM_ALLOC(sizeof(RefString) + static_cast<size_t>(length) + 1, true);
    RefString* s = new (mem) RefString;
    s->m_refCount.store(1, std::memory_order_relaxed);
    s->m_length = length;
    s->m_text = RefStringInlineText(s);
    return s;
}

namespace {

// A record whose text has a block of its own (filled in place by RefString_InitCopy): both go.
[[gnu::noinline]] void RefStringFreeWithOwnText(RefString* s)
{
    if (s->m_text != nullptr) MM_FREE(s->m_text);
    MM_FREE(s);
}

} // namespace

void RefString::Destroy()
{
    // A text in the record's own block goes with it: one free (the record's destructor does nothing).
    static_assert(std::is_trivially_destructible_v<RefString>, "a record's block is freed without running anything");
    if (m_text != RefStringInlineText(this)) [[unlikely]]
        return RefStringFreeWithOwnText(this);
    MM_FREE(this);
}
