// The event, collector, external-call, extension-option and debug built-ins.
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/GCCollect.h"
#include "core/MemoryManager.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"
#include "library/LibraryBuiltins.h"
#include "library/LibraryServices.h"
#include "library/LibrarySupport.h"
#include "library/MiscFunctions.h"
#include "objectmodel/Properties.h"

void F_EventInherited(BUILTIN_ARGS)
{
    Event_Inherited(self, other);
}

void F_EventPerform(BUILTIN_ARGS)
{
    int32_t type = Arg_GetInt32(args, 0);
    int32_t number = Arg_GetInt32(args, 1);
    const LibraryServices& s = Library_Services();
    // The arguments are read before this test, so a bad argument is handled first even when the
    // service is absent.
    if (s.PerformEventSafe == nullptr) {
        Library_NotAvailable();
        return;
    }
    s.PerformEventSafe(self, other, type, number);
}

void F_EventPerformObject(BUILTIN_ARGS)
{
    int32_t object = Arg_GetInt32(args, 0);
    int32_t type = Arg_GetInt32(args, 1);
    int32_t number = Arg_GetInt32(args, 2);
    const LibraryServices& s = Library_Services();
    if (s.PerformEvent == nullptr) {
        Library_NotAvailable();
        return;
    }
    // Unlike event_perform, the caller names the object whose event runs, while self and other
    // stay the current instances.
    s.PerformEvent(self, other, object, type, number);
}

void F_EventUser(BUILTIN_ARGS)
{
    // The script passes the bare user number; Event_User adds the base, so 3 becomes event number
    // 13.
    Event_User(self, other, Arg_GetInt32(args, 0));
}

void F_EventPerformAsync(BUILTIN_ARGS)
{
    int32_t number = Arg_GetInt32(args, 0);
    int32_t map = Arg_GetInt32(args, 1);
    Event_PerformAsync(self, other, number, map);
}

void F_ExternalDefine(BUILTIN_ARGS)
{
    // Set first so that the early returns below leave -1 as the result; only a successful
    // definition overwrites it.
    Library_SetResult(result, RValue_MakeReal(-1));
    // The count is checked before any argument is read.
    if (argc < 5) {
        VM_ThrowError("Wrong number of arguments to external_define()");
        return;
    }
    // Argument 4 holds the declared count and the types follow from index 5, so two declared
    // arguments need argc 7. The types are read only when the counts agree, and the sum is formed
    // in 64 bits so that a huge declared count cannot overflow. On a mismatch the list stays empty
    // and the check below rejects the call before looking at it.
    int32_t declared = Arg_GetInt32(args, 4);
    std::vector<int32_t> types;
    if (static_cast<int64_t>(argc) == static_cast<int64_t>(declared) + 5)
        for (int32_t i = 0; i < declared; ++i)
            types.push_back(Arg_GetInt32(args, 5 + i));
    // Must stay ahead of the stringArguments loop: it limits declared to 16, the size of that
    // array.
    if (const char* message = External_CheckDefinition(argc, declared, types.data())) {
        VM_ThrowError("%s", message);
        return;
    }
    const char* library = Arg_GetString(args, 0);
    const char* name = Arg_GetString(args, 1);
    int32_t callType = Arg_GetInt32(args, 2);
    int32_t resultType = Arg_GetInt32(args, 3);
    const LibraryServices& s = Library_Services();
    if (s.DLL_Define == nullptr) {
        Library_NotAvailable();
        return;
    }
    bool stringArguments[16] = {};
    // Type 1 marks a string; any other type value is passed on as not a string.
    for (int32_t i = 0; i < declared; ++i)
        stringArguments[i] = types[static_cast<size_t>(i)] == 1;
    int32_t id = s.DLL_Define(library, name, callType, declared, stringArguments, resultType == 1);
    // The service answers -1 for failure, so -1 is never handed to the script as a valid id.
    if (id == -1) {
        VM_ThrowError("Error defining an external function.");
        return;
    }
    Library_SetResult(result, RValue_MakeReal(id));
}

void F_ExternalCall(BUILTIN_ARGS)
{
    // A call with no arguments counts as id -1. Negative ids, including the -1 left by a failed
    // external_define, return -1 without reaching the service.
    int32_t id = argc > 0 ? Arg_GetInt32(args, 0) : -1;
    if (id < 0) {
        Library_SetResult(result, RValue_MakeReal(-1));
        return;
    }
    const LibraryServices& s = Library_Services();
    if (s.DLL_Call == nullptr) {
        Library_NotAvailable();
        return;
    }
    // Skips the id so that the service sees only the function's own arguments, and lets it write
    // the result in place.
    s.DLL_Call(self, other, id, argc - 1, args + 1, &result);
}

void F_ExternalFree(BUILTIN_ARGS)
{
    const char* library = Arg_GetString(args, 0);
    const LibraryServices& s = Library_Services();
    if (s.DLL_Free == nullptr) {
        Library_NotAvailable();
        return;
    }
    if (library != nullptr) s.DLL_Free(library);
}

