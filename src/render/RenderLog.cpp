#include "render/RenderLog.h"

#include <cstdarg>
#include <cstdio>

namespace {
RenderLogSink g_sink = nullptr;
}

void Render_SetLogSink(RenderLogSink sink) { g_sink = sink; }

void Render_Log(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_sink)
        g_sink(text);
    else
        std::fputs(text, stderr);
}
