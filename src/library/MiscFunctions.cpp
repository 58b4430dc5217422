/*
 * Runs inherited, user and asynchronous events, writes debug messages, carries out debug requests
 * and validates external function definitions. Work owned by other areas goes through the hooks of
 * Library_Services(), which may be null, so each is tested before it is called. A debug request
 * takes two steps: Debug_MatchRequest turns the name into an enum value, then Debug_PerformRequest
 * acts on it and may add members to the caller's struct.
 */
#include "library/MiscFunctions.h"

#include <cstring>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ValueText.h"
#include "core/ZBObjectBase.h"
#include "library/LibraryServices.h"
#include "library/LibrarySupport.h"
#include "library/TypeFunctions.h"
#include "script/VariableAccess.h"

void Event_Inherited(CInstance* self, CInstance* other)
{
    const LibraryServices& s = Library_Services();
    // All three hooks are tested together, so the call never stops halfway for lack of one.
    if (s.RunningEvent == nullptr || s.ObjectParent == nullptr || s.PerformEvent == nullptr) {
        Library_NotAvailable();
        return;
    }
    int32_t object = -1, type = 0, number = 0;
    // Outside a running event, or when its object no longer exists, the call quietly does nothing.
    if (!s.RunningEvent(&object, &type, &number) || !Object_Exists(object)) return;
    // The parent is that of the object whose event is running, not of self. When an instance of a
    // child object runs its parent's event, starting from self would find that same parent again
    // instead of the next one up.
    int32_t parent = s.ObjectParent(object);
    if (parent < 0 || !Object_Exists(parent)) return;
    s.PerformEvent(self, other, parent, type, number);
}

void Event_User(CInstance* self, CInstance* other, int32_t n)
{
    const LibraryServices& s = Library_Services();
    if (s.PerformEventSafe == nullptr) {
        Library_NotAvailable();
        return;
    }
    // User events 0 to 15 become numbers 10 to 25. The range of n is not checked here.
    s.PerformEventSafe(self, other, EVENT_TYPE_OTHER, n + EVENT_NUMBER_USER_BASE);
}

void Event_PerformAsync(CInstance*, CInstance*, int32_t eventNumber, int32_t mapIndex)
{
    const LibraryServices& s = Library_Services();
    if (s.Async_QueueEvent == nullptr) {
        Library_NotAvailable();
        return;
    }
    // The event is queued, not run at once, and the instances are not used. The hook takes the map
    // first, the reverse of this function's parameters.
    s.Async_QueueEvent(mapIndex, eventNumber);
}

void Debug_WriteMessage(const char* text, int32_t length)
{
    if (length > DEBUG_MESSAGE_PIECE + 1) {
        // Subtracting 1 keeps the last piece from being empty. Length 2046 gives 2045 / 1023 = 1
        // full piece and a last one of 1023 bytes; length 1025 leaves 2 bytes for the last. The
        // last piece is printed up to its terminator, so length must match the text.
        int32_t pieces = (length - 1) / DEBUG_MESSAGE_PIECE;
        for (int32_t i = 0; i < pieces; ++i)
            OutputConsole.Output("%.*s", DEBUG_MESSAGE_PIECE, text + i * DEBUG_MESSAGE_PIECE);
        OutputConsole.Output("%s\n", text + pieces * DEBUG_MESSAGE_PIECE);
    } else {
        OutputConsole.Output("%s\n", text);
    }
    const LibraryDataFlags& flags = Library_DataFlags();
    const LibraryServices& s = Library_Services();
    // The debugger gets the text whole, not in pieces.
    if (flags.newerTool && !flags.quiet && s.Debug_AddMessage != nullptr) s.Debug_AddMessage(1, text);
}

void Debug_ShowMessage(const RValue* value)
{
    if (value->kind == KIND_STRING) {
        // Strings skip the conversion below; one without text is written as an empty line.
        const char* text = value->str != nullptr && value->str->m_text != nullptr ? value->str->m_text : "";
        Debug_WriteMessage(text, static_cast<int32_t>(std::strlen(text)));
        return;
    }
    GrowableText text;
    text.Init(256);
    RValue_AppendText(&text, value);
    Debug_WriteMessage(text.Text(), text.Length());
}

