/*
 * Hands native extensions a table of function pointers through which they call back into the
 * runner. Extension_FillRunnerInterface zeroes the table and then writes its slots. Where a runner
 * function already has the right signature its address goes in directly; elsewhere a captureless
 * lambda or a small adapter reorders arguments, drops unused ones, takes a lock or checks for null
 * first. Memory that crosses the border comes from the runner's memory manager, so blocks can be
 * released through the table's own free slot. The table also exposes the addresses of two runner
 * variables, not only functions.
 */
#include "extension/RunnerInterfaceTable.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ArgumentFetch.h"
#include "core/Base64.h"
#include "core/CStringRoutines.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Mutex.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/Timing.h"
#include "core/ValueText.h"
#include "core/ZBObjectBase.h"
#include "extension/RunnerInterface.h"
#include "graphics/SpriteDownload.h"
#include "io/AsyncRequests.h"
#include "io/BufferTable.h"
#include "io/Folders.h"
#include "io/HttpClient.h"
#include "io/LoadSave.h"
#include "library/DsBuiltins.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "script/BuiltinFunctions.h"
#include "script/EntryPoints.h"
#include "script/Scripts.h"

namespace {

int32_t g_reservedFlag = 0;

// Formats in two passes, so the text may have any length: the first vsnprintf only measures, the
// second writes into a block of length + 1 bytes. A result of "abc" measures 3 and allocates 4. A
// negative length means the format failed, and then nothing is printed.
void OutputPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    // vsnprintf uses up the list it is given, so measuring works on a copy and args stays unread
    // for the second pass.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length >= 0) {
        auto* text = static_cast<char*>(MM_ALLOC(static_cast<size_t>(length) + 1, false));
        std::vsnprintf(text, static_cast<size_t>(length) + 1, format, args);
        OutputConsole.Output("%s", text); // printed as it stands, never formatted again
        MM_FREE(text);
    }
    va_end(args);
}

// Unlike OutputPrintf this uses a fixed buffer, so a message longer than 1023 characters is cut
// there; vsnprintf still ends it with a NUL.
void ThrowError(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    VM_ThrowErrorText(text);
}

// Translates a file name to a save-area path (save true) or a bundle path and copies it to the
// caller's buffer. The copy is all or nothing: on false the output is left as it was, never
// holding a shortened path.
bool MapPath(bool save, char* output, int32_t size, const char* name)
{
    if (output == nullptr || size <= 0) return false;
    std::string path;
    if (save)
        LoadSave_TranslateSavePath(path, name);
    else
        LoadSave_TranslateBundlePath(path, name);
    // The size has to cover the NUL too: a path of 10 characters needs a size of at least 11. An
    // empty translation counts as failure.
    if (path.empty() || path.size() + 1 > static_cast<size_t>(size)) return false;
    std::memcpy(output, path.c_str(), path.size() + 1);
    return true;
}

// Gives the object behind a value, or null when the value is missing or of another kind. The
// Struct_Add slots rely on that null to ignore targets that are not structs.
ZBObjectBase* StructOf(const RValue* value)
{
    return value != nullptr && RValue_Kind(value) == KIND_OBJECT ? value->obj : nullptr;
}

} // namespace

void RunnerInterface_DebugPrintf(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text is passed as an argument to "%s", so a percent sign inside it is not taken
    // for a format directive.
    DiagnosticConsole.Output("%s", text);
}

// Writes nothing and returns false when the output is too small. For 5 bytes, (5 + 2) / 3 gives 2
// groups, so outputSize / 4 - 1 must reach 2 and the smallest accepted size is 12. The test for
// sizes below 4 comes first because 0 - 1 would wrap to a huge unsigned number and pass.
bool RunnerInterface_Base64EncodeChecked(const void* data, uint64_t length, char* output, uint64_t outputSize)
{
    // Asks for one four-character group more than the text needs (room for the NUL and one spare group).
    if (outputSize < 4 || outputSize / 4 - 1 < (length + 2) / 3) return false;
    Base64_Encode(data, static_cast<size_t>(length), output);
    return true;
}

