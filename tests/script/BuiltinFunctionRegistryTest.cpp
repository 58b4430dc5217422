/*
 * Exercises the table of built-in routines: adding, replacing and looking up entries by name, then
 * calling them by index through VM_CallBuiltin and VM_CallBuiltinArray. The small routines at the
 * top are what the tests register; they leave what they saw in namespace globals, which a test
 * reads once the call has returned. The literal indices follow the order in which a test adds its
 * entries, so each test needs to start with an empty table. SetUp resets only g_calls; the other
 * globals keep their values until a routine or a test overwrites them.
 */
#include <cstring>
#include <new>
#include <vector>
#include <string>

#include "ScriptFixture.h"
#include "core/ArgumentFetch.h"
#include "datapack/ScriptChunks.h"

namespace {

int g_calls = 0;
std::string g_seenInside;
// Written by Outer once its nested call is over, to show which entry is current again by then.
std::string g_currentAfterInner;

void Nop(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    ++g_calls;
}

void Other(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    // The step of 100 would keep a run of this routine apart from runs of Nop in the same counter.
    g_calls += 100;
}

// Reads two arguments with the fetchers.
void TakesTwo(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    ++g_calls;
    // Slots 0 and 1 are read without a look at the count, so this routine depends on the registry
    // refusing a call with fewer than two arguments.
    result = RValue_MakeReal(Arg_GetReal(args, 0) + Arg_GetReal(args, 1));
}

// Checks its own count (two) with a text of its own, then records the kinds of the slots it was given.
std::vector<uint32_t> g_kindsSeen;
void CountsItself(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    ++g_calls;
    g_kindsSeen.clear();
    // Reads two slots whatever argc says. That holds only because the call fills missing arguments
    // up to the declared count of 2 before the routine starts.
    for (int32_t i = 0; i < 2; ++i)
        g_kindsSeen.push_back(RValue_Kind(&args[i]));
    // Raised after the kinds are recorded, so a test can still inspect them when the call ends in
    // this error.
    if (argc != 2) VM_ThrowError("counts_itself :: takes 2 arguments, got %d", argc);
}

void Inner(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    g_seenInside = Code_Function_Current()->name;
}

void Outer(RValue& result, CInstance* self, CInstance* other, int32_t, RValue*)
{
    int32_t inner = -1;
    // Looked up by name, so the routine does not depend on where the test placed the inner entry.
    Code_Function_Find("inner", &inner);
    RValue r = RValue_MakeUndefined();
    VM_CallBuiltin(self, other, &r, 0, inner, nullptr);
    // Must be read after the nested call: it gives "outer" only if that call put the previous
    // entry back on its way out.
    g_currentAfterInner = Code_Function_Current()->name;
    result = RValue_MakeReal(1);
}

// Records what the result looked like when the routine started.
uint32_t g_resultKindInside = 0;
void SeeResult(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    g_resultKindInside = RValue_Kind(&result);
}

// Records every argument the routine was given, and the entry current during it.
std::vector<RValue> g_argumentsSeen;
const BuiltinFunctionDef* g_currentInside = nullptr;
void SeeArguments(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Copied while the routine runs, because the test compares the values after the call has
    // returned. With argc 0 the list is simply empty.
    g_argumentsSeen.assign(args, args + argc);
    g_currentInside = Code_Function_Current();
}

// Stands in for the extension lookup. It returns a number in the extensions' own range, or -1 for
// no match; the registry adds 500000, so 4 comes back from Code_Function_Find as 500004.
int32_t ExtensionFinder(const char* name)
{
    if (std::strcmp(name, "ext_only") == 0) return 4;
    if (std::strcmp(name, "shared_ext") == 0) return 7;
    return -1;
}

class BuiltinRegistry : public ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        g_calls = 0;
    }
};

