// The real start-up wires every seam: with the module start of the program (the debugger link's routines as the
// program entry hands them over), a small data file loaded, prepared and started, and one frame run, every slot of
// every registered table of routines and every single routine is filled, but for the slots named below (each is
// declared as a test double, or as filled only on request, where it is declared). A new slot or seam that nothing
// fills fails here. A scan of the sources checks that every seam they define is registered.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "RunnerFixture.h"
#include "debug/DebugLink.h"
#include "io/NetServer.h"
#include "platform/SeamRegistry.h"
#include "runner/FrameLoop.h"
#include "runner/RunState.h"
#include "support/FrameDriver.h"

namespace {

struct EmptySlot
{
    const char* file; // below src/
    const char* name;
    int32_t slot; // -1: every slot of it
    const char* why;
};

// The slot positions named below.
static_assert(sizeof(FrameHooks) == 1 * sizeof(void*), "FrameHooks changed: look at the slots named below");
static_assert(sizeof(NetDebuggerHooks) == 3 * sizeof(void*), "NetDebuggerHooks changed: look at the slots below");

// What the real program may leave empty, and why.
const EmptySlot kLeftEmpty[] = {
    // Test doubles: null is the real thing.
    {"platform/gfx/Device.cpp", "g_factory", -1, "test double: null makes the OpenGL device"},
    {"platform/http/HttpTransport.cpp", "g_transport", -1, "test double: null sends through libcurl"},
    {"platform/OsServices.cpp", "g_starter", -1, "test double: null starts programs through the system"},
    {"extension/SteamLibrary.cpp", "g_steam.loader", -1, "test double: null loads the store library from the system"},
    {"input/Dialogs.cpp", "g_provider", -1, "test double: null shows the platform's dialogs"},
    {"core/MemoryManager.cpp", "g_logSink", -1, "test double: null writes to the consoles"},
    {"render/RenderLog.cpp", "g_sink", -1, "test double: null writes to the consoles"},
    {"core/RunTimeError.cpp", "g_exitRoutine", -1, "test double: a harness that runs passes in one process"},
    // Filled on request only.
    {"runner/FrameLoop.cpp", "g_hooks", 0,
     "the debugger link's start fills it when \"-debugger <port>\" asks for a debugger"},
    {"io/NetServer.cpp", "g_debuggerHooks", -1,
     "the debugger link's server fills them when it starts (\"-debugger <port>\")"},
    {"core/Console.cpp", "g_debuggerHook", -1, "the debugger link fills it while a debugger is connected"},
    {"platform/MessageBox.cpp", "g_modalHook", -1, "the debugger link fills it while a debugger is connected"},
    {"platform/CrashSignals.cpp", "g_routine", -1, "the crash handler is installed on request (\"-minidump\")"},
};

bool LeftEmpty(const std::string& file, const std::string& name, int32_t slot)
{
    for (const EmptySlot& e : kLeftEmpty)
        if (file == e.file && name == e.name && (e.slot < 0 || e.slot == slot)) return true;
    return false;
}

std::string BelowSrc(const char* path)
{
    std::string p = path;
    size_t at = p.rfind("/src/");
    return at == std::string::npos ? p : p.substr(at + 5);
}

class WiringTest : public RunnerFixture
{
};

TEST_F(WiringTest, TheRealStartUpFillsEverySlotOfEverySeam)
{
    Runner_SetDebuggerRoutines(Debug_ProgramRoutines());
    std::vector<std::string> empty;
    {
        FrameDriver driver;
        driver.gen8.majorToolVersion = 2; // layers, cameras and sequences take part
        int32_t step = driver.Code("qil_Object_obj_a_Step_0", [](CInstance*, CInstance*) {});
        int32_t a = driver.AddObject("obj_a", {{3, 0, step}});
        driver.AddRoom("rm_first", {{a, 10, 10}});
        ASSERT_TRUE(driver.Start()) << driver.Error();
        driver.RunFrames(1);
        ASSERT_GT(Seam_Count(), 0);
        for (int32_t i = 0; i < Seam_Count(); ++i) {
            const SeamRecord& seam = Seam_At(i);
            const std::string file = BelowSrc(seam.file);
            const void* const* slots = static_cast<const void* const*>(seam.address);
            for (size_t s = 0; s < seam.slots; ++s) {
                if (slots[s] != nullptr || LeftEmpty(file, seam.name, static_cast<int32_t>(s))) continue;
                empty.push_back(file + ":" + seam.name + "[" + std::to_string(s) + "]");
            }
        }
    }
    Runner_SetDebuggerRoutines(DebuggerRoutines{});
    std::string list;
    for (const std::string& e : empty)
        list += "  " + e + "\n";
    EXPECT_TRUE(empty.empty()) << "slots the real start-up leaves empty:\n" << list;
}

// Every name a slot's declaration can carry: routine-pointer aliases and tables whose members are all routines.
struct SeamTypes
{
    std::set<std::string> routines;
    std::set<std::string> tables;
};

std::vector<std::filesystem::path> SourceFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TAVRINE_SOURCE_DIR)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(entry.path());
    }
    return files;
}

std::vector<std::string> Lines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

