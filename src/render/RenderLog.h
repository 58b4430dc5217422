// Diagnostics of the render back end. Messages go to the runner's output console once it
// exists; until then to standard error. A sink can take them instead (tests read them).
#pragma once

using RenderLogSink = void (*)(const char* message);

void Render_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Replaces where messages go; null restores the default.
void Render_SetLogSink(RenderLogSink sink);
