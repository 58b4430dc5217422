#include "core/Environment.h"

#include "core/MemoryManager.h"
#include "platform/Environment.h"

#include <cstring>

char* Platform_GetEnv(const char* name)
{
    const char* value = platform::GetEnvironmentVariable(name);
    if (!value) return nullptr;
    size_t length = std::strlen(value);
    auto* copy = static_cast<char*>(MM_ALLOC(length + 1, true));
    if (copy) std::memcpy(copy, value, length);
    return copy;
}
