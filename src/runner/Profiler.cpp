/*
 * Measures where frame time goes by keeping a tree of nested sections, in which a section has a
 * separate node for each chain of callers it runs under. BeginFrame arms the measuring, Push and
 * Pop open and close sections inside the frame, and EndFrame adds up the totals. The results leave
 * either as a text dump or as binary data for a debugger, and the latter also clears them. All
 * functions share one State and take no lock. Time spent inside Push is summed as overhead and
 * subtracted from the readings.
 */
#include "runner/Profiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/Console.h"
#include "core/Timing.h"
#include "io/LoadSave.h"

namespace Profiler {

namespace {

// Indexed by section id, so the order here must match the ids that callers pass with KIND_RUNNER.
const char* const kRunnerSections[RUNNER_SECTION_COUNT] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision",
    "HandleStep",      "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists",
    "HandleAlarm",     "HandleMouse",        "HandleOther",         "ParticleSystem_UpdateAll",
    "DrawRoom",        "DrawTheRoom",        "GraphicsFlush",       "SpriteDraw",
    "SpriteDrawSimple", "SoundTick",         "ProcessMessages",     "Mainloop_Process",
    "RoomSpeedSync",   "DoAStep",            "RoundTrip",           "ProfileCode",
    "TickDebugger",    "Start_Frame",        "End_Frame",
};

// A section that was pushed and not yet popped. It refers to its node by index, because a pointer
// would dangle when the node vector grows.
struct OpenSection
{
    int32_t kind;
    int32_t id;
    int32_t node;
    // Clock reading less the overhead known at that moment, not a plain time.
    int64_t start;
};

struct State
{
    // Time spent inside Push since BeginFrame, which resets it.
    int64_t overhead = 0;
    int64_t publishedOverhead = 0;
    std::vector<OpenSection> sections;
    // Entry 0 is the root and stands for no section; the nodes link to each other by index.
    std::vector<Node> nodes;
    bool initialised = false;
    bool enabled = false;
    bool suspended = false;
    bool inFrame = false;
    bool streaming = false;
    bool dumpMode = false;
    // The flag that Push and Pop test. BeginFrame alone sets it, so measuring starts at a frame
    // boundary, though it can stop at once.
    bool on = false;
    std::string dumpPath;
    int64_t lastDumpTime = 0;
    int32_t dumpInterval = 0;
    int32_t frameCount = 0;
    // 0 means there is no earlier frame to measure the gap from.
    int64_t lastFrameStart = 0;
    uint64_t totalFrameTime = 0;
    uint64_t totalBetweenFrames = 0;
    int64_t stepStart = 0;
    uint64_t totalStepTime = 0;
    int64_t lastStepTime = 0;
    int32_t currentNode = 0;
    std::vector<int32_t> samples;
    const char* (*codeName)(int32_t) = nullptr;
    const char* (*builtinName)(int32_t) = nullptr;
};

State& S()
{
    static State state;
    return state;
}

// Where Profiler_Print appends its lines; null except while DumpText runs.
std::string* g_printTarget = nullptr;

void ResetTree(State& s)
{
    s.nodes.clear();
    s.nodes.reserve(128);
    // The root has to exist before the first Push, which starts its search at currentNode 0. The
    // -1 values are its empty links.
    s.nodes.push_back(Node{0, 0, 0, -1, -1, 0});
    s.sections.clear();
    s.currentNode = 0;
}

// Packs the kind into the top 4 bits and the id into the low 28: kind 2 with id 5 gives
// 0x20000005.
uint32_t KeyOf(int32_t kind, int32_t id)
{
    return (static_cast<uint32_t>(kind) << 28) | (static_cast<uint32_t>(id) & 0x0FFFFFFFu);
}

std::string RowName(const State& s, uint32_t key)
{
    const int32_t kind = static_cast<int32_t>(key >> 28);
    const int32_t id = static_cast<int32_t>(key & 0x0FFFFFFFu);
    const char* name = nullptr;
    if (kind == KIND_RUNNER) return std::string("[") + RunnerSectionName(id) + "]";
    if (kind == KIND_CODE && s.codeName != nullptr) name = s.codeName(id);
    if (kind == KIND_BUILTIN && s.builtinName != nullptr) name = s.builtinName(id);
    return name != nullptr ? name : "<?>";
}

} // namespace

const char* RunnerSectionName(int32_t id)
{
    return id >= 0 && id < RUNNER_SECTION_COUNT ? kRunnerSections[id] : "?";
}

