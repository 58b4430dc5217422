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

RefString* RefString::Create(const char* text, int32_t length)
{
    void* mem = MM_ALLOC(sizeof(RefString), false);
    RefString* s = new (mem) RefString;
    s->m_refCount.store(1, std::memory_order_relaxed);
    if (text == nullptr) {
        s->m_text = nullptr;
        s->m_length = 0;
        return s;
    }
    s->m_length = length;
    s->m_text = static_cast<char*>(MM_ALLOC(static_cast<size_t>(length) + 1, false));
    memcpy(s->m_text, text, static_cast<size_t>(length));
    s->m_text[length] = '\0';
    return s;
}

RefString* RefString::CreateOfSize(int32_t length)
{
    if (length < 0) length = 0;
    void* mem = MM_ALLOC(sizeof(RefString), false);
    RefString* s = new (mem) RefString;
    s->m_refCount.store(1, std::memory_order_relaxed);
    s->m_length = length;
    s->m_text = static_cast<char*>(MM_ALLOC(static_cast<size_t>(length) + 1, true));
    return s;
}

void RefString::Destroy()
{
    if (m_text != nullptr) MM_FREE(m_text);
    m_text = nullptr;
    m_length = 0;
    this->~RefString();
    MM_FREE(this);
}
