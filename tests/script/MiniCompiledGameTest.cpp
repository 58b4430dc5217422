// A small compiled game: hand-written native functions in the shapes the compiler produces, their descriptor,
// and a data file written with datapack, bound and run the way the loader does it.
#include <cstring>

#include "ScriptFixture.h"
#include "core/CScriptRef.h"
#include "datapack/ScriptChunks.h"
#include "script/BuiltinVariableList.h"
#include "script/CompiledCode.h"
#include "script/EntryPoints.h"
#include "script/IntrinsicBuiltins.h"
#include "script/VariableAccess.h"

namespace {

// ---- symbols --------------------------------------------------------------------------------------------------

CompiledSymbol v_score_base{"score_base", 100000};
CompiledSymbol v_hp{"hp", 100001};
CompiledSymbol v_counter{"counter", 100002};
// An id of -1 marks a name whose id binding must supply: depth ends up as built-in variable 20,
// and last_wave gets an appended id of 100003 or more, behind the three fixed ones.
CompiledSymbol v_depth{"depth", -1};
CompiledSymbol v_last_wave{"last_wave", -1};
// The list ends in a null pointer, and FillDescriptor passes no length for it, so a new symbol has
// to go before the nullptr.
CompiledSymbol* g_variableSymbols[] = {&v_score_base, &v_hp, &v_counter, &v_depth, &v_last_wave, nullptr};

// Function symbols start at 0 and receive their ids at binding: a script gets 100000 plus its
// script index, a built-in gets an id below 100000.
CompiledSymbol f_wave{"qil_Script_Wave", 0};
CompiledSymbol f_fail{"qil_Script_Fail", 0};
CompiledSymbol f_newObject{"@@NewQILObject@@", 0};
CompiledSymbol f_this{"@@This@@", 0};
// Neither a script nor a registered function has this name, so binding has to leave -1 here.
CompiledSymbol f_missing{"no_such_function", 0};
CompiledSymbol* g_functionSymbols[] = {&f_wave, &f_fail, &f_newObject, &f_this, &f_missing, nullptr};

// One symbol per code entry, in the order of g_codeTable. The starting id is 100000 plus the
// position; binding replaces it for entries that a script record uses.
CompiledSymbol c_symbols[8] = {
    {"qil_Script_Wave", 100000},
    {"qil_Script_Enemy", 100001},
    {"qil_Object_obj_player_Step_0", 100002},
    {"qil_GlobalScript_Setup", 100003},
    {"qil_Script_anon_Setup_1_fn", 100004},
    {"qil_Script_Fail", 100005},
    {"qil_Object_obj_player_Other_10", 100006},
    {"qil_Script_VisitAll", 100007},
};

// Filled by qil_Script_VisitAll in visiting order and emptied by SetUp, since it outlives a single
// test.
std::vector<CInstance*> g_visits;

// ---- compiled functions ---------------------------------------------------------------------------------------

RValue* qil_Script_Wave(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    // The name given here and the latest frame.Line call make up this function's line in an
    // error's stack trace.
    CompiledFrame frame("qil_Script_Wave", self);
    frame.Line(2);
    // Both arguments are read into a plain double before result is freed, so the sum no longer
    // depends on what the arguments or result hold.
    double sum = RValue_ToReal(&CompiledArgument(argc, args, 0)) + RValue_ToReal(&CompiledArgument(argc, args, 1));
    // The old content of result is released first, because the assignment below simply overwrites
    // it.
    RValue_Free(result);
    *result = RValue_MakeReal(sum);
    return result;
}

// Runs as a constructor: self is the struct being built, and everything is written to it while
// result goes back untouched.
RValue* qil_Script_Enemy(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    CompiledFrame frame("qil_Script_Enemy", self);
    VM_SetClassName(AsObjectArg(self), "qil_Script_Enemy");
    // The id is read from the symbol at call time because binding changes it, here from 100001 to
    // script id 100002. A constant taken from the table above would name the wrong script.
    VM_SetPrototype(AsObjectArg(self), VM_GetStaticObject(c_symbols[1].id));
    frame.Line(3);
    Variable_SetOfObject(AsObjectArg(self), v_hp.id, ARRAY_INDEX_NONE, &CompiledArgument(argc, args, 0));
    return result;
}

void qil_Object_obj_player_Step_0(CInstance* self, CInstance* other)
{
    CompiledFrame frame("qil_Object_obj_player_Step_0", self);
    frame.Line(1);
    CompiledLocal counter;
    // On the first step the instance has no counter yet, so the lookup returns false and counting
    // starts at 0. Two steps therefore leave 1 and then 2.
    if (!Variable_GetOfObject(AsObjectArg(self), v_counter.id, ARRAY_INDEX_NONE, &counter, false, false))
        *counter = RValue_MakeReal(0);
    RValue next = RValue_MakeReal(RValue_ToReal(&counter) + 1);
    Variable_SetOfObject(AsObjectArg(self), v_counter.id, ARRAY_INDEX_NONE, &next);
    // last_wave = method(self, Wave)(2, 3)
    frame.Line(2);
    CompiledLocal method;
    // The method is made from the native routine's address, not from a script id, and is bound to
    // self.
    VM_MakeMethod(&method, qil_Script_Wave, AsObjectArg(self));
    RValue a = RValue_MakeReal(2), b = RValue_MakeReal(3);
    CompiledLocal waved;
    // The arguments go as pointers to the locals a and b, which must stay alive during the call.
    // Wave adds 2 and 3, so waved holds 5.
    CompiledCallMethod(self, other, &waved, *method, {&a, &b});
    Variable_SetOfObject(AsObjectArg(self), v_last_wave.id, ARRAY_INDEX_NONE, &waved);
}

// Body of a script file, run by Script_PrepareAll because SetUp lists code index 3 as global
// initialisation. It writes to the global object and ignores self.
RValue* qil_GlobalScript_Setup(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    CompiledFrame frame("qil_GlobalScript_Setup", self);
    frame.Line(1);
    RValue ten = RValue_MakeReal(10);
    Variable_SetOfObject(GC_GetGlobalObject(), v_score_base.id, ARRAY_INDEX_NONE, &ten);
    return result;
}

// No script record refers to this entry (code index 4), so it can only be reached through a method
// made from its address.
RValue* qil_Script_anon_Setup_1_fn(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    CompiledFrame frame("qil_Script_anon_Setup_1_fn", self);
    RValue_Free(result);
    *result = RValue_MakeReal(7);
    return result;
}

RValue* qil_Script_Fail(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    CompiledFrame frame("qil_Script_Fail", self);
    frame.Line(4);
    VM_ThrowError("boom");
    return result;
}

void qil_Object_obj_player_Other_10(CInstance* self, CInstance* other)
{
    CompiledFrame frame("qil_Object_obj_player_Other_10", self);
    frame.Line(2);
    // The callee is a plain number, not a method object. It is read after binding, when f_fail.id
    // is script id 100003, so CompiledCallMethod is exercised with a script id here.
    RValue callee = RValue_MakeReal(f_fail.id);
    CompiledLocal ignored;
    CompiledCallMethod(self, other, &ignored, callee, {});
}

RValue* qil_Script_VisitAll(CInstance* self, CInstance* other, RValue* result, int32_t, RValue**)
{
    CompiledFrame frame("qil_Script_VisitAll", self);
    // As a with target, -3 stands for all instances of the room.
    RValue all = RValue_MakeReal(-3);
    // The loop changes self itself: each successful Next makes self the next instance, which is
    // why pushing self records the visited instances and not the caller.
    for (CompiledWithLoop with(self, other, all); with.Next();)
        g_visits.push_back(self);
    return result;
}

// The position in this table is the code index used by the script records, the global
// initialisation list and CCode, so reordering entries means changing those too. Scripts fill the
// second field and events the third; the other one stays null.
CompiledCodeEntry g_codeTable[8] = {
    {"qil_Script_Wave", qil_Script_Wave, nullptr, &c_symbols[0]},
    {"qil_Script_Enemy", qil_Script_Enemy, nullptr, &c_symbols[1]},
    {"qil_Object_obj_player_Step_0", nullptr, qil_Object_obj_player_Step_0, &c_symbols[2]},
    {"qil_GlobalScript_Setup", qil_GlobalScript_Setup, nullptr, &c_symbols[3]},
    {"qil_Script_anon_Setup_1_fn", qil_Script_anon_Setup_1_fn, nullptr, &c_symbols[4]},
    {"qil_Script_Fail", qil_Script_Fail, nullptr, &c_symbols[5]},
    {"qil_Object_obj_player_Other_10", nullptr, qil_Object_obj_player_Other_10, &c_symbols[6]},
    {"qil_Script_VisitAll", qil_Script_VisitAll, nullptr, &c_symbols[7]},
};

// The descriptor, freshly set up for every test (binding rewrites the symbol ids).
void FillDescriptor(CompiledGameInfo* info)
{
    // Only the two variables without a fixed id need resetting; score_base, hp and counter keep
    // 100000 to 100002.
    v_depth.id = -1;
    v_last_wave.id = -1;
    for (CompiledSymbol* s : {&f_wave, &f_fail, &f_newObject, &f_this, &f_missing})
        s->id = 0;
    // Undoes the renumbering of script entries by an earlier binding, for example c_symbols[7]
    // from 100004 back to 100007.
    for (int i = 0; i < 8; ++i)
        c_symbols[i].id = 100000 + i;
    *info = CompiledGameInfo{};
    info->embeddedDataSize = 1234;
    info->globalVariableCount = 3;
    info->instanceVariableCount = 3;
    info->codeEntryCount = 8;
    info->variableSymbols = g_variableSymbols;
    info->functionSymbols = g_functionSymbols;
    info->codeTable = g_codeTable;
    // The descriptor gets the address of the list head, not its current value, so it follows the
    // head as frames come and go.
    info->stackTraceRoot = &VM_StackTraceHead;
}

// Returns the names in table order, which is the order the CODE chunk must have to pass the load
// check.
std::vector<std::string> FrameNames()
{
    std::vector<std::string> names;
    for (const CompiledCodeEntry& e : g_codeTable)
        names.emplace_back(e.frameName);
    return names;
}

GameImage BuildGameData(const std::vector<std::string>& codeNames)
{
    datapack::FormWriter w;
    // A record's position is its script index and its number is the code index. The empty record
    // in slot 1 pulls the two apart: Enemy is script 2 but code entry 1, Fail is script 3 but code
    // entry 5. Bit 31 marks Enemy as a constructor.
    datapack::WriteSCPT(w, {
                               {std::string("qil_Script_Wave"), 0},
                               {std::nullopt, 0, false},
                               {std::string("qil_Script_Enemy"), 1u | 0x80000000u},
                               {std::string("qil_Script_Fail"), 5},
                               {std::string("qil_Script_VisitAll"), 7},
                           });
    datapack::WriteCODE(w, codeNames);
    datapack::WriteGLOB(w, {3});
    return GameImage{w.Build()};
}

class MiniCompiledGame : public ScriptFixture
{
protected:
    // Does not call the base SetUp, because the heap must be started with the slot count that
    // binding returns and not with the base's fixed 8.
    void SetUp() override
    {
        ResetAll();
        ZBObjectBase_SetGameRunning(true);
        g_visits.clear();
        // Intrinsics and built-in variables have to be registered before binding, which looks up
        // names such as "@@NewQILObject@@" and "depth".
        JS_RegisterIntrinsics();
        Variable_BuiltIn_Init();
        FillDescriptor(&m_info);
        CompiledGame_SetInfo(&m_info);
        int32_t slots = CompiledGame_BindBeforeChunks();
        GC_BeginGameLoad(static_cast<uint32_t>(slots));
        GC_EndGameLoad();
        m_image = BuildGameData(FrameNames());
        // Scripts are loaded before the second half of the binding, since script symbols resolve
        // to positions in the loaded script table.
        ASSERT_TRUE(m_image.LoadScripts()) << Script_LastLoadError();
        std::vector<std::string> names;
        std::string error;
        uint32_t length = 0;
        const uint8_t* code = m_image.Chunk("CODE", &length);
        ASSERT_TRUE(CodeChunk_ReadNames(code, length, m_image.bytes.data(), m_image.bytes.size(), &names, &error))
            << error;
        // The code names in the data must match g_codeTable entry by entry, because scripts and
        // events find their native routine by index alone.
        ASSERT_TRUE(CompiledGame_CheckCodeNames(names)) << CompiledGame_LastError();
        CompiledGame_BindAfterChunks();
        // Code index 3 is qil_GlobalScript_Setup. It has to be set before Script_PrepareAll, which
        // runs the listed codes.
        int32_t glob = 3;
        Script_SetGlobalInitCodes(&glob, 1);
        ASSERT_TRUE(Script_PrepareAll());
    }

