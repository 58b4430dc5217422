// The profiler: a call tree of timed sections (runner phases, scripts and code entries, built-in functions)
// measured frame by frame, a readable summary written to a dump file every few seconds ("-profiledump"), and
// per-frame samples for the debugger. Time spent inside the profiler is measured and taken out of the results.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Profiler {

// Section kinds.
constexpr int32_t KIND_BUILTIN = 0;
constexpr int32_t KIND_CODE = 1;
constexpr int32_t KIND_RUNNER = 6;

// Runner sections (kind 6).
enum RunnerSection : int32_t
{
    HANDLE_COLLISION = 0,
    COLLISION_INSTANCE,
    COMPUTE_BOUNDING_BOX,
    PRECISE_COLLISION,
    HANDLE_STEP,
    HANDLE_INSTANCE_MOVEMENT,
    PHYSICS_WORLD_UPDATE,
    UPDATE_ACTIVE_LISTS,
    HANDLE_ALARM,
    HANDLE_MOUSE,
    HANDLE_OTHER,
    PARTICLE_SYSTEM_UPDATE_ALL,
    DRAW_ROOM,
    DRAW_THE_ROOM,
    GRAPHICS_FLUSH,
    SPRITE_DRAW,
    SPRITE_DRAW_SIMPLE,
    SOUND_TICK,
    PROCESS_MESSAGES,
    MAINLOOP_PROCESS,
    ROOM_SPEED_SYNC,
    DO_A_STEP,
    ROUND_TRIP,
    PROFILE_CODE,
    TICK_DEBUGGER,
    START_FRAME,
    END_FRAME,
    RUNNER_SECTION_COUNT
};
const char* RunnerSectionName(int32_t id); // "?" outside the table

// One distinct call path.
struct Node
{
    uint32_t key; // kind << 28 | id
    uint64_t calls;
    uint64_t time; // microseconds
    int32_t firstChild;
    int32_t nextSibling;
    int32_t frameTime; // microseconds in the current frame
};

// dumpPath: null or empty for none (profiling is then enabled only by the debugger); a name without a folder
// goes through the save-area rule. streaming: samples are collected for the debugger.
void Init(const char* dumpPath, int32_t intervalSeconds, bool streaming = false);
void Free();
void BeginFrame();
void EndFrame();
void BeginStep();
void EndStep();
void Push(int32_t kind, int32_t id);
void Pop();
void SetEnabled(bool enabled);
void SetSuspended(bool suspended);
bool IsSuspended();
// The profiler part of the debugger's status reply (little-endian words appended to out); the collected
// statistics are reset afterwards.
void WriteToDebugger(std::vector<uint8_t>& out);
// Writes the dump file; false when it cannot be written (the main console says so, profiling goes on).
bool Dump();
void FinalDump();

// True only while a measured frame runs: callers of Push and Pop test it first.
bool IsOn();
bool IsInitialised();
int32_t FrameCount();
uint64_t TotalFrameTime();
int64_t Overhead(); // the overhead published at the start of the frame
const std::vector<Node>& Nodes();
const std::vector<int32_t>& Samples();

// The dump's rows: nodes merged by key (the same section anywhere in the tree), largest time first.
struct Row
{
    uint32_t key;
    uint64_t calls;
    uint64_t time;
};
std::vector<Row> MergedRows();
// The dump's text (what Dump writes).
std::string DumpText();

// Names of code entries and built-ins for the dump rows (the runner installs them; "<?>" without).
void SetNameLookups(const char* (*codeName)(int32_t index), const char* (*builtinName)(int32_t index));

} // namespace Profiler

// Appends one formatted line (at most 1022 characters, then "\n") to the dump being written.
void Profiler_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
