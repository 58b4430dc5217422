/*
 * Runs the miscellaneous built-ins against a table of fake services and checks what reaches those
 * services and what comes back to the script. FakeServices fills the table with lambdas that note
 * each request in the global g_seen or answer from values a test has put there. The fixture renews
 * g_seen, installs the table and hooks the console before each test. A test then makes script
 * calls and reads the record, clearing parts of it between steps where earlier output would get in
 * the way. The collector, the data flags and the function table are global too, so the order of
 * calls within a test matters.
 */
#include <cstring>

#include "LibraryFixture.h"
#include "core/Console.h"
#include "core/GCCollect.h"
#include "library/MiscFunctions.h"
#include "objectmodel/Properties.h"
#include "script/ScriptFixture.h"

namespace {

// What the fake services saw.
struct Seen
{
    // Filled by the console hook with one entry per printed piece, line ends included.
    std::vector<std::string> console;
    // Filled by the Debug_AddMessage service, which gets the message in one piece.
    std::vector<std::string> debugger;
    std::vector<std::vector<int32_t>> events; // object (-1 for the self form), type, number
    std::vector<std::pair<LibrarySwitch, bool>> switches;
    // Stored as map, then number, the reverse of the argument order in the script call.
    std::vector<std::pair<int32_t, int32_t>> async;
    // The fake accessors index this without a check, so the built-ins have to turn away index 12
    // before they call the service.
    int32_t alarms[12] = {};
    double fps = 0;
    // Object, type and number of the running event; an object of -1 means that no event is
    // running.
    int32_t running[3] = {-1, 0, 0};
    std::string defined;
};
Seen g_seen;

// Makes its own copy of the text, so the record doesn't depend on how long the caller's buffer
// lives.
void Capture(const char* text)
{
    g_seen.console.emplace_back(text);
}

// The lambdas capture nothing and reach the record through g_seen, so renewing g_seen is enough to
// reset them. Services left out here stay as LibraryServices initialises them.
LibraryServices FakeServices()
{
    LibraryServices s;
    s.PerformEvent = [](CInstance*, CInstance*, int32_t o, int32_t t, int32_t n) {
        g_seen.events.push_back({o, t, n});
    };
    s.PerformEventSafe = [](CInstance*, CInstance*, int32_t t, int32_t n) { g_seen.events.push_back({-1, t, n}); };
    s.RunningEvent = [](int32_t* o, int32_t* t, int32_t* n) {
        *o = g_seen.running[0];
        *t = g_seen.running[1];
        *n = g_seen.running[2];
        return g_seen.running[0] >= 0;
    };
    // Object 1 has parent 0 and every other object has none, which gives event_inherited both
    // outcomes.
    s.ObjectParent = [](int32_t o) { return o == 1 ? 0 : -1; };
    s.Async_QueueEvent = [](int32_t map, int32_t number) { g_seen.async.emplace_back(map, number); };
    s.GetAlarm = [](CInstance*, int32_t i) { return g_seen.alarms[i]; };
    s.SetAlarm = [](CInstance*, int32_t i, int32_t v) { g_seen.alarms[i] = v; };
    s.FrameTimer_GetFPS = [] { return g_seen.fps; };
    s.FrameTimer_SetFPS = [](double fps) { g_seen.fps = fps; };
    // Packs the request into one string: a one-argument function taking and returning strings is
    // recorded as "lib:f:1:ss". The count is tested before strings[0], so the array is not read
    // for a function without arguments.
    s.DLL_Define = [](const char* library, const char* name, int32_t, int32_t n, const bool* strings,
                      bool stringResult) {
        g_seen.defined = std::string(library) + ":" + name + ":" + std::to_string(n) + ":" +
                         (n > 0 && strings[0] ? "s" : "r") + (stringResult ? "s" : "r");
        // -1 stands for a failed definition, which the built-in turns into an error; 7 is the id
        // the script gets otherwise.
        return std::strcmp(name, "missing") == 0 ? -1 : 7;
    };
    s.Debug_AddMessage = [](int32_t, const char* text) { g_seen.debugger.emplace_back(text); };
    s.SetSwitch = [](LibrarySwitch which, bool on) {
        g_seen.switches.emplace_back(which, on);
        return true;
    };
    s.Options_HasSection = [](const char* section) { return std::strcmp(section, "MyExt") == 0; };
    // Gives the three outcomes a caller must tell apart: null for "broken", a stored value for
    // "key", and the caller's own fallback for other names.
    s.Options_ReadString = [](const char*, const char* option, const char* fallback) -> const char* {
        if (std::strcmp(option, "broken") == 0) return nullptr;
        return std::strcmp(option, "key") == 0 ? "value" : fallback;
    };
    s.ResourceCount = [](ResourceKind kind, int32_t* count, int32_t* maxIndex) {
        // Kinds without figures return false and leave the outputs untouched, so only maps and
        // sprites show up in the listing.
        if (kind != RESOURCE_DS_MAPS && kind != RESOURCE_SPRITES) return false;
        *count = 2;
        *maxIndex = 5;
        return true;
    };
    return s;
}

class MiscBuiltins : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Cleared before the services and the hook go in, so nothing recorded by an earlier test
        // is left.
        g_seen = Seen{};
        Library_SetServices(FakeServices());
        Console_SetDebuggerHook(Capture);
    }
    void TearDown() override
    {
        // The hook is removed before the base class tears down, so output from that step is not
        // recorded.
        Console_SetDebuggerHook(nullptr);
        LibraryFixture::TearDown();
    }
};