    // CompiledGame_SetInfo receives the address of this member, so it must live until TearDown
    // clears the registration.
    CompiledGameInfo m_info;
    GameImage m_image;
};

TEST_F(MiniCompiledGame, BindingGivesEverySymbolItsId)
{
    EXPECT_EQ(v_depth.id, 20);         // a built-in variable
    EXPECT_GE(v_last_wave.id, 100003); // after the fixed ones
    EXPECT_EQ(f_wave.id, 100000);      // scripts resolve to their script id
    // Fail is code entry 5 but script 3, so its id follows the script table and not the code
    // table.
    EXPECT_EQ(f_fail.id, 100003);
    EXPECT_EQ(f_missing.id, -1);
    int32_t newObject = -1;
    ASSERT_TRUE(Code_Function_Find("@@NewQILObject@@", &newObject));
    EXPECT_EQ(f_newObject.id, newObject);
    EXPECT_LT(f_newObject.id, 100000);
    // Script entries take their script ids; other entries keep 100000 + their position.
    EXPECT_EQ(c_symbols[1].id, 100002);
    // Equal to the id of c_symbols[1] above: the event keeps its code position while Enemy takes
    // its script index, so these ids alone do not identify a code entry.
    EXPECT_EQ(c_symbols[2].id, 100002);
    EXPECT_EQ(c_symbols[4].id, 100004);
    // VisitAll is code entry 7 but script 4, which gives 100004, the number the anonymous function
    // at position 4 also keeps.
    EXPECT_EQ(c_symbols[7].id, 100004);
    EXPECT_EQ(Code_Variable_GetName(nullptr, 0, 100001), std::string("hp"));
}

TEST_F(MiniCompiledGame, NamesAppendedAtBindingNeverShareAnIdWithRunTimeNames)
{
    // Names met while loading ("ObjectContainer" of the global object, "toString" of the method prototype), at
    // binding ("last_wave") and at run time each have an id of their own that names them back.
    int32_t runtime = Code_Variable_GetId("made_at_run_time");
    std::vector<std::pair<std::string, int32_t>> ids = {
        {"score_base", v_score_base.id},
        {"hp", v_hp.id},
        {"counter", v_counter.id},
        {"last_wave", v_last_wave.id},
        {"made_at_run_time", runtime},
        {"ObjectContainer", Code_Variable_Find(nullptr, "ObjectContainer")},
        {"toString", Code_Variable_Find(nullptr, "toString")},
    };
    // Checks the round trip for each name: the id gives back the name and the name gives back the
    // same id, which would fail for one of two names sharing an id.
    for (const auto& [name, id] : ids) {
        EXPECT_GE(id, 100000) << name;
        EXPECT_EQ(Code_Variable_GetName(nullptr, 0, id), name);
        EXPECT_EQ(Code_Variable_GetId(name.c_str()), id) << name;
    }
    EXPECT_EQ(v_score_base.id, 100000);
}

TEST_F(MiniCompiledGame, ScriptFileBodySetsAGlobalAtPreparation)
{
    // SetUp has already run the body through Script_PrepareAll, so this test only reads what it
    // left behind.
    EXPECT_EQ(Script_GlobalInitCount(), 1);
    RValue* cell = GC_GetGlobalObject()->FindVar(v_score_base.id);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(RValue_Kind(cell), KIND_REAL);
    EXPECT_EQ(cell->real, 10.0);
}

TEST_F(MiniCompiledGame, EventChangesAUserVariableAndCallsAMethod)
{
    FakeWorld world;
    world.objectNames = {"obj_player"};
    CInstance* player = world.Add(0);
    Instance_SetWorld(&world);
    CCode step(2, CODE_KIND_CODE); // the Step event of obj_player, bound by code index
    ASSERT_NE(step.m_eventRoutine, nullptr);
    EXPECT_STREQ(step.m_name, "qil_Object_obj_player_Step_0");
    RValue result = RValue_MakeUndefined();
    // The event runs twice on the same instance, so the second run has to find the counter stored
    // by the first: 0 becomes 1, then 2.
    ASSERT_TRUE(Code_Execute(AsObjectArg(player), AsObjectArg(player), &step, &result, 0));
    ASSERT_TRUE(Code_Execute(AsObjectArg(player), AsObjectArg(player), &step, &result, 0));
    RValue value = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetOfObject(AsObjectArg(player), v_counter.id, ARRAY_INDEX_NONE, &value, false, false));
    EXPECT_EQ(value.real, 2.0);
    ASSERT_TRUE(Variable_GetOfObject(AsObjectArg(player), v_last_wave.id, ARRAY_INDEX_NONE, &value, false, false));
    EXPECT_EQ(value.real, 5.0);
    // Both runs must have taken their frames off the list again.
    EXPECT_EQ(VM_StackTraceHead, nullptr);
}

