/*
 * Checks the data-structure built-ins by calling their routines directly and comparing the
 * described result, the printed text or the raised error. Structures live in global tables, one
 * per kind, and are named by index, so in a fresh test the first list, map, stack or grid is 0,
 * and many tests write that index outright. DsBuiltinsTest supplies the call helpers and undoes
 * global switches in TearDown; DsSecureMapTest adds in-memory file, buffer and machine services
 * for the secure map forms. Lists and maps nested with a mark belong to their container and go
 * when it is cleared or destroyed.
 */
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DsTestSupport.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "library/DsBuiltins.h"
#include "library/DsGCProxy.h"
#include "library/DsGrid.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/DsSecureMap.h"
#include "library/FileAreaServices.h"
#include "script/BuiltinFunctions.h"
#include "script/Constants.h"

using dstest::Describe;
using dstest::ErrorOf;
using dstest::Val;

namespace {

// Shared by the list, map, stack, grid and priority checks. DsMap_Add words its error differently
// and includes the index.
const char* kIndexError = "Data structure with index does not exist.";

class DsBuiltinsTest : public DsFixture
{
protected:
    // Grid checks go back on while the function table still exists, because DS_SetGridChecks also
    // changes the routines held in the registered entries. The table is freed last.
    void TearDown() override
    {
        FileArea_InstallServices(nullptr);
        DS_SetGridChecks(true);
        DsFixture::TearDown();
        Code_Function_Free();
    }