TEST_F(MiscBuiltins, LongDebugMessagesAreSplitIntoPieces)
{
    // With its line end the message has 2048 characters and splits into 1023 + 1023 + 2. The
    // marked letters sit at 1022 and 2045, the last places of the first two pieces, where an
    // off-by-one would lose or repeat a character.
    std::string text(2047, 'a');
    text[1022] = 'b';
    text[2045] = 'c';
    Call("show_debug_message", {S(text.c_str())});
    ASSERT_EQ(g_seen.console.size(), 3u);
    EXPECT_EQ(g_seen.console[0], text.substr(0, 1023));
    EXPECT_EQ(g_seen.console[1], text.substr(1023, 1023));
    EXPECT_EQ(g_seen.console[2], "a\n");
    ASSERT_EQ(g_seen.debugger.size(), 1u);
    // The debugger gets the unsplit text without the added line end.
    EXPECT_EQ(g_seen.debugger[0], text);

    g_seen.console.clear();
    // 1024 characters still go out in one piece, so the length that triggers splitting is larger
    // than the 1023 characters of a piece.
    std::string exact(1024, 'x');
    Call("show_debug_message", {S(exact.c_str())});
    ASSERT_EQ(g_seen.console.size(), 1u);
    EXPECT_EQ(g_seen.console[0], exact + "\n");

    g_seen.console.clear();
    Call("show_debug_message", {R(2.5)});
    Call("show_debug_message", {A({R(1), S("two")})});
    ASSERT_EQ(g_seen.console.size(), 2u);
    EXPECT_EQ(g_seen.console[0], "2.50\n");
    EXPECT_EQ(g_seen.console[1], "[ 1,\"two\" ]\n");

    // Quiet data files queue nothing for the debugger.
    g_seen.debugger.clear();
    LibraryDataFlags quiet;
    quiet.quiet = true;
    Library_SetDataFlags(quiet);
    Call("show_debug_message", {S("hush")});
    EXPECT_TRUE(g_seen.debugger.empty());
}

TEST_F(MiscBuiltins, DebugEventRequests)
{
    // This request answers with an object; totalUsed is an int64 and its amount varies, so only
    // its sign is checked.
    RValue dump = Call("debug_event", {S("DumpMe")});
    ASSERT_EQ(RValue_Kind(&dump), KIND_OBJECT);
    RValue* total = dump.obj->FindOrAllocVarByName("totalUsed");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(RValue_Kind(total), KIND_INT64);
    EXPECT_GE(total->v64, 0);

    // Requests are matched by how the text begins, so the trailing "AndMore" makes no difference.
    Call("debug_event", {S("MultithreadGCOffAndMore")});
    Call("debug_event", {S("VMTraceOn")});
    Call("debug_event", {S("BreakOnError")});
    Call("debug_event", {S("VMBadRefsCrash")});
    ASSERT_EQ(g_seen.switches.size(), 4u);
    EXPECT_EQ(g_seen.switches[0], std::make_pair(LIBRARY_SWITCH_MULTITHREAD_GC, false));
    EXPECT_EQ(g_seen.switches[1], std::make_pair(LIBRARY_SWITCH_VM_TRACE, true));
    EXPECT_EQ(g_seen.switches[2], std::make_pair(LIBRARY_SWITCH_BREAK_ON_ERROR, true));
    // The switch says whether bad references are ignored, so asking for a crash turns it off.
    EXPECT_EQ(g_seen.switches[3], std::make_pair(LIBRARY_SWITCH_VM_BAD_REFS_IGNORE, false));

    g_seen.console.clear();
    RValue counts = Call("debug_event", {S("ResourceCounts")});
    // The heading comes first, then one line for each kind the service knows, with maps ahead of
    // sprites.
    EXPECT_EQ(g_seen.console, (std::vector<std::string>{"Resource Counts\n", "DS Maps: 2\n", "Sprites: 2\n"}));
    EXPECT_EQ(counts.obj->FindOrAllocVarByName("mapCount")->real, 2);
    EXPECT_EQ(counts.obj->FindOrAllocVarByName("mapMaxIndex")->real, 5);

    // An unknown request still returns an object, though an empty one, and its text still reaches
    // the debugger.
    RValue none = Call("debug_event", {S("Nothing")});
    EXPECT_EQ(none.obj->VariableCount(), 0);
    EXPECT_EQ(g_seen.debugger.back(), "Nothing");
    EXPECT_EQ(Debug_MatchRequest("OutputDebugOffNow"), DEBUG_REQUEST_OUTPUT_DEBUG_OFF);
    // "VMTrace" without On or Off matches no request, since the full request name must be present.
    EXPECT_EQ(Debug_MatchRequest("VMTrace"), DEBUG_REQUEST_NONE);
}