void F_ExtensionGetString(BUILTIN_ARGS)
{
    // Tested before the reads below, since args[1] exists only when two arguments were passed.
    if (argc != 2) {
        VM_ThrowError("extension_get_string() - should be passed two parameters");
        return;
    }
    const char* extension = Arg_GetString(args, 0);
    const char* option = Arg_GetString(args, 1);
    const LibraryServices& s = Library_Services();
    // Both hooks are needed: the first tells a missing extension from a missing option, the second
    // reads the text.
    if (s.Options_HasSection == nullptr || s.Options_ReadString == nullptr) {
        Library_NotAvailable();
        return;
    }
    if (!s.Options_HasSection(extension)) {
        VM_ThrowError("extension_get_string() - Extension not found, extension name not listed with options");
        return;
    }
    const char* text = s.Options_ReadString(extension, option, "<none>");
    if (text == nullptr) {
        VM_ThrowError("extension_get_string() - Option name not found, option name not listed with options");
        return;
    }
    RValue_SetString(&result, text);
}

void F_GCCollect(BUILTIN_ARGS)
{
    GC_RequestCollection();
}

void F_GCEnable(BUILTIN_ARGS)
{
    GC_SetEnabled(Arg_GetBool(args, 0));
}

void F_GCIsEnabled(BUILTIN_ARGS)
{
    Library_SetResult(result, RValue_MakeReal(GC_IsEnabled() ? 1 : 0));
}

void F_GCTargetFrameTime(BUILTIN_ARGS)
{
    int64_t t = Arg_GetInt64(args, 0);
    // A negative time is stored as 0.
    GC_SetTargetFrameTime(t < 0 ? 0 : t);
}

void F_GCGetTargetFrameTime(BUILTIN_ARGS)
{
    Library_SetResult(result, RValue_MakeInt64(GC_GetTargetFrameTime()));
}

void F_GCGetStats(BUILTIN_ARGS)
{
    const GCStats stats = GC_GetStats();
    // The object counts and the traversal time are given only for valid statistics of generations
    // 0 to 4. With generationCollected at 5 they read 0, while collection_time, gc_frame and
    // generation_collected are still filled in.
    bool perGeneration = stats.valid && stats.generationCollected < 5;
    ZBObjectBase* o = JS_NewPlainObject();
    RValue_Free(&result);
    // From here result and o refer to the same struct, so the members added below show up in the
    // result.
    result = Library_ObjectValue(o);
    o->AddReal("objects_touched", perGeneration ? stats.marked : 0, 0);
    o->AddReal("objects_collected", perGeneration ? stats.freed : 0, 0);
    o->AddReal("traversal_time", perGeneration ? static_cast<double>(stats.timeMicros) : 0, 0);
    o->AddReal("collection_time", static_cast<double>(stats.collectionTime), 0);
    o->AddReal("gc_frame", stats.frame, 0);
    o->AddReal("generation_collected", stats.generationCollected, 0);
    // This number must match the bound of the loop that fills the array below.
    o->AddReal("num_generations", 5, 0);
    RValue counts = RValue_MakeUndefined();
    RValue_MakeNewArray(&counts);
    for (int32_t g = 0; g < 5; ++g) {
        RValue n = RValue_MakeReal(0); // the collector keeps no per-generation object counts
        RValue_SetArrayElementNoCopy(&counts, &n, nullptr, g);
    }
    {
        // Names o as the owner while the array is attached; the inner braces end that before the
        // array is released.
        GCOwnerScope owner(o);
        o->AddValue("num_objects_in_generation", &counts, 0);
    }
    // Drops the local hold on the array, so the struct must have its own by now.
    RValue_Free(&counts);
}

void F_ShowDebugMessage(BUILTIN_ARGS)
{
    // Passed unconverted, because Debug_ShowMessage turns any kind of value into text.
    Debug_ShowMessage(&args[0]);
}

void F_ShowDebugOverlay(BUILTIN_ARGS)
{
    bool on = Arg_GetBool(args, 0);
    const LibraryServices& s = Library_Services();
    // A missing hook and a hook that refuses the switch are reported alike.
    if (s.SetSwitch == nullptr || !s.SetSwitch(LIBRARY_SWITCH_DEBUG_OVERLAY, on)) Library_NotAvailable();
}

void F_DebugEvent(BUILTIN_ARGS)
{
    const char* name = Arg_GetString(args, 0);
    // The name goes through a %s format so that percent signs in script text are printed as they
    // are.
    MemoryManager_LogEvent("%s", name != nullptr ? name : "");
    ZBObjectBase* o = JS_NewPlainObject();
    RValue_Free(&result);
    result = Library_ObjectValue(o);
    // The request adds its members to the struct already held by result. A null or unknown name
    // matches no request, so the script gets the struct with nothing added.
    Debug_PerformRequest(Debug_MatchRequest(name), o);
    const LibraryDataFlags& flags = Library_DataFlags();
    const LibraryServices& s = Library_Services();
    // The same conditions as in Debug_WriteMessage, plus the null test, because the raw name is
    // sent here.
    if (flags.newerTool && !flags.quiet && s.Debug_AddMessage != nullptr && name != nullptr)
        s.Debug_AddMessage(1, name);
}

// Built-ins registered here whose owning areas bind them with Code_Function_Replace.
void F_AwaitingOwner(BUILTIN_ARGS)
{
    Library_NotAvailable();
}
