// Run-time errors and script exceptions. Every run-time error of script code goes through VM_ThrowError:
// it formats the message, adds where it happened (event, timeline moment, room creation code or shader) and
// the call stack of compiled code, builds the error struct and throws it as a ZBQILException. What no script
// catches goes to VM_ReportUncaughtException, which ends the process.
#pragma once

#include <cstdint>

#include "core/Console.h"
#include "core/RValue.h"
#include "core/RoutineTypes.h"

class ZBObjectBase;

// The native exception of script errors and of values thrown by scripts; it holds one reference to the value.
class ZBQILException
{
public:
    explicit ZBQILException(const RValue& value);
    ZBQILException(const ZBQILException& other);
    ZBQILException& operator=(const ZBQILException& other);
    ~ZBQILException();

    const RValue& Value() const { return m_value; }

private:
    RValue m_value;
};

// Raises a run-time error (printf-style; the message is cut at 1023 bytes). Returns only while errors are
// silenced, after setting the error-noted flag.
void VM_ThrowError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As VM_ThrowError with the message taken verbatim.
void VM_ThrowErrorText(const char* text);
// The reporter: with reportOnly false it composes the error and throws.
void Error_Report(const char* message, bool fatal, bool reportOnly);

// Builds the error struct into result. Takes over the line texts (memory-manager blocks) and frees them.
void VM_CreateException(RValue* result, const char* message, const char* longMessage, const char* scriptName,
                        int32_t line, char** callStackLines, int32_t lineCount);

// Handles a script exception that no script caught; ends the process with the handler's number or 1.
[[noreturn]] void VM_ReportUncaughtException(const RValue& thrown);
// A test double: called with the exit code just before that end; a harness that runs whole passes in one process throws from it
// to get the pass back (the process still ends when it returns). Null for none.
using UncaughtExitRoutine = void (*)(int code);
void VM_SetUncaughtExitRoutine(UncaughtExitRoutine routine);
// Runs fn; a ZBQILException escaping it goes to VM_ReportUncaughtException.
template <typename Fn> void VM_RunReportingUncaught(Fn&& fn)
{
    try {
        fn();
    } catch (const ZBQILException& e) {
        VM_ReportUncaughtException(e.Value());
    }
}

// The game's unhandled-exception handler (the value kept by exception_unhandled_handler); undefined when
// none. The stored value is kept alive in the global object container by its setter's caller.
void VM_SetUnhandledExceptionHandler(const RValue& handler);
const RValue& VM_GetUnhandledExceptionHandler();

// Error silencing: while set, errors only set the error-noted flag.
void VM_SetErrorsSilenced(bool silenced);
bool VM_AreErrorsSilenced();
void VM_SetErrorNoted(bool noted);
bool VM_IsErrorNoted();
// Silences errors for its lifetime and restores the previous state on every exit.
class ErrorSilenceScope
{
public:
    ErrorSilenceScope();
    ~ErrorSilenceScope();
    ErrorSilenceScope(const ErrorSilenceScope&) = delete;
    ErrorSilenceScope& operator=(const ErrorSilenceScope&) = delete;

private:
    bool m_previous;
};

// The error context kept current by event dispatch and room start.
constexpr int32_t ERROR_EVENT_ROOM_CREATION = -2;
constexpr int32_t ERROR_EVENT_SHADER = -1;
constexpr int32_t ERROR_EVENT_TIMELINE = 100000;
// A script file's body (global-init code) runs; no event does.
constexpr int32_t ERROR_EVENT_GLOBAL_INIT = -3;
struct ErrorContext
{
    int32_t eventType = 0;
    int32_t eventNumber = 0;
    int32_t eventObject = 0;
    int32_t eventAction = 0;
    // The running body's code entry name while eventType is ERROR_EVENT_GLOBAL_INIT.
    const char* globalInitName = nullptr;
};
extern ErrorContext g_ErrorContext;

// Names that the header text needs from the areas that own them (event names, objects, rooms, timelines,
// shaders) and the interpreter's position. The runner installs them at start-up; a missing provider gives
// "<unknown>" (names) or "not running" (interpreter).
struct ErrorNameProviders
{
    const char* (*eventName)(int32_t eventType, int32_t eventNumber) = nullptr;
    const char* (*objectName)(int32_t objectIndex) = nullptr;
    const char* (*roomName)() = nullptr;
    const char* (*timelineName)(int32_t timelineIndex) = nullptr;
    const char* (*shaderName)(bool* fragmentStage) = nullptr;
    // True when the interpreter runs; fills its code name and, when it has line information, line and text.
    bool (*interpreterPosition)(const char** codeName, bool* hasLine, int32_t* line, const char** sourceLine) = nullptr;
};
void Error_SetNameProviders(const ErrorNameProviders& providers);

// Where fatal reports go (the error display of the runner); by default the standard error stream.
using FatalReportSink = void (*)(const char* text);
void Error_SetFatalReportSink(FatalReportSink sink);

// Growable text console used to assemble reports.
class TErrStreamConsole : public tagIConsole
{
public:
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    // Appends formatted text (each piece cut at 16383 bytes); the text grows as needed.
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    const char* LastAppended() const { return m_text + m_lastStart; }
    const char* GetText() const { return m_text; }
    uint32_t Capacity() const { return m_capacity; }

private:
    uint32_t m_capacity;
    char* m_text;
    size_t m_lastStart = 0;
};

// debug_get_callstack: a new array of min(depth, maximum) + 1 elements (the last one 0).
void F_DebugGetCallstack(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
