/*
 * Writes each message unchanged to standard error and flushes at once, skipping null.
 */
#include "platform/SystemDebugger.h"

#include <cstdio>

namespace platform {

void OutputDebugStringA(const char* text)
{
    if (!text) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}

} // namespace platform
