/*
 * Turns a run-time failure into an error struct that scripts can read, throws it as a C++
 * exception, and ends the process when nothing caught it. The throw functions format the message
 * and hand it to Error_Report, which gathers the position and call stack, has VM_CreateException
 * store them in a struct, and throws that inside a ZBQILException. VM_ReportUncaughtException
 * receives a thrown value at the end and gives it to the script handler if that is callable, else
 * prints it to the fatal sink. While errors are silenced the throw functions set a flag and
 * return, so their callers must cope with carrying on.
 */
#include "core/RunTimeError.h"

#include "platform/SeamRegistry.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/CScriptRef.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/StackTrace.h"
#include "core/ValueText.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"

// Error_Report picks the header's wording and numbers from this, so it has to describe the running
// event before that event's code can fail.
ErrorContext g_ErrorContext;

namespace {

bool g_silenced = false;
// Set when a silenced error was swallowed. Nothing here resets it except VM_SetErrorNoted, so
// clear it before the code to be tested and read it afterwards.
bool g_noted = false;
// Each provider may be null; Error_Report tests each one before calling it and prints "<unknown>"
// where a name is missing.
ErrorNameProviders g_names;
SEAM_REGISTER(g_names);
// Undefined until a script sets a handler, which makes VM_ReportUncaughtException take the printed
// report.
RValue g_unhandledHandler = RValue_MakeUndefined();
int g_exitCode = 0;

// Room for a message with its terminator: the throw functions cut longer text to 1023 characters.
constexpr size_t kMessageBytes = 1024;
constexpr size_t kHeaderBytes = 32768;
constexpr int kHashLineLength = 92;

void DefaultFatalSink(const char* text)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
}
// Never null, so it is called without a test: setting a null sink brings the default back.
FatalReportSink g_fatalSink = DefaultFatalSink;
SEAM_REGISTER(g_fatalSink);

const char* OrUnknown(const char* name)
{
    return name != nullptr ? name : "<unknown>";
}

// The copy must come from MM_ALLOC because VM_CreateException releases the call stack lines with
// MM_FREE.
char* CopyText(const char* text)
{
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(n + 1, false));
    std::memcpy(copy, text, n + 1);
    return copy;
}

// A script file's name from its body's code entry name ("qil_GlobalScript_scr_walk" gives "scr_walk").
const char* ScriptFileName(const char* codeName)
{
    constexpr const char kPrefix[] = "qil_GlobalScript_";
    if (codeName == nullptr) return "<unknown>";
    // A name that is the bare prefix with nothing after it is returned whole, not as an empty file
    // name.
    if (std::strncmp(codeName, kPrefix, sizeof kPrefix - 1) == 0 && codeName[sizeof kPrefix - 1] != '\0')
        return codeName + sizeof kPrefix - 1;
    return codeName;
}

// Number at the end of a name such as "qil_Object_obj_player_Step_2".
bool TrailingNumber(const char* name, int32_t* out)
{
    // Walks back over the digits at the end: for "Step_2" start stops at the '2' and out becomes
    // 2. Without trailing digits out is left alone, so the caller keeps the number it had.
    size_t n = std::strlen(name);
    size_t start = n;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1])))
        --start;
    if (start == n) return false;
    *out = static_cast<int32_t>(std::strtol(name + start, nullptr, 10));
    return true;
}

} // namespace

// ---------------------------------------------------------------- the exception

ZBQILException::ZBQILException(const RValue& value) : m_value(RValue_MakeUndefined())
{
    GCOwnerScope local(nullptr);
    RValue_Copy(&m_value, &value);
}

// Throwing a named exception object may copy it, so every copy needs a value of its own that its
// destructor can free.
ZBQILException::ZBQILException(const ZBQILException& other) : m_value(RValue_MakeUndefined())
{
    GCOwnerScope local(nullptr);
    RValue_Copy(&m_value, &other.m_value);
}

ZBQILException& ZBQILException::operator=(const ZBQILException& other)
{
    GCOwnerScope local(nullptr);
    RValue_Assign(&m_value, &other.m_value);
    return *this;
}

ZBQILException::~ZBQILException()
{
    RValue_Free(&m_value);
}

// ---------------------------------------------------------------- silencing and settings