TEST_F(MiniCompiledGame, ConstructorGivesClassNameAndASharedStaticPrototype)
{
    int32_t newObject = f_newObject.id;
    // The first argument names the constructor by script id (script 2); the arguments after it go
    // to the constructor, so hp arrives there as argument 0.
    RValue enemyId = RValue_MakeReal(100002);
    RValue hp = RValue_MakeReal(30);
    RValue first = RValue_MakeUndefined(), second = RValue_MakeUndefined();
    ZBObjectBase* self = NewStruct();
    CompiledCallBuiltin(AsInstanceArg(self), nullptr, &first, newObject, {&enemyId, &hp});
    CompiledCallBuiltin(AsInstanceArg(self), nullptr, &second, newObject, {&enemyId, &hp});
    ASSERT_EQ(RValue_Kind(&first), KIND_OBJECT);
    EXPECT_STREQ(first.obj->m_className, "qil_Script_Enemy");
    ASSERT_NE(first.obj->m_prototype, nullptr);
    // Pointer equality matters here: both structs share one static object instead of having equal
    // copies. The next two checks reach the same object by script index 2 and by script id 100002.
    EXPECT_EQ(first.obj->m_prototype, second.obj->m_prototype);
    EXPECT_EQ(first.obj->m_prototype, Script_Get(2)->m_staticObject);
    EXPECT_EQ(first.obj->m_prototype, VM_GetStaticObject(100002));
    RValue value = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetOfObject(first.obj, v_hp.id, ARRAY_INDEX_NONE, &value, false, false));
    EXPECT_EQ(value.real, 30.0);
    // The global method "Enemy" was made once, on first use.
    int32_t enemyVar = Code_Variable_Find(nullptr, "Enemy");
    ASSERT_GE(enemyVar, 100000);
    RValue* method = GC_GetGlobalObject()->FindVar(enemyVar);
    ASSERT_NE(method, nullptr);
    ASSERT_EQ(RValue_Kind(method), KIND_OBJECT);
    EXPECT_NE(method->obj->m_flags & OBJECT_FLAG_CONSTRUCTOR, 0u);
    RValue_Free(&first);
    RValue_Free(&second);
}