SeamTypes FindSeamTypes(const std::vector<std::filesystem::path>& files)
{
    SeamTypes types;
    const std::regex alias(R"(^\s*using\s+(\w+)\s*=\s*[^;]*\(\s*\*\s*\)\s*\()");
    const std::regex pointerMember(R"(\(\s*\*\s*\w+\s*\)\s*\()");
    std::smatch m;
    for (const auto& path : files)
        for (const std::string& line : Lines(path))
            if (line.find("using") != std::string::npos && line.find("(*") != std::string::npos &&
                std::regex_search(line, m, alias))
                types.routines.insert(m[1]);
    const std::regex structHead(R"(^struct\s+(\w+)\s*$)");
    for (const auto& path : files) {
        std::vector<std::string> lines = Lines(path);
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            if (!std::regex_match(lines[i], m, structHead) || lines[i + 1] != "{") continue;
            const std::string name = m[1];
            std::string body;
            size_t j = i + 2;
            for (; j < lines.size() && lines[j] != "};"; ++j) {
                std::string l = lines[j];
                size_t comment = l.find("//");
                if (comment != std::string::npos) l = l.substr(0, comment);
                body += l + " ";
            }
            if (j == lines.size()) continue;
            bool allRoutines = true, any = false;
            size_t start = 0;
            while (start < body.size()) {
                size_t end = body.find(';', start);
                if (end == std::string::npos) end = body.size();
                std::string decl = body.substr(start, end - start);
                start = end + 1;
                if (decl.find_first_not_of(" \t") == std::string::npos) continue;
                any = true;
                // A member whose declarator is a routine pointer, or whose type is a routine alias.
                bool routine = decl.find("(*") != std::string::npos && std::regex_search(decl, pointerMember);
                if (!routine) {
                    const size_t b = decl.find_first_not_of(" \t");
                    const size_t e = decl.find_first_of(" \t", b);
                    routine = e != std::string::npos && types.routines.count(decl.substr(b, e - b)) != 0;
                }
                allRoutines = allRoutines && routine;
            }
            if (any && allRoutines) types.tables.insert(name);
        }
    }
    return types;
}

// Not seams: the entry points of libraries loaded at run time, the tables that fill a seam, and test entry points
// (routines only tests set, which the program never fills).
const char* const kNotSeams[] = {
    "platform/http/HttpTransport.cpp:g_curl",           // libcurl's entry points
    "platform/dialogs/DesktopDialogs.cpp:g_gtk",        // the dialog toolkit's entry points
    "runner/FrameLoop.cpp:g_testPoint",                 // Run_SetFrameTestPoint
    "room/Room.cpp:g_own",                              // Room_ReplaceOwnRoutines
    "core/StringConversion.cpp:g_reporter",             // StringConversion_SetReporter
    "room/FrameDrawingBuiltins.cpp:g_surfaceHooks",     // room's routines handed to the surfaces' seam
};

TEST(WiringSourceTest, EverySeamTheSourcesDefineIsRegistered)
{
    const std::vector<std::filesystem::path> files = SourceFiles();
    ASSERT_FALSE(files.empty());
    const SeamTypes types = FindSeamTypes(files);
    std::string names;
    for (const std::set<std::string>* set : {&types.routines, &types.tables})
        for (const std::string& t : *set)
            names += (names.empty() ? "" : "|") + t;
    ASSERT_FALSE(names.empty());
    // A definition at file scope of a routine pointer, or of a variable of such a type, table or pointer to one.
    const std::regex raw(R"(^(?:static\s+)?(?:const\s+)?[A-Za-z_][\w:<>\s\*]*?\(\s*\*\s*(g_\w+)\s*\)\s*\()");
    const std::regex atomic(R"(^(?:static\s+)?std::atomic<[^>]*\(\s*\*\s*\)[^>]*>\s*(g_\w+))");
    const std::regex typed("^(?:static\\s+)?(?:const\\s+)?(?:std::atomic<\\s*)?(?:const\\s+)?(?:" + names +
                           ")\\s*>?\\s*\\*?\\s*(g_\\w+)\\s*(?:=|;|\\{)");
    std::set<std::string> registered;
    for (int32_t i = 0; i < Seam_Count(); ++i)
        registered.insert(BelowSrc(Seam_At(i).file) + ":" + Seam_At(i).name);
    std::vector<std::string> missing;
    int32_t found = 0;
    for (const auto& path : files) {
        if (path.extension() != ".cpp") continue;
        const std::string file = BelowSrc(path.string().c_str());
        for (const std::string& line : Lines(path)) {
            // Only definitions at file scope, of a variable named g_...
            if (line.empty() || line[0] == ' ' || line[0] == '\t' || line[0] == '/' || line[0] == '#' ||
                line.find("g_") == std::string::npos)
                continue;
            std::smatch m;
            if (!std::regex_search(line, m, raw) && !std::regex_search(line, m, atomic) &&
                !std::regex_search(line, m, typed))
                continue;
            const std::string key = file + ":" + m[1].str();
            bool notSeam = false;
            for (const char* n : kNotSeams)
                notSeam = notSeam || key == n;
            if (notSeam) continue;
            ++found;
            if (registered.count(key) == 0) missing.push_back(key);
        }
    }
    EXPECT_GT(found, 40); // the scan still recognises the seams of the tree
    std::string list;
    for (const std::string& k : missing)
        list += "  " + k + "\n";
    EXPECT_TRUE(missing.empty()) << "seams defined without SEAM_REGISTER (so the start-up test cannot check them):\n"
                                 << list;
}

} // namespace