void VM_SetErrorsSilenced(bool silenced)
{
    g_silenced = silenced;
}

bool VM_AreErrorsSilenced()
{
    return g_silenced;
}

void VM_SetErrorNoted(bool noted)
{
    g_noted = noted;
}

bool VM_IsErrorNoted()
{
    return g_noted;
}

// Remembers the earlier state instead of assuming false: when an inner scope ends inside an outer
// one, errors stay silenced until the outer one ends too. The noted flag is left as it is.
ErrorSilenceScope::ErrorSilenceScope() : m_previous(g_silenced)
{
    g_silenced = true;
}

ErrorSilenceScope::~ErrorSilenceScope()
{
    g_silenced = m_previous;
}

void Error_SetNameProviders(const ErrorNameProviders& providers)
{
    g_names = providers;
}

void Error_SetFatalReportSink(FatalReportSink sink)
{
    g_fatalSink = sink != nullptr ? sink : DefaultFatalSink;
}

// The value is stored without a check; whether it can be called is asked when an exception goes
// uncaught, and one that can't be called means the printed report.
void VM_SetUnhandledExceptionHandler(const RValue& handler)
{
    GCOwnerScope local(nullptr);
    RValue_Copy(&g_unhandledHandler, &handler);
}

const RValue& VM_GetUnhandledExceptionHandler()
{
    return g_unhandledHandler;
}

// ---------------------------------------------------------------- raising

