// The collection cycle: once per game step the collector continues or begins a collection of one generation
// and all younger ones, marks what is reachable through the grey list under a time budget, runs the dispose
// methods of the unreachable objects, frees them (most on the "GC Thread"), promotes survivors and compacts
// the object table, and picks the next generation from the statistics.
#pragma once

#include <cstdint>

class ZBObjectBase;

struct GCStats
{
    bool valid;
    int32_t generationCollected;
    int32_t frame;
    int32_t marked;
    int32_t freed;
    int64_t timeMicros;
    int32_t collectionTime; // microseconds of the thread's last work
};

// Where a collection in progress stands. Marking spans steps under the time budget, and so do the passes
// after it: the dispose pass, and the sweep, which frees the dying objects a step's share at a time and, for
// generations 2 and up, promotes the survivors as it passes them and then compacts the swept range.
enum class GCPhase
{
    Marking,
    Disposing,
    Sweeping
};
GCPhase GC_CollectionPhase();

// Whether an object was found unreachable by the collection in progress and is waiting for its sweep: a weak
// reference reads such a target as gone, so it cannot be made reachable again after its neighbours were freed.
bool GC_IsCondemned(const ZBObjectBase* object);

// Registration during a collection in progress: the new object's entry is marked live, so the collection never
// takes it for one of its candidates and its sweep passes the entry without reading the object.
void GC_MarkNewEntry(int32_t index);

// Marks an object flagged as plain data (a struct whose members hold nothing to follow) where it is greyed,
// without putting it on the grey list or reading its members: its mark, its live bit, the collection's count,
// and its prototype greyed.
void GC_MarkPlainData(ZBObjectBase* object);

// One collection step: -1 continues or begins the scheduled collection; a generation (0 to 4) abandons a
// collection in progress and collects that generation to completion.
void GC_Collect(int32_t generation);
void GC_MarkAndSweep(int32_t generation, int32_t frame, bool finish);
// Full collection (nothing in headless mode): generation 4 to completion, then the thread's frees released.
void GC_CollectAll();

void GC_SetEnabled(bool enabled);
bool GC_IsEnabled();
void GC_SetHeadless(bool headless); // headless: collection off and GC_CollectAll does nothing
void GC_RequestCollection();        // gc_collect: the next step collects generation 3 to completion
void GC_SetMultithreaded(bool on);  // taken over by the thread switch at the end of each marking phase
bool GC_IsMultithreaded();
bool GC_UsesThread();
void GC_SetTargetFrameTime(int64_t microseconds); // values below 0 stored as 0
int64_t GC_GetTargetFrameTime();
int32_t GC_NextGeneration();
// Sets the generation of the next scheduled collection (0 to 4) instead of the statistics (diagnostics, tests).
void GC_ScheduleGeneration(int32_t generation);
bool GC_CollectionInProgress();
GCStats GC_GetStats();

// The game speed (frames per second) by which the collector's thread paces itself; set by the frame loop.
void GC_SetGameSpeed(double framesPerSecond);

// The collector's thread: started once (after the global object exists), runs for the rest of the process.
void GC_StartThread();
// Lets the thread finish what it was handed, then stops and joins it (process exit, and tests that must not leave
// it running past the clock they installed). GC_StartThread starts it again.
void GC_StopThread();
bool GC_ThreadStarted();
// Main thread, thread idle: gives back what the thread released.
void GC_ProcessReleaseLists();
// Waits until the thread has done all it was given, then runs the release step.
void GC_WaitForThread();
// Hand-over counters (requested, done) for diagnostics and tests.
uint32_t GC_ThreadRequested();
uint32_t GC_ThreadDone();

// Resets the collector's own state (tests and a game restart); waits for the thread first.
void GC_ResetCollector();