TEST_F(BuiltinRegistry, ResolutionOrderIsScriptThenExtensionThenBuiltin)
{
    Code_Function_Add("builtin_only", Nop, 0, 0);
    Code_Function_Add("shared_script", Nop, 0, 0);
    // This name is known to the table as well as to ExtensionFinder, and shared_script to the
    // table as well as the script list, so each shared name shows which source is asked first.
    Code_Function_Add("shared_ext", Nop, 0, 0);
    Code_Function_Add("builtin_only", Other, 0, 0); // a second entry of one name is never found
    Code_Function_SetExtensionFinder(ExtensionFinder);

    datapack::FormWriter w;
    // shared_script is script 1 here, hence the expected id 100000 + 1 = 100001.
    datapack::WriteSCPT(w, {{std::string("other_script"), 0}, {std::string("shared_script"), 1}});
    GameImage image{w.Build()};
    ASSERT_TRUE(image.LoadScripts());

    struct Case
    {
        const char* name;
        bool found;
        int32_t id;
    } cases[] = {
        {"shared_script", true, 100001}, {"shared_ext", true, 500007}, {"ext_only", true, 500004},
        {"builtin_only", true, 0},       {"nothing", false, -1},       {"", false, -1},
    };
    for (const Case& c : cases) {
        // A marker that no case expects. A failed lookup must overwrite it with -1, not merely
        // return false.
        int32_t id = 1234;
        EXPECT_EQ(Code_Function_Find(c.name, &id), c.found) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
    int32_t id = 1234;
    EXPECT_FALSE(Code_Function_Find(nullptr, &id));
    EXPECT_EQ(id, -1);
}

TEST_F(BuiltinRegistry, TableGrowsBy500AndKeepsIndices)
{
    char name[32];
    for (int i = 0; i < 500; ++i) {
        std::snprintf(name, sizeof(name), "fn_%d", i);
        Code_Function_Add(name, Nop, i % 3, 1);
    }
    // Exactly 500 entries fill the first block without growing it; the 501st entry below forces
    // the step to 1000.
    EXPECT_EQ(Code_Function_Capacity(), 500);
    Code_Function_Add("fn_500", Nop, 2, 0);
    EXPECT_EQ(Code_Function_Capacity(), 1000);
    EXPECT_EQ(Code_Function_Count(), 501);
    int32_t id = -1;
    // The entries checked are the first one, the last one added before the growth and the first
    // one added after it, so a move that lost or shifted entries would show.
    ASSERT_TRUE(Code_Function_Find("fn_0", &id));
    EXPECT_EQ(id, 0);
    ASSERT_TRUE(Code_Function_Find("fn_499", &id));
    EXPECT_EQ(id, 499);
    ASSERT_TRUE(Code_Function_Find("fn_500", &id));
    EXPECT_EQ(id, 500);
    EXPECT_EQ(Code_Function_Entry(499)->argumentCount, 499 % 3);
    // The field holds -1 even though 1 was passed as the last argument for this entry.
    EXPECT_EQ(Code_Function_Entry(499)->reserved, -1);
}

TEST_F(BuiltinRegistry, NameLongerThanTheFieldIsStoredCutAndStillFound)
{
    const char* longName = "switch_irsensor_moment_config_set_preprocess_intensity_threshold"; // 64 bytes
    ASSERT_EQ(std::strlen(longName), 64u);
    // Takes index 0, so that the expected index 1 for the long name cannot be confused with the
    // first entry.
    Code_Function_Add("before", Nop, 0, 0);
    Code_Function_Add(longName, Nop, 0, 0);
    // The stored name keeps 63 of the 64 bytes. The lookup below passes the full name and succeeds
    // because only those 63 bytes count.
    EXPECT_EQ(std::strlen(Code_Function_Entry(1)->name), 63u);
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find(longName, &id));
    EXPECT_EQ(id, 1);
}

TEST_F(BuiltinRegistry, ReplaceChangesOnlyTheRoutineOfAKnownName)
{
    Code_Function_Add("a", Nop, 3, 0);
    // Replacing an unknown name is silently ignored: no entry is added and the existing one keeps
    // its routine.
    Code_Function_Replace("unknown", Other);
    EXPECT_EQ(Code_Function_Count(), 1);
    EXPECT_EQ(Code_Function_Entry(0)->routine, &Nop);
    Code_Function_Replace("a", Other);
    EXPECT_EQ(Code_Function_Entry(0)->routine, &Other);
    EXPECT_EQ(Code_Function_Entry(0)->argumentCount, 3);
}

