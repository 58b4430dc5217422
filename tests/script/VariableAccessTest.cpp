/*
 * Exercises reads and writes of script variables by numeric id along several routes: straight on
 * an object, through a target number or value that picks instances, through the global object, and
 * through the scope chain. Names become ids through Code_Variable_GetId, while the compiled
 * globals take ids from 100000 upward. The fixture supplies a fake world of three object types,
 * which the target lookups consult for instances and names. Later tests write the globals to a
 * byte buffer and load them back, also from buffers built by hand to be short or inconsistent, and
 * check that a refused load leaves the globals as they were.
 */
#include "ScriptFixture.h"
#include "core/CScriptRef.h"
#include "core/MemoryManager.h"
#include "core/RefString.h"
#include "core/ValueSave.h"
#include "core/ValueTestUtil.h"
#include "script/BuiltinVariableList.h"
#include "script/GlobalVariables.h"
#include "script/VariableAccess.h"

namespace {

// Only the address of this routine matters: it is registered as a built-in, and the method value
// read back must point to it.
void Nop(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

class VariableAccess : public ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        Variable_BuiltIn_Init();
        // The flags are set up anew for each test, so marks made with Variable_SetGlobalVar start
        // from the same state every time.
        Variable_InitGlobalVarFlags();
        // The position in this list is the object index: 0, 1 and 2. The tests add no instance of
        // object 2, so it serves wherever a target must match nothing.
        m_world.objectNames = {"obj_enemy", "obj_boss", "obj_empty"};
        m_world.parents = {{1, 0}}; // obj_boss derives from obj_enemy
        Instance_SetWorld(&m_world);
    }
    static RValue Real(double d) { return RValue_MakeReal(d); }
    // Reads a whole member as a number. It returns the real field whatever the kind, so it suits
    // members that hold numbers; those carry no reference, hence no RValue_Free. A missing member
    // fails the expectation but lets the test go on.
    static double Read(ZBObjectBase* o, int32_t id)
    {
        RValue v = RValue_MakeUndefined();
        EXPECT_TRUE(Variable_GetOfObject(o, id, ARRAY_INDEX_NONE, &v, false, false));
        return v.real;
    }
    // Reached through the pointer given to Instance_SetWorld, so an instance added here is visible
    // to the target lookups at once.
    FakeWorld m_world;
};

TEST_F(VariableAccess, StructMembersReadThroughThePrototype)
{
    int32_t id = Code_Variable_GetId("speed_bonus");
    ZBObjectBase* proto = NewStruct();
    ZBObjectBase* s = NewStruct();
    s->m_prototype = proto;
    RValue three = Real(3);
    Variable_SetOfObject(proto, id, ARRAY_INDEX_NONE, &three);
    // The struct has no such member of its own yet, so the 3 can only come from the prototype.
    EXPECT_EQ(Read(s, id), 3.0);
    // Writing goes to the struct itself, not its prototype.
    RValue four = Real(4);
    Variable_SetOfObject(s, id, ARRAY_INDEX_NONE, &four);
    EXPECT_EQ(Read(s, id), 4.0);
    EXPECT_EQ(Read(proto, id), 3.0);
}

