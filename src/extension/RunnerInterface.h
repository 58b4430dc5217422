// ZBRunnerInterface: the table of runner services a native extension library receives through its
// initialisation export. It is a binary interface shared with libraries built on their own: 81 slots of one
// pointer each (648 bytes) in a fixed order, each with a fixed signature. A library copies the table during the
// call; the runner's table lasts only for that call. Texts are NUL-terminated UTF-8; map, list and buffer
// arguments are the script-visible numbers of ds_maps, ds_lists and buffers.
//
// Threads: a library may call the table from its own threads only through the slots that lock (the async-event,
// map and list slots, the buffer content slots, which wait for the end of the frame, and the plain locks of
// slots 41 to 44); every other slot belongs to the main thread, inside a call from the runner.
#pragma once

#include <cstddef>
#include <cstdint>

// Declared only, since the table passes these three types by pointer. A library can include this
// header without their layouts and has to treat them as opaque, using the slots to read or change
// a value.
struct RValue;
class CInstance;
struct HTTP_REQ_CONTEXT;

using ZBHttpCompletion = int32_t (*)(HTTP_REQ_CONTEXT* request, void* userData, int32_t* map);
using ZBHttpCleanup = void (*)(HTTP_REQ_CONTEXT* request);

// A slot is found by its offset, its number times 8, and not by its name. Inserting, removing or
// reordering members therefore makes a library that is already built call the wrong function. A
// changed signature does the same harm without moving anything.
struct ZBRunnerInterface
{
    // Takes a printf-style format, as do slots 1 and 3. Text from outside should be passed as the
    // value for a "%s", because a percent sign in it would otherwise be read as a conversion.
    void (*Console_DebugPrintf)(const char* format, ...);                                                  // 0
    void (*Console_OutputPrintf)(const char* format, ...);                                                 // 1
    void (*ShowMessageBox)(const char* text);                                                              // 2
    void (*VM_ThrowError)(const char* format, ...);                                                        // 3
    // Slots 4 to 6 belong together: memory from Code_Alloc or Code_Realloc goes back through
    // Code_Free and not through the library's own free, which may belong to a different heap.
    void* (*Code_Alloc)(size_t size);                                                                      // 4
    void* (*Code_Realloc)(void* memory, size_t size);                                                      // 5
    void (*Code_Free)(void* memory);                                                                       // 6
    char* (*VM_StrDup)(const char* text);                                                                  // 7
    // Slots 8 to 16 take the argument array and an index but no count, so they cannot notice an
    // index past the end. The library has to compare it with the number of arguments of its call
    // first. Slots 17 to 22 take a single value instead.
    bool (*Arg_GetBool)(const RValue* args, int index);                                                    // 8
    float (*Arg_GetFloat)(const RValue* args, int index);                                                  // 9
    double (*Arg_GetReal)(const RValue* args, int index);                                                  // 10
    int32_t (*Arg_GetInt32)(const RValue* args, int index);                                                // 11
    uint32_t (*Arg_GetUInt32)(const RValue* args, int index);                                              // 12
    int64_t (*Arg_GetInt64)(const RValue* args, int index);                                                // 13
    void* (*Arg_GetPointer)(const RValue* args, int index);                                                // 14
    int64_t (*Arg_GetNumberOrPointer)(const RValue* args, int index);                                      // 15
    const char* (*Arg_GetString)(const RValue* args, int index);                                           // 16
    bool (*RValue_ToBool)(const RValue* value);                                                            // 17
    double (*RValue_GetReal)(const RValue* value);                                                         // 18
    intptr_t (*RValue_ToPointer)(const RValue* value);                                                     // 19
    int64_t (*RValue_ToInt64)(const RValue* value);                                                        // 20
    int32_t (*RValue_ToInt32)(const RValue* value);                                                        // 21
    uint32_t (*RValue_ToHash)(const RValue* value);                                                        // 22
    void (*RValue_SetArrayElement)(RValue* variable, const RValue* value, CInstance* self, int32_t index); // 23
    bool (*RValue_GetArrayElement)(RValue* result, RValue* container, CInstance* self, int32_t index, bool asReference,
                                   bool copyOnWrite);                               // 24
    // Destination first and source second, the order of memcpy.
    void (*RValue_Copy)(RValue* destination, const RValue* source);                 // 25
    int32_t (*RValue_GetKind)(const RValue* value);                                 // 26
    void (*RValue_FreeAndClear)(RValue* value);                                     // 27
    void (*RValue_SetString)(RValue* value, const char* text);                      // 28
    void (*RValue_SetRealArray)(RValue* value, int32_t count, const double* reals); // 29
    int32_t (*Script_FindByShortName)(const char* text);                            // 30
    // Keeps the place of slot 31. Without it, slot 32 would move from byte 256 to byte 248, and
    // each later slot would move with it. A library must not call through it.
    void* reserved31;                                                               // 31, always null
    // Gives two answers: the bool says whether the name was found, and the number goes out through
    // id. Use id only after true.
    bool (*Code_Function_Find)(const char* name, int32_t* id);                      // 32
    // Slots 33 to 35 return nothing; the outcome arrives through completion, which gets userData
    // back. What userData points to must therefore still exist at that time. The cleanup callback
    // receives the request alone. The unused parameter has to stay, or the ones after it would
    // shift.
    void (*Http_Get)(const char* url, void* unused, ZBHttpCompletion completion, ZBHttpCleanup cleanup,
                     void* userData); // 33
    void (*Http_PostForm)(const char* url, const char* body, ZBHttpCompletion completion, ZBHttpCleanup cleanup,
                          void* userData); // 34
    // The body is raw memory with its length in bodySize, so it may contain zero bytes. The body
    // of Http_PostForm has no length and ends at its NUL.
    void (*Http_Request)(const char* url, const char* method, const char* headers, const void* body,
                         ZBHttpCompletion completion, ZBHttpCleanup cleanup, void* userData, int32_t bodySize); // 35
    // Slots 36 and 37 have exactly the types ZBHttpCompletion and ZBHttpCleanup, so they can be
    // passed as the callbacks of slots 33 to 35, with record travelling as userData.
    int32_t (*SpriteAdd_HttpComplete)(HTTP_REQ_CONTEXT* request, void* record, int32_t* map);                   // 36
    void (*SpriteAdd_HttpCleanup)(HTTP_REQ_CONTEXT* request);                                                   // 37
    void* (*Sprite_AddEmptyForLoad)(int32_t* sprite, int32_t xOrigin, int32_t yOrigin, int32_t images,
                                    int32_t flags);                                   // 38
    int64_t (*Timing_Time)();                                                         // 39
    // Counts in microseconds: a pause of 16 milliseconds is 16000, not 16.
    void (*Timing_Sleep)(int64_t microseconds, bool precise);                         // 40
    // The handle is opaque. Create it once, pair each successful Mutex_Lock with one Mutex_Unlock,
    // and give it back through Mutex_Destroy when no thread uses it any more.
    void* (*Mutex_Create)(const char* name);                                          // 41
    void (*Mutex_Destroy)(void* mutex);                                               // 42
    bool (*Mutex_Lock)(void* mutex);                                                  // 43
    void (*Mutex_Unlock)(void* mutex);                                                // 44
    void* (*Async_QueueEvent)(int32_t map, int32_t eventNumber);                      // 45
    // Map, buffer and event number are all int32_t, so the compiler accepts them in a wrong order.
    // Compared with slot 45, the buffer comes between the other two.
    void (*Async_QueueBufferEvent)(int32_t map, int32_t buffer, int32_t eventNumber); // 46
    // The compiler checks nothing after count. It has to match the pairs really passed, since a
    // larger number makes the runner read arguments that are not there.
    int32_t (*DsMap_CreateWithPairs)(int32_t count, ...);                             // 47
    bool (*DsMap_AddRealFast)(int32_t map, const char* key, double value);            // 48
    bool (*DsMap_AddStringFast)(int32_t map, const char* key, const char* value);     // 49
    bool (*DsMap_AddInt64Fast)(int32_t map, const char* key, int64_t value);          // 50
    bool (*Buffer_GetContent)(int32_t buffer, void** memory, int32_t* size);          // 51
    int32_t (*Buffer_SetContent)(int32_t buffer, int32_t offset, const void* memory, int32_t size, bool grow,
                                 bool wrap);                                                            // 52
    int32_t (*Buffer_Create)(int32_t size, int32_t kind, int32_t alignment);                            // 53
    // Holds the address of an int32_t, not a function. A copied table keeps the same address and
    // so sees the current value, not the one from the time of the copy. Slot 55 works the same
    // way.
    int32_t* ReservedFlag;                                                                              // 54, data
    int32_t* AsyncIdCounter;                                                                            // 55, data
    int32_t (*DsList_New)();                                                                            // 56
    void (*DsMap_AddList)(int32_t map, const char* key, int32_t list);                                  // 57
    void (*DsList_AddMap)(int32_t list, int32_t map);                                                   // 58
    void (*DsMap_Clear)(int32_t map);                                                                   // 59
    void (*DsList_Clear)(int32_t list);                                                                 // 60
    bool (*LoadSave_ExistsInBundle)(const char* name);                                                  // 61
    bool (*LoadSave_MapBundlePath)(char* output, int32_t size, const char* name);                       // 62
    bool (*LoadSave_ExistsInSaveArea)(const char* name);                                                // 63
    bool (*LoadSave_MapSavePath)(char* output, int32_t size, const char* name);                         // 64
    // Base64 turns each started group of 3 bytes into 4 characters: 300 bytes need 400 characters
    // and 10 bytes need 16, before any terminator. Size the output for that.
    bool (*Base64_EncodeChecked)(const void* data, uint64_t length, char* output, uint64_t outputSize); // 65
    void (*DsList_AddInt64)(int32_t list, int64_t value);                                               // 66
    bool (*FileWhitelist_AddReadFolder)(const char* path);                                              // 67
    bool (*FileWhitelist_AddReadFile)(const char* path);                                                // 68
    bool (*FileWhitelist_AddWriteFolder)(const char* path);                                             // 69
    bool (*FileWhitelist_AddWriteFile)(const char* path);                                               // 70
    const char* (*RValue_KindName)(const RValue* value);                                                // 71
    void (*DsMap_AddBool)(int32_t map, const char* key, bool value);                                    // 72
    void (*DsMap_AddValue)(int32_t map, const char* key, const RValue* value);                          // 73
    void (*DsMap_DestroyUnderLock)(int32_t map);                                                        // 74
    // Comes before slots 76 to 80, which add members to the struct value it writes to result.
    void (*Struct_Create)(RValue* result);                                                              // 75
    void (*Struct_AddBool)(RValue* structValue, const char* name, bool value);                          // 76
    void (*Struct_AddReal)(RValue* structValue, const char* name, double value);                        // 77
    // Takes 32 bits only. A larger number is cut down on the way in: 4294967296 would arrive as 0.
    // Slot 79 accepts a whole RValue instead.
    void (*Struct_AddInt)(RValue* structValue, const char* name, int32_t value);                        // 78
    void (*Struct_AddValue)(RValue* structValue, const char* name, const RValue* value);                // 79
    void (*Struct_AddString)(RValue* structValue, const char* name, const char* text);                  // 80
};

// Holds only with 8-byte pointers; with 4-byte ones the size would be 324. It catches an added or
// dropped slot, but two swapped slots keep the size.
static_assert(sizeof(ZBRunnerInterface) == 648, "the runner interface is 81 pointer-sized slots");
// The offset checks tie four members to their numbers, here byte 248, and so catch a slot added in
// one place and removed in another. Swaps between the checked members still pass, so the order has
// to be kept by hand.
static_assert(offsetof(ZBRunnerInterface, reserved31) == 31 * 8);
static_assert(offsetof(ZBRunnerInterface, ReservedFlag) == 54 * 8);
static_assert(offsetof(ZBRunnerInterface, AsyncIdCounter) == 55 * 8);
// Byte 640, the start of the last slot. A slot appended after it leaves this check true, but the
// size above and the count in its message have to grow.
static_assert(offsetof(ZBRunnerInterface, Struct_AddString) == 80 * 8);

// The symbol of the initialisation export on this platform: `ZBExtensionInitialise(const ZBRunnerInterface*,
// size_t)` as C++ names it (its result, none, bool or real, is ignored).
constexpr const char* ZB_EXTENSION_INITIALISE_EXPORT = "_Z21ZBExtensionInitialisePK17ZBRunnerInterfacem";