DebugRequest Debug_MatchRequest(const char* name)
{
    struct Keyword
    {
        const char* text;
        // How many leading characters must match, which may be fewer than the keyword has:
        // DumpMemory needs only DumpMe.
        size_t compared;
        DebugRequest request;
    };
    static const Keyword kKeywords[] = {
        {"DumpMemory", 6, DEBUG_REQUEST_DUMP_MEMORY},
        {"VMTraceOn", 9, DEBUG_REQUEST_VM_TRACE_ON},
        {"VMTraceOff", 10, DEBUG_REQUEST_VM_TRACE_OFF},
        {"VMBadRefsIgnore", 15, DEBUG_REQUEST_BAD_REFS_IGNORE},
        {"VMBadRefsCrash", 14, DEBUG_REQUEST_BAD_REFS_CRASH},
        {"MultithreadGCOn", 15, DEBUG_REQUEST_MULTITHREAD_GC_ON},
        {"MultithreadGCOff", 15, DEBUG_REQUEST_MULTITHREAD_GC_OFF},
        {"OutputDebugOn", 13, DEBUG_REQUEST_OUTPUT_DEBUG_ON},
        {"OutputDebugOff", 14, DEBUG_REQUEST_OUTPUT_DEBUG_OFF},
        {"BreakOnError", 12, DEBUG_REQUEST_BREAK_ON_ERROR},
        {"ResourceCounts", 14, DEBUG_REQUEST_RESOURCE_COUNTS},
    };
    if (name == nullptr) return DEBUG_REQUEST_NONE;
    // Matching is case-sensitive and ignores what follows the compared part, so VMTraceOn2 still
    // turns the trace on. No compared part is the beginning of another, so the order of the table
    // does not matter; a new entry should keep it so.
    for (const Keyword& k : kKeywords)
        if (std::strncmp(name, k.text, k.compared) == 0) return k.request;
    return DEBUG_REQUEST_NONE;
}

namespace {

void AddTotal(void* user, const char* name, long long bytes)
{
    // user is the struct that Debug_PerformRequest handed to MemoryManager_ReportTotal.
    DumpMemory_AddEntry(static_cast<ZBObjectBase*>(user), name, bytes);
}

void SetSwitch(LibrarySwitch which, bool on)
{
    const LibraryServices& s = Library_Services();
    // A missing hook is ignored without a report, and so is the answer of the hook.
    if (s.SetSwitch != nullptr) s.SetSwitch(which, on);
}

struct ResourceLine
{
    ResourceKind kind;
    // Must contain exactly one %d, since it is printed with the count alone.
    const char* format;
    const char* countName; // null: printed only
    // Must be set whenever countName is, because only countName is tested before both are used.
    const char* maxName;
};
// Lines are printed in this order.
const ResourceLine kResourceLines[] = {
    {RESOURCE_DS_LISTS, "DS Lists: %d\n", "listCount", "listMaxIndex"},
    {RESOURCE_DS_MAPS, "DS Maps: %d\n", "mapCount", "mapMaxIndex"},
    {RESOURCE_DS_QUEUES, "DS Queues: %d\n", "queueCount", "queueMaxIndex"},
    {RESOURCE_DS_GRIDS, "DS Grids: %d\n", "gridCount", "gridMaxIndex"},
    {RESOURCE_DS_PRIORITIES, "DS Priority: %d\n", "priorityCount", "priorityMaxIndex"},
    {RESOURCE_DS_STACKS, "DS Stacks: %d\n", "stackCount", "stackMaxIndex"},
    {RESOURCE_MP_GRIDS, "MP Grids: %d\n", "mpGridCount", "mpGridMaxIndex"},
    {RESOURCE_INSTANCES, "Instances: %d\n", nullptr, nullptr},
    {RESOURCE_SPRITES, "Sprites: %d\n", nullptr, nullptr},
    {RESOURCE_SURFACES, "Surfaces: %d\n", nullptr, nullptr},
    {RESOURCE_PATHS, "Paths: %d\n", nullptr, nullptr},
    {RESOURCE_BUFFERS, "Buffers: %d\n", "bufferCount", "bufferMaxIndex"},
    {RESOURCE_FONTS, "Fonts: %d\n", nullptr, nullptr},
    {RESOURCE_ROOMS, "Rooms: %d\n", nullptr, nullptr},
    {RESOURCE_TIMELINES, "Timelines: %d\n", nullptr, nullptr},
    {RESOURCE_AUDIO_EMITTERS, "Audio Emitters: %d\n", nullptr, nullptr},
    {RESOURCE_PARTICLE_SYSTEMS, "Particle Systems: %d\n", nullptr, nullptr},
    {RESOURCE_PARTICLE_TYPES, "Particle Types: %d\n", nullptr, nullptr},
    {RESOURCE_PARTICLE_EMITTERS, "Particle Emitters: %d\n", nullptr, nullptr},
};

void ReportResources(ZBObjectBase* result)
{
    OutputConsole.Output("Resource Counts\n");
    const LibraryServices& s = Library_Services();
    for (const ResourceLine& line : kResourceLines) {
        // Reset for every kind so that no number carries over from the previous line.
        int32_t count = 0, maxIndex = 0;
        // A kind whose area reports nothing is left out rather than shown as 0.
        if (s.ResourceCount == nullptr || !s.ResourceCount(line.kind, &count, &maxIndex)) continue;
        OutputConsole.Output(line.format, count);
        // Kinds without names, such as sprites, appear on the console but not in the struct. A
        // null result limits the whole report to the console.
        if (line.countName != nullptr && result != nullptr) {
            result->AddInt(line.countName, count, 0);
            result->AddInt(line.maxName, maxIndex, 0);
        }
    }
}

} // namespace

