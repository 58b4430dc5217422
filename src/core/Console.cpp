/*
 * Formats printf-style messages and passes each to the debugger hook, the system debugger, an
 * output file and the standard output, as the settings allow. TConsole::Output forwards to
 * OutputV, which does the work; the Console_Set functions change the shared atomics that it reads
 * for each message. DebugConsole is a pointer switched between the discarding console and
 * DiagnosticConsole.
 */
#include "core/Console.h"

#include "platform/SeamRegistry.h"

#include "core/CStringRoutines.h"
#include "platform/SystemDebugger.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kScratch = 4096;

DummyConsole g_discard;

// Paths are replaced only at start-up; a replaced path is not freed, since another
// thread may still be writing a message through it.
std::atomic<const char*> g_outputPath{nullptr};
std::atomic<const char*> g_debugOutputPath{nullptr};
std::atomic<bool> g_systemDebugger{false};
std::atomic<bool> g_newerDataFormat{true};
std::atomic<ConsoleTextHook> g_debuggerHook{nullptr};
SEAM_REGISTER(g_debuggerHook);

// Copies `text` into `out` (at least as large), turning "\r\n" and "\n\r" pairs into "\n".
size_t NormaliseLineEnds(const char* text, size_t length, char* out)
{
    // The output never outgrows the input, so a buffer of equal size is enough. A pair is consumed
    // whole: "\n\r\n" gives two line ends, the pair and then the lone "\n".
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if ((c == '\r' && i + 1 < length && text[i + 1] == '\n') ||
            (c == '\n' && i + 1 < length && text[i + 1] == '\r')) {
            out[n++] = '\n';
            ++i;
        } else {
            out[n++] = c;
        }
    }
    return n;
}

void AppendToFile(const char* path, const char* text, size_t length)
{
    std::FILE* f = std::fopen(path, "a+");
    // A file that cannot be opened loses the message silently; the other destinations still get
    // it.
    if (!f) return;
    std::fwrite(text, 1, length, f);
    std::fclose(f);
}

} // namespace

TConsole DiagnosticConsole(true);
TConsole OutputConsole(false);
tagIConsole* DebugConsole = &g_discard;

void TConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

void TConsole::OutputV(const char* format, va_list args)
{
    if (!format) return;
    bool newer = g_newerDataFormat.load(std::memory_order_relaxed);
    if (!newer) {
        va_list full;
        // vfprintf uses up its argument list, and the list is needed again for the buffer below,
        // so it works on a copy.
        va_copy(full, args);
        std::vfprintf(stdout, format, full);
        va_end(full);
    }

    char text[kScratch];
    int written = std::vsnprintf(text, sizeof text, format, args);
    if (written < 0) return;
    // vsnprintf returns the length the full text would have had: for 5000 bytes the buffer holds
    // 4095 and the terminator, so the length is cut to 4095.
    size_t length = static_cast<size_t>(written) < sizeof text ? static_cast<size_t>(written) : sizeof text - 1;

    // Loaded once, so the pointer tested is the pointer called even if another thread removes the
    // hook meanwhile. The hook gets the text before line ends are changed.
    if (ConsoleTextHook hook = g_debuggerHook.load()) hook(text);
    if (g_systemDebugger.load(std::memory_order_relaxed)) platform::OutputDebugStringA(text);

    char lines[kScratch];
    size_t lineLength = NormaliseLineEnds(text, length, lines);
    const char* path = m_debugOutputFile ? g_debugOutputPath.load() : g_outputPath.load();
    if (path) AppendToFile(path, lines, lineLength);

    // Older data files had their full text written above; writing here too would print it twice.
    if (newer) std::fwrite(lines, 1, lineLength, stdout);
    std::fflush(stdout);
}

void Console_SetOutputFile(const char* path)
{
    g_outputPath.store(path ? VM_StrDup(path) : nullptr);
}

void Console_SetDebugOutputFile(const char* path)
{
    g_debugOutputPath.store(path ? VM_StrDup(path) : nullptr);
    DebugConsole = path ? static_cast<tagIConsole*>(&DiagnosticConsole) : &g_discard;
}

void Console_SetSystemDebugger(bool on)
{
    g_systemDebugger.store(on);
}

void Console_SetNewerDataFormat(bool newer)
{
    g_newerDataFormat.store(newer);
}

void Console_SetDebuggerHook(ConsoleTextHook hook)
{
    g_debuggerHook.store(hook);
}

void VM_ConsoleOutput(const char* format, ...)
{
    if (!format) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written < 0) return;
    // Passed through "%s" because the finished text may contain percent signs, which must not be
    // read as a format again.
    DiagnosticConsole.Output("%s", text);
}