// Whole-value reads and writes of a member: a string read or written is held once more by the copy and let go when
// the member changes; an array or struct member takes the place of a plain one and back.
TEST_F(VariableAccess, WholeMemberValuesKeepTheirReferencesRight)
{
    int32_t id = Code_Variable_GetId("label");
    ZBObjectBase* s = NewStruct();
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "first");
    // A plain pointer that adds no count. It stays valid because text holds the string until the
    // end of the test.
    RefString* first = text.str;
    Variable_SetOfObject(s, id, ARRAY_INDEX_NONE, &text);
    EXPECT_EQ(first->m_refCount.load(), 2); // ours and the member's
    RValue read = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetOfObject(s, id, ARRAY_INDEX_NONE, &read, false, false));
    EXPECT_EQ(read.str, first);
    // The three holders are text, the member and read.
    EXPECT_EQ(first->m_refCount.load(), 3);

    RValue second = RValue_MakeUndefined();
    RValue_SetString(&second, "second");
    Variable_SetOfObject(s, id, ARRAY_INDEX_NONE, &second); // the member lets "first" go
    // The holders left are text and read; the member now counts towards "second" instead.
    EXPECT_EQ(first->m_refCount.load(), 2);
    EXPECT_EQ(second.str->m_refCount.load(), 2);
    RValue five = Real(5);
    Variable_SetOfObject(s, id, ARRAY_INDEX_NONE, &five); // and then "second"
    // Only the local second still holds its string, which shows that a plain number written over a
    // string releases it too.
    EXPECT_EQ(second.str->m_refCount.load(), 1);
    EXPECT_EQ(Read(s, id), 5.0);
    // The member has changed twice since this read, yet the copy still owns its reference, so the
    // text is intact.
    EXPECT_STREQ(read.str->Text(), "first");

    RValue array = RValue_MakeUndefined();
    RValue_MakeNewArray(&array);
    RValue seven = Real(7);
    // The array is new and the first element stored goes to index 2, so the read below must use
    // that same index to get 7.
    RValue_SetArrayElement(&array, &seven, nullptr, 2);
    Variable_SetOfObject(s, id, ARRAY_INDEX_NONE, &array);
    RValue element = RValue_MakeUndefined();
    // A real index instead of ARRAY_INDEX_NONE makes the read go into the array held by the member
    // and return one element.
    ASSERT_TRUE(Variable_GetOfObject(s, id, 2, &element, false, false));
    EXPECT_EQ(element.real, 7.0);
    RValue whole = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetOfObject(s, id, ARRAY_INDEX_NONE, &whole, false, false));
    EXPECT_EQ(RValue_Kind(&whole), static_cast<uint32_t>(KIND_ARRAY));
    // The same pointer comes back: a whole read shares the array and does not copy its elements.
    EXPECT_EQ(whole.arr, array.arr);
    // A plain number takes the array's place. The locals array and whole keep their own
    // references, which are released below.
    Variable_SetOfObject(s, id, ARRAY_INDEX_NONE, &five);
    EXPECT_EQ(Read(s, id), 5.0);

    // Each local that received a string or an array gives back its own reference; the numbers need
    // no release.
    RValue_Free(&whole);
    RValue_Free(&array);
    RValue_Free(&read);
    RValue_Free(&second);
    RValue_Free(&text);
}

TEST_F(VariableAccess, MissingMemberAndMissingInstanceMessages)
{
    int32_t id = Code_Variable_GetId("nothing_here");
    ZBObjectBase* s = NewStruct();
    RValue target = ObjectValue(s);
    RValue result = RValue_MakeUndefined();
    char expected[128];
    // The address differs from run to run, so the expected text is formatted here. The newline at
    // the end is part of the message.
    std::snprintf(expected, sizeof(expected), "Unable to get variable nothing_here from object %p\n",
                  static_cast<void*>(s));
    EXPECT_EQ(ErrorOf([&] { Variable_GetOfTarget(&target, id, ARRAY_INDEX_NONE, &result, false, false); }), expected);
    // Object index 2 exists and has a name but no instances, so the message can quote both the
    // index and the name.
    RValue empty = Real(2);
    EXPECT_EQ(ErrorOf([&] { Variable_GetOfTarget(&empty, id, ARRAY_INDEX_NONE, &result, false, false); }),
              "Unable to find any instance for object index '2' name 'obj_empty'");
    // The target -4 is a special case: the read succeeds without an error and gives undefined,
    // unlike an object index without instances.
    RValue noone = Real(-4);
    EXPECT_TRUE(Variable_GetOfTarget(&noone, id, ARRAY_INDEX_NONE, &result, false, false));
    EXPECT_EQ(RValue_Kind(&result), KIND_UNDEFINED);
    {
        // This is the read that raised an error above. Under the silence scope the failure shows
        // only in the return value, and the braces end the scope straight after it.
        ErrorSilenceScope quiet;
        EXPECT_FALSE(Variable_GetOfTarget(&empty, id, ARRAY_INDEX_NONE, &result, false, false));
    }
}

TEST_F(VariableAccess, ElementPastTheEndNamesTheVariableIdTwice)
{
    int32_t id = Code_Variable_GetId("list");
    CInstance* enemy = m_world.Add(0);
    RValue one = Real(1);
    // Two element writes give the array a length of 2, the number the message quotes as the range.
    Variable_SetOfObject(AsObjectArg(enemy), id, 0, &one);
    Variable_SetOfObject(AsObjectArg(enemy), id, 1, &one);
    RValue result = RValue_MakeUndefined();
    char expected[128];
    // The id is filled in twice. With an id of 12 the text would end in "0.12(12,5)", where 5 is
    // the index asked for.
    std::snprintf(expected, sizeof(expected), "Variable Index [5] out of range [2] - 0.%d(%d,5)", id, id);
    EXPECT_EQ(ErrorOf([&] { Variable_GetOfTargetId(0, id, 5, &result, false, false); }), expected);
}

