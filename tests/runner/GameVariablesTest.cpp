// The game-wide global built-in variables: counters with their events, show flags, captions, the transition kind,
// the game's names and folders, and the special values, through the built-in variable table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/BuiltinVariables.h"
#include "core/CInstance.h"
#include "core/RefString.h"
#include "datafile/GeneralInfo.h"
#include "room/EventDispatch.h"
#include "room/EventLists.h"
#include "room/ObjectEvent.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "room/RoomOwnRoutines.h"
#include "room/RoomServices.h"
#include "runner/GameCounters.h"
#include "runner/GameVariables.h"
#include "script/BuiltinVariableList.h"
#include "script/CodeTable.h"
#include "script/VariableAccess.h"
#include "support/InstanceFixture.h"

namespace {

// Filled by LogOther in the order the events are performed. It is a global because the event
// routine receives just two instances and has no way to reach the fixture; SetUp empties it so
// that one test's entries do not leak into the next.
std::vector<std::pair<int32_t, int32_t>> g_events; // (instance id, Other event number)

// One routine serves both logged events, so the number has to come from Current_Event_Number while
// the event is being performed.
void LogOther(CInstance* self, CInstance*)
{
    g_events.push_back({self->m_id, Current_Event_Number});
}

class GameVariablesTest : public InstanceFixture
{
protected:
    // Owns the event records. The type's event table holds bare pointers to them, so they must
    // live until Object_Free has run.
    std::vector<std::unique_ptr<CObjectEvent>> records;
    std::unique_ptr<CRoom> room;

    void SetUp() override
    {
        InstanceFixture::SetUp();
        GeneralInfo_Reset();
        Object_Init();
        RoomServices none;
        Room_SetServices(&none);
        RoomOwnRoutines noTreeOrLayers;
        Room_ReplaceOwnRoutines(&noTreeOrLayers);
        Variable_BuiltIn_Init();
        GameCounters_Reset();
        GameVariables_Provide();
        g_events.clear();
        RoomChangeCode = -1;
        room = std::make_unique<CRoom>();
    }
    // Undoes SetUp in an order that leaves no stale pointer: Run_Room is cleared before the room
    // is destroyed, and the types go before the records their event tables point to.
    void TearDown() override
    {
        Run_Room = nullptr;
        room.reset();
        Object_Free();
        records.clear();
        GameCounters_Free();
        Variable_FreeBuiltIns();
        Room_SetServices(nullptr);
        Room_ReplaceOwnRoutines(nullptr);
        GeneralInfo_Reset();
        InstanceFixture::TearDown();
    }

    // An object type whose no-more-lives and no-more-health events log themselves.
    int32_t AddLoggingType()
    {
        int32_t index = Object_Add();
        CObjectDef* def = Object_FindByIndex(index);
        for (int32_t number : {6, 9}) {
            auto record = std::make_unique<CObjectEvent>();
            record->m_ownerIndex = index;
            record->m_code = new CCode(0, CODE_KIND_CODE);
            record->m_code->m_eventRoutine = LogOther;
            // The table gets the raw pointer before the record moves into the vector. Moving a
            // unique_ptr leaves the object at its address, so the pointer stays valid.
            def->m_events.Insert(Event_MakeKey(EVENT_OTHER, number), record.get());
            records.push_back(std::move(record));
        }
        // Runs after both inserts so that the rebuilt lists take in events 6 and 9 of the new
        // type.
        Object_RebuildEventLists();
        return index;
    }