void VM_ThrowError(const char* format, ...)
{
    if (g_silenced) {
        g_noted = true;
        return;
    }
    char message[kMessageBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (!g_silenced) Error_Report(message, true, false);
}

void VM_ThrowErrorText(const char* text)
{
    if (g_silenced) {
        g_noted = true;
        return;
    }
    char message[kMessageBytes];
    // The text goes through "%s", so percent signs in it are printed as they are and not read as
    // format directives.
    std::snprintf(message, sizeof message, "%s", text);
    Error_Report(message, true, false);
}

// Never returns unless reportOnly is set, in which case the message goes to the sink and nothing
// is thrown. It does not look at the silenced flag: the throw functions test that before calling.
// The unnamed second parameter has no effect.
void Error_Report(const char* message, bool, bool reportOnly)
{
    if (message == nullptr) message = "";
    if (reportOnly) {
        g_fatalSink(message);
        return;
    }

    // Where it happened.
    int32_t actionNumber = g_ErrorContext.eventAction + 1;
    const char* codeName = nullptr;
    bool hasLine = false;
    int32_t line = 0;
    const char* sourceLine = "";
    bool interpreting =
        g_names.interpreterPosition != nullptr && g_names.interpreterPosition(&codeName, &hasLine, &line, &sourceLine);
    // The provider may have written some of its outputs before answering false, so they are reset
    // and the code below sees either a full position or none.
    if (!interpreting) {
        codeName = nullptr;
        hasLine = false;
        line = 0;
    }
    // For code named after an object event the number in the name replaces the one from the
    // context: eventAction 0 gives action 1, but a name ending in "Step_2" gives 2. A name without
    // a number keeps the context's.
    if (interpreting && codeName != nullptr && std::strncmp(codeName, "qil_Object_", 11) == 0)
        TrailingNumber(codeName, &actionNumber);
    // The innermost record names the code only while a compiled function runs; the records the interpreter
    // links around its built-in calls name the built-in, and the code entry that called it is the place to fix.
    const char* scriptName = codeName;
    if (VM_StackTraceHead != nullptr && VM_CompiledFunctionRunning()) scriptName = VM_StackTraceHead->frameName;

    // Call stack, innermost first.
    int32_t depth = VM_StackTraceDepth();
    // One slot per stack record. The loop below has no bound check, so VM_StackTraceDepth must
    // agree with the length of the list it walks.
    char** lines =
        depth > 0 ? static_cast<char**>(MM_ALLOC(sizeof(char*) * static_cast<size_t>(depth), false)) : nullptr;
    int32_t count = 0;
    for (const StackTraceFrame* f = VM_StackTraceHead; f != nullptr; f = f->previous) {
        const char* name = f->frameName != nullptr ? f->frameName : "";
        // A negative line means the record has no line number, so the name stands alone.
        if (f->line < 0) {
            lines[count++] = CopyText(name);
        } else {
            int n = std::snprintf(nullptr, 0, "%s (line %d)", name, f->line);
            char* text = static_cast<char*>(MM_ALLOC(static_cast<size_t>(n) + 1, false));
            std::snprintf(text, static_cast<size_t>(n) + 1, "%s (line %d)", name, f->line);
            lines[count++] = text;
        }
    }

    // Header by event type.
    std::string header(kHeaderBytes, '\0');
    int32_t type = g_ErrorContext.eventType;
    if (type == ERROR_EVENT_ROOM_CREATION) {
        std::snprintf(header.data(), kHeaderBytes, "FATAL ERROR in Room Creation Code for room %s\n\n\n%s\n",
                      OrUnknown(g_names.roomName != nullptr ? g_names.roomName() : nullptr), message);
    } else if (type == ERROR_EVENT_SHADER) {
        bool fragment = false;
        const char* shader = g_names.shaderName != nullptr ? g_names.shaderName(&fragment) : nullptr;
        std::snprintf(header.data(), kHeaderBytes, "%s%s\n\n\n%s\n",
                      fragment ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                               : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                      OrUnknown(shader), message);
    } else if (type == ERROR_EVENT_GLOBAL_INIT) {
        std::snprintf(header.data(), kHeaderBytes, "ERROR in\nthe body of script file %s (global-init code):\n\n\n%s",
                      ScriptFileName(g_ErrorContext.globalInitName), message);
    } else if (type == ERROR_EVENT_TIMELINE) {
        std::snprintf(
            header.data(), kHeaderBytes, "ERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s",
            actionNumber, g_ErrorContext.eventNumber,
            OrUnknown(g_names.timelineName != nullptr ? g_names.timelineName(g_ErrorContext.eventObject) : nullptr),
            message);
    } else {
        std::snprintf(
            header.data(), kHeaderBytes, "ERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", actionNumber,
            OrUnknown(g_names.eventName != nullptr ? g_names.eventName(type, g_ErrorContext.eventNumber) : nullptr),
            OrUnknown(g_names.objectName != nullptr ? g_names.objectName(g_ErrorContext.eventObject) : nullptr),
            message);
    }
    // Drops the zero padding after the text. Otherwise the position appended below would land
    // behind 32768 bytes, and anyone reading the result as a C string would stop before it.
    header.resize(std::strlen(header.c_str()));

    std::string longMessage = header;
    if (interpreting) {
        char position[2048];
        if (hasLine) {
            std::snprintf(position, sizeof position, " at %s (line %d) - %s\n",
                          scriptName != nullptr ? scriptName : OrUnknown(codeName), line,
                          sourceLine != nullptr ? sourceLine : "");
        } else {
            std::snprintf(position, sizeof position, "at %s\n", OrUnknown(codeName));
        }
        longMessage += "\n";
        longMessage += position;
    }

    const char* script = scriptName != nullptr ? scriptName : (codeName != nullptr ? codeName : "unknown");
    RValue error = RValue_MakeUndefined();
    VM_CreateException(&error, message, longMessage.c_str(), script, hasLine ? line : 0, lines, count);
    // Only the pointer array is left to free here: VM_CreateException has already freed the lines
    // themselves.
    MM_FREE(lines);
    ZBQILException exception(error);
    // The exception holds its own copy by now. The local value is freed by hand before the throw,
    // as nothing after the throw runs.
    RValue_Free(&error);
    throw exception;
}

// ---------------------------------------------------------------- the error struct

void VM_CreateException(RValue* result, const char* message, const char* longMessage, const char* scriptName,
                        int32_t line, char** callStackLines, int32_t lineCount)
{
    ZBObjectBase* prototype = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    prototype->m_prototype = nullptr;
    prototype->m_className = "[[ZBQILException]]";
    prototype->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    prototype->AddObject("toString", CScriptRef_NewNative(RValue_StructToString, 0, false), 6);
    ZBObjectBase_InstallDefaultHooks(prototype);
    // Cleared after the default hooks are installed; the other way round, installing could fill
    // them in again.
    prototype->m_deleteProperty = nullptr;
    prototype->m_defineOwnProperty = nullptr;

    ZBObjectBase* error = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    ZBObjectBase_InstallDefaultHooks(error);
    // IsErrorStruct recognises an error by this exact name, so both places must change together.
    // The prototype's bracketed name does not match.
    error->m_className = "ZBQILException";
    error->m_prototype = prototype;
    // The prototype pointer was stored directly, so the collector has to be told of the new
    // reference by hand.
    GC_WriteBarrier(error, prototype);

    error->AddString("message", message != nullptr ? message : "", 0);
    error->AddString("longMessage", longMessage != nullptr ? longMessage : "", 0);
    error->AddString("script", scriptName != nullptr ? scriptName : "unknown", 0);
    error->AddReal("line", static_cast<double>(line), 0);

    RefDynamicArrayOfRValue* stack = RefDynamicArrayOfRValue::Create();
    if (lineCount > 0) stack->Resize(lineCount);
    for (int32_t i = lineCount - 1; i >= 0; --i) {
        RValue_SetString(&stack->m_elements[i], callStackLines[i]);
        MM_FREE(callStackLines[i]);
    }
    RValue* cell = error->FindOrAllocVarByName("stacktrace");
    // The old value of the cell is released before the array is written over it, field by field.
    // The kind goes in last, then the barrier reports the reference.
    RValue_Free(cell);
    cell->v64 = 0;
    cell->arr = stack;
    cell->flags = 0;
    cell->kind = KIND_ARRAY;
    GC_WriteBarrier(error, stack);

    RValue_Free(result);
    result->v64 = 0;
    result->obj = error;
    result->flags = 0;
    result->kind = KIND_OBJECT;
}

// ---------------------------------------------------------------- uncaught exceptions

namespace {

// Null when the name has no variable id or the object has no such variable, so callers test the
// result before reading it.
const RValue* Member(ZBObjectBase* object, const char* name)
{
    int32_t id = Code_Variable_Find(nullptr, name);
    return id < 0 ? nullptr : object->FindVar(id);
}

// Matches structs made by VM_CreateException; other values a script may throw are printed as plain
// text instead.
bool IsErrorStruct(const RValue& value)
{
    return (value.kind & RVALUE_KIND_MASK) == KIND_OBJECT && value.obj != nullptr &&
           value.obj->m_className != nullptr && std::strcmp(value.obj->m_className, "ZBQILException") == 0;
}

UncaughtExitRoutine g_exitRoutine = nullptr;
SEAM_REGISTER(g_exitRoutine);

[[noreturn]] void ExitNow(int code)
{
    g_exitCode = code;
    // Flushed by hand because _Exit runs no exit handlers or static destructors and need not write
    // out buffered streams. It also ends the process if the exit routine is unset or returns.
    std::fflush(nullptr);
    if (g_exitRoutine != nullptr) g_exitRoutine(code);
    std::_Exit(code);
}

void AppendValueText(TErrStreamConsole& console, const RValue* value)
{
    GrowableText text;
    text.Init(64);
    RValue_AppendText(&text, value);
    console.Output("%s\n", text.Text());
    text.Free();
}

} // namespace

void VM_SetUncaughtExitRoutine(UncaughtExitRoutine routine)
{
    g_exitRoutine = routine;
}

// Does not return: both paths end in ExitNow. With a callable handler its result, converted to an
// integer, is the exit code and nothing is printed here; without one the code is 1.
void VM_ReportUncaughtException(const RValue& thrown)
{
    if (ScriptRef_IsCallable(g_unhandledHandler)) {
        ZBObjectBase* global = GC_GetGlobalObject();
        RValue result = RValue_MakeReal(1.0);
        RValue argument = RValue_MakeUndefined();
        {
            GCOwnerScope local(nullptr);
            RValue_Copy(&argument, &thrown);
        }
        int code = 1;
        try {
            ScriptRef_Call(global, global, &result, g_unhandledHandler, 1, &argument);
            // Silenced before the conversion, so that a result which can't become a number is
            // noted by the throw functions and does not raise another exception.
            g_silenced = true;
            code = RValue_ToInt32(&result);
        } catch (const ZBQILException&) {
            // A handler that throws in turn leaves the failure exit code.
            g_silenced = true;
        }
        ExitNow(code);
    }

    TErrStreamConsole console;
    if (IsErrorStruct(thrown)) {
        std::string hashes(kHashLineLength, '#');
        console.Output("%s\n", hashes.c_str());
        const RValue* longMessage = Member(thrown.obj, "longMessage");
        // Scripts can change the struct's members before it gets here, so each one's kind is
        // checked before its text is read.
        if (longMessage != nullptr && (longMessage->kind & RVALUE_KIND_MASK) == KIND_STRING &&
            longMessage->str != nullptr)
            console.Output("%s", longMessage->str->m_text != nullptr ? longMessage->str->m_text : "");
        console.Output("%s\n", hashes.c_str());
        const RValue* stack = Member(thrown.obj, "stacktrace");
        if (stack != nullptr && (stack->kind & RVALUE_KIND_MASK) == KIND_ARRAY && stack->arr != nullptr) {
            for (int32_t i = 0; i < stack->arr->m_length; ++i) {
                const RValue* element = &stack->arr->m_elements[i];
                if ((element->kind & RVALUE_KIND_MASK) == KIND_STRING && element->str != nullptr)
                    console.Output("%s\n", element->str->m_text != nullptr ? element->str->m_text : "");
                else
                    AppendValueText(console, element);
            }
        }
    } else {
        AppendValueText(console, &thrown);
    }
    // The report is collected first and handed over in one call, so a replaced sink gets the whole
    // text at once.
    g_fatalSink(console.GetText());
    ExitNow(1);
}

// ---------------------------------------------------------------- report console

namespace {

// Shared by all consoles, so Output must not run on two threads at once. One call adds at most
// 16383 characters; longer text is cut.
char g_scratch[16384];

} // namespace

TErrStreamConsole::TErrStreamConsole() : m_capacity(102400)
{
    m_text = static_cast<char*>(MM_ALLOC(m_capacity, false));
    m_text[0] = '\0';
}

TErrStreamConsole::~TErrStreamConsole()
{
    MM_FREE(m_text);
}

void TErrStreamConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(g_scratch, sizeof g_scratch, format, args);
    va_end(args);
    if (n < 0) n = 0;
    size_t added = std::min(static_cast<size_t>(n), sizeof g_scratch - 1);
    size_t length = std::strlen(m_text);
    // Growth covers the added text plus 1024 spare bytes: at length 102000, adding 500 exceeds
    // 102400, and the capacity becomes 103924.
    if (length + added + 2 >= m_capacity) {
        m_capacity += static_cast<uint32_t>(added) + 1024;
        m_text = static_cast<char*>(MM_REALLOC(m_text, m_capacity));
    }
    // The extra byte copies the terminator, which the next call's strlen relies on to find the
    // end.
    std::memcpy(m_text + length, g_scratch, added + 1);
    m_lastStart = length;
}