TEST_F(VariableAccess, WritesThroughAllAndThroughIds)
{
    int32_t id = Code_Variable_GetId("hp");
    RValue five = Real(5);
    // The writes to target -3 below go to the active instances of a room, so the world must report
    // that it has one.
    m_world.hasRoom = true;
    EXPECT_TRUE(Variable_SetOfTargetId(-3, id, ARRAY_INDEX_NONE, &five)); // empty room: nothing, no error
    CInstance* a = m_world.Add(0);
    // Both the sleeping and the destroyed instance are of the derived object 1, so the later write
    // through object index 0 would cover them but for their flags.
    CInstance* asleep = m_world.Add(1, INSTANCE_FLAG_DEACTIVATED);
    CInstance* dead = m_world.Add(1, INSTANCE_FLAG_DESTROYED);
    EXPECT_TRUE(Variable_SetOfTargetId(-3, id, ARRAY_INDEX_NONE, &five));
    EXPECT_EQ(Read(AsObjectArg(a), id), 5.0);
    // FindVar is asked directly because Read would fail on a missing member, and a missing member
    // is the point here: the write passed this instance by.
    EXPECT_EQ(AsObjectArg(asleep)->FindVar(id), nullptr);
    // A deactivated instance is reached by its id, a destroyed one is not.
    RValue seven = Real(7);
    EXPECT_TRUE(Variable_SetOfTargetId(m_world.IdOf(asleep), id, ARRAY_INDEX_NONE, &seven));
    // The call still reports success although nothing is written; the next check shows that the
    // member was not created.
    EXPECT_TRUE(Variable_SetOfTargetId(m_world.IdOf(dead), id, ARRAY_INDEX_NONE, &seven));
    EXPECT_EQ(AsObjectArg(dead)->FindVar(id), nullptr);
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetOfTargetId(m_world.IdOf(asleep), id, ARRAY_INDEX_NONE, &result, false, false));
    EXPECT_EQ(result.real, 7.0);
    // An object index writes every active instance of it and of derived objects.
    CInstance* boss = m_world.Add(1);
    RValue nine = Real(9);
    // The parent entry {1, 0} makes object 1 count as object 0, so both a and boss receive 9. The
    // deactivated instance is skipped and keeps the 7 it got through its id.
    EXPECT_TRUE(Variable_SetOfTargetId(0, id, ARRAY_INDEX_NONE, &nine));
    EXPECT_EQ(Read(AsObjectArg(a), id), 9.0);
    EXPECT_EQ(Read(AsObjectArg(boss), id), 9.0);
    EXPECT_EQ(Read(AsObjectArg(asleep), id), 7.0);
}

TEST_F(VariableAccess, GlobalTargetReadsAndWritesTheGlobalObject)
{
    int32_t id = Code_Variable_GetId("level");
    RValue two = Real(2);
    EXPECT_TRUE(Variable_SetOfTargetId(-5, id, ARRAY_INDEX_NONE, &two));
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetOfTargetId(-5, id, ARRAY_INDEX_NONE, &result, false, false));
    EXPECT_EQ(result.real, 2.0);
    // Reading the global object directly shows that target -5 used that object's own storage.
    EXPECT_EQ(Read(GC_GetGlobalObject(), id), 2.0);
}

TEST_F(VariableAccess, FindFirstOfIdPrefersPendingInstances)
{
    CInstance* first = m_world.Add(0);
    // This instance is of derived object 1, so finding it by object index 0 tests the parent link
    // as well as the pending list.
    CInstance* pending = m_world.Add(1, 0, false);
    m_world.pendingActivation = {pending};
    // The pending instance wins although first was added earlier and matches the index exactly.
    EXPECT_EQ(Instance_FindFirstOfId(0), pending);
    m_world.pendingActivation.clear();
    EXPECT_EQ(Instance_FindFirstOfId(0), first);
    // With the pending list empty the instance is no longer found by object index, but its own id
    // still reaches it.
    EXPECT_EQ(Instance_FindFirstOfId(m_world.IdOf(pending)), pending);
    EXPECT_EQ(ErrorOf([] { Instance_FindFirstOfId(2); }),
              "Unable to find any instance for object index '2' name 'obj_empty'");
    // No object has index 77, so the name part of the message prints as (null).
    EXPECT_EQ(ErrorOf([] { Instance_FindFirstOfId(77); }),
              "Unable to find any instance for object index '77' name '(null)'");
}

