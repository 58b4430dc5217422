/*
 * Reads environment variables through the platform layer, as an owned copy or as a range-checked
 * number.
 */
#include "core/Environment.h"

#include "core/MemoryManager.h"
#include "platform/Environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

char* Platform_GetEnv(const char* name)
{
    const char* value = platform::GetEnvironmentVariable(name);
    if (!value) return nullptr;
    size_t length = std::strlen(value);
    // The extra cleared byte is the terminator; the copy below leaves it out.
    auto* copy = static_cast<char*>(MM_ALLOC(length + 1, true));
    if (copy) std::memcpy(copy, value, length);
    return copy;
}

long long Platform_GetEnvNumber(const char* name, long long fallback, long long least, long long most)
{
    const char* value = platform::GetEnvironmentVariable(name);
    if (value == nullptr || *value == '\0') return fallback;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success.
    errno = 0;
    long long n = std::strtoll(value, &end, 10);
    // The whole text must be the number: "12x" stops at the "x" and gives the fallback.
    if (errno != 0 || end == value || *end != '\0' || n < least || n > most) return fallback;
    return n;
}