    static int32_t Id(const char* name)
    {
        int32_t id = Variable_BuiltIn_Find(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }
    // A string result carries a reference that the caller has to release with RValue_Free, as
    // ReadText does. The instance is null because these variables belong to the game and not to an
    // instance.
    RValue Get(const char* name)
    {
        RValue v = RValue_MakeUndefined();
        EXPECT_TRUE(Variable_GetBuiltIn(nullptr, Id(name), ARRAY_INDEX_NONE, &v)) << name;
        return v;
    }
    // A wrong kind is reported but v.real is still returned, so the test goes on after the
    // failure.
    double Read(const char* name)
    {
        RValue v = Get(name);
        EXPECT_EQ(v.kind & RVALUE_KIND_MASK, static_cast<uint32_t>(KIND_REAL)) << name;
        return v.real;
    }
    // Copies the characters before RValue_Free, since the release may destroy the text. A null
    // string reads as "".
    std::string ReadText(const char* name)
    {
        RValue v = Get(name);
        EXPECT_EQ(v.kind & RVALUE_KIND_MASK, static_cast<uint32_t>(KIND_STRING)) << name;
        std::string text = v.str != nullptr && v.str->m_text != nullptr ? v.str->m_text : "";
        RValue_Free(&v);
        return text;
    }
    bool Write(const char* name, double value)
    {
        RValue v = RValue_MakeReal(value);
        return Variable_SetBuiltIn(nullptr, Id(name), ARRAY_INDEX_NONE, &v);
    }
};

TEST_F(GameVariablesTest, StartUpValues)
{
    EXPECT_EQ(Read("score"), 0);
    EXPECT_EQ(Read("lives"), -1);
    EXPECT_EQ(Read("health"), 100);
    EXPECT_EQ(Read("show_score"), 1);
    EXPECT_EQ(Read("show_lives"), 0);
    EXPECT_EQ(Read("cursor_sprite"), -1);
    EXPECT_EQ(ReadText("caption_health"), "Health: ");
    // Pins two ids as numbers, so a change to the table that renumbers either of them fails here.
    EXPECT_EQ(Id("score"), 119);
    EXPECT_EQ(Id("application_surface"), 205);
}

// Whole counters round halves to the even neighbour: 2.5 gives 2 and 3.5 gives 4. health keeps its
// fraction, and the show flags turn on above 0.5, so 0.5 and -1 read back as 0 while 0.6 reads
// back as 1.
TEST_F(GameVariablesTest, CountersRoundTiesToEven)
{
    struct Case
    {
        const char* name;
        double written, readBack;
    } cases[] = {{"score", 2.5, 2},         {"score", 3.5, 4},      {"score", -2.5, -2},
                 {"cursor_sprite", 6.5, 6}, {"health", 0.25, 0.25}, {"show_score", 0.5, 0},
                 {"show_score", 0.6, 1},    {"show_health", -1, 0}, {"show_lives", 1, 1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Write(c.name, c.written)) << c.name;
        EXPECT_EQ(Read(c.name), c.readBack) << c.name << " " << c.written;
    }
    EXPECT_TRUE(GameCounters_Get().showScoreSet);
}

// The event belongs to the step from above 0 down to 0. lives starts at -1, so writing 1 logs
// nothing, 1 to 0 logs event 6 once for each of the two instances in creation order, and 0 to -1
// logs nothing.
TEST_F(GameVariablesTest, LosingTheLastLifeOrHealthPerformsItsEventOnce)
{
    Run_Room = room.get();
    const int32_t type = AddLoggingType();
    CInstance* a = room->CreateInstance(0, 0, 0, type);
    CInstance* b = room->CreateInstance(0, 0, 1, type);
    Write("lives", 1);
    EXPECT_TRUE(g_events.empty());
    Write("lives", 0);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0], std::make_pair(a->m_id, 6));
    EXPECT_EQ(g_events[1], std::make_pair(b->m_id, 6));
    g_events.clear();
    Write("lives", -1); // from 0: nothing
    EXPECT_TRUE(g_events.empty());

    // 0.5 is still above 0, so the count of 2 checked after the next write also shows that this
    // write performed nothing.
    Write("health", 0.5);
    Write("health", 0);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].second, 9);
    g_events.clear();
    Write("health", -5);
    EXPECT_TRUE(g_events.empty());
}