TEST_F(MiniCompiledGame, WithAllVisitsTheRoomFromItsLastInstanceBack)
{
    FakeWorld world;
    world.objectNames = {"obj_a"};
    CInstance* a = world.Add(0);
    CInstance* b = world.Add(0);
    // A deactivated instance between b and c, to show that the loop skips it without stopping.
    CInstance* gone = world.Add(0, INSTANCE_FLAG_DEACTIVATED);
    CInstance* c = world.Add(0);
    Instance_SetWorld(&world);
    ZBObjectBase* caller = NewStruct();
    RValue result = RValue_MakeUndefined();
    // Script id 100004 is VisitAll. The calling struct is not in the room, so it must not turn up
    // in g_visits.
    ASSERT_TRUE(Script_Execute(100004, AsInstanceArg(caller), nullptr, 0, &result, nullptr));
    EXPECT_EQ(g_visits, (std::vector<CInstance*>{c, b, a}));
    (void)gone;
}

TEST_F(MiniCompiledGame, ErrorStackTraceListsTheScriptThenTheEvent)
{
    ZBObjectBase* self = NewStruct();
    // Code index 6 is the Other_10 event, which calls Fail by its script id.
    CCode other10(6, CODE_KIND_CODE);
    RValue result = RValue_MakeUndefined();
    try {
        Code_Execute(self, self, &other10, &result, 0);
        // Reached only when Code_Execute returns normally, which would mean the error was
        // swallowed on the way.
        FAIL() << "the error did not propagate";
    } catch (const ZBQILException& e) {
        std::vector<std::string> trace = StackTrace(e);
        ASSERT_EQ(trace.size(), 2u);
        // The innermost frame comes first, each with the line it had last set.
        EXPECT_EQ(trace[0], "qil_Script_Fail (line 4)");
        EXPECT_EQ(trace[1], "qil_Object_obj_player_Other_10 (line 2)");
    }
    // The frames must also leave the list when an exception unwinds them, or the head would point
    // to dead stack memory.
    EXPECT_EQ(VM_StackTraceHead, nullptr);
}

