/*
 * Formats messages for a sink when one is set, cutting them at 1023 characters; otherwise hands
 * the format and its arguments to the output console.
 */
#include "render/RenderLog.h"

#include "platform/SeamRegistry.h"

#include "core/Console.h"

#include <cstdarg>
#include <cstdio>

namespace {
RenderLogSink g_sink = nullptr;
SEAM_REGISTER(g_sink);
}

void Render_SetLogSink(RenderLogSink sink) { g_sink = sink; }

void Render_Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (g_sink) {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, args);
        g_sink(text);
    } else {
        OutputConsole.OutputV(format, args);
    }
    va_end(args);
}
