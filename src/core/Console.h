// The runner's consoles: printf-style diagnostics, one message per call, normally
// ending in "\n".
//
// - DiagnosticConsole (the main console): warnings and diagnostics; with a
//   "-debugoutput" file its text also goes there.
// - OutputConsole: show_debug_message, the game-end text and timing logs; with an
//   "-output" file its text also goes there.
// - DebugConsole: discards everything, unless a "-debugoutput" file is given, when it
//   writes like the main console.
//
// Every TConsole message also goes to the standard output, to the system debugger when
// that is switched on ("-outputdebugstring"), and to the debugger hook (the debugger
// link's console buffer). Messages are cut at 4095 bytes for every destination except
// the standard output of older data files, which gets the text in full.
//
// Line ends: on the standard output of newer data files, and in the output files,
// each "\r\n" and each "\n\r" pair becomes a single "\n".
//
// TConsole keeps no state between calls: each message is formatted into its own buffer
// and an output file is opened, appended to and closed per message, so consoles may be
// used from any thread. The settings below are made at start-up.
#pragma once

#include <cstdarg>

#define CONSOLE_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// The console interface.
class tagIConsole
{
public:
    virtual ~tagIConsole() = default;
    // Whether the console takes output; true for every console.
    virtual bool IsReady() { return true; }
    CONSOLE_PRINTF(2, 3) virtual void Output(const char* format, ...) = 0;
};

// A console whose output is discarded.
class DummyConsole : public tagIConsole
{
public:
    void Output(const char*, ...) override {}
};

class TConsole : public tagIConsole
{
public:
    // `debugOutputFile` selects the "-debugoutput" file; otherwise the "-output" file.
    explicit constexpr TConsole(bool debugOutputFile) : m_debugOutputFile(debugOutputFile) {}
    CONSOLE_PRINTF(2, 3) void Output(const char* format, ...) override;
    void OutputV(const char* format, va_list args);

private:
    bool m_debugOutputFile;
};

extern TConsole DiagnosticConsole;
extern TConsole OutputConsole;
extern tagIConsole* DebugConsole;

// "-output": the file OutputConsole appends to (null: none).
void Console_SetOutputFile(const char* path);
// "-debugoutput": the file DiagnosticConsole appends to; DebugConsole then writes like
// DiagnosticConsole (null: no file, DebugConsole discards again).
void Console_SetDebugOutputFile(const char* path);
// "-outputdebugstring": console text also goes to the system debugger.
void Console_SetSystemDebugger(bool on);
// Whether the game data file comes from the newer tool version (true until the general
// information says otherwise).
void Console_SetNewerDataFormat(bool newer);
// Receives the text of every TConsole message (the debugger link installs its console
// buffer here while a debugger is connected); null removes it.
using ConsoleTextHook = void (*)(const char* text);
void Console_SetDebuggerHook(ConsoleTextHook hook);

// Formats at most 1023 bytes and writes them to DiagnosticConsole (a runner service of
// native extensions).
CONSOLE_PRINTF(1, 2) void VM_ConsoleOutput(const char* format, ...);