TEST_F(MiniCompiledGame, AnonymousFunctionMethodHasNoStaticObject)
{
    RValue method = RValue_MakeUndefined();
    // Since no script record uses this routine, there is no script to take a static object or the
    // constructor bit from.
    VM_MakeMethod(&method, qil_Script_anon_Setup_1_fn, nullptr);
    auto* ref = static_cast<CScriptRef*>(method.obj);
    EXPECT_EQ(ref->m_staticObject, nullptr);
    EXPECT_EQ(ref->m_flags & OBJECT_FLAG_CONSTRUCTOR, 0u);
    RValue result = RValue_MakeUndefined();
    CompiledCallMethod(nullptr, nullptr, &result, method, {});
    EXPECT_EQ(result.real, 7.0);
    RValue_Free(&method);
}

// Runs without the fixture, so the test fills and registers the descriptor itself and has to
// remove it at the end.
TEST(CompiledGameNames, LoadCheckRejectsATableThatDoesNotMatchTheData)
{
    CompiledGameInfo info;
    FillDescriptor(&info);
    CompiledGame_SetInfo(&info);
    std::vector<std::string> names = FrameNames();
    EXPECT_TRUE(CompiledGame_CheckCodeNames(names));
    // Entries 2 and 6 now both differ, and the message has to name the first of them.
    std::swap(names[2], names[6]);
    EXPECT_FALSE(CompiledGame_CheckCodeNames(names));
    EXPECT_STREQ(CompiledGame_LastError(), "code entry 2 is \"qil_Object_obj_player_Other_10\" in the game data but "
                                           "\"qil_Object_obj_player_Step_0\" in the compiled game");
    names = FrameNames();
    // Seven names against eight table entries: this is reported as a wrong count, although the
    // seven that remain all match.
    names.pop_back();
    EXPECT_FALSE(CompiledGame_CheckCodeNames(names));
    EXPECT_STREQ(CompiledGame_LastError(), "the game data has 7 code entries but the compiled game has 8");
    // info is a local variable, so its registration must be withdrawn before it goes out of scope.
    CompiledGame_SetInfo(nullptr);
}