TEST_F(MiscBuiltins, Events)
{
    CInstance* self = AsInstanceArg(NewStruct());
    CallWith("event_user", {R(3)}, self);
    CallWith("event_perform", {R(2), R(1)}, self);
    CallWith("event_perform_object", {R(4), R(0), R(0)}, self);
    CallWith("event_perform_async", {R(70), R(12)}, self);
    ASSERT_EQ(g_seen.events.size(), 3u);
    // User events have type 7 and numbers from 10 up, so event_user(3) arrives as 7, 13. The
    // leading -1 shows that the form acting on self was used.
    EXPECT_EQ(g_seen.events[0], (std::vector<int32_t>{-1, 7, 13}));
    EXPECT_EQ(g_seen.events[1], (std::vector<int32_t>{-1, 2, 1}));
    EXPECT_EQ(g_seen.events[2], (std::vector<int32_t>{4, 0, 0}));
    // The script passes the event number 70 first and the map 12 second; the service takes them
    // the other way round.
    EXPECT_EQ(g_seen.async, (std::vector<std::pair<int32_t, int32_t>>{{12, 70}}));

    // event_inherited performs the running event of the parent object, when both exist.
    FakeWorld world;
    // Two names give the world objects 0 and 1, so the parent that ObjectParent reports for object
    // 1 exists.
    world.objectNames = {"obj_parent", "obj_child"};
    Instance_SetWorld(&world);
    g_seen.events.clear();
    g_seen.running[0] = 1;
    g_seen.running[1] = 3;
    g_seen.running[2] = 0;
    CallWith("event_inherited", {}, self);
    // Object 0 has no parent, so the second call adds nothing and one recorded event remains.
    g_seen.running[0] = 0; // no parent
    CallWith("event_inherited", {}, self);
    ASSERT_EQ(g_seen.events.size(), 1u);
    EXPECT_EQ(g_seen.events[0], (std::vector<int32_t>{0, 3, 0}));
    Instance_SetWorld(nullptr);
}

TEST_F(MiscBuiltins, AlarmsAndGameSpeed)
{
    CInstance* self = AsInstanceArg(NewStruct());
    CallWith("alarm_set", {R(2), R(30)}, self);
    // Alarms run from 0 to 11. Setting number 12 is ignored and reading it gives -1, in both cases
    // without an error.
    CallWith("alarm_set", {R(12), R(5)}, self);
    EXPECT_EQ(g_seen.alarms[2], 30);
    EXPECT_EQ(CallWith("alarm_get", {R(2)}, self).real, 30);
    EXPECT_EQ(CallWith("alarm_get", {R(12)}, self).real, -1);

    // The second argument picks the unit: 0 for frames per second, 1 for microseconds per frame.
    // 60 frames per second read back as 1000000 / 60, about 16666.7 microseconds.
    Call("game_set_speed", {R(60), R(0)});
    EXPECT_DOUBLE_EQ(Real("game_get_speed", {R(1)}), 1000000.0 / 60);
    EXPECT_EQ(Real("game_get_speed", {R(0)}), 60);
    // 20000 microseconds per frame are stored as 1000000 / 20000 = 50 frames per second.
    Call("game_set_speed", {R(20000), R(1)});
    EXPECT_EQ(g_seen.fps, 50);
    // An unknown unit changes nothing, so the speed stays at 50.
    Call("game_set_speed", {R(30), R(7)});
    EXPECT_EQ(g_seen.fps, 50);
    // A frame time of 0 is stored as speed 0 instead of being used as a divisor.
    Call("game_set_speed", {R(0), R(1)});
    EXPECT_EQ(Real("game_get_speed", {R(0)}), 0);
    EXPECT_EQ(ErrorOf("game_set_speed", {R(-1), R(0)}), "game_set_speed() - game time can't run backwards");
}

