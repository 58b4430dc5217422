// Reference-counted UTF-8 text shared by every script value that holds it.
// The count is atomic: worker threads (HTTP, audio) may let go of a string
// while the main thread copies it, so raising and lowering never race.
#pragma once

#include <atomic>
#include <cstdint>

struct RefString
{
    char* m_text;                    // NUL-terminated UTF-8, memory-manager block; null for an empty string of no text
    std::atomic<int32_t> m_refCount; // number of holders
    int32_t m_length;                // bytes, without the NUL

    // A new string holding a copy of text (null text gives length 0 and no block); count 1.
    static RefString* Create(const char* text);
    // A new string holding a copy of the first length bytes of text; count 1.
    static RefString* Create(const char* text, int32_t length);
    // A new string holding the first length bytes of text, or those before the first zero byte among them; count 1.
    static RefString* CreateToFirstZero(const char* text, int32_t length);
    // A new string with a zeroed buffer of length + 1 bytes for the caller to fill; count 1.
    static RefString* CreateOfSize(int32_t length);

    const char* Text() const { return m_text; }
    int32_t Length() const { return m_length; }

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Lowers the count; the last holder frees text and record. A count of 1 is the caller's own (no other holder
    // is left to raise it), so the last holder frees without the locked decrement, which waits for every store
    // before it: a sweep freeing thousands of texts spent most of its freeing time there. This holds only while
    // every reference is counted: a table, cache or weak list that kept a text without a count and handed out new
    // references from it would need a locked take-if-alive, and this shortcut would have to go.
    void Release()
    {
        if (m_refCount.load(std::memory_order_acquire) == 1 || m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            Destroy();
    }

    // Lowers the count by `count`: that many holders let go at once (the collector's batched releases).
    void ReleaseMany(int32_t count)
    {
        if (m_refCount.fetch_sub(count, std::memory_order_acq_rel) == count) Destroy();
    }

private:
    void Destroy();
};
static_assert(sizeof(RefString) == 16, "RefString is text pointer, count and length");