TEST(CompiledGameNames, CodeChunkNamesAreReadWithBoundsChecks)
{
    datapack::FormWriter w;
    datapack::WriteCODE(w, {"qil_Script_a", "qil_Object_b_Create_0"});
    GameImage image{w.Build()};
    uint32_t length = 0;
    const uint8_t* payload = image.Chunk("CODE", &length);
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(CodeChunk_ReadNames(payload, length, image.bytes.data(), image.bytes.size(), &names, &error));
    EXPECT_EQ(names, (std::vector<std::string>{"qil_Script_a", "qil_Object_b_Create_0"}));
    // An entry offset beyond the file.
    std::vector<uint8_t> damaged = image.bytes;
    // The chunk starts with a 4-byte entry count, so the offset of entry 0 lies at byte 4 of the
    // payload.
    size_t at = static_cast<size_t>(payload - image.bytes.data()) + 4;
    uint32_t huge = 0x7FFFFFF0u;
    std::memcpy(&damaged[at], &huge, 4);
    // payload points into image.bytes, so the same distance is applied to the damaged copy;
    // passing payload itself would read the undamaged data.
    EXPECT_FALSE(CodeChunk_ReadNames(damaged.data() + (payload - image.bytes.data()), length, damaged.data(),
                                     damaged.size(), &names, &error));
    EXPECT_EQ(error, "CODE chunk is damaged: entry 0 lies outside the file");
    // names still held the two entries of the successful read, so a failed read has to clear it.
    EXPECT_TRUE(names.empty());
}

} // namespace
