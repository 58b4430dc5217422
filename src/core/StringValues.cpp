#include "core/StringValues.h"

#include "core/MemoryManager.h"

#include <cstring>
#include <new>

void RValue_InitString(RValue* v, const char* text)
{
    v->str = RefString::Create(text);
    v->flags = 0;
    v->kind = KIND_STRING;
}

void RefString_InitCopy(RefString* record, const char* text)
{
    RefString* s = new (record) RefString;
    s->m_refCount.store(1, std::memory_order_relaxed);
    if (!text) {
        s->m_text = nullptr;
        s->m_length = 0;
        return;
    }
    size_t length = std::strlen(text);
    s->m_text = static_cast<char*>(MM_ALLOC(length + 1, false));
    // A text right past the record would read as the record's own (strings made by RefString::Create keep
    // their text there) and never be freed: such a block is traded for another one.
    if (s->m_text == reinterpret_cast<char*>(record) + sizeof(RefString)) {
        char* other = static_cast<char*>(MM_ALLOC(length + 1, false));
        MM_FREE(s->m_text);
        s->m_text = other;
    }
    if (!s->m_text) {
        s->m_length = 0;
        return;
    }
    std::memcpy(s->m_text, text, length + 1);
    s->m_length = static_cast<int32_t>(length);
}

void RValue_SetStringShared(RValue* v, RefString* record)
{
    if (!record) {
        RValue_SetString(v, nullptr);
        return;
    }
    // Take the new reference before giving back the old one: v may hold this record.
    record->AddRef();
    RValue_TakeString(v, record);
}

void RValue_CopyInto(RValue* dst, const RValue* src)
{
    dst->kind = src->kind;
    uint32_t k = src->kind & RVALUE_KIND_MASK;
    dst->flags = (k == KIND_PTR) ? (src->flags & ~RVALUE_FLAG_OWNS_NATIVE) : src->flags;
    if (RValue_IsRefKind(k)) {
        dst->v64 = 0;
        RValue_CopyPayload(dst, src);
    } else {
        dst->v64 = src->v64;
    }
}