// The write is accepted and reports success, yet the 3 cannot be read back.
TEST_F(GameVariablesTest, TransitionKindAlwaysReadsZero)
{
    ASSERT_TRUE(Write("transition_kind", 3));
    EXPECT_EQ(Read("transition_kind"), 0);
}

TEST_F(GameVariablesTest, CaptionsKeepStringsAndShareTheirText)
{
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "Points: ");
    RefString* held = text.str;
    ASSERT_TRUE(Variable_SetBuiltIn(nullptr, Id("caption_score"), ARRAY_INDEX_NONE, &text));
    RValue_Free(&text); // the caption keeps its own reference
    RValue read = Get("caption_score");
    ASSERT_EQ(read.kind & RVALUE_KIND_MASK, static_cast<uint32_t>(KIND_STRING));
    // Comparing the pointers, not the characters, proves that the caption shares the text instead
    // of copying it.
    EXPECT_EQ(read.str, held);
    EXPECT_STREQ(read.str->m_text, "Points: ");
    RValue_Free(&read);
    Write("caption_score", 5); // not a string: the caption stays
    EXPECT_EQ(ReadText("caption_score"), "Points: ");
}

TEST_F(GameVariablesTest, GameNamesAndTheDebugFlagComeFromTheHeader)
{
    GeneralInfo& info = GeneralInfo_Mutable();
    info.gameId = 4242;
    info.displayName = "Tunnel";
    info.projectName = "tunnel_project";
    info.debugDisabled = true;
    // SetUp provided the variables before these fields were filled, so the values must be taken
    // from the header at the time of reading. Flipping debugDisabled below shows the same for
    // debug_mode, which is its inverse.
    EXPECT_EQ(Read("game_id"), 4242);
    EXPECT_EQ(ReadText("game_display_name"), "Tunnel");
    EXPECT_EQ(ReadText("game_project_name"), "tunnel_project");
    EXPECT_EQ(Read("debug_mode"), 0);
    info.debugDisabled = false;
    EXPECT_EQ(Read("debug_mode"), 1);
}

TEST_F(GameVariablesTest, DirectoryValuesEndInASeparator)
{
    EXPECT_EQ(GameVariables_DirectoryText("C:\\Games\\x"), "C:\\Games\\x\\");
    EXPECT_EQ(GameVariables_DirectoryText("/opt/game/"), "/opt/game/");
    EXPECT_EQ(GameVariables_DirectoryText("C:\\Games\\"), "C:\\Games\\");
    // An empty folder gets a separator too. The one added is a backslash, whereas a '/' already at
    // the end is accepted as it stands.
    EXPECT_EQ(GameVariables_DirectoryText(""), "\\");
    std::string program = ReadText("program_directory");
    // back() on an empty string is undefined, so this check has to stop the test.
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(program.back() == '/' || program.back() == '\\') << program;
    std::string temp = ReadText("temp_directory");
    ASSERT_FALSE(temp.empty());
    EXPECT_TRUE(temp.back() == '/' || temp.back() == '\\') << temp;
}

TEST_F(GameVariablesTest, ClockFieldsAreInRange)
{
    const double month = Read("current_month");
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_GE(Read("current_year"), 2024);
    const double weekday = Read("current_weekday");
    EXPECT_GE(weekday, 0);
    EXPECT_LE(weekday, 6);
    // The bound is 60 and not 59 to leave room for a leap second.
    EXPECT_LE(Read("current_second"), 60);
}

TEST_F(GameVariablesTest, VariablesWithoutAnOwnerRaiseNotAvailable)
{
    // The mouse and the keyboard belong to the input devices; until they provide their routines, reading
    // either is a clear error.
    for (const char* name : {"mouse_x", "keyboard_key"}) {
        RValue v = RValue_MakeUndefined();
        // Id confirms that the name is in the table, so the exception comes from the lack of a
        // reading routine and not from an unknown name.
        EXPECT_THROW(Variable_GetBuiltIn(nullptr, Id(name), ARRAY_INDEX_NONE, &v), ZBQILException) << name;
    }
}

} // namespace