// On success the caller owns the returned block and releases it through Code_Free. On failure
// neither output is written.
bool RunnerInterface_BufferGetContent(int32_t buffer, void** memory, int32_t* size)
{
    uint8_t* data = nullptr;
    int32_t n = 0;
    if (!Buffer_GetContent(buffer, &data, &n)) return false;
    // An empty buffer is a success with a null pointer and size 0. The block is freed here, since
    // a caller who sees null has nothing left to release.
    if (n == 0) {
        MM_FREE(data);
        data = nullptr;
    }
    *memory = data;
    *size = n;
    return true;
}

int32_t RunnerInterface_BufferSetContent(int32_t buffer, int32_t offset, const void* memory, int32_t size, bool grow,
                                         bool wrap)
{
    // Held from the lookup to the end of the copy, so that b stays valid against other threads
    // that take the same mutex. An unknown buffer answers -1.
    MutexLock lock(Buffer_Mutex());
    IBuffer* b = Buffer_Get(buffer);
    if (b == nullptr) return -1;
    return IBuffer_CopyMemory(b, memory, size, 0, size, offset, grow, wrap, false);
}

namespace {

// Adds the path to the read or write list unless an entry there covers it already, which keeps
// repeated calls from piling up duplicates. The result is true on each route, null path included,
// so it does not tell whether an entry was added.
bool AddToList(bool write, const char* path, bool folder)
{
    if (path == nullptr) return true;
    if (!FileWhitelist_Covers(write, path, folder)) {
        if (write)
            FileWhitelist_AddWrite(path, folder);
        else
            FileWhitelist_AddRead(path, folder);
    }
    return true;
}

} // namespace

bool RunnerInterface_AddReadFolder(const char* path)
{
    return AddToList(false, path, true);
}
bool RunnerInterface_AddReadFile(const char* path)
{
    return AddToList(false, path, false);
}
bool RunnerInterface_AddWriteFolder(const char* path)
{
    return AddToList(true, path, true);
}
bool RunnerInterface_AddWriteFile(const char* path)
{
    return AddToList(true, path, false);
}