void Debug_PerformRequest(DebugRequest request, ZBObjectBase* result)
{
    switch (request) {
    case DEBUG_REQUEST_DUMP_MEMORY:
        MemoryManager_ReportTotal(AddTotal, result);
        break;
    case DEBUG_REQUEST_VM_TRACE_ON:
        SetSwitch(LIBRARY_SWITCH_VM_TRACE, true);
        break;
    case DEBUG_REQUEST_VM_TRACE_OFF:
        SetSwitch(LIBRARY_SWITCH_VM_TRACE, false);
        break;
    case DEBUG_REQUEST_BAD_REFS_IGNORE:
        SetSwitch(LIBRARY_SWITCH_VM_BAD_REFS_IGNORE, true);
        break;
    case DEBUG_REQUEST_BAD_REFS_CRASH:
        // Crashing on bad references is not a switch of its own but the ignore switch turned off.
        SetSwitch(LIBRARY_SWITCH_VM_BAD_REFS_IGNORE, false);
        break;
    case DEBUG_REQUEST_MULTITHREAD_GC_ON:
        SetSwitch(LIBRARY_SWITCH_MULTITHREAD_GC, true);
        break;
    case DEBUG_REQUEST_MULTITHREAD_GC_OFF:
        SetSwitch(LIBRARY_SWITCH_MULTITHREAD_GC, false);
        break;
    case DEBUG_REQUEST_OUTPUT_DEBUG_ON:
        // Goes straight to the console, so it works without the SetSwitch hook.
        Console_SetSystemDebugger(true);
        break;
    case DEBUG_REQUEST_OUTPUT_DEBUG_OFF:
        Console_SetSystemDebugger(false);
        break;
    case DEBUG_REQUEST_BREAK_ON_ERROR:
        SetSwitch(LIBRARY_SWITCH_BREAK_ON_ERROR, true);
        break;
    case DEBUG_REQUEST_RESOURCE_COUNTS:
        ReportResources(result);
        break;
    case DEBUG_REQUEST_NONE:
        break;
    }
}

const char* External_CheckDefinition(int32_t argc, int32_t declaredCount, const int32_t* argumentTypes)
{
    // Comes first because the loop below trusts argumentTypes to hold declaredCount entries. With
    // no declared arguments the array is never read and may be null.
    if (argc < 5 || static_cast<int64_t>(argc) != static_cast<int64_t>(declaredCount) + 5)
        return "Wrong number of arguments to external_define()";
    if (declaredCount > 16) return "DLL functions can have at most 16 arguments";
    // Up to four arguments may mix strings and numbers. From five on every type must be 0, so five
    // arguments with one string are refused, and 17 already fail the limit above.
    if (declaredCount > 4) {
        for (int32_t i = 0; i < declaredCount; ++i)
            if (argumentTypes[i] != 0) return "DLL functions with more than 4 arguments cannot have string arguments";
    }
    return nullptr;
}