// Starts from a fresh State, which also forgets the name lookups, so SetNameLookups has to be
// called after this. Only dump mode switches the profiler on by itself; otherwise SetEnabled must
// do it.
void Init(const char* dumpPath, int32_t intervalSeconds, bool streaming)
{
    State& s = S();
    s = State{};
    s.initialised = true;
    s.dumpMode = dumpPath != nullptr && dumpPath[0] != '\0';
    // A dump path takes precedence: with one given, the streaming request is ignored.
    s.streaming = !s.dumpMode && streaming;
    s.dumpInterval = intervalSeconds;
    s.sections.reserve(10);
    ResetTree(s);
    if (s.streaming) s.samples.reserve(0x8000);
    if (s.dumpMode) {
        s.enabled = true;
        // A bare file name is translated to a save path; a name with a slash or backslash is used
        // as given.
        if (std::strchr(dumpPath, '/') == nullptr && std::strchr(dumpPath, '\\') == nullptr)
            LoadSave_TranslateSavePath(s.dumpPath, dumpPath);
        else
            s.dumpPath = dumpPath;
    }
}

// Clearing initialised also turns FinalDump into a no-op, so a last dump has to come before this
// call.
void Free()
{
    State& s = S();
    s.nodes.clear();
    s.sections.clear();
    s.samples.clear();
    s.initialised = false;
    s.enabled = false;
    s.on = false;
}

void BeginFrame()
{
    State& s = S();
    if (!s.initialised || !s.enabled || s.suspended) {
        s.on = false;
        // Forgets the last start, so that the time spent switched off is not counted between
        // frames later.
        s.lastFrameStart = 0;
        return;
    }
    s.on = true;
    s.inFrame = true;
    s.publishedOverhead = s.overhead;
    s.overhead = 0;
    // Sections left open by the previous frame are dropped without being counted.
    s.sections.clear();
    s.currentNode = 0;
    const int64_t t = Timing_Time();
    // This is the distance from one frame start to the next, so it includes the earlier frame's
    // own work.
    if (s.lastFrameStart != 0) s.totalBetweenFrames += static_cast<uint64_t>(t - s.lastFrameStart);
    s.lastFrameStart = t;
}

// Enters the child of the current node that has this key, or appends a new child. Each call needs
// a matching Pop in the same frame.
void Push(int32_t kind, int32_t id)
{
    State& s = S();
    if (!s.on) return;
    const int64_t t0 = Timing_Time();
    const uint32_t key = KeyOf(kind, id);
    int32_t found = -1, last = -1;
    for (int32_t c = s.nodes[static_cast<size_t>(s.currentNode)].firstChild; c >= 0;
         c = s.nodes[static_cast<size_t>(c)].nextSibling) {
        if (s.nodes[static_cast<size_t>(c)].key == key) {
            found = c;
            break;
        }
        // Remembers the tail of the child list, so that a new node is linked last and children
        // stay in order of first use.
        last = c;
    }
    if (found < 0) {
        found = static_cast<int32_t>(s.nodes.size());
        s.nodes.push_back(Node{key, 0, 0, -1, -1, 0});
        if (last < 0)
            s.nodes[static_cast<size_t>(s.currentNode)].firstChild = found;
        else
            s.nodes[static_cast<size_t>(last)].nextSibling = found;
    }
    s.currentNode = found;
    s.sections.push_back(OpenSection{kind, id, found, 0});
    const int64_t t1 = Timing_Time();
    s.overhead += t1 - t0;
    // Example: t0 is 100 and t1 is 103, so the overhead becomes 3 and start 100. If nested pushes
    // cost 5 more and Pop reads 150, the section took 150 - 8 - 100 = 42.
    s.sections.back().start = t1 - s.overhead;
}

void Pop()
{
    State& s = S();
    if (!s.on || s.sections.empty()) return;
    // Read first, so that the bookkeeping below is not charged to this section.
    const int64_t t = Timing_Time();
    const OpenSection section = s.sections.back();
    s.sections.pop_back();
    Node& node = s.nodes[static_cast<size_t>(section.node)];
    // Nested sections are not subtracted, so a node's time includes that of its children.
    const int64_t spent = t - s.overhead - section.start;
    node.calls += 1;
    node.time += static_cast<uint64_t>(spent > 0 ? spent : 0);
    node.frameTime += static_cast<int32_t>(spent > 0 ? spent : 0);
    s.currentNode = s.sections.empty() ? 0 : s.sections.back().node;
}