// A name given twice is found, and replaced, at its first entry; a name cut to the field matches only that cut
// form; a freed table finds nothing, and a new one indexes its own entries.
TEST_F(BuiltinRegistry, ARepeatedNameIsItsFirstEntryAndFreeForgetsEveryName)
{
    Code_Function_Add("twice", Nop, 1, 0);
    Code_Function_Add("other", Nop, 0, 0);
    Code_Function_Add("twice", Nop, 2, 0);
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("twice", &id));
    EXPECT_EQ(id, 0);
    Code_Function_Replace("twice", Other);
    EXPECT_EQ(Code_Function_Entry(0)->routine, &Other);
    EXPECT_EQ(Code_Function_Entry(2)->routine, &Nop);
    EXPECT_FALSE(Code_Function_Find("twic", &id)) << "no prefix match";
    EXPECT_FALSE(Code_Function_Find("twice_", &id));
    const std::string cut(63, 'x');
    // The name is 65 bytes long, but only its 63 x's are stored, at index 3. Any name starting
    // with 63 x's then finds it, while 62 x's do not.
    Code_Function_Add((cut + "yz").c_str(), Nop, 0, 0);
    EXPECT_TRUE(Code_Function_Find((cut + "q").c_str(), &id)) << "a long name is found by its first 63 bytes";
    EXPECT_EQ(id, 3);
    EXPECT_TRUE(Code_Function_Find(cut.c_str(), &id));
    EXPECT_FALSE(Code_Function_Find(cut.substr(0, 62).c_str(), &id));
    Code_Function_Free();
    EXPECT_FALSE(Code_Function_Find("other", &id));
    EXPECT_EQ(id, -1);
    // It had index 1 in the freed table. Index 0 now shows that numbering starts afresh and no old
    // name mapping survives.
    Code_Function_Add("other", Nop, 0, 0);
    ASSERT_TRUE(Code_Function_Find("other", &id));
    EXPECT_EQ(id, 0);
}

TEST_F(BuiltinRegistry, GetOutsideTheTableLeavesOutputsUntouched)
{
    Code_Function_Add("a", Nop, 3, 0);
    const char* name = "keep";
    BuiltinRoutine routine = Other;
    int32_t count = 42;
    // With one entry, index 1 is the first position past the end and -1 is what a failed lookup
    // yields. Neither may touch the three outputs.
    Code_Function_Get(1, &name, &routine, &count);
    Code_Function_Get(-1, &name, &routine, &count);
    EXPECT_STREQ(name, "keep");
    EXPECT_EQ(routine, &Other);
    EXPECT_EQ(count, 42);
    Code_Function_Get(0, &name, &routine, &count);
    EXPECT_STREQ(name, "a");
    EXPECT_EQ(routine, &Nop);
    EXPECT_EQ(count, 3);
}

// A block the memory manager could not give (the replaced operator new throws), and a container asked for more
// elements than it can hold.
void AllocationRefused(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    // Counted before the throw, so g_calls proves that the routine was really entered.
    ++g_calls;
    throw std::bad_alloc();
}

void ContainerTooLarge(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    ++g_calls;
    // With a 64-bit size_t, argc 1 asks for 2^60 elements of 8 bytes, which is 2^63 bytes. For
    // argc 40 the upper bits are shifted out and 2^63 elements remain. Neither can be provided, so
    // the constructor throws and the next line is not reached.
    std::vector<uint64_t> frames(static_cast<size_t>(argc) << 60);
    result = RValue_MakeReal(static_cast<double>(frames.size()));
}

// Every way a built-in is called turns an allocation failure inside it into a run-time error naming it, which
// the caller can catch like any other: nothing escapes past the script's error handling.
TEST_F(BuiltinRegistry, AnAllocationFailureInsideABuiltinIsARunTimeErrorNamingIt)
{
    // A declared count of -1 lets the routine be called with any number of arguments, here 1 and
    // 40.
    Code_Function_Add("grab_memory", AllocationRefused, -1, 0);
    Code_Function_Add("grab_frames", ContainerTooLarge, -1, 0);
    std::vector<RValue> values(40, RValue_MakeReal(1));
    std::vector<RValue*> pointers;
    for (RValue& v : values)
        pointers.push_back(&v);
    for (int32_t index : {0, 1}) {
        const std::string expected = std::string(index == 0 ? "grab_memory" : "grab_frames") +
                                     " :: Memory allocation failed";
        for (int32_t argc : {1, 40}) { // on the stack copies and on the heap copies
            RValue result = RValue_MakeUndefined();
            EXPECT_EQ(ErrorOf([&] { VM_CallBuiltin(nullptr, nullptr, &result, argc, index, pointers.data()); }),
                      expected)
                << argc;
            EXPECT_EQ(ErrorOf([&] { VM_CallBuiltinArray(nullptr, nullptr, &result, argc, index, values.data()); }),
                      expected)
                << argc;
        }
    }
    // Two routines, two argument counts and two ways of calling make 2 * 2 * 2 = 8 entries into a
    // routine.
    EXPECT_EQ(g_calls, 8);
    // The current entry must be cleared even when the routine was left by an exception.
    EXPECT_EQ(Code_Function_Current(), nullptr);
}

