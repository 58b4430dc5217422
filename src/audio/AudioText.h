// Owned copies of texts in the audio records, made with the memory manager (freed with MM_FREE).
#pragma once

#include <cstring>

#include "core/MemoryManager.h"

// A copy of the text, or null for null.
inline char* Audio_CopyText(const char* text)
{
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MM_ALLOC(n, false));
    std::memcpy(copy, text, n);
    return copy;
}