// ---------------------------------------------------------------- debug_get_callstack

void F_DebugGetCallstack(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    int32_t maximum = argc > 0 ? RValue_ToInt32(&args[0]) : 100;
    // A negative maximum counts as 0, which gives an array with just the one extra element.
    if (maximum < 0) maximum = 0;
    int32_t depth = VM_StackTraceDepth();
    int32_t shown = depth < maximum ? depth : maximum;
    RefDynamicArrayOfRValue* array = RefDynamicArrayOfRValue::Create();
    // One element more than the records shown: depth 3 with the default maximum of 100 gives 4
    // elements. The loop does not write the last one, so it keeps what Resize put there.
    array->Resize(shown + 1);
    int32_t i = 0;
    for (const StackTraceFrame* f = VM_StackTraceHead; f != nullptr && i < shown; f = f->previous, ++i) {
        const char* name = f->frameName != nullptr ? f->frameName : "";
        if (f->line < 0) {
            RValue_SetString(&array->m_elements[i], name);
        } else {
            std::string text = std::string(name) + ":" + std::to_string(f->line + 1);
            RValue_SetString(&array->m_elements[i], text.c_str());
        }
    }
    RValue_Free(&result);
    result.v64 = 0;
    result.arr = array;
    result.flags = 0;
    result.kind = KIND_ARRAY;
}