TEST_F(VariableAccess, GlobalsKeepPropertyFlagsAndFallBackToBuiltinFunctions)
{
    Code_Function_Add("floor", Nop, 1, 0);
    int32_t id = Code_Variable_GetId("fresh_global");
    RValue one = Real(1);
    ASSERT_TRUE(Variable_SetGlobal(id, ARRAY_INDEX_NONE, &one));
    // The first write creates the cell with the default flags; a later write must change the value
    // only.
    EXPECT_EQ(GC_GetGlobalObject()->FindVar(id)->flags, CELL_FLAGS_DEFAULT);
    // Any value other than the default would show whether the next write resets the flags.
    GC_GetGlobalObject()->FindVar(id)->flags = 1;
    ASSERT_TRUE(Variable_SetGlobal(id, ARRAY_INDEX_NONE, &one));
    EXPECT_EQ(GC_GetGlobalObject()->FindVar(id)->flags, 1u);
    // An unset global named like a built-in function reads as a method for it.
    int32_t floorId = Code_Variable_GetId("floor");
    RValue result = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetGlobal(floorId, ARRAY_INDEX_NONE, &result, false, false));
    // Must hold before the cast below: the object pointer means something only when the kind is
    // KIND_OBJECT.
    ASSERT_EQ(RValue_Kind(&result), KIND_OBJECT);
    EXPECT_EQ(static_cast<CScriptRef*>(result.obj)->m_nativeRoutine, &Nop);
}

TEST_F(VariableAccess, DeleteInTheScopeChainNeedsTheDeletableFlag)
{
    // The chain starts at the global object, so a write in the scope chain creates the member
    // there and FindVar on that object finds it.
    Variable_SetScopeHead(GC_GetGlobalObject());
    int32_t id = Code_Variable_GetId("scoped");
    RValue one = Real(1);
    ASSERT_TRUE(Variable_SetInScopeChain(id, ARRAY_INDEX_NONE, &one));
    RValue* cell = GC_GetGlobalObject()->FindVar(id);
    // The value 1 lacks a bit that 7, used below, contains. The refused delete must also leave the
    // value as it was.
    cell->flags = 1; // not deletable
    EXPECT_FALSE(Variable_DeleteInScopeChain(id, ARRAY_INDEX_NONE));
    EXPECT_EQ(RValue_Kind(cell), KIND_REAL);
    cell->flags = 7;
    EXPECT_TRUE(Variable_DeleteInScopeChain(id, ARRAY_INDEX_NONE));
    // Deleting marks the cell unset in place and does not remove it, so the pointer taken before
    // the delete can still be read.
    EXPECT_EQ(RValue_Kind(cell), KIND_UNSET);
    RValue result = RValue_MakeUndefined();
    EXPECT_FALSE(Variable_GetInScopeChain(id, ARRAY_INDEX_NONE, &result));
    // The scope head lives outside the fixture, so it is cleared here and does not go on pointing
    // at this test's global object.
    Variable_SetScopeHead(nullptr);
}

TEST_F(VariableAccess, GlobalsSaveRoundTripCoversTheCompiledIds)
{
    // Three compiled globals take the ids 100000 to 100002. The middle one gets no value, so the
    // save must also cope with an unset slot.
    Code_SetVariableCounts(3, 3);
    RValue v0 = Real(11), v2 = RValue_MakeUndefined();
    RValue_SetString(&v2, "saved text");
    Variable_SetGlobal(100000, ARRAY_INDEX_NONE, &v0);
    Variable_SetGlobal(100002, ARRAY_INDEX_NONE, &v2);
    Variable_SetGlobalVar(100001, true);
    CValueByteBuffer buffer;
    ASSERT_TRUE(Variable_SaveGlobals(&buffer));
    // The game moves on, then loads.
    RValue changed = Real(-1);
    // Both saved globals get another value, so a load that did nothing could not pass the checks
    // below.
    Variable_SetGlobal(100000, ARRAY_INDEX_NONE, &changed);
    Variable_SetGlobal(100002, ARRAY_INDEX_NONE, &changed);
    // The mark on 100001 goes as well, so it can come back only from the buffer.
    Variable_InitGlobalVarFlags();
    buffer.Rewind();
    ASSERT_TRUE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(Read(GC_GetGlobalObject(), 100000), 11.0);
    RValue text = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetGlobal(100002, ARRAY_INDEX_NONE, &text, false, false));
    EXPECT_EQ(Text(text), "saved text");
    EXPECT_EQ(Variable_IsGlobalVar(100001), 1);
    EXPECT_EQ(Variable_IsGlobalVar(100000), 0);
    EXPECT_EQ(Variable_GlobalVarTableSize(), GLOBALVAR_FLAG_TABLE_SIZE);
    RValue_Free(&v2);
    RValue_Free(&text);
}