void BeginStep()
{
    State& s = S();
    if (!s.on) return;
    // Stored with the overhead taken off, as in Push, so that EndStep finds the step time without
    // the cost of the pushes in between.
    s.stepStart = Timing_Time() - s.overhead;
    s.lastStepTime = 0;
    Push(KIND_RUNNER, DO_A_STEP);
}

void EndStep()
{
    State& s = S();
    if (!s.on) return;
    // Closes the DO_A_STEP section, which must be the innermost one again by now.
    Pop();
    const int64_t step = Timing_Time() - (s.overhead + s.stepStart);
    s.totalStepTime += static_cast<uint64_t>(step > 0 ? step : 0);
    s.lastStepTime = step;
}

void EndFrame()
{
    State& s = S();
    // Cleared even when measuring is off; otherwise WriteToDebugger would go on answering that a
    // frame is running.
    s.inFrame = false;
    if (!s.on) return;
    s.frameCount += 1;
    const int64_t now = Timing_Time();
    const int64_t frame = now - s.overhead - s.lastFrameStart;
    s.totalFrameTime += static_cast<uint64_t>(frame > 0 ? frame : 0);
    if (s.streaming) {
        const int32_t count = static_cast<int32_t>(s.nodes.size());
        s.samples.push_back(static_cast<int32_t>(frame));
        s.samples.push_back(static_cast<int32_t>(s.lastStepTime));
        s.samples.push_back(count);
        // A tree with only the root adds no node values. With 3 nodes a record is 3 + 3 * 3 = 12
        // values long.
        if (count >= 2) {
            for (Node& n : s.nodes) {
                // Kind and id become one decimal number: kind 2 with id 5 gives 200005.
                s.samples.push_back(static_cast<int32_t>(n.key >> 28) * 100000 + static_cast<int32_t>(n.key & 0x0FFFFFFFu));
                s.samples.push_back(n.frameTime);
                // Each record must hold the time of its own frame only, while n.time goes on
                // growing.
                n.frameTime = 0;
                // Sibling in the high half, first child in the low half: sibling 7 without a child
                // gives 0x0007FFFF.
                s.samples.push_back(static_cast<int32_t>((static_cast<uint32_t>(n.nextSibling) & 0xFFFFu) << 16 |
                                                         (static_cast<uint32_t>(n.firstChild) & 0xFFFFu)));
            }
        }
    }
    if (s.dumpMode && s.dumpInterval > 0) {
        // The first measured frame only starts the interval.
        if (s.lastDumpTime == 0) s.lastDumpTime = now;
        // Times are in microseconds, so an interval of 10 seconds is 10000000. The 64-bit factor
        // keeps the product from overflowing.
        if (now - s.lastDumpTime > int64_t{s.dumpInterval} * 1000000) {
            // Dump leaves the counters alone, so each dump covers the frames of the earlier ones
            // too.
            Dump();
            s.lastDumpTime = now;
        }
    }
}

// Disabling stops the measuring at once, while enabling waits for the next BeginFrame.
void SetEnabled(bool enabled)
{
    S().enabled = enabled;
    if (!enabled) S().on = false;
}

void SetSuspended(bool suspended)
{
    S().suspended = suspended;
    if (suspended) S().on = false;
}

bool IsSuspended()
{
    return S().suspended;
}