TEST_F(MiscBuiltins, CollectorSettings)
{
    Call("gc_enable", {RValue_MakeBool(false)});
    EXPECT_FALSE(GC_IsEnabled());
    EXPECT_EQ(Real("gc_is_enabled", {}), 0);
    // A negative budget is raised to 0.
    Call("gc_target_frame_time", {R(-5)});
    EXPECT_EQ(GC_GetTargetFrameTime(), 0);
    Call("gc_target_frame_time", {R(250)});
    EXPECT_EQ(GC_GetTargetFrameTime(), 250);
    RValue budget = Call("gc_get_target_frame_time", {});
    EXPECT_EQ(RValue_Kind(&budget), KIND_INT64);
    EXPECT_EQ(budget.v64, 250);

    // Before any finished collection the per-generation figures read 0.
    RValue before = Call("gc_get_stats", {});
    ASSERT_EQ(RValue_Kind(&before), KIND_OBJECT);
    EXPECT_EQ(before.obj->FindOrAllocVarByName("objects_touched")->real, 0);
    EXPECT_EQ(before.obj->FindOrAllocVarByName("objects_collected")->real, 0);
    EXPECT_EQ(before.obj->FindOrAllocVarByName("traversal_time")->real, 0);

    // Disabled, a step collects nothing until gc_collect asks: then generation 3 to completion.
    JS_NewPlainObject();
    GC_Collect(-1);
    EXPECT_FALSE(GC_GetStats().valid);
    // gc_collect only leaves a request; the work happens in the GC_Collect step after it, even
    // with the collector disabled.
    Call("gc_collect", {});
    GC_Collect(-1);
    const GCStats collected = GC_GetStats();
    ASSERT_TRUE(collected.valid);
    EXPECT_EQ(collected.generationCollected, 3);
    EXPECT_GE(collected.freed, 1);

    RValue stats = Call("gc_get_stats", {});
    ASSERT_EQ(RValue_Kind(&stats), KIND_OBJECT);
    EXPECT_EQ(stats.obj->FindOrAllocVarByName("generation_collected")->real, 3);
    // The script's figures are compared with the collector's own snapshot, because the amounts
    // depend on what else is alive.
    EXPECT_EQ(stats.obj->FindOrAllocVarByName("objects_touched")->real, collected.marked);
    EXPECT_EQ(stats.obj->FindOrAllocVarByName("objects_collected")->real, collected.freed);
    EXPECT_EQ(stats.obj->FindOrAllocVarByName("traversal_time")->real, static_cast<double>(collected.timeMicros));
    EXPECT_EQ(stats.obj->FindOrAllocVarByName("collection_time")->real, collected.collectionTime);
    EXPECT_EQ(stats.obj->FindOrAllocVarByName("gc_frame")->real, collected.frame);
    EXPECT_EQ(stats.obj->FindOrAllocVarByName("num_generations")->real, 5);
    EXPECT_EQ(Reals(*stats.obj->FindOrAllocVarByName("num_objects_in_generation")),
              (std::vector<double>{0, 0, 0, 0, 0}));
    GC_ResetCollector();
}

TEST_F(MiscBuiltins, ExternalCallsAndExtensionOptions)
{
    EXPECT_EQ(ErrorOf("external_define", {S("lib"), S("f"), R(0), R(0)}),
              "Wrong number of arguments to external_define()");
    // The fifth argument announces two parameters but only one type follows, so the count doesn't
    // add up.
    EXPECT_EQ(ErrorOf("external_define", {S("lib"), S("f"), R(0), R(0), R(2), R(0)}),
              "Wrong number of arguments to external_define()");
    // Five parameters with the second marked as a string (1); a single string is enough to break
    // the limit of four.
    std::vector<RValue> five = {S("lib"), S("f"), R(0), R(0), R(5), R(0), R(1), R(0), R(0), R(0)};
    EXPECT_EQ(ErrorOf("external_define", five),
              "DLL functions with more than 4 arguments cannot have string arguments");
    // All 17 types are numeric, so the limit of 16 is what refuses the call, not the rule about
    // strings.
    std::vector<RValue> seventeen = {S("lib"), S("f"), R(0), R(0), R(17)};
    for (int i = 0; i < 17; ++i)
        seventeen.push_back(R(0));
    EXPECT_EQ(ErrorOf("external_define", seventeen), "DLL functions can have at most 16 arguments");
    // The fourth argument, 1, makes the result a string, the fifth gives one parameter, and the
    // sixth makes that one a string as well.
    EXPECT_EQ(Real("external_define", {S("lib"), S("f"), R(0), R(1), R(1), R(1)}), 7);
    EXPECT_EQ(g_seen.defined, "lib:f:1:ss");
    EXPECT_EQ(ErrorOf("external_define", {S("lib"), S("missing"), R(0), R(0), R(0)}),
              "Error defining an external function.");
    // Calling through the id -1 gives -1 and raises no error.
    EXPECT_EQ(Real("external_call", {R(-1), R(5)}), -1);

    EXPECT_EQ(Text("extension_get_string", {S("MyExt"), S("key")}), "value");
    EXPECT_EQ(Text("extension_get_string", {S("MyExt"), S("other")}), "<none>");
    EXPECT_EQ(ErrorOf("extension_get_string", {S("Nope"), S("key")}),
              "extension_get_string() - Extension not found, extension name not listed with options");
    EXPECT_EQ(ErrorOf("extension_get_string", {S("MyExt"), S("broken")}),
              "extension_get_string() - Option name not found, option name not listed with options");
    EXPECT_EQ(ErrorOf("extension_get_string", {S("MyExt"), S("key"), S("x")}),
              "extension_get_string() - should be passed two parameters");
}