TEST_F(VariableAccess, GlobalsLoadRefusesOtherGamesAndDamagedSaves)
{
    Code_SetVariableCounts(2, 2);
    RValue v = Real(5);
    Variable_SetGlobal(100000, ARRAY_INDEX_NONE, &v);
    CValueByteBuffer other;
    // The first number of a save is the count of compiled globals. A 3 against the 2 declared
    // above is enough to refuse it before any value is read.
    other.WriteS32(3);
    EXPECT_EQ(ErrorOf([&] { Variable_LoadGlobals(&other); }), "Save game format has changed");
    // A table size beyond the data: nothing changes.
    CValueByteBuffer damaged;
    damaged.WriteS32(2);
    RValue a = Real(1), b = Real(2);
    RValue_WriteToBuffer(&a, &damaged);
    RValue_WriteToBuffer(&b, &damaged);
    // The count and both values before this point are sound, so the load gets as far as the flag
    // table, whose claimed size of 1073741824 the buffer cannot hold.
    damaged.WriteS32(1 << 30);
    damaged.Rewind();
    EXPECT_EQ(ErrorOf([&] { Variable_LoadGlobals(&damaged); }), "Save game is damaged: bad globalvar table size");
    // Still 5 and not the 1 from the buffer: the values are read and checked first and put into
    // the globals only afterwards.
    EXPECT_EQ(Read(GC_GetGlobalObject(), 100000), 5.0);
}

// Globals without a fixed slot (a game whose compiled code declares none, every `global.name`) are saved by name.
TEST_F(VariableAccess, GlobalsWithoutASlotAreSavedByName)
{
    Code_SetVariableCounts(1, 1);
    RValue fixed = Real(1);
    Variable_SetGlobal(100000, ARRAY_INDEX_NONE, &fixed);
    int32_t frames = Code_Variable_GetId("saved_frames");
    // With one fixed slot, id 100000 is saved by position, and ids from 100001 on need a name. New
    // names are asked for until an id falls in that range; the loop does not run if the first one
    // is there already.
    for (int i = 0; frames < 100001; ++i) // past the fixed slot
        frames = Code_Variable_GetId(("saved_frames_" + std::to_string(i)).c_str());
    int32_t list = Code_Variable_GetId("saved_list");
    int32_t shape = Code_Variable_GetId("saved_shape");
    RValue f = Real(53);
    Variable_SetGlobal(frames, ARRAY_INDEX_NONE, &f);
    RValue l = valuetest::Arr({Real(4), valuetest::Str("four")});
    Variable_SetGlobal(list, ARRAY_INDEX_NONE, &l);
    // The local reference goes; the global keeps the array alive through its own.
    RValue_Free(&l);
    ZBObjectBase* savedShape = NewStruct();
    RValue sv = RValue_MakeUndefined();
    // The fields are filled in by hand, which takes no reference, so sv is not freed.
    sv.obj = savedShape;
    sv.kind = KIND_OBJECT;
    Variable_SetGlobal(shape, ARRAY_INDEX_NONE, &sv);
    int32_t native = Code_Variable_GetId("saved_native");
    RValue nv = RValue_MakeUndefined();
    // A method value for a native routine, the kind of global that a save leaves out.
    nv.obj = CScriptRef_NewNative(nullptr, 0, false);
    nv.kind = KIND_OBJECT;
    Variable_SetGlobal(native, ARRAY_INDEX_NONE, &nv);
    CValueByteBuffer buffer;
    ASSERT_TRUE(Variable_SaveGlobals(&buffer));
    buffer.WriteS32(3); // what follows in a saved game (the cameras' count)

    RValue changed = Real(-1);
    Variable_SetGlobal(frames, ARRAY_INDEX_NONE, &changed);
    Variable_SetGlobal(list, ARRAY_INDEX_NONE, &changed);
    Variable_SetGlobal(native, ARRAY_INDEX_NONE, &changed);
    // A second struct stands in the global when the load runs, so the test can tell a loaded
    // struct from one that was merely left there.
    ZBObjectBase* runningShape = NewStruct();
    sv.obj = runningShape;
    Variable_SetGlobal(shape, ARRAY_INDEX_NONE, &sv);
    buffer.Rewind();
    ASSERT_TRUE(Variable_CheckGlobals(&buffer));
    EXPECT_EQ(Read(GC_GetGlobalObject(), frames), -1.0) << "the check changes nothing";
    // The check reads through the buffer just as a load does, so the position must go back to the
    // start before the real load.
    buffer.Rewind();
    ASSERT_TRUE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(Read(GC_GetGlobalObject(), frames), 53.0);
    RValue back = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetGlobal(list, ARRAY_INDEX_NONE, &back, false, false));
    ASSERT_EQ(RValue_Kind(&back), KIND_ARRAY);
    // The length is asserted before the element at index 1 is used.
    ASSERT_EQ(back.arr->m_length, 2);
    EXPECT_EQ(Text(back.arr->m_elements[1]), "four");
    RValue_Free(&back);
    RValue kept = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetGlobal(shape, ARRAY_INDEX_NONE, &kept, false, false));
    ASSERT_EQ(RValue_Kind(&kept), KIND_OBJECT);
    EXPECT_NE(kept.obj, nullptr) << "a struct is saved whole and loads back as a struct";
    EXPECT_NE(kept.obj, runningShape);
    EXPECT_EQ(kept.obj->m_kind, OBJECT_KIND_STRUCT);
    EXPECT_EQ(Read(GC_GetGlobalObject(), native), -1.0)
        << "a native function is not saved: the running game keeps its value, not a null object";
    // The number written after the globals must be the next one read. One value too many or too
    // few consumed by the load would give something else here.
    int32_t next = 0;
    ASSERT_TRUE(buffer.ReadS32(&next));
    EXPECT_EQ(next, 3) << "the globals part ends where it began";
}