// Appends the results in the machine's byte order, then clears them, so that the next call reports
// new frames only.
void WriteToDebugger(std::vector<uint8_t>& out)
{
    State& s = S();
    auto put = [&out](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    auto s32 = [&](int32_t v) { put(&v, 4); };
    auto u32 = [&](uint32_t v) { put(&v, 4); };
    auto f32 = [&](float v) { put(&v, 4); };
    // A single 0 stands for no data. The reset at the end would break the node indices of open
    // sections, so a call inside a frame ends here.
    if (s.inFrame || s.frameCount == 0) {
        s32(0);
        return;
    }
    s32(s.frameCount);
    f32(static_cast<float>(static_cast<double>(s.totalFrameTime) / 1000.0));
    f32(static_cast<float>(static_cast<double>(s.totalStepTime) / 1000.0));
    f32(static_cast<float>(static_cast<double>(s.totalBetweenFrames) / 1000.0));
    s32(static_cast<int32_t>(s.nodes.size()));
    if (s.nodes.size() >= 2) {
        for (const Node& n : s.nodes) {
            u32((n.key >> 28) * 100000 + (n.key & 0x0FFFFFFFu));
            u32(static_cast<uint32_t>(n.calls));
            u32(static_cast<uint32_t>(n.time));
            s32(n.firstChild);
            s32(n.nextSibling);
        }
    }
    if (s.streaming) {
        u32(1);
        // No length is sent: EndFrame adds one record per counted frame, so the frame count sent
        // first tells how many follow, and each record carries its node count.
        if (!s.samples.empty()) put(s.samples.data(), s.samples.size() * 4);
        s.samples.clear();
    } else {
        u32(0);
    }
    s.frameCount = 0;
    s.totalFrameTime = 0;
    s.totalStepTime = 0;
    s.totalBetweenFrames = 0;
    ResetTree(s);
}

// Adds up the nodes that share a key wherever they sit in the tree. As times include nested
// sections, the rows overlap and their sum is not the frame time.
std::vector<Row> MergedRows()
{
    const State& s = S();
    std::vector<Row> rows;
    std::unordered_map<uint32_t, size_t> index;
    // Starts at 1 to leave out the root.
    for (size_t i = 1; i < s.nodes.size(); ++i) {
        const Node& n = s.nodes[i];
        auto [it, added] = index.emplace(n.key, rows.size());
        if (added)
            rows.push_back(Row{n.key, n.calls, n.time});
        else {
            rows[it->second].calls += n.calls;
            rows[it->second].time += n.time;
        }
    }
    // Longest time first; rows with equal times keep the order in which their sections were first
    // seen.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.time > b.time; });
    return rows;
}

std::string DumpText()
{
    const State& s = S();
    std::string text;
    g_printTarget = &text;
    // Keeps the averages defined when no frame has been counted.
    const double frames = s.frameCount > 0 ? s.frameCount : 1;
    Profiler_Print("%s (%s)", s.dumpPath.c_str(), "Win32");
    Profiler_Print("%-30s %d", "Frame Count:", s.frameCount);
    Profiler_Print("%-30s %d", "Frame total ms:", static_cast<int32_t>(s.totalFrameTime / 1000));
    Profiler_Print("%-30s %.2f", "Average frame time(ms):", double(s.totalFrameTime) / 1000.0 / frames);
    Profiler_Print("%-30s %.2f", "Average step time(ms):", double(s.totalStepTime) / 1000.0 / frames);
    Profiler_Print("%s", "");
    Profiler_Print("%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Row& r : MergedRows()) {
        const double calls = r.calls > 0 ? double(r.calls) : 1;
        // Example: 6000 microseconds in 3 calls over 2 frames print as 3.000 ms per frame, 2.000
        // ms per call and 1.500 calls per frame.
        Profiler_Print("%-50s %-12.3f %-12.3f %.3f", RowName(s, r.key).c_str(), double(r.time) / frames * 0.001,
                       double(r.time) / calls * 0.001, double(r.calls) / frames);
    }
    // The target is a local string, so the pointer must not outlive this function.
    g_printTarget = nullptr;
    return text;
}

bool Dump()
{
    const State& s = S();
    DiagnosticConsole.Output("Dumping profile data to %s\n", s.dumpPath.c_str());
    const std::string text = DumpText();
    if (s.dumpPath.empty() || !LoadSave_WriteFile(s.dumpPath, text.data(), text.size())) {
        DiagnosticConsole.Output("...FAILED to open file\n");
        return false;
    }
    return true;
}

void FinalDump()
{
    const State& s = S();
    if (s.initialised && s.dumpMode && !s.dumpPath.empty()) Dump();
}

bool IsOn()
{
    return S().on;
}

bool IsInitialised()
{
    return S().initialised;
}

int32_t FrameCount()
{
    return S().frameCount;
}

uint64_t TotalFrameTime()
{
    return S().totalFrameTime;
}

int64_t Overhead()
{
    // BeginFrame copies this from the frame before, so the value stays steady while the current
    // frame is still adding to its own.
    return S().publishedOverhead;
}

const std::vector<Node>& Nodes()
{
    return S().nodes;
}

const std::vector<int32_t>& Samples()
{
    return S().samples;
}

void SetNameLookups(const char* (*codeName)(int32_t index), const char* (*builtinName)(int32_t index))
{
    S().codeName = codeName;
    S().builtinName = builtinName;
}

} // namespace Profiler

void Profiler_Print(const char* format, ...)
{
    if (Profiler::g_printTarget == nullptr) return;
    char line[1024];
    va_list list;
    va_start(list, format);
    // The limit of 1023 includes the terminator, so longer lines are cut after 1022 characters.
    std::vsnprintf(line, 1023, format, list);
    va_end(list);
    *Profiler::g_printTarget += line;
    *Profiler::g_printTarget += "\n";
}