void Extension_FillRunnerInterface(ZBRunnerInterface* t)
{
    // Zeroing comes first, so a slot that is not assigned below reads as null and not as leftover
    // memory.
    std::memset(t, 0, sizeof(*t));
    t->Console_DebugPrintf = RunnerInterface_DebugPrintf;
    t->Console_OutputPrintf = OutputPrintf;
    t->ShowMessageBox = [](const char* text) { ShowMessageBox(text); };
    t->VM_ThrowError = ThrowError;
    t->Code_Alloc = [](size_t size) { return MM_ALLOC(size, false); };
    t->Code_Realloc = [](void* memory, size_t size) { return MM_REALLOC(memory, size); };
    t->Code_Free = [](void* memory) { MM_FREE(memory); };
    t->VM_StrDup = VM_StrDup;
    t->Arg_GetBool = Arg_GetBool;
    t->Arg_GetFloat = Arg_GetFloat;
    t->Arg_GetReal = Arg_GetReal;
    t->Arg_GetInt32 = Arg_GetInt32;
    t->Arg_GetUInt32 = Arg_GetUInt32;
    t->Arg_GetInt64 = Arg_GetInt64;
    t->Arg_GetPointer = Arg_GetPointer;
    t->Arg_GetNumberOrPointer = Arg_GetNumberOrPointer;
    t->Arg_GetString = Arg_GetString;
    t->RValue_ToBool = RValue_ToBool;
    // A value that is already a real is read directly; other kinds go through the conversion.
    t->RValue_GetReal = [](const RValue* v) { return RValue_Kind(v) == KIND_REAL ? v->real : RValue_ToReal(v); };
    t->RValue_ToPointer = [](const RValue* v) { return static_cast<intptr_t>(RValue_ToPointer(v)); };
    t->RValue_ToInt64 = RValue_ToInt64;
    t->RValue_ToInt32 = RValue_ToInt32;
    t->RValue_ToHash = RValue_Hash;
    t->RValue_SetArrayElement = RValue_SetArrayElement;
    t->RValue_GetArrayElement = RValue_GetArrayElement;
    t->RValue_Copy = [](RValue* destination, const RValue* source) { RValue_Copy(destination, source); };
    // Keeps the low 24 bits, so whatever the top byte of kind carries is not reported: 0x01000002
    // comes back as 2.
    t->RValue_GetKind = [](const RValue* v) { return static_cast<int32_t>(v->kind & 0x00FFFFFF); };
    // The old content is released before it is overwritten, as its reference would be lost
    // otherwise. The value ends as undefined with no flags and can be reused.
    t->RValue_FreeAndClear = [](RValue* v) {
        RValue_Free(v);
        *v = RValue_MakeUndefined();
        v->flags = 0;
    };
    t->RValue_SetString = RValue_SetString;
    // Builds a new array and stores the reals at 0 to count - 1. A count of zero or less stores no
    // elements and never reads the source.
    t->RValue_SetRealArray = [](RValue* value, int32_t count, const double* reals) {
        RValue_MakeNewArray(value);
        for (int32_t i = 0; i < count; ++i) {
            RValue r = RValue_MakeReal(reals[i]);
            RValue_SetArrayElementNoCopy(value, &r, nullptr, i);
        }
    };
    t->Script_FindByShortName = Script_FindByShortName;
    t->Code_Function_Find = Code_Function_Find;
    t->Http_Get = [](const char* url, void*, ZBHttpCompletion completion, ZBHttpCleanup cleanup, void* userData) {
        Http_Get(url, completion, cleanup, userData);
    };
    t->Http_PostForm = [](const char* url, const char* body, ZBHttpCompletion completion, ZBHttpCleanup cleanup,
                          void* userData) { Http_PostForm(url, body, completion, cleanup, userData); };
    // Null headers become an empty text before the call. The body size is last in the slot but
    // follows the body in the runner's function.
    t->Http_Request = [](const char* url, const char* method, const char* headers, const void* body,
                         ZBHttpCompletion completion, ZBHttpCleanup cleanup, void* userData, int32_t bodySize) {
        Http_Request(url, method, headers != nullptr ? headers : "", body, bodySize, completion, cleanup, userData);
    };
    t->SpriteAdd_HttpComplete = Sprite_AddCompleted;
    t->SpriteAdd_HttpCleanup = Sprite_AddRequestCleanup;
    t->Sprite_AddEmptyForLoad = [](int32_t* sprite, int32_t xOrigin, int32_t yOrigin, int32_t images,
                                   int32_t flags) -> void* {
        return Sprite_AddPending(sprite, xOrigin, yOrigin, images, flags);
    };
    t->Timing_Time = Timing_Time;
    // One call sleeps at most 3 seconds: 5000000 microseconds becomes 3000000, while 20000 passes
    // unchanged.
    t->Timing_Sleep = [](int64_t microseconds, bool precise) {
        Timing_Sleep(microseconds > 3000000 ? 3000000 : microseconds, precise);
    };
    // The name parameter is ignored. The extension owns the mutex until it passes it to
    // Mutex_Destroy; the other mutex slots cast the pointer back, so they accept only what came
    // from here.
    t->Mutex_Create = [](const char*) -> void* { return new Mutex(nullptr); };
    t->Mutex_Destroy = [](void* m) { delete static_cast<Mutex*>(m); };
    // The comma operator takes the lock first and then yields true, the result the slot's
    // signature asks for.
    t->Mutex_Lock = [](void* m) { return static_cast<Mutex*>(m)->Lock(), true; };
    t->Mutex_Unlock = [](void* m) { static_cast<Mutex*>(m)->Unlock(); };
    t->Async_QueueEvent = [](int32_t map, int32_t eventNumber) -> void* {
        Async_QueueEvent(map, eventNumber);
        return nullptr;
    };
    t->Async_QueueBufferEvent = Async_QueueBufferEvent;
    t->DsMap_CreateWithPairs = DsMap_CreateWithPairs;
    t->DsMap_AddRealFast = DsMap_AddRealFast;
    t->DsMap_AddStringFast = DsMap_AddStringFast;
    t->DsMap_AddInt64Fast = DsMap_AddInt64Fast;
    t->Buffer_GetContent = RunnerInterface_BufferGetContent;
    t->Buffer_SetContent = RunnerInterface_BufferSetContent;
    t->Buffer_Create = Buffer_Create;
    t->ReservedFlag = &g_reservedFlag;
    t->AsyncIdCounter = AsyncRequest_IdCounter();
    t->DsList_New = DsList_New;
    t->DsMap_AddList = DsMap_AddList;
    t->DsList_AddMap = DsList_AddMap;
    t->DsMap_Clear = DsMap_Clear;
    t->DsList_Clear = DsList_Clear;
    t->LoadSave_ExistsInBundle = LoadSave_ExistsInBundle;
    t->LoadSave_MapBundlePath = [](char* out, int32_t size, const char* name) {
        return MapPath(false, out, size, name);
    };
    t->LoadSave_ExistsInSaveArea = LoadSave_ExistsInSaveArea;
    t->LoadSave_MapSavePath = [](char* out, int32_t size, const char* name) { return MapPath(true, out, size, name); };
    t->Base64_EncodeChecked = RunnerInterface_Base64EncodeChecked;
    t->DsList_AddInt64 = DsList_AddInt64;
    t->FileWhitelist_AddReadFolder = RunnerInterface_AddReadFolder;
    t->FileWhitelist_AddReadFile = RunnerInterface_AddReadFile;
    t->FileWhitelist_AddWriteFolder = RunnerInterface_AddWriteFolder;
    t->FileWhitelist_AddWriteFile = RunnerInterface_AddWriteFile;
    t->RValue_KindName = RValue_KindName;
    t->DsMap_AddBool = [](int32_t map, const char* key, bool value) {
        DS_Lock lock;
        DsMap_TryAddBool(map, key, value);
    };
    // The lock is taken before the map lookup, so the map cannot go away between finding and
    // filling it under that lock. A null key or an unknown map does nothing.
    t->DsMap_AddValue = [](int32_t map, const char* key, const RValue* value) {
        DS_Lock lock;
        CDS_Map* m = key != nullptr ? DsMap_Get(map) : nullptr;
        if (m == nullptr) return;
        // The key starts as undefined so that RValue_SetString gets an initialised value. It
        // belongs to this lambda, which releases it after the add.
        RValue k = RValue_MakeUndefined();
        RValue_SetString(&k, key);
        m->Add(&k, value);
        RValue_Free(&k);
    };
    t->DsMap_DestroyUnderLock = [](int32_t map) {
        DS_Lock lock;
        DsMap_Destroy(map);
    };
    t->Struct_Create = [](RValue* result) {
        // Releases what the result held before, so the caller must pass an initialised value, not
        // raw memory.
        RValue_Free(result);
        RValue_InitNewObject(result);
    };
    t->Struct_AddBool = [](RValue* s, const char* name, bool value) {
        if (ZBObjectBase* o = StructOf(s)) o->AddBool(name, value ? 1 : 0, 0);
    };
    t->Struct_AddReal = [](RValue* s, const char* name, double value) {
        if (ZBObjectBase* o = StructOf(s)) o->AddReal(name, value, 0);
    };
    t->Struct_AddInt = [](RValue* s, const char* name, int32_t value) {
        if (ZBObjectBase* o = StructOf(s)) o->AddInt(name, value, 0);
    };
    t->Struct_AddValue = [](RValue* s, const char* name, const RValue* value) {
        if (ZBObjectBase* o = StructOf(s)) o->AddValue(name, value, 0);
    };
    t->Struct_AddString = [](RValue* s, const char* name, const char* text) {
        if (ZBObjectBase* o = StructOf(s)) o->AddString(name, text, 0);
    };
}