TEST_F(VariableAccess, SavesWithoutNamedGlobalsStillLoad)
{
    Code_SetVariableCounts(2, 2);
    int32_t named = Code_Variable_GetId("kept_named");
    // Ids 100000 and 100001 are the fixed slots, so the named global needs an id of 100002 or
    // more.
    for (int i = 0; named < 100002; ++i) // past the fixed slots
        named = Code_Variable_GetId(("kept_named_" + std::to_string(i)).c_str());
    RValue keep = Real(9);
    Variable_SetGlobal(named, ARRAY_INDEX_NONE, &keep);
    CValueByteBuffer old; // as saves were written before named globals
    old.WriteS32(2);
    RValue a = Real(7), b = Real(8);
    RValue_WriteToBuffer(&a, &old);
    RValue_WriteToBuffer(&b, &old);
    // The flag table: a size of 1, then its single entry.
    old.WriteS32(1);
    old.WriteS32(1);
    // This number stands where the named part would begin. As it is not the marker of that part,
    // the load has to leave it unread for whoever reads next.
    old.WriteS32(4); // the cameras' count
    ASSERT_TRUE(Variable_LoadGlobals(&old));
    EXPECT_EQ(Read(GC_GetGlobalObject(), 100001), 8.0);
    EXPECT_EQ(Read(GC_GetGlobalObject(), named), 9.0);
    int32_t next = 0;
    ASSERT_TRUE(old.ReadS32(&next));
    EXPECT_EQ(next, 4);

    // A named part whose count the data cannot hold: refused, nothing changed.
    CValueByteBuffer damaged;
    damaged.WriteS32(2);
    RValue other = Real(99);
    RValue_WriteToBuffer(&other, &damaged);
    RValue_WriteToBuffer(&other, &damaged);
    damaged.WriteS32(0);
    // The marker that announces the named part; the number after it is the count of names.
    damaged.WriteS32(0x4D414E47);
    // A count of 1048576 with no bytes behind it, so it can be refused by comparing it with what
    // is left in the buffer.
    damaged.WriteS32(1 << 20);
    EXPECT_EQ(ErrorOf([&] { Variable_LoadGlobals(&damaged); }), "Save game is damaged: bad count of named globals");
    // The 7 comes from the earlier load of the old save; the 99 in the damaged one never reached
    // the globals.
    EXPECT_EQ(Read(GC_GetGlobalObject(), 100000), 7.0);
}

