/*
 * Checks the script table from load to execution, using a four-entry code table of small native
 * routines. Most tests build an SCPT chunk in memory, load it with LoadScripts and then call
 * Script_PrepareAll, which ties each script to its code entry and runs the global initialisation
 * codes. Lookups by routine and execution rely on that second step. The routines report through
 * the global counters, which the fixture resets where the tests need it. Damaged chunks and code
 * indices outside the table are checked by the exact error text.
 */
#include <cstring>

#include "ScriptFixture.h"
#include "datapack/ScriptChunks.h"
#include "script/Interpreter.h"

namespace {

int g_runs = 0;
int32_t g_lastArgc = -1;

// Returns its last argument, so a test can tell that the arguments arrived in order. Without
// arguments it leaves result alone, which also avoids reading args[-1].
RValue* CountingScript(CInstance*, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    ++g_runs;
    g_lastArgc = argc;
    if (argc > 0) {
        RValue_Free(result);
        *result = RValue_MakeReal(args[argc - 1]->real);
    }
    return result;
}

// Ends nothing itself; the tests switch g_ending by hand. What counts is that its address differs
// from CountingScript, so lookups by routine can tell them apart.
RValue* EndsGame(CInstance*, CInstance*, RValue* result, int32_t, RValue**)
{
    ++g_runs;
    return result;
}

// Appears in no entry of g_table, so a lookup by this routine has to return null.
RValue* UnlistedRoutine(CInstance*, CInstance*, RValue* result, int32_t, RValue**)
{
    return result;
}

bool g_ending = false;
bool GameEnding()
{
    return g_ending;
}

// Entries 0, 1 and 3 share CountingScript on purpose: a lookup by routine then has several
// candidates and must follow the order of the script table.
CompiledCodeEntry g_table[4] = {
    {"qil_Script_Wave", CountingScript, nullptr, nullptr},
    {"qil_Script_Spawn", CountingScript, nullptr, nullptr},
    {"qil_GlobalScript_a", EndsGame, nullptr, nullptr},
    {"qil_GlobalScript_b", CountingScript, nullptr, nullptr},
};

class ScriptTable : public ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        g_runs = 0;
        g_ending = false;
        m_info.codeEntryCount = 4;
        m_info.codeTable = g_table;
        // Has to come after the base SetUp, whose ResetAll clears the registered game.
        CompiledGame_SetInfo(&m_info);
    }
    GameImage Build(const std::vector<datapack::ScriptRecord>& records)
    {
        datapack::FormWriter w;
        datapack::WriteSCPT(w, records);
        return GameImage{w.Build()};
    }
    // Registered by address, so it must stay in place until TearDown removes the registration.
    CompiledGameInfo m_info;
};

TEST_F(ScriptTable, NullEntriesDuplicatesAndNames)
{
    GameImage image = Build({{std::string("qil_Script_Wave"), 0},
                             {std::nullopt, 0, false},
                             {std::string("Spawn"), 1},
                             {std::string("qil_Script_Wave"), 1u | 0x80000000u}});
    ASSERT_TRUE(image.LoadScripts());
    ASSERT_TRUE(Script_PrepareAll());
    // The empty record keeps its slot, so later scripts do not move down.
    EXPECT_EQ(Script_Count(), 4);
    EXPECT_FALSE(Script_Exists(1));
    // Both the plain index 1 and the id 100001 lead to the empty slot.
    EXPECT_FALSE(Script_Exists(100001));
    EXPECT_TRUE(Script_Exists(100003));
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    EXPECT_STREQ(Script_GetName(7), "<undefined>");
    EXPECT_EQ(Script_FindByName("qil_Script_Wave"), 3); // the higher index wins
    // The short-name lookup returns an id (100003), while the full-name lookup above returns the
    // bare index (3).
    EXPECT_EQ(Script_FindByShortName("Wave"), 100003);
    EXPECT_EQ(Script_FindByShortName("Spawn"), 100002);
    EXPECT_EQ(Script_FindByShortName("Nothing"), -1);
    EXPECT_STREQ(Script_GetShortName(100003), "Wave");
    // A name without the "qil_Script_" prefix is already its own short name.
    EXPECT_STREQ(Script_GetShortName(2), "Spawn");
    EXPECT_STREQ(Script_GetShortName(1), "<undefined>");
    // A constructor prepares against the code-table entry without bit 31.
    EXPECT_TRUE(Script_Get(3)->IsConstructor());
    // The stored number is 1 with bit 31 set; clearing the bit leaves code index 1.
    EXPECT_EQ(Script_Get(3)->m_compiledEntry, &g_table[1]);
    // Scripts 0, 2 and 3 all run CountingScript, and the lowest index is returned, the opposite of
    // the name lookup above.
    EXPECT_EQ(Script_FindByFunction(CountingScript), Script_Get(0));
    ASSERT_NE(Script_GetMethodPrototype(), nullptr);
    EXPECT_STREQ(Script_GetMethodPrototype()->m_className, "[[Method]]");
}