    // Calls a built-in with the given arguments (not owned) and returns its result (owned by the caller).
    static Val* Call(BuiltinRoutine fn, std::vector<RValue> args)
    {
        // Held until the built-in returns: one that raises its error must not leave the result behind.
        auto result = std::make_unique<Val>();
        fn(result->v, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result.release();
    }
    // The description carries the kind as well as the value, as in "real 3.000000", "bool true" or
    // "int64 5", so a right number of the wrong kind fails the comparison too.
    static std::string Result(BuiltinRoutine fn, std::vector<RValue> args)
    {
        Val* r = Call(fn, std::move(args));
        std::string s = Describe(&r->v);
        delete r;
        return s;
    }
    static RValue R(double d) { return RValue_MakeReal(d); }
    // For built-ins that report a problem on standard output and carry on, instead of raising an
    // error. The result is thrown away; a test that needs it calls Result separately.
    static std::string Printed(BuiltinRoutine fn, std::vector<RValue> args)
    {
        testing::internal::CaptureStdout();
        delete Call(fn, std::move(args));
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(DsBuiltinsTest, RegistrationOrderAndCount)
{
    // Starts from an empty table, so the count and the order below cover what InitDSFunctions
    // registers and nothing else.
    Code_Function_Free();
    InitDSFunctions();
    ASSERT_EQ(Code_Function_Count(), 136);
    std::vector<std::string> names;
    for (int32_t i = 0; i < Code_Function_Count(); ++i)
        names.push_back(Code_Function_Entry(i)->name);
    EXPECT_EQ(names[0], "ds_set_precision");
    EXPECT_EQ(names[1], "ds_exists");
    EXPECT_EQ(names.back(), "ds_grid_sort");
    // Families in order, each contiguous: stack, queue, list, map, priority, grid.
    const char* families[] = {"ds_stack_", "ds_queue_", "ds_list_", "ds_map_", "ds_priority_", "ds_grid_"};
    // The walk starts after the two general functions, ds_set_precision and ds_exists, at
    // positions 0 and 1.
    size_t at = 2;
    for (const char* family : families) {
        size_t start = at;
        // rfind with position 0 can only match at the start, so this is a prefix test. Each family
        // must advance the walk by at least one name, and a stray or misplaced name stops it
        // before the end, which the check after the loop catches.
        while (at < names.size() && names[at].rfind(family, 0) == 0)
            ++at;
        EXPECT_GT(at, start) << family;
    }
    EXPECT_EQ(at, names.size());
    // The four secure map forms close the map family.
    auto mapEnd = std::find(names.begin(), names.end(), "ds_priority_create");
    std::vector<std::string> lastMap(mapEnd - 4, mapEnd);
    EXPECT_EQ(lastMap, (std::vector<std::string>{"ds_map_secure_save", "ds_map_secure_load",
                                                 "ds_map_secure_save_buffer", "ds_map_secure_load_buffer"}));
    // The checked routines stand behind ds_grid_get and ds_grid_set; argument counts as registered.
    std::map<std::string, const BuiltinFunctionDef*> byName;
    for (int32_t i = 0; i < Code_Function_Count(); ++i)
        byName[Code_Function_Entry(i)->name] = Code_Function_Entry(i);
    // The map keeps one entry per name, so a size equal to the count of 136 shows that no name is
    // registered twice.
    EXPECT_EQ(byName.size(), 136u);
    EXPECT_EQ(byName["ds_grid_get"]->routine, &F_DsGridGet);
    EXPECT_EQ(byName["ds_grid_set"]->routine, &F_DsGridSet);
    // A count of -1 marks a function that takes a varying number of arguments.
    EXPECT_EQ(byName["ds_list_add"]->argumentCount, -1);
    EXPECT_EQ(byName["ds_grid_set_grid_region"]->argumentCount, 8);
    EXPECT_EQ(byName["ds_map_create"]->argumentCount, 0);

    // The switch replaces the routines inside the existing entries: the pointers gathered in
    // byName see the change without a new lookup. Only the plain get and set are swapped here;
    // ds_grid_set_pre keeps its checked routine.
    DS_SetGridChecks(false);
    EXPECT_EQ(byName["ds_grid_get"]->routine, &F_DsGridGetUnchecked);
    EXPECT_EQ(byName["ds_grid_set"]->routine, &F_DsGridSetUnchecked);
    EXPECT_EQ(byName["ds_grid_set_pre"]->routine, &F_DsGridSetPre);
    EXPECT_FALSE(g_DsRunTimeChecks);
}

TEST_F(DsBuiltinsTest, KindConstantsMatchTheExistsKinds)
{
    Code_Constant_Free();
    DS_RegisterConstants();
    // A single queue at index 0 is the only structure, which makes ds_exists tell the kinds apart.
    delete Call(F_DsQueueCreate, {});
    const char* names[] = {"ds_type_map", "ds_type_list", "ds_type_stack", "ds_type_queue", "ds_type_grid",
                           "ds_type_priority"};
    for (int i = 0; i < 6; ++i) {
        Val kind;
        ASSERT_TRUE(Code_Constant_Find(names[i], &kind.v)) << names[i];
        // The names are listed in value order, so map is 1, list 2, stack 3, queue 4, grid 5 and
        // priority 6. At i == 3 the constant is 4, the queue.
        EXPECT_EQ(kind.v.real, i + 1) << names[i];
        // Only the queue exists: ds_exists answers 1 for its kind constant alone.
        EXPECT_EQ(Result(F_DsExists, {R(0), kind.v}), i == 3 ? "real 1.000000" : "real 0.000000") << names[i];
    }
    Code_Constant_Free();
}

TEST_F(DsBuiltinsTest, ExistsPrecisionAndIndexTruncation)
{
    // Each kind numbers its own structures: the map and the list both get index 0, and ds_exists
    // needs the kind to know which table to ask.
    EXPECT_EQ(Result(F_DsMapCreate, {}), "real 0.000000");
    EXPECT_EQ(Result(F_DsListCreate, {}), "real 0.000000");
    EXPECT_EQ(Result(F_DsExists, {R(0), R(1)}), "real 1.000000");
    EXPECT_EQ(Result(F_DsExists, {R(0), R(2)}), "real 1.000000");
    // An unknown kind such as 7 and a negative index both answer 0 without an error.
    EXPECT_EQ(Result(F_DsExists, {R(0), R(7)}), "real 0.000000");
    EXPECT_EQ(Result(F_DsExists, {R(-1), R(1)}), "real 0.000000");
    // The sign is dropped: -0.01 is stored as 0.01.
    delete Call(F_DsSetPrecision, {R(-0.01)});
    EXPECT_EQ(g_DsPrecision, 0.01);
    // Stacks 0, 1 and 2 must exist, since the index 2.9 is cut to 2. Rounding it would give 3,
    // which names no stack.
    for (int i = 0; i < 3; ++i)
        delete Call(F_DsStackCreate, {});
    Val v("x");
    delete Call(F_DsStackPush, {R(2.9), v.v}); // names stack 2
    EXPECT_EQ(Result(F_DsStackSize, {R(2)}), "real 1.000000");
    // Cutting goes towards zero, so -0.5 becomes 0; rounding down would give -1 and an error.
    delete Call(F_DsStackPush, {R(-0.5), v.v}); // names stack 0
    EXPECT_EQ(Result(F_DsStackSize, {R(0)}), "real 1.000000");
}

TEST_F(DsBuiltinsTest, ListBuiltins)
{
    double list = 0;
    {
        Val* r = Call(F_DsListCreate, {});
        list = r->v.real;
        delete r;
    }
    // An add with no value to add raises the index error even though the list exists.
    EXPECT_EQ(ErrorOf([&] { delete Call(F_DsListAdd, {R(list)}); }), kIndexError);
    delete Call(F_DsListAdd, {R(list), R(10), R(20), R(30)});
    EXPECT_EQ(Result(F_DsListSize, {R(list)}), "real 3.000000");
    EXPECT_EQ(Result(F_DsListFindValue, {R(list), R(-1)}), "undefined");
    EXPECT_EQ(Result(F_DsListFindValue, {R(list), R(3)}), "undefined");
    EXPECT_EQ(Result(F_DsListFindIndex, {R(list), R(20)}), "real 1.000000");

    // Marking returns the value at the position, here 20, and flags that entry as a map index. The
    // flag shows only through the is_map and is_list queries; ds_list_find_value still gives a
    // plain real.
    EXPECT_EQ(Result(F_DsListMarkAsMap, {R(list), R(1)}), "real 20.000000");
    EXPECT_EQ(Result(F_DsListIsMap, {R(list), R(1)}), "bool true");
    EXPECT_EQ(Result(F_DsListIsList, {R(list), R(1)}), "bool false");
    EXPECT_EQ(Result(F_DsListFindValue, {R(list), R(1)}), "real 20.000000");
    // The second mark does not clear the first, so the entry now answers true to both queries.
    delete Call(F_DsListMarkAsList, {R(list), R(1)});
    EXPECT_EQ(Result(F_DsListIsList, {R(list), R(1)}), "bool true");
    EXPECT_EQ(Result(F_DsListIsMap, {R(list), R(1)}), "bool true");
    // Past the end, marking answers -1 and the query answers undefined, neither with an error.
    EXPECT_EQ(Result(F_DsListMarkAsMap, {R(list), R(9)}), "real -1.000000");
    EXPECT_EQ(Result(F_DsListIsMap, {R(list), R(9)}), "undefined");
    // Unmark before the list is cleared: index 20 names no structure anyway.

    EXPECT_EQ(Printed(F_DsListSet, {R(list), R(-1), R(5)}), "LIST 0 index is negative (-1)\n");
    EXPECT_EQ(Result(F_DsListSize, {R(list)}), "real 3.000000");
    // The post form returns the value that was there before (10), the pre form the value just
    // written (12).
    EXPECT_EQ(Result(F_DsListSetPost, {R(list), R(0), R(11)}), "real 10.000000");
    EXPECT_EQ(Result(F_DsListSetPre, {R(list), R(0), R(12)}), "real 12.000000");
    EXPECT_EQ(ErrorOf([&] {
                  delete Call(F_DsListSetPost, {R(list), R(-2), R(1)});
              }),
              "DS_LIST index is negative (-2)\n");

    double fresh;
    {
        Val* r = Call(F_DsListCreate, {});
        fresh = r->v.real;
        delete r;
    }
    // Writing at position 5 of an empty list grows it to six entries, and the skipped positions 0
    // to 4 are filled with real 0.
    delete Call(F_DsListSet, {R(fresh), R(5), R(1)});
    EXPECT_EQ(Result(F_DsListSize, {R(fresh)}), "real 6.000000");
    EXPECT_EQ(Result(F_DsListFindValue, {R(fresh), R(4)}), "real 0.000000");

    delete Call(F_DsListDestroy, {R(fresh)});
    delete Call(F_DsListDestroy, {R(fresh)}); // an emptied slot inside the table: nothing
    // Index 99 was never handed out, so it raises an error, unlike the emptied slot above. Reading
    // the size of a destroyed list raises one as well.
    EXPECT_EQ(ErrorOf([&] { delete Call(F_DsListDestroy, {R(99)}); }), kIndexError);
    EXPECT_EQ(ErrorOf([&] { delete Call(F_DsListSize, {R(fresh)}); }), kIndexError);
    {
        // With errors silenced the call returns normally, and the size of a list that is gone
        // reads as 0.
        ErrorSilenceScope silence;
        EXPECT_EQ(Result(F_DsListSize, {R(fresh)}), "real 0.000000");
    }
}

TEST_F(DsBuiltinsTest, MapBuiltins)
{
    delete Call(F_DsMapCreate, {});
    Val k("k"), old("old"), fresh("new");
    EXPECT_EQ(Result(F_DsMapAdd, {R(0), k.v, old.v}), "real 1.000000");
    // ds_map_add never overwrites: for a key already present it answers 0 and keeps the old value.
    // ds_map_set overwrites.
    EXPECT_EQ(Result(F_DsMapAdd, {R(0), k.v, fresh.v}), "real 0.000000");
    EXPECT_EQ(Result(F_DsMapFindValue, {R(0), k.v}), "\"old\"");
    delete Call(F_DsMapSet, {R(0), k.v, fresh.v});
    EXPECT_EQ(Result(F_DsMapFindValue, {R(0), k.v}), "\"new\"");
    EXPECT_EQ(Result(F_DsMapReplace, {R(0), k.v, old.v}), "real 1.000000");
    Val other("other");
    // Replace answers whether the key was there before, yet stores the pair in either case. That
    // is why the size below is 2, counting "k" and "other".
    EXPECT_EQ(Result(F_DsMapReplace, {R(0), other.v, old.v}), "real 0.000000");
    EXPECT_EQ(Result(F_DsMapSize, {R(0)}), "real 2.000000");
    Val absent("absent");
    // With no earlier value to give back, the post form returns the new one, 3. The next call
    // finds the key, so it returns the old 3 while storing 4.
    EXPECT_EQ(Result(F_DsMapSetPost, {R(0), absent.v, R(3)}), "real 3.000000");
    EXPECT_EQ(Result(F_DsMapSetPost, {R(0), absent.v, R(4)}), "real 3.000000");
    EXPECT_EQ(Result(F_DsMapSetPre, {R(0), absent.v, R(5)}), "real 5.000000");
    // The temporary Val lives until the end of the full expression, so the argument, which the
    // call does not own, stays valid while the built-in runs.
    EXPECT_EQ(Result(F_DsMapFindValue, {R(0), Val("none").v}), "undefined");
    EXPECT_EQ(Result(F_DsMapExists, {R(0), absent.v}), "real 1.000000");
    delete Call(F_DsMapDelete, {R(0), absent.v});
    EXPECT_EQ(Result(F_DsMapExists, {R(0), absent.v}), "real 0.000000");

    // Nested structures.
    delete Call(F_DsListCreate, {});
    Val sub("sub");
    // The add form refuses this index because of its int32 kind, although list 0 exists, and
    // refuses real 4 because there is no such list. The replace form accepts the int32 index.
    RValue intIndex = RValue_MakeInt32(0);
    EXPECT_EQ(ErrorOf([&] { delete Call(F_DsMapAddList, {R(0), sub.v, intIndex}); }), "Invalid list index for value");
    EXPECT_EQ(ErrorOf([&] { delete Call(F_DsMapAddList, {R(0), sub.v, R(4)}); }), "Invalid list index for value");
    EXPECT_EQ(Result(F_DsMapReplaceList, {R(0), sub.v, intIndex}), "real 0.000000");
    EXPECT_EQ(Result(F_DsMapIsList, {R(0), sub.v}), "bool true");
    // Putting a map into itself is refused by the replace form. The add form at the end of this
    // block takes it, and the destroy must then cope with an entry that names its own map.
    EXPECT_EQ(ErrorOf([&] {
                  delete Call(F_DsMapReplaceMap, {R(0), sub.v, R(0)});
              }),
              "Unable to use same map for replace");
    delete Call(F_DsMapCreate, {});
    Val child("child");
    EXPECT_EQ(Result(F_DsMapAddMap, {R(0), child.v, R(1)}), "real 1.000000");
    EXPECT_EQ(Result(F_DsMapFindValue, {R(0), child.v}), "real 1.000000"); // no flag visible
    EXPECT_EQ(Result(F_DsMapIsMap, {R(0), child.v}), "bool true");
    EXPECT_EQ(Result(F_DsMapIsMap, {R(0), Val("none").v}), "undefined");
    Val self("self");
    EXPECT_EQ(Result(F_DsMapAddMap, {R(0), self.v, R(0)}), "real 1.000000"); // accepted by the add form

    delete Call(F_DsMapDestroy, {R(0)}); // owned list 0 and map 1 go with it; the self entry is skipped
    EXPECT_EQ(DS_MapTable().Get(0), nullptr);
    EXPECT_EQ(DS_MapTable().Get(1), nullptr);
    EXPECT_EQ(DS_ListTable().Get(0), nullptr);
    // Slot 0 is already empty, so destroying it again does nothing. Only maps 0 and 1 were
    // created, so index 2 is an error.
    delete Call(F_DsMapDestroy, {R(0)});
    EXPECT_EQ(ErrorOf([&] { delete Call(F_DsMapDestroy, {R(2)}); }), kIndexError);
}

TEST_F(DsBuiltinsTest, MapKeysToArray)
{
    delete Call(F_DsMapCreate, {});
    // An empty map gives undefined, not an empty array.
    EXPECT_EQ(Result(F_DsMapKeysToArray, {R(0)}), "undefined");
    for (double k : {1, 2, 3})
        delete Call(F_DsMapAdd, {R(0), R(k), R(k * 10)});
    Val start(RValue_MakeUndefined());
    RValue_MakeNewArray(&start);
    // Keys are appended to an array that is passed in: the two existing elements stay in front and
    // the three keys take positions 2 to 4, for a length of 5.
    start.v.arr->Resize(2);
    Val* keys = Call(F_DsMapKeysToArray, {R(0), start.v});
    ASSERT_EQ((keys->v.kind & RVALUE_KIND_MASK), KIND_ARRAY);
    EXPECT_EQ(keys->v.arr->m_length, 5);
    // The keys are summed (1 + 2 + 3 = 6) so that the test does not depend on the order in which
    // the map yields them.
    double sum = 0;
    for (int i = 2; i < 5; ++i)
        sum += keys->v.arr->m_elements[i].real;
    EXPECT_EQ(sum, 6);
    delete keys;
    Val* values = Call(F_DsMapValuesToArray, {R(0)});
    EXPECT_EQ(values->v.arr->m_length, 3);
    delete values;
    // A second argument that is not an array raises an error.
    EXPECT_EQ(ErrorOf([&] { delete Call(F_DsMapKeysToArray, {R(0), R(1)}); }), "expected array got number\n");
}

TEST_F(DsBuiltinsTest, MapCreateWithBucketCount)
{
    delete Call(F_DsMapCreate, {R(1024)});
    EXPECT_EQ(DS_MapTable().Get(0)->m_table.bucketCount, 1024);
    delete Call(F_DsMapCreate, {R(2147483647.0)}); // a huge request is cut, not allocated
    EXPECT_EQ(DS_MapTable().Get(1)->m_table.bucketCount, CDS_Map::kMaxBuckets);
}

TEST_F(DsBuiltinsTest, GridBuiltinsCheckedAndUnchecked)
{
    delete Call(F_DsGridCreate, {R(3), R(2)});
    // Width 3 and height 2 allow x from 0 to 2 and y from 0 to 1. An access outside them prints
    // the position and the size; a read then yields undefined.
    EXPECT_EQ(Printed(F_DsGridGet, {R(0), R(3), R(0)}), "Grid 0, index out of bounds reading [3,0] - size is [3,2]\n");
    EXPECT_EQ(Result(F_DsGridGet, {R(0), R(-1), R(0)}).substr(0, 9), "undefined");
    EXPECT_EQ(Printed(F_DsGridSet, {R(0), R(0), R(5), R(1)}),
              "Grid 0, index out of bounds writing [0,5] - size is [3,2]\n");
    delete Call(F_DsGridSet, {R(0), R(1), R(1), R(5)});
    EXPECT_EQ(Result(F_DsGridSetPost, {R(0), R(1), R(1), R(7)}), "real 5.000000");
    EXPECT_EQ(Result(F_DsGridGet, {R(0), R(1), R(1)}), "real 7.000000");
    EXPECT_EQ(Result(F_DsGridSetPre, {R(0), R(1), R(1), R(8)}), "real 8.000000");
    // Reals alone need no proxy. Storing an array in a cell is what makes the grid create one.
    EXPECT_EQ(DS_GridTable().Get(0)->m_proxy, nullptr);
    Val array(RValue_MakeUndefined());
    RValue_MakeNewArray(&array);
    delete Call(F_DsGridSet, {R(0), R(2), R(1), array.v});
    EXPECT_NE(DS_GridTable().Get(0)->m_proxy, nullptr);

    // The function table is registered again so that turning the checks off has entries to work
    // on.
    Code_Function_Free();
    InitDSFunctions();
    DS_SetGridChecks(false);
    EXPECT_EQ(Result(F_DsGridGetUnchecked, {R(0), R(1), R(1)}), "real 8.000000");
    // ds_grid_set_pre still checks its bounds with the switch off, since only the plain get and
    // set have unchecked routines.
    EXPECT_EQ(Printed(F_DsGridSetPre, {R(0), R(9), R(9), R(1)}),
              "Grid 0, index out of bounds writing [9,9] - size is [3,2]\n");
    // The unchecked routines stay inside the grid whatever they are given.
    EXPECT_EQ(Printed(F_DsGridGetUnchecked, {R(0), R(100), R(-4)}), "");
    EXPECT_EQ(Result(F_DsGridGetUnchecked, {R(7), R(0), R(0)}), "undefined");
    // x = 3 is one past the last column, and grid -3 does not exist. Where the first write lands
    // is not tested, only that cell (1,1) still holds 8 afterwards.
    delete Call(F_DsGridSetUnchecked, {R(0), R(3), R(0), R(1)});
    delete Call(F_DsGridSetUnchecked, {R(-3), R(0), R(0), R(1)});
    Val out;
    DsGrid_Get(&out.v, 0, 1, 1);
    EXPECT_EQ(Describe(&out.v), "real 8.000000");
    DS_SetGridChecks(true);
    EXPECT_EQ(ErrorOf([&] { DsGrid_Get(&out.v, -1, 0, 0); }), kIndexError);

    delete Call(F_DsGridDestroy, {R(0)});
    EXPECT_EQ(ErrorOf([&] { delete Call(F_DsGridWidth, {R(0)}); }), kIndexError);
    // Declared last because it silences errors to the end of the test, and the ErrorOf checks
    // above need them raised.
    ErrorSilenceScope silence;
    EXPECT_EQ(Result(F_DsGridWidth, {R(0)}), "real 0.000000");
}

// A size that is negative, not a number or past the cell limit is a run-time error naming the built-in, and
// no grid is made (nor a grid of width 0 or -1 kept); a size of 0 is an empty grid, as before.
TEST_F(DsBuiltinsTest, GridSizesAreCheckedBeforeAGridIsMade)
{
    // One refused size and the words its error must contain. The NaN and infinity rows leave out
    // the printed numbers, whose form can vary between C libraries.
    struct SizeCase
    {
        double width, height;
        const char* error; // part of the error text
    };
    // 46341 squared is 2147488281, just above the largest 32-bit signed integer, 2147483647, so a
    // product taken in 32 bits would turn negative and slip past a simple upper limit. 1e10 does
    // not fit in 32 bits even as a single side.
    const SizeCase cases[] = {
        {-1, 5, "ds_grid_create :: size -1 x 5 is not a number of cells of 0 or more"},
        {5, -1, "ds_grid_create :: size 5 x -1 is not a number of cells of 0 or more"},
        {std::nan(""), 3, "is not a number of cells"},
        {3, INFINITY, "is not a number of cells"},
        {1e6, 1e6, "ds_grid_create :: size 1000000 x 1000000 is too large"},
        {1e10, 1, "is too large"},
        {46341, 46341, "is too large"},
    };
    for (const SizeCase& c : cases) {
        // Refusal must come before a table slot is used, so the count is compared around the call.
        const int32_t before = DS_GridTable().count;
        EXPECT_NE(ErrorOf([&] { delete Call(F_DsGridCreate, {R(c.width), R(c.height)}); }).find(c.error),
                  std::string::npos)
            << c.width << " x " << c.height;
        EXPECT_EQ(DS_GridTable().count, before) << "no slot is taken for a refused size";
    }
    EXPECT_NE(ErrorOf([&] { DsGrid_Create(-2, 2); }).find("not a number of cells"), std::string::npos);

    // An empty grid keeps the sizes it was given: width 0 and height 4.
    double empty = DsGrid_Create(0, 4);
    EXPECT_EQ(Result(F_DsGridWidth, {R(empty)}), "real 0.000000");
    EXPECT_EQ(Result(F_DsGridHeight, {R(empty)}), "real 4.000000");
    // A resize is held to the same sizes and leaves the grid as it was when refused.
    double g = DsGrid_Create(2, 2);
    EXPECT_NE(ErrorOf([&] { delete Call(F_DsGridResize, {R(g), R(-1), R(2)}); }).find("ds_grid_resize :: size -1 x 2"),
              std::string::npos);
    EXPECT_EQ(Result(F_DsGridWidth, {R(g)}), "real 2.000000");
    // ErrorOf returns an empty string when nothing was raised, so this resize to 3 x 1 must
    // succeed.
    EXPECT_EQ(ErrorOf([&] { delete Call(F_DsGridResize, {R(g), R(3), R(1)}); }), "");
    EXPECT_EQ(Result(F_DsGridWidth, {R(g)}), "real 3.000000");
}

TEST_F(DsBuiltinsTest, GridSortAndStatistics)
{
    double g = DsGrid_Create(2, 3);
    double keys[] = {5, 1, 3};
    for (int y = 0; y < 3; ++y)
        delete Call(F_DsGridSet, {R(g), R(0), R(y), R(keys[y])});
    // false sorts in descending order, turning column 0 from 5, 1, 3 into 5, 3, 1. Column 1 was
    // never written and reads as 0, so it adds nothing to the sum of 9.
    delete Call(F_DsGridSort, {R(g), R(0), RValue_MakeBool(false)});
    EXPECT_EQ(Result(F_DsGridGet, {R(g), R(0), R(0)}), "real 5.000000");
    EXPECT_EQ(Result(F_DsGridGet, {R(g), R(0), R(2)}), "real 1.000000");
    EXPECT_EQ(Result(F_DsGridGetSum, {R(g), R(0), R(0), R(1), R(2)}), "real 9.000000");
    EXPECT_EQ(Result(F_DsGridGetMax, {R(g), R(0), R(0), R(1), R(2)}), "real 5.000000");
    // After the sort the value 3 stands in row 1 of column 0.
    EXPECT_EQ(Result(F_DsGridValueY, {R(g), R(0), R(0), R(1), R(2), R(3)}), "real 1.000000");
    // The disk around (0, 1) of radius 1: column 0 holds 5, 3, 1 and cell (1, 1) holds 0.
    EXPECT_EQ(Result(F_DsGridGetDiskMean, {R(g), R(0), R(1), R(1)}), "real 2.250000");
}

TEST_F(DsBuiltinsTest, StackQueuePriorityBuiltins)
{
    delete Call(F_DsStackCreate, {});
    // Several values are pushed from left to right, so the last argument ends on top and is popped
    // first.
    delete Call(F_DsStackPush, {R(0), R(1), R(2), R(3)});
    EXPECT_EQ(Result(F_DsStackPop, {R(0)}), "real 3.000000");
    EXPECT_EQ(Result(F_DsStackTop, {R(0)}), "real 2.000000");
    // A push without a value is an error, as for ds_list_add, while an enqueue without one is
    // accepted.
    EXPECT_EQ(ErrorOf([&] { delete Call(F_DsStackPush, {R(0)}); }), kIndexError);

    delete Call(F_DsQueueCreate, {});
    delete Call(F_DsQueueEnqueue, {R(0), R(1), R(2), R(3)});
    delete Call(F_DsQueueEnqueue, {R(0)}); // nothing, no error
    EXPECT_EQ(Result(F_DsQueueHead, {R(0)}), "real 1.000000");
    EXPECT_EQ(Result(F_DsQueueTail, {R(0)}), "real 3.000000");
    EXPECT_EQ(Result(F_DsQueueDequeue, {R(0)}), "real 1.000000");
    EXPECT_EQ(DsQueue_Size(0), 2);
    // The native size call answers 0 for an index that names no queue and raises nothing.
    EXPECT_EQ(DsQueue_Size(-1), 0);
    Val out;
    DsQueue_Dequeue(0, &out.v);
    EXPECT_EQ(Describe(&out.v), "real 2.000000");

    delete Call(F_DsPriorityCreate, {});
    // On an empty priority queue delete_max answers real 0, but find_max answers undefined.
    EXPECT_EQ(Result(F_DsPriorityDeleteMax, {R(0)}), "real 0.000000");
    EXPECT_EQ(Result(F_DsPriorityFindMax, {R(0)}), "undefined");
    Val a("a");
    delete Call(F_DsPriorityAdd, {R(0), a.v, R(4)});
    EXPECT_EQ(Result(F_DsPriorityFindPriority, {R(0), a.v}), "real 4.000000");
    EXPECT_EQ(Result(F_DsPriorityFindPriority, {R(0), R(1)}), "undefined");
    delete Call(F_DsPriorityDestroy, {R(0)});
    // Destroying a priority queue twice is an error, whereas a second destroy of a list or map is
    // ignored.
    EXPECT_EQ(ErrorOf([&] { delete Call(F_DsPriorityDestroy, {R(0)}); }), kIndexError);
}

TEST_F(DsBuiltinsTest, ReadBuiltinsReportDamagedTextsAndKeepTheContent)
{
    delete Call(F_DsListCreate, {});
    delete Call(F_DsListAdd, {R(0), R(42)});
    // A failed read must be reported and must leave the list as it was, so the 42 added before is
    // looked up afterwards.
    Val damaged("2F010000FFFFFF7F");
    EXPECT_EQ(Printed(F_DsListRead, {R(0), damaged.v}),
              "ds_list_read :: the text is not a valid data-structure text and was not read\n");
    EXPECT_EQ(Result(F_DsListFindValue, {R(0), R(0)}), "real 42.000000");

    delete Call(F_DsPriorityCreate, {});
    Val table("F701000001000000"
              "00000000000000000000F03F"
              "01000000020000007B7D");
    EXPECT_EQ(Printed(F_DsPriorityRead, {R(0), table.v}), "");
    EXPECT_EQ(Result(F_DsPriorityFindMax, {R(0)}), "\"{}\"");
    // Writing the queue straight after a good read must give back the very same text.
    Val* text = Call(F_DsPriorityWrite, {R(0)});
    EXPECT_EQ(Describe(&text->v), Describe(&table.v));
    delete text;
}

TEST_F(DsBuiltinsTest, NativeAdders)
{
    int32_t map = DsMap_New();
    int32_t list = DsList_New();
    EXPECT_EQ(map, 0);
    EXPECT_EQ(list, 0);
    // The Fast adders answer false for a key already present or a missing map, while the plain
    // DsMap_AddReal raises an error for a missing map.
    EXPECT_TRUE(DsMap_AddRealFast(map, "x", 1));
    EXPECT_FALSE(DsMap_AddRealFast(map, "x", 2));
    EXPECT_FALSE(DsMap_AddStringFast(map + 3, "x", "y")); // no map: false, nothing touched
    // 1LL << 40 is 1099511627776, too big for 32 bits, and comes back as an int64. DsMap_AddInt,
    // by contrast, stores its number as a real.
    EXPECT_TRUE(DsMap_AddInt64Fast(map, "big", 1LL << 40));
    DsMap_AddString(map, "s", "text");
    DsMap_AddInt(map, "i", 3);
    EXPECT_EQ(Result(F_DsMapFindValue, {R(map), Val("x").v}), "real 1.000000");
    EXPECT_EQ(Result(F_DsMapFindValue, {R(map), Val("big").v}), "int64 1099511627776");
    EXPECT_EQ(Result(F_DsMapFindValue, {R(map), Val("i").v}), "real 3.000000");
    EXPECT_EQ(ErrorOf([&] { DsMap_AddReal(7, "x", 1); }), kIndexError);
    EXPECT_EQ(ErrorOf([&] { DsMap_AddList(map, "l", 5); }), "Invalid list index for value");
    DsMap_AddList(map, "l", list);
    // Clearing the map destroys the list added through DsMap_AddList but keeps the map itself,
    // which is used again below.
    DsMap_Clear(map);
    EXPECT_EQ(DS_ListTable().Get(list), nullptr);

    int32_t list2 = DsList_New();
    int32_t map2 = DsMap_New();
    DsList_AddMap(list2, map2);
    DsList_AddInt64(list2, 5);
    EXPECT_EQ(Result(F_DsListIsMap, {R(list2), R(0)}), "bool true");
    EXPECT_EQ(Result(F_DsListFindValue, {R(list2), R(1)}), "int64 5");
    // Lists own their marked maps in the same way: clearing the list destroys map2.
    DsList_Clear(list2);
    EXPECT_EQ(DS_MapTable().Get(map2), nullptr);

    Val k("k");
    // The earlier clear emptied the map, so "k" is new the first time and a duplicate the second.
    EXPECT_TRUE(DsMap_Add(map, &k.v, &k.v));
    EXPECT_FALSE(DsMap_Add(map, &k.v, &k.v));
    EXPECT_EQ(ErrorOf([&] { DsMap_Add(5, &k.v, &k.v); }), "Data structure with index 5, does not exist");
}

// ---- secure map files, with an in-memory stand-in for the file area ----

std::map<std::string, std::string> g_files;
// Stands for the machine the test runs on; changing it mid-test plays the part of another
// computer.
std::string g_machine = "machine-A";
std::vector<char> g_buffer;
// Reads go on from here while writes append at the end, so a load after a save starts at the first
// byte. It never passes the buffer's size, and the two are reset together.
size_t g_bufferPosition = 0;

bool WriteFile(const char* name, const void* data, int32_t length)
{
    g_files[name] = std::string(static_cast<const char*>(data), static_cast<size_t>(length));
    return true;
}
// Returns a block the caller takes over, or null for an unknown name, in which case size is left
// untouched. The block is one byte longer than the content, and size does not count that byte.
char* ReadFile(const char* name, int32_t* size)
{
    auto it = g_files.find(name);
    if (it == g_files.end()) return nullptr;
    char* block = static_cast<char*>(MM_ALLOC(it->second.size() + 1, true));
    std::memcpy(block, it->second.data(), it->second.size());
    *size = static_cast<int32_t>(it->second.size());
    return block;
}
// JSON stand-in: the map's own text form (the real encoder is the file area's).
char* Encode(int32_t index)
{
    CDS_Map* map = DS_MapTable().Get(index);
    return map != nullptr ? map->WriteText() : nullptr;
}
// Returns the index of a new map, or -1 for a text that cannot be read. The map made for the
// attempt is destroyed on failure, so no slot stays occupied.
int32_t Decode(const char* text, int32_t)
{
    int32_t index = DsMap_New();
    if (!DS_MapTable().Get(index)->ReadText(text)) {
        DS_DestroyMap(index);
        return -1;
    }
    return index;
}
// Buffer 0 is the only one that exists. Success is 0, any other buffer gives -1.
int32_t BufferWrite(int32_t buffer, const char* text, int32_t length)
{
    if (buffer != 0) return -1;
    g_buffer.insert(g_buffer.end(), text, text + length);
    return 0;
}
bool BufferExists(int32_t buffer)
{
    return buffer == 0;
}
int32_t BufferRead(int32_t, void* destination, int32_t count)
{
    // Cuts the request to what is left, so the copy never runs past the end. The subtraction is
    // unsigned and relies on the position staying within the size.
    size_t n = std::min(static_cast<size_t>(count), g_buffer.size() - g_bufferPosition);
    std::memcpy(destination, g_buffer.data() + g_bufferPosition, n);
    g_bufferPosition += n;
    return static_cast<int32_t>(n);
}
int32_t BufferSize(int32_t)
{
    return static_cast<int32_t>(g_buffer.size());
}
const char* MachineId()
{
    return g_machine.c_str();
}

class DsSecureMapTest : public DsBuiltinsTest
{
protected:
    // State left by an earlier test is cleared before the services are installed; the inherited
    // TearDown removes them again.
    void SetUp() override
    {
        DsBuiltinsTest::SetUp();
        g_files.clear();
        g_buffer.clear();
        g_bufferPosition = 0;
        g_machine = "machine-A";
        FileAreaServices services;
        services.LoadSave_WriteSaveFile = WriteFile;
        services.LoadSave_ReadSaveFile = ReadFile;
        services.Json_EncodeDsMap = Encode;
        services.Json_DecodeToDsMap = Decode;
        services.Buffer_WriteText = BufferWrite;
        services.Buffer_Exists = BufferExists;
        services.Buffer_ReadBytes = BufferRead;
        services.Buffer_GetSize = BufferSize;
        services.Machine_GetIdentifier = MachineId;
        FileArea_InstallServices(&services);
    }
    // Holds one string and one real, so a round trip has to preserve both kinds.
    int32_t FilledMap()
    {
        int32_t map = DsMap_New();
        DsMap_AddString(map, "name", "ANN");
        DsMap_AddReal(map, "score", 12000);
        return map;
    }
};

TEST_F(DsSecureMapTest, MachineKeyIsEightyLowerCaseHexDigitsPerMachine)
{
    std::string a = DS_GetMachineKey();
    ASSERT_EQ(a.size(), 80u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(DS_GetMachineKey(), a);
    // Key a belongs to machine-A, so after the switch it must be refused at its full length of 80,
    // and likewise at 79.
    g_machine = "machine-B";
    EXPECT_NE(DS_GetMachineKey(), a);
    EXPECT_FALSE(DS_CheckMachineKey(a.c_str(), 80));
    EXPECT_FALSE(DS_CheckMachineKey(a.c_str(), 79));
}

TEST_F(DsSecureMapTest, FileRoundTripOnTheSameMachineOnly)
{
    int32_t map = FilledMap();
    Val name("scores.dat");
    EXPECT_EQ(Result(F_DsMapSecureSave, {R(map), name.v}), "real 0.000000");
    const std::string& content = g_files["scores.dat"];
    // The file begins with the 80-digit machine key, followed by the encoded map. The assertion
    // makes sure there is something after the key.
    ASSERT_GT(content.size(), 80u);
    EXPECT_EQ(content.substr(0, 80), DS_GetMachineKey());

    Val* loaded = Call(F_DsMapSecureLoad, {name.v});
    // A failed load answers -1, so the test stops here instead of looking up keys in a map that
    // does not exist.
    ASSERT_GE(loaded->v.real, 0);
    EXPECT_EQ(Result(F_DsMapFindValue, {loaded->v, Val("name").v}), "\"ANN\"");
    EXPECT_EQ(Result(F_DsMapFindValue, {loaded->v, Val("score").v}), "real 12000.000000");
    delete loaded;

    std::string saved = content;
    g_files["altered.dat"] = saved;
    // Flipping one bit in the sixth character damages the key at the front, and the load is
    // refused. The 40-character file is shorter than the key alone.
    g_files["altered.dat"][5] ^= 1;
    EXPECT_EQ(Result(F_DsMapSecureLoad, {Val("altered.dat").v}), "real -1.000000");
    g_files["short.dat"] = saved.substr(0, 40);
    EXPECT_EQ(Result(F_DsMapSecureLoad, {Val("short.dat").v}), "real -1.000000");
    EXPECT_EQ(Result(F_DsMapSecureLoad, {Val("missing.dat").v}), "real -1.000000");
    // The machine is switched last, because from then on this file would be refused whatever its
    // content, and the earlier failures would prove nothing.
    g_machine = "machine-B";
    EXPECT_EQ(Result(F_DsMapSecureLoad, {name.v}), "real -1.000000");
}

TEST_F(DsSecureMapTest, SavingNoMapWritesTheEmptyObject)
{
    // There is no map 9, so Encode returns null, and the save writes an empty object behind the
    // key without raising an error.
    delete Call(F_DsMapSecureSave, {R(9), Val("none.dat").v});
    const std::string& content = g_files["none.dat"];
    EXPECT_EQ(content.substr(80), "eyB9AA=="); // "{ }" and its zero byte
}

TEST_F(DsSecureMapTest, BufferRoundTrip)
{
    int32_t map = FilledMap();
    EXPECT_EQ(Result(F_DsMapSecureSaveBuffer, {R(map), R(0)}), "real 0.000000");
    // Loading needs no rewind, as the read position is still 0 after the save. Buffer 3 does not
    // exist, so loading from it answers -1.
    Val* loaded = Call(F_DsMapSecureLoadBuffer, {R(0)});
    ASSERT_GE(loaded->v.real, 0);
    EXPECT_EQ(Result(F_DsMapFindValue, {loaded->v, Val("name").v}), "\"ANN\"");
    delete loaded;
    EXPECT_EQ(Result(F_DsMapSecureLoadBuffer, {R(3)}), "real -1.000000");
}

TEST_F(DsSecureMapTest, WithoutTheFileAreaTheSecureFormsFail)
{
    FileArea_InstallServices(nullptr);
    int32_t map = FilledMap();
    // The save answers 0 here too, just as it does after a successful write, so the empty g_files
    // is what shows that nothing was stored.
    EXPECT_EQ(Result(F_DsMapSecureSave, {R(map), Val("x").v}), "real 0.000000");
    EXPECT_TRUE(g_files.empty());
    EXPECT_EQ(Result(F_DsMapSecureLoad, {Val("x").v}), "real -1.000000");
}

} // namespace
