// Diagnostics of the render back end: the runner's output console, or a sink that takes
// them instead (tests read them).
#pragma once

using RenderLogSink = void (*)(const char* message);

void Render_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A test double: replaces where messages go; null restores the default.
void Render_SetLogSink(RenderLogSink sink);