// The routine lookup follows the table through reloads: the first script in table order that runs the routine,
// never one of an earlier load.
TEST_F(ScriptTable, RoutineLookupFollowsReloads)
{
    GameImage first = Build({{std::string("a"), 2}, {std::string("b"), 0}});
    ASSERT_TRUE(first.LoadScripts());
    ASSERT_TRUE(Script_PrepareAll());
    EXPECT_EQ(Script_FindByFunction(EndsGame), Script_Get(0));
    EXPECT_EQ(Script_FindByFunction(CountingScript), Script_Get(1));

    GameImage second = Build({{std::string("c"), 1}, {std::string("d"), 0}, {std::string("e"), 2}});
    // Loading replaces the whole table, so the answers from the first load must be gone even
    // before the new scripts are prepared.
    ASSERT_TRUE(second.LoadScripts());
    EXPECT_EQ(Script_FindByFunction(CountingScript), nullptr); // not prepared yet: no compiled entries
    ASSERT_TRUE(Script_PrepareAll());
    EXPECT_EQ(Script_FindByFunction(CountingScript), Script_Get(0)); // two scripts run it: the first wins
    EXPECT_EQ(Script_FindByFunction(EndsGame), Script_Get(2));
    EXPECT_STREQ(Script_FindByFunction(EndsGame)->m_name, "e");
    EXPECT_EQ(Script_FindByFunction(UnlistedRoutine), nullptr);

    Script_Free();
    EXPECT_EQ(Script_FindByFunction(CountingScript), nullptr);
}