TEST_F(MiscBuiltins, MissingServicesAreReportedNotFaked)
{
    // With an empty table, each built-in that needs a service has to fail with its own name in the
    // text, not return a made-up value.
    Library_SetServices(LibraryServices{});
    EXPECT_EQ(ErrorOf("event_user", {R(1)}), "event_user() is not available");
    EXPECT_EQ(ErrorOf("alarm_get", {R(1)}), "alarm_get() is not available");
    EXPECT_EQ(ErrorOf("game_get_speed", {R(0)}), "game_get_speed() is not available");
    EXPECT_EQ(ErrorOf("window_handle", {}), "window_handle() is not available");
    EXPECT_EQ(ErrorOf("clipboard_get_text", {}), "clipboard_get_text() is not available");
    // Debug output and the collector's settings (core's own) need no service.
    EXPECT_EQ(ErrorOf("gc_is_enabled", {}), "");
    EXPECT_EQ(ErrorOf("show_debug_message", {S("still printed")}), "");
    // The console hook is separate from the service table, so output is still recorded here.
    EXPECT_EQ(g_seen.console.back(), "still printed\n");
}

TEST_F(MiscBuiltins, RegistrationFollowsTheDataFlags)
{
    // Lists the names in table order, so the checks cover positions as well as presence.
    auto Names = [] {
        std::vector<std::string> names;
        for (int32_t i = 0; i < Code_Function_Count(); ++i)
            names.emplace_back(Code_Function_Entry(i)->name);
        return names;
    };
    // The table is emptied before each registration; otherwise the second list would not start at
    // index 0.
    Code_Function_Free();
    InitMiscFunctions();
    std::vector<std::string> all = Names();
    EXPECT_EQ(all.size(), 91u);
    EXPECT_EQ(all.front(), "event_inherited");
    EXPECT_EQ(all[5], "external_define");
    EXPECT_EQ(all[8], "window_handle");
    EXPECT_EQ(all[14], "gif_add_surface");
    EXPECT_EQ(all[18], "alarm_set");
    EXPECT_EQ(all[36], "gc_collect");
    EXPECT_EQ(all[42], "clipboard_has_text");
    EXPECT_EQ(all[45], "date_current_datetime");
    EXPECT_EQ(all[86], "date_set_timezone");
    EXPECT_EQ(all[87], "date_get_timezone");
    EXPECT_EQ(all[88], "game_set_speed");
    EXPECT_EQ(all.back(), "extension_get_string");

    Code_Function_Free();
    LibraryDataFlags old;
    old.newerTool = false;
    old.externalCallsOff = true;
    Library_SetDataFlags(old);
    InitMiscFunctions();
    std::vector<std::string> fewer = Names();
    // The missing names are three blocks of the full list: external calls at 5 to 7, gif functions
    // at 14 to 17 and collector functions at 36 to 41, which makes 3 + 4 + 6 = 13.
    EXPECT_EQ(fewer.size(), all.size() - 3 - 4 - 6);
    for (const char* name : {"external_define", "gif_open", "gc_collect"})
        EXPECT_EQ(std::find(fewer.begin(), fewer.end(), name), fewer.end()) << name;

    // The counts that differ from what the historical table said: those calls read fewer arguments.
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("game_get_speed", &id));
    EXPECT_EQ(Code_Function_Entry(id)->argumentCount, 1);
}

} // namespace