TEST_F(BuiltinRegistry, CallWithUnresolvedIndexRaisesInsteadOfReadingOutsideTheTable)
{
    Code_Function_Add("a", Nop, 0, 0);
    RValue result = RValue_MakeUndefined();
    // The table has one entry, so these are an index below it, the first one past it and one from
    // the range of script ids.
    for (int32_t index : {-1, 1, 100000}) {
        std::string message = ErrorOf([&] { VM_CallBuiltin(nullptr, nullptr, &result, 0, index, nullptr); });
        EXPECT_EQ(message, "unknown function (index " + std::to_string(index) + ")");
    }
    EXPECT_EQ(g_calls, 0);
}

TEST_F(BuiltinRegistry, TooFewArgumentsNeverReachTheRoutine)
{
    Code_Function_Add("takes_two", TakesTwo, 2, 0);
    RValue a = RValue_MakeReal(2), b = RValue_MakeReal(3);
    RValue* args[] = {&a, &b};
    RValue result = RValue_MakeUndefined();
    // One argument against a declared count of 2: the registry raises the error itself, and
    // g_calls stays 0.
    EXPECT_EQ(ErrorOf([&] { VM_CallBuiltin(nullptr, nullptr, &result, 1, 0, args); }),
              "takes_two() - wrong number of arguments");
    EXPECT_EQ(g_calls, 0);
    VM_CallBuiltin(nullptr, nullptr, &result, 2, 0, args);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(result.real, 5.0);
}

TEST_F(BuiltinRegistry, TooFewArgumentsReachARoutineWithItsOwnCountTextFilledUpWithUndefined)
{
    // The flag in the last column hands the count check to the routine. The second row leaves it
    // out, so the registry checks that one.
    const BuiltinTableEntry rows[] = {{"counts_itself", CountsItself, 2, 1, BUILTIN_OWN_COUNT_TEXT},
                                      {"takes_two", TakesTwo, 2}};
    Code_Function_AddTable(rows);
    EXPECT_TRUE(Code_Function_HasOwnCountText(0));
    EXPECT_FALSE(Code_Function_HasOwnCountText(1));
    RValue a = RValue_MakeReal(2);
    RValue* pointers[] = {&a};
    RValue result = RValue_MakeUndefined();
    // The message says 1, so the routine gets the caller's real count, while slot 1, which it also
    // reads, holds undefined.
    EXPECT_EQ(ErrorOf([&] { VM_CallBuiltin(nullptr, nullptr, &result, 1, 0, pointers); }),
              "counts_itself :: takes 2 arguments, got 1");
    EXPECT_EQ(g_kindsSeen, (std::vector<uint32_t>{KIND_REAL, KIND_UNDEFINED}));
    // With a count of 0 a null array is accepted, and both slots the routine reads are filled with
    // undefined.
    EXPECT_EQ(ErrorOf([&] { VM_CallBuiltinArray(nullptr, nullptr, &result, 0, 0, nullptr); }),
              "counts_itself :: takes 2 arguments, got 0");
    EXPECT_EQ(g_kindsSeen, (std::vector<uint32_t>{KIND_UNDEFINED, KIND_UNDEFINED}));
    EXPECT_EQ(g_calls, 2);
    // A routine put in its place by a row without the text is refused by the registry again.
    Code_Function_ReplaceRow({"counts_itself", TakesTwo, 2});
    EXPECT_FALSE(Code_Function_HasOwnCountText(0));
    EXPECT_EQ(ErrorOf([&] { VM_CallBuiltin(nullptr, nullptr, &result, 1, 0, pointers); }),
              "counts_itself() - wrong number of arguments");
    // Still 2 from the calls above: TakesTwo was refused before it could run.
    EXPECT_EQ(g_calls, 2);
    Code_Function_Free();
    Code_Function_Add("fresh", Nop, 1, 0);
    EXPECT_FALSE(Code_Function_HasOwnCountText(0)) << "the marks go with the table";
}

TEST_F(BuiltinRegistry, NestedCallsSeeTheirOwnEntryAsCurrent)
{
    Code_Function_Add("outer", Outer, 0, 0);
    Code_Function_Add("inner", Inner, 0, 0);
    RValue result = RValue_MakeUndefined();
    VM_CallBuiltin(nullptr, nullptr, &result, 0, 0, nullptr);
    EXPECT_EQ(g_seenInside, "inner");
    EXPECT_EQ(g_currentAfterInner, "outer");
    // Once the outermost call has returned, no entry is current.
    EXPECT_EQ(Code_Function_Current(), nullptr);
}