// A damaged value raises its error from inside the read: the values read before it (here a large text, in the
// fixed slots and among the named globals) are given back, however often such a save is tried.
TEST_F(VariableAccess, DamagedGlobalsSavesGiveBackWhatWasReadBeforeTheDamage)
{
    Code_SetVariableCounts(2, 2);
    RValue kept = Real(7);
    Variable_SetGlobal(100000, ARRAY_INDEX_NONE, &kept);
    // Large enough that even one text left behind stands out in the heap measurement.
    const std::string large(1 << 20, 'x');
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, large.c_str());
    RValue small = Real(3);
    CValueByteBuffer inFixed; // the first fixed slot's text, then a number cut short
    inFixed.WriteS32(2);
    RValue_WriteToBuffer(&text, &inFixed);
    // Only the kind of the number is written and not its value, so the read fails inside the
    // second slot, when the large text is already in memory.
    inFixed.WriteS32(KIND_REAL);
    CValueByteBuffer inNamed; // both fixed slots, then a named text and a named number cut short
    inNamed.WriteS32(2);
    RValue_WriteToBuffer(&small, &inNamed);
    RValue_WriteToBuffer(&small, &inNamed);
    inNamed.WriteS32(0);
    inNamed.WriteS32(0x4D414E47);
    // Two names are promised, and both are present, so the count passes and the failure comes from
    // the second value.
    inNamed.WriteS32(2);
    inNamed.WriteString("damaged_named_text");
    RValue_WriteToBuffer(&text, &inNamed);
    inNamed.WriteString("damaged_named_cut");
    inNamed.WriteS32(KIND_REAL);
    // The test's own copy is released before the first measurement, so it cannot blur the
    // difference.
    RValue_Free(&text);

    long long before = 0;
    MemoryManager_MeasureHeap(&before, nullptr);
    for (int i = 0; i < 4; ++i) {
        for (CValueByteBuffer* damaged : {&inFixed, &inNamed}) {
            // A failed load leaves the read position somewhere inside the data, so each attempt
            // starts again from the front.
            damaged->Rewind();
            EXPECT_EQ(ErrorOf([&] { Variable_LoadGlobals(damaged); }),
                      "damaged saved value: the data ends inside a number");
        }
    }
    long long after = 0;
    MemoryManager_MeasureHeap(&after, nullptr);
    // Eight loads run in between. Each reads a text of 1048576 characters, so keeping a single one
    // would already reach the limit.
    EXPECT_LT(after - before, 1 << 20) << "the texts read before the damage were kept";
    EXPECT_EQ(Read(GC_GetGlobalObject(), 100000), 7.0) << "nothing changed";
}

} // namespace

namespace {

TEST_F(VariableAccess, TargetKindNames)
{
    CInstance* enemy = m_world.Add(0);
    ZBObjectBase* s = NewStruct();
    // The prefix of a script's constructor name is dropped in the result, which leaves "Enemy".
    s->m_className = "qil_Script_Enemy";
    ZBObjectBase* literal = NewStruct();
    // A class name of this form is reported simply as "struct", without its number.
    literal->m_className = "___struct___12";
    ZBObjectBase* anonymous = NewStruct();
    EXPECT_STREQ(Variable_TargetKindName(0, nullptr, nullptr), "obj_enemy");
    EXPECT_STREQ(Variable_TargetKindName(m_world.IdOf(enemy), nullptr, nullptr), "obj_enemy");
    // Target -1 takes its name from the second argument, and target -2 below from the third.
    EXPECT_STREQ(Variable_TargetKindName(-1, s, nullptr), "Enemy");
    EXPECT_STREQ(Variable_TargetKindName(-2, nullptr, literal), "struct");
    // The flag is still clear after four names were found; the next call, for a struct without a
    // class name, sets it.
    EXPECT_FALSE(g_VariableNoInstance);
    EXPECT_STREQ(Variable_TargetKindName(-1, anonymous, nullptr), "<unknown_object>");
    EXPECT_TRUE(g_VariableNoInstance);
    // Object 2 has a name in the world but no instance, and the name is looked up through an
    // instance.
    EXPECT_STREQ(Variable_TargetKindName(2, nullptr, nullptr), "<unknown_object>");
}

} // namespace
