#include "core/RefString.h"

#include <cstring>
#include <new>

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
    s->m_text = RefStringInlineText(s);
    memcpy(s->m_text, text, static_cast<size_t>(length));
    s->m_text[length] = '\0';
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

void RefString::Destroy()
{
    if (m_text != nullptr && m_text != RefStringInlineText(this)) MM_FREE(m_text);
    m_text = nullptr;
    m_length = 0;
    this->~RefString();
    MM_FREE(this);
}