TEST_F(BuiltinRegistry, ResultIsReleasedBeforeTheRoutineAndArgumentsStayTheCallers)
{
    Code_Function_Add("see", SeeResult, -1, 0);
    RValue result = RValue_MakeUndefined();
    RValue_SetString(&result, "held");
    RefString* held = result.str;
    // The extra reference keeps the string alive after the call drops the result's own one. The
    // count goes from 2 to 1 and can still be read.
    held->AddRef();
    RValue arg = RValue_MakeUndefined();
    RValue_SetString(&arg, "argument");
    RValue* args[] = {&arg};
    VM_CallBuiltin(nullptr, nullptr, &result, 1, 0, args);
    EXPECT_EQ(g_resultKindInside, KIND_UNDEFINED);
    EXPECT_EQ(held->m_refCount.load(), 1); // only our own reference is left
    held->Release();
    // The count is back at 1 after the call, so passing the argument left no reference behind, and
    // the caller still has to free it.
    EXPECT_EQ(arg.str->m_refCount.load(), 1);
    EXPECT_EQ(Text(arg), "argument");
    RValue_Free(&arg);
}

// Every argument count, from none through the straight copies and the loop beyond them to the heap copies, hands
// the routine each argument's payload, flags and kind word bit for bit, in order.
TEST_F(BuiltinRegistry, EveryArgumentCountReachesTheRoutineBitForBit)
{
    // Puts the routine under test at index 1, so the check of the current entry cannot pass by
    // pointing at the start of the table.
    Code_Function_Add("nop", Nop, 0, 0);
    Code_Function_Add("see_arguments", SeeArguments, -1, 0);
    std::vector<RValue> values;
    for (int32_t i = 0; i < 40; ++i) {
        // Both 32-bit halves differ for each i: i = 2 gives 3 in the upper half and 2 in the
        // lower. A copy that cut the payload to 32 bits or mixed up two slots would be noticed.
        RValue v = RValue_MakeInt64(0x100000000LL * (i + 1) + i);
        v.flags = static_cast<uint32_t>(i * 3);
        // Odd slots carry an extra bit beside the kind, which a copy of the bare kind would lose.
        // Their payload remains the integer pattern, which is why v64 is compared and not real.
        v.kind = i % 2 == 0 ? KIND_INT64 : (KIND_REAL | RVALUE_KIND_NESTED_LIST);
        values.push_back(v);
    }
    // The addresses are taken only after the list is complete, since push_back may move its
    // elements.
    std::vector<RValue*> pointers;
    for (RValue& v : values)
        pointers.push_back(&v);
    // The counts include the neighbours on both sides of 4, 8 and 32.
    for (int32_t argc : {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 31, 32, 33, 40}) {
        g_argumentsSeen.clear();
        // For argc 0 the empty argument list proves nothing, so this pointer being set again is
        // what shows that the routine ran.
        g_currentInside = nullptr;
        RValue result = RValue_MakeUndefined();
        VM_CallBuiltin(nullptr, nullptr, &result, argc, 1, pointers.data());
        ASSERT_EQ(g_argumentsSeen.size(), static_cast<size_t>(argc));
        for (int32_t i = 0; i < argc; ++i) {
            EXPECT_EQ(g_argumentsSeen[i].v64, values[i].v64) << argc << " " << i;
            EXPECT_EQ(g_argumentsSeen[i].flags, values[i].flags) << argc << " " << i;
            EXPECT_EQ(g_argumentsSeen[i].kind, values[i].kind) << argc << " " << i;
        }
        EXPECT_EQ(g_currentInside, Code_Function_Entry(1)) << argc;
        EXPECT_EQ(result.kind, KIND_UNDEFINED) << argc;
    }
    EXPECT_EQ(Code_Function_Current(), nullptr);
}

// The current built-in is found from the name the fetchers report only while that name is an entry's own.
TEST_F(BuiltinRegistry, ANameSetOutsideACallThroughTheTableNamesNoEntry)
{
    Code_Function_Add("nop", Nop, 0, 0);
    const char* previous = g_CurrentBuiltinName;
    // Same text as the entry's name but at another address. Since the result is null, the match
    // goes by pointer and not by content.
    g_CurrentBuiltinName = "nop";
    EXPECT_EQ(Code_Function_Current(), nullptr);
    // An address inside the entry's name field, yet not its start, does not count as the entry's
    // name either.
    g_CurrentBuiltinName = Code_Function_Entry(0)->name + 1;
    EXPECT_EQ(Code_Function_Current(), nullptr);
    g_CurrentBuiltinName = Code_Function_Entry(0)->name;
    EXPECT_EQ(Code_Function_Current(), Code_Function_Entry(0));
    // The name is a global that outlives the test, so it is put back for whatever runs next.
    g_CurrentBuiltinName = previous;
}

} // namespace
