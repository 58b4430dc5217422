// The running program's built-in tables: the runner starts as the program does (module start and the start-up of a
// small game, headless), then its functions, variables and constants are compared with the expected lists, group by
// group. A failure names each missing, unexpected or misplaced entry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "ExpectedBuiltins.h"
#include "RunnerFixture.h"
#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/ZBObjectBase.h"
#include "datapack/RoomChunks.h"
#include "overlay/DebugOverlay.h"
#include "objectmodel/ScriptErrors.h"
#include "render/TextureBlocks.h"
#include "runner/StartUp.h"
#include "core/BuiltinVariables.h"
#include "script/Constants.h"

namespace {

constexpr uint32_t kScriptErrorObjects = 0x8000; // the general chunk's information flag for standard objects

class BuiltinTableTest : public RunnerFixture
{
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        m_poolsBefore = MemoryManager_PoolsEnabled();
        datapack::FormWriter form;
        datapack::Gen8 gen8;
        gen8.projectName = "Tables";
        gen8.infoFlags = kScriptErrorObjects;
        datapack::WriteGEN8(form, gen8);
        datapack::WriteOPTN(form, datapack::Options{});
        datapack::WriteROOM(form, {datapack::Room{}}); // a game starts in a room
        datapack::WriteCodeIndexList(form, "QMEN", {});
        std::vector<uint8_t> bytes = form.Build();
        std::ofstream(m_dir + "/tables.win", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

        // The steps of one pass of the program, up to the main loop.
        CommandLine_Parse("-headless -game tables.win");
        g_CommandLine.gameFile = m_dir + "/tables.win";
        const int threadsBefore = ThreadCount();
        ASSERT_TRUE(Runner_InitModules());
        m_threadsStartedByModules = ThreadCount() - threadsBefore;
        ASSERT_TRUE(RunnerStartUp()) << Log();
        m_started = true;
    }

    void TearDown() override
    {
        if (m_started) {
            Runner_FreeModules();
            GC_StopThread(); // the program's collector thread must not outlive this test's heap
        }
        MemoryManager_EnablePools(m_poolsBefore);
        RunnerFixture::TearDown();
    }

    // The process's threads, from the system's list.
    static int ThreadCount()
    {
        int n = 0;
        for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
            ++n;
        return n;
    }