TEST_F(ScriptTable, ExecuteByIndexOrIdWithArguments)
{
    GameImage image =
        Build({{std::string("a"), 0}, {std::string("b"), 0}, {std::string("c"), 0}, {std::string("d"), 1}});
    ASSERT_TRUE(image.LoadScripts());
    ASSERT_TRUE(Script_PrepareAll());
    RValue args[2] = {RValue_MakeReal(4), RValue_MakeReal(9)};
    RValue result = RValue_MakeUndefined();
    // Id 100003 is script 3 ("d") with code entry 1. CountingScript hands back the last of the two
    // arguments, 9.
    EXPECT_TRUE(Script_Execute(100003, nullptr, nullptr, 2, &result, args));
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(g_lastArgc, 2);
    EXPECT_EQ(result.real, 9.0);
    // 99999 is just below the first script id and far beyond the four valid indices, so it fits
    // neither form.
    EXPECT_FALSE(Script_Execute(99999, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_FALSE(Script_Execute(-1, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(Script_CurrentArgumentCount(), 0); // restored after the call
}

TEST_F(ScriptTable, DamagedChunksAreRefusedWithAMessage)
{
    GameImage good = Build({{std::string("qil_Script_Wave"), 0}, {std::string("other"), 1}});
    uint32_t length = 0;
    const uint8_t* payload = good.Chunk("SCPT", &length);
    // Position of the payload in the image, so the offsets given to patched can count from the
    // start of the chunk.
    size_t at = static_cast<size_t>(payload - good.bytes.data());
    auto patched = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> bytes = good.bytes;
        std::memcpy(&bytes[at + offset], &value, 4);
        return bytes;
    };
    // Word 1 of the chunk holds the position of record 0, counted from the start of the image.
    // Subtracting at below makes it relative to the chunk, so that patch lands on the record's
    // first word, its name offset.
    uint32_t recordOffset;
    std::memcpy(&recordOffset, payload + 4, 4);
    struct Case
    {
        std::vector<uint8_t> bytes;
        uint32_t length;
        const char* message;
    } cases[] = {
        {patched(0, 1000), length, "SCPT chunk is damaged: record count 1000 exceeds the chunk"},
        {patched(4, 0x7FFFFFF0u), length, "SCPT chunk is damaged: record 0 lies outside the file"},
        {patched(recordOffset - at, 0x7FFFFFF0u), length,
         "SCPT chunk is damaged: the name of record 0 lies outside the file"},
        {good.bytes, 3, "SCPT chunk is damaged: no record count"},
    };
    for (const Case& c : cases) {
        // The payload pointer is taken from the case's own copy. The last case has intact bytes
        // but a declared length of 3, too short for the 4-byte record count.
        EXPECT_FALSE(Script_Load(c.bytes.data() + at, c.length, c.bytes.data(), c.bytes.size()));
        EXPECT_STREQ(Script_LastLoadError(), c.message);
        // A refused load leaves no scripts behind, not even the records before the damaged one.
        EXPECT_EQ(Script_Count(), 0);
    }
}

TEST_F(ScriptTable, CodeIndexOutsideTheCodeTableFailsPreparation)
{
    // Index 4 is the first one outside the table, whose valid indices are 0 to 3.
    GameImage image = Build({{std::string("qil_Script_Wave"), 0}, {std::string("qil_Script_Far"), 4}});
    ASSERT_TRUE(image.LoadScripts());
    std::string message = ErrorOf([] { Script_PrepareAll(); });
    EXPECT_EQ(message,
              "COMPILATION ERROR in Script: qil_Script_Far\ncode index 4 is outside the code table (4 entries)");
    {
        // With errors silenced the same failure comes back as false instead of an exception.
        ErrorSilenceScope quiet;
        EXPECT_FALSE(Script_PrepareAll());
    }
}

TEST_F(ScriptTable, GlobalInitStopsOnceTheGameEnds)
{
    GameImage image = Build({{std::string("qil_Script_Wave"), 0}});
    ASSERT_TRUE(image.LoadScripts());
    int32_t glob[] = {2, 3};
    Script_SetGlobalInitCodes(glob, 2);
    ASSERT_TRUE(Script_PrepareAll());
    // One run each from code 2 (EndsGame) and code 3 (CountingScript); the loaded script itself is
    // prepared but not run.
    EXPECT_EQ(g_runs, 2);
    g_runs = 0;
    Script_SetGameEndingQuery(GameEnding);
    g_ending = true;
    ASSERT_TRUE(Script_PrepareAll());
    // The query already answers true before the first code, so neither of the two runs.
    EXPECT_EQ(g_runs, 0);
    int32_t outside[] = {9};
    Script_SetGlobalInitCodes(outside, 1);
    g_ending = false;
    EXPECT_EQ(ErrorOf([] { Script_PrepareAll(); }),
              "Global initialisation code index 9 is outside the code table (4 entries)");
}

// A debugger that asked to be waited for is waited for once, before any global initialisation code runs.
TEST_F(ScriptTable, TheDebuggersStartUpWaitComesBeforeTheGlobalInitialisation)
{
    GameImage image = Build({{std::string("a"), 0}, {std::string("b"), 0}, {std::string("c"), 2}});
    ASSERT_TRUE(image.LoadScripts());
    int32_t glob[] = {2, 3};
    Script_SetGlobalInitCodes(glob, 2);
    static int runsAtWait;
    // Assigned separately because a static is initialised only once; a repeated run would
    // otherwise start with the old value.
    runsAtWait = -1;
    g_VMDebugger.startUpWait = [] {
        runsAtWait = g_runs;
        // The hook removes itself, so a second wait would find nothing to call.
        g_VMDebugger.startUpWait = nullptr;
    };
    ASSERT_TRUE(Script_PrepareAll());
    // 0 shows that the wait came before the codes; -1 would mean that it never happened.
    EXPECT_EQ(runsAtWait, 0);
    EXPECT_EQ(g_runs, 2);
    // ResetAll has no step for the debugger state, so the test puts it back itself.
    g_VMDebugger = VMDebuggerState{};
}

} // namespace
