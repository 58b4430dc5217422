// What the library's built-ins need of areas above it: event dispatch, instance alarms, the frame timer, native
// library calls, the options file, the debugger link and switches of the interpreter and the error display (the
// collector's settings are core's own routines, called directly). Each owning area installs its routines at
// start-up; a built-in whose routine is missing raises "<name>() is not available". Debugger messages, the
// debug_event switches and the resource report lines are optional: without their routine they are left out.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class CInstance;

// Switches that debug_event and show_debug_overlay set in other areas.
enum LibrarySwitch
{
    LIBRARY_SWITCH_VM_TRACE,
    LIBRARY_SWITCH_VM_BAD_REFS_IGNORE,
    LIBRARY_SWITCH_MULTITHREAD_GC,
    LIBRARY_SWITCH_BREAK_ON_ERROR,
    LIBRARY_SWITCH_DEBUG_OVERLAY,
};

// Resource kinds of the debug_event resource report.
enum ResourceKind
{
    RESOURCE_DS_LISTS,
    RESOURCE_DS_MAPS,
    RESOURCE_DS_QUEUES,
    RESOURCE_DS_GRIDS,
    RESOURCE_DS_PRIORITIES,
    RESOURCE_DS_STACKS,
    RESOURCE_MP_GRIDS,
    RESOURCE_INSTANCES,
    RESOURCE_SPRITES,
    RESOURCE_SURFACES,
    RESOURCE_PATHS,
    RESOURCE_BUFFERS,
    RESOURCE_FONTS,
    RESOURCE_ROOMS,
    RESOURCE_TIMELINES,
    RESOURCE_AUDIO_EMITTERS,
    RESOURCE_PARTICLE_SYSTEMS,
    RESOURCE_PARTICLE_TYPES,
    RESOURCE_PARTICLE_EMITTERS,
    RESOURCE_KIND_COUNT
};

struct LibraryServices
{
    // Event dispatch.
    void (*PerformEvent)(CInstance* self, CInstance* other, int32_t objectIndex, int32_t eventType,
                         int32_t eventNumber) = nullptr;
    // The event of self's own object type; a script exception that escapes is reported as uncaught.
    void (*PerformEventSafe)(CInstance* self, CInstance* other, int32_t eventType, int32_t eventNumber) = nullptr;
    // The running event (false when none runs).
    bool (*RunningEvent)(int32_t* objectIndex, int32_t* eventType, int32_t* eventNumber) = nullptr;
    // The parent object type, or -1.
    int32_t (*ObjectParent)(int32_t objectIndex) = nullptr;
    // Queues an asynchronous Other event carrying the map.
    void (*Async_QueueEvent)(int32_t mapIndex, int32_t eventNumber) = nullptr;

    // Alarms of an instance: -1 outside 0-11 (set ignores those).
    int32_t (*GetAlarm)(CInstance* instance, int32_t index) = nullptr;
    void (*SetAlarm)(CInstance* instance, int32_t index, int32_t value) = nullptr;

    // The frame timer's set speed in frames per second (0: not set); setting restarts its accumulated time.
    double (*FrameTimer_GetFPS)() = nullptr;
    void (*FrameTimer_SetFPS)(double fps) = nullptr;

    // Native libraries: the function id (-1 on failure), the call, and the release of a library.
    int32_t (*DLL_Define)(const char* library, const char* name, int32_t callType, int32_t argumentCount,
                          const bool* stringArguments, bool stringResult) = nullptr;
    void (*DLL_Call)(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                     RValue* result) = nullptr;
    void (*DLL_Free)(const char* library) = nullptr;

    // The options file: whether a section exists, and the text of an option (the default when the section
    // lacks it; null when no text can be read).
    bool (*Options_HasSection)(const char* section) = nullptr;
    const char* (*Options_ReadString)(const char* section, const char* option, const char* fallback) = nullptr;

    // The debugger link's message queue.
    void (*Debug_AddMessage)(int32_t category, const char* text) = nullptr;
    // Switches of other areas; false when no area owns that switch.
    bool (*SetSwitch)(LibrarySwitch which, bool on) = nullptr;
    // Live count and slots handed out of a resource kind; false when its area reports none.
    bool (*ResourceCount)(ResourceKind kind, int32_t* count, int32_t* maxIndex) = nullptr;
};

void Library_SetServices(const LibraryServices& services);
const LibraryServices& Library_Services();

// Flags of the loaded game data that decide registration and debugger messages: the newer tool version,
// the quiet flag, and the switch that leaves the external_* built-ins out (set by "-steam" or info flag
// 0x1000). Defaults: newer tool, not quiet, external calls registered.
struct LibraryDataFlags
{
    bool newerTool = true;
    bool quiet = false;
    bool externalCallsOff = false;
};
void Library_SetDataFlags(const LibraryDataFlags& flags);
const LibraryDataFlags& Library_DataFlags();