    bool m_poolsBefore = false;
    bool m_started = false;
    int m_threadsStartedByModules = -1;
};

std::string Describe(const char* name, int32_t count)
{
    std::ostringstream s;
    s << '\'' << name << "' (" << count << ')';
    return s.str();
}

std::string GroupName(const char* label)
{
    return *label != '\0' ? std::string("group ") + label : std::string("the module start");
}

// The module start leaves the process with the threads it had (the window system's set-up that follows runs
// faster single-threaded); the runner's image table, drawn ahead from the window on, is there after the start-up.
TEST_F(BuiltinTableTest, TheModuleStartStartsNoThreadAndTheImageTableIsDrawnAfterTheWindow)
{
    // At most none: a thread an earlier test of the same process left to end may end in between.
    EXPECT_LE(m_threadsStartedByModules, 0);
    int32_t size = 0;
    const uint8_t* splash = TextureBlock_Get(17, &size);
    ASSERT_NE(splash, nullptr);
    EXPECT_GT(size, 8);
    EXPECT_EQ(std::memcmp(splash + 1, "PNG", 3), 0) << "the splash block is a PNG image";
    EXPECT_TRUE(TextureBlock_Contains(splash));
}

TEST_F(BuiltinTableTest, FunctionsAreTheExpectedGroupsInOrderWithTheirCounts)
{
    // name -> group, for every present and absent name.
    std::map<std::string, std::string> presentIn;
    std::map<std::string, std::string> absentFrom;
    std::vector<std::pair<ExpectedFunction, std::string>> expected;
    for (const ExpectedFunctionGroup& group : ExpectedFunctionGroups()) {
        for (const ExpectedFunction& f : group.present) {
            EXPECT_TRUE(presentIn.emplace(f.name, GroupName(group.label)).second)
                << f.name << " is listed as present twice";
            expected.emplace_back(f, GroupName(group.label));
        }
        for (const char* name : group.absent) {
            EXPECT_TRUE(absentFrom.emplace(name, GroupName(group.label)).second)
                << name << " is listed as absent twice";
            EXPECT_EQ(presentIn.count(name), 0u) << name << " is listed as present and as absent";
        }
    }

    std::set<std::string> registered;
    for (int32_t i = 0; i < Code_Function_Count(); ++i)
        registered.insert(Code_Function_Entry(i)->name);
    for (const auto& [name, group] : absentFrom)
        EXPECT_EQ(registered.count(name), 0u)
            << name << " is registered: move it from the absences of " << group
            << " to that group's present list, at its place in the registration order";
    for (const auto& [name, group] : presentIn)
        EXPECT_EQ(registered.count(name), 1u) << name << " of " << group << " is not registered";
    for (int32_t i = 0; i < Code_Function_Count(); ++i) {
        const BuiltinFunctionDef* entry = Code_Function_Entry(i);
        EXPECT_TRUE(presentIn.count(entry->name) != 0 || absentFrom.count(entry->name) != 0)
            << Describe(entry->name, entry->argumentCount) << " is registered at index " << i
            << " but listed in no group";
    }

    // Table order and argument counts: index i holds the i-th present name of the groups taken in order.
    ASSERT_EQ(Code_Function_Count(), static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < Code_Function_Count(); ++i) {
        const BuiltinFunctionDef* entry = Code_Function_Entry(i);
        const auto& [want, group] = expected[static_cast<size_t>(i)];
        ASSERT_TRUE(std::string(entry->name) == want.name && entry->argumentCount == want.argumentCount)
            << "index " << i << " (" << group << "): expected " << Describe(want.name, want.argumentCount)
            << ", registered " << Describe(entry->name, entry->argumentCount);
    }

    // The groups follow their start-up labels in the log, in this order.
    std::string log = Log();
    size_t at = 0;
    for (const ExpectedFunctionGroup& group : ExpectedFunctionGroups()) {
        if (*group.label == '\0') continue;
        size_t found = log.find(group.label, at);
        ASSERT_NE(found, std::string::npos) << "the label " << group.label << " is not logged in its place";
        at = found;
    }
}

TEST_F(BuiltinTableTest, VariablesAreTheExpectedListWithTheirRoutines)
{
    const std::vector<ExpectedVariable>& expected = ExpectedVariables();
    std::set<std::string> unavailable(ExpectedUnavailableVariables().begin(), ExpectedUnavailableVariables().end());
    for (int32_t i = 0; i < Variable_BuiltIn_Count() && i < static_cast<int32_t>(expected.size()); ++i) {
        const BuiltinVariableDef* entry = Variable_BuiltIn_Entry(i);
        const ExpectedVariable& want = expected[static_cast<size_t>(i)];
        ASSERT_STREQ(entry->name, want.name) << "variable id " << i;
        EXPECT_EQ(entry->setter != nullptr, want.settable) << want.name << ": settable";
        bool isUnavailable = entry->getter == Variable_BuiltIn_Unavailable;
        if (unavailable.count(want.name) != 0)
            EXPECT_TRUE(isUnavailable) << want.name
                                       << " has its routines now: take it out of the unavailable variables";
        else
            EXPECT_FALSE(isUnavailable) << want.name << " has no routines installed at start-up";
    }
    EXPECT_EQ(Variable_BuiltIn_Count(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(Variable_BuiltIn_InstanceCount(), Variable_BuiltIn_Find("argument_relative"));
}

TEST_F(BuiltinTableTest, ConstantsAreTheExpectedList)
{
    const std::vector<const char*>& expected = ExpectedConstants();
    std::set<std::string> names;
    for (int32_t i = 0; i < Code_Constant_Count(); ++i)
        names.insert(Code_Constant_Name(i));
    for (const char* absent : AbsentConstants())
        EXPECT_EQ(names.count(absent), 0u) << absent << " is registered: move it to the expected constants";
    for (int32_t i = 0; i < Code_Constant_Count() && i < static_cast<int32_t>(expected.size()); ++i)
        ASSERT_STREQ(Code_Constant_Name(i), expected[static_cast<size_t>(i)]) << "constant " << i;
    EXPECT_EQ(Code_Constant_Count(), static_cast<int32_t>(expected.size()));
    RValue value = RValue_MakeUndefined();
    ASSERT_TRUE(Code_Constant_Find("ds_type_priority", &value));
    EXPECT_EQ(value.real, 6);
}

TEST_F(BuiltinTableTest, StartUpSwitchesThePoolsOnAndBuildsTheErrorObjects)
{
    EXPECT_EQ(MemoryManager_PoolsEnabled(), TAVRINE_POOLS != 0);
    ZBObjectBase* global = GC_GetGlobalObject();
    ASSERT_NE(global, nullptr);
    for (int t = 0; t < JS_ERROR_TYPE_COUNT; ++t) {
        const char* name = JS_ErrorTypeName(static_cast<JSErrorType>(t));
        ASSERT_NE(g_JSErrorPrototypes[t], nullptr) << name;
        RValue* constructor = global->FindOrAllocVarIfNameKnown(name);
        ASSERT_NE(constructor, nullptr) << name;
        EXPECT_EQ(RValue_Kind(constructor), KIND_OBJECT) << name;
    }
    EXPECT_EQ(g_JSErrorPrototypes[JS_TYPE_ERROR]->m_prototype, g_JSErrorPrototypes[JS_ERROR]);
}

} // namespace

namespace {

TEST_F(BuiltinTableTest, CallsWithoutTheUnreadArgumentReachTheirRoutines)
{
    // The error a call through the program's table raises ("" for none).
    auto message = [](ZBObjectBase* error) {
        int32_t id = Code_Variable_Find(nullptr, "message");
        const RValue* cell = id < 0 ? nullptr : error->FindVar(id);
        return cell != nullptr && RValue_Kind(cell) == KIND_STRING ? std::string(cell->str->m_text) : "<none>";
    };
    auto callError = [&](const char* name, std::vector<RValue> args) -> std::string {
        int32_t index = -1;
        if (!Code_Function_Find(name, &index)) return std::string(name) + " is not registered";
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result = RValue_MakeUndefined();
        try {
            VM_CallBuiltin(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), index, pointers.data());
        } catch (const ZBQILException& e) {
            RValue value = e.Value();
            return RValue_Kind(&value) == KIND_OBJECT ? message(value.obj) : "thrown";
        }
        RValue_Free(&result);
        return "";
    };
    // shader_reset reads no argument, and json_stringify reports a missing one itself.
    EXPECT_EQ(callError("shader_reset", {}), "");
    EXPECT_EQ(callError("json_stringify", {}), "json_stringify expects a parameter");

    // show_debug_overlay switches the overlay's timing bars and leaves its other views alone.
    EXPECT_EQ(DebugOverlay_Flags(), 0u) << "started without -debug";
    DebugOverlay_SetFlags(DEBUG_OVERLAY_AUDIO);
    EXPECT_EQ(callError("show_debug_overlay", {RValue_MakeReal(1)}), "");
    EXPECT_EQ(DebugOverlay_Flags(), DEBUG_OVERLAY_AUDIO | DEBUG_OVERLAY_TIMINGS);
    EXPECT_EQ(callError("show_debug_overlay", {RValue_MakeReal(0)}), "");
    EXPECT_EQ(DebugOverlay_Flags(), DEBUG_OVERLAY_AUDIO);
    DebugOverlay_SetFlags(0);
}

} // namespace
