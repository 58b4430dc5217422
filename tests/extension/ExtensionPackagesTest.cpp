// Extension packages read from an EXTN chunk written by the data-file writer, bound to the fixture library:
// lookups by name, calls by id, the dropped package, the interface table handed to the initialisation export,
// the initialisation and finalisation functions, and damaged chunks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "NativeFixtureBundle.h"
#include "core/CInstance.h"
#include "datapack/ExtensionChunks.h"
#include "datapack/FormWriter.h"
#include "extension/Extensions.h"
#include "extension/NativeCalls.h"
#include "library/LibraryFixture.h"
#include "room/ObjectTypes.h"
#include "runner/GameData.h"

namespace {

using datapack::ExtensionFile;
using datapack::ExtensionFunction;
using datapack::ExtensionPackage;

// Builds extension packages in memory, writes them as a chunk, reads that back and calls the bound
// functions in the fixture library. Fn and Package describe the input, and Load turns it into file
// bytes and hands the chunk to Extension_Load. Extension_Prepare then binds the exports, so a test
// must load, prepare and only then call by id. The loaded packages and libraries are process-wide,
// which is why the fixture frees them before and after each test. In the argument and result kinds
// used here, 1 goes with text and 2 with numbers.
ExtensionFunction Fn(const char* name, uint32_t id, const char* external, std::vector<uint32_t> kinds = {},
                     uint32_t result = 2)
{
    ExtensionFunction f;
    f.name = name;
    f.id = id;
    f.externalName = external;
    f.argumentKinds = std::move(kinds);
    f.resultKind = result;
    return f;
}

// Wraps the functions in a single file record. The init and final arguments are script names from
// the function list, such as "on_start", not export names such as "fx_init".
ExtensionPackage Package(const char* name, std::vector<ExtensionFunction> functions, const char* init = "",
                         const char* final = "", const char* library = TAVRINE_NATIVE_FIXTURE)
{
    ExtensionFile file;
    file.fileName = library;
    file.initFunction = init;
    file.finalFunction = final;
    file.functions = std::move(functions);
    ExtensionPackage p;
    p.name = name;
    p.files.push_back(std::move(file));
    return p;
}

class ExtensionPackagesTest : public LibraryFixture
{
protected:
    NativeFixtureBundle m_bundle;
    void SetUp() override
    {
        LibraryFixture::SetUp();
        CInstance_ResetPrototype(); // the instances of initialisation calls get theirs from this test's heap
        DLL_FreeAll();
        Extension_Free();
    }
    // Lets go of the packages before the libraries they are bound to, and clears the image pointer
    // because it refers to m_file, which dies with the fixture.
    void TearDown() override
    {
        Extension_Free();
        DLL_FreeAll();
        GameData_SetImage(nullptr, 0);
        LibraryFixture::TearDown();
    }
    // Writes the chunk and reads it back; `damage` may change the file's bytes first (given the payload offset).
    bool Load(const std::vector<ExtensionPackage>& packages,
              std::function<void(std::vector<uint8_t>&, uint32_t)> damage = nullptr)
    {
        datapack::FormWriter form;
        datapack::WriteEXTN(form, packages);
        m_file = form.Build();
        for (const datapack::ChunkInfo& c : datapack::ListChunks(m_file)) {
            if (c.tag != "EXTN") continue;
            // The damage goes in before the image is set and read, so the loader sees only the
            // changed bytes.
            if (damage) damage(m_file, c.offset);
            GameData_SetImage(m_file.data(), static_cast<uint32_t>(m_file.size()));
            // Clears an error left by an earlier load, so that a message found afterwards belongs
            // to this one.
            GameData_ClearLoadError();
            // The start of the file is passed as well because the offsets stored in the chunk
            // count from there, not from the payload.
            return Extension_Load(m_file.data() + c.offset, c.length, m_file.data());
        }
        return false;
    }
    // Takes the arguments by value because the call needs a writable array, and gives the result
    // to Keep before turning it into a number.
    double CallReal(int32_t id, std::vector<RValue> args)
    {
        RValue result = RValue_MakeUndefined();
        EXPECT_TRUE(Extension_CallById(nullptr, nullptr, id, static_cast<int32_t>(args.size()), args.data(), &result));
        Keep(result);
        return RValue_ToReal(&result);
    }
    // GameData_SetImage receives the address of this buffer, so it has to stay alive and unchanged
    // in size while the packages are in use.
    std::vector<uint8_t> m_file;
};

TEST_F(ExtensionPackagesTest, FunctionsAreFoundByNameAndCalledById)
{
    ASSERT_TRUE(Load({Package("Maths", {Fn("ext_add", 3, "fx_add", {2, 2}), Fn("ext_len", 4, "fx_length", {1})})}));
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_FindFunction("ext_add"), 3);
    EXPECT_EQ(Extension_FindFunction("ext_len"), 4);
    EXPECT_EQ(Extension_FindFunction("EXT_ADD"), -1); // names compare with case
    EXPECT_EQ(CallReal(3, {R(20), R(22)}), 42);
    EXPECT_EQ(CallReal(4, {S("hello")}), 5);

    int32_t id = -1;
    // With the finder set, the general function lookup also reaches extension names and adds a
    // base to their id, which keeps them apart from built-in ids: ext_len has id 4 and comes back
    // as base + 4.
    Code_Function_SetExtensionFinder(Extension_FindFunction);
    ASSERT_TRUE(Code_Function_Find("ext_len", &id));
    EXPECT_EQ(id, FUNCTION_ID_EXTENSION_BASE + 4);
}

TEST_F(ExtensionPackagesTest, UnusedIdsAndIdsOutsideTheBindingsAreRefusedWithoutTouchingTheResult)
{
    ASSERT_TRUE(Load({Package("P", {Fn("f", 2, "fx_none")})}));
    ASSERT_TRUE(Extension_Prepare());
    // Only id 2 is bound, so these cover a negative id, the gaps below it and the first id past
    // it.
    for (int32_t id : {-1, 0, 1, 3}) {
        // The 9 is a marker: a refused call must leave it as it was.
        RValue result = RValue_MakeReal(9);
        EXPECT_FALSE(Extension_CallById(nullptr, nullptr, id, 0, nullptr, &result)) << id;
        EXPECT_EQ(result.real, 9) << id;
    }
}

TEST_F(ExtensionPackagesTest, AnEmptyChunkBindsNothing)
{
    ASSERT_TRUE(Load({}));
    ASSERT_TRUE(Extension_Prepare());
    RValue result = RValue_MakeReal(1);
    // Id 0 would be the first entry of a table, so it shows that an empty chunk leaves none
    // behind.
    EXPECT_FALSE(Extension_CallById(nullptr, nullptr, 0, 0, nullptr, &result));
    EXPECT_EQ(Extension_FindFunction("anything"), -1);
}

TEST_F(ExtensionPackagesTest, TheReservedPackageIsInvisible)
{
    ASSERT_TRUE(Load(
        {Package("ZuboGames", {Fn("hidden", 1, "fx_none")}, "hidden"), Package("Other", {Fn("shown", 2, "fx_none")})}));
    ASSERT_TRUE(Extension_Prepare());
    // The package keeps its place as a null entry instead of being removed, so code that walks the
    // list must expect nulls.
    EXPECT_EQ(Extension_Packages()[0], nullptr);
    EXPECT_EQ(Extension_FindFunction("hidden"), -1);
    RValue result = RValue_MakeUndefined();
    EXPECT_FALSE(Extension_CallById(nullptr, nullptr, 1, 0, nullptr, &result));
    EXPECT_TRUE(Extension_CallInitFunctions(Object_InternalIndex())); // its initialisation function never runs
    // The package after the hidden one still works; 42 is what fx_none returns.
    EXPECT_EQ(CallReal(2, {}), 42);
}

TEST_F(ExtensionPackagesTest, ALaterFunctionWithTheSameIdWinsAndTheFirstPackageAnswersAName)
{
    ASSERT_TRUE(Load({Package("A", {Fn("twice", 5, "fx_none"), Fn("same", 7, "fx_none")}),
                      Package("B", {Fn("same", 8, "fx_add", {2, 2}), Fn("later", 5, "fx_add", {2, 2})})}));
    ASSERT_TRUE(Extension_Prepare());
    // Names and ids are settled in opposite ways. For the name "same" the search stops at package
    // A and gives 7, while for id 5 the binding of package B replaces that of A.
    EXPECT_EQ(Extension_FindFunction("same"), 7);
    // 1 + 2 gives 3; had the first binding stayed, fx_none would have answered 42.
    EXPECT_EQ(CallReal(5, {R(1), R(2)}), 3); // bound to fx_add by the later function
}

TEST_F(ExtensionPackagesTest, AMissingLibraryLeavesCallsGivingZero)
{
    ASSERT_TRUE(Load({Package("Gone", {Fn("gone", 1, "fx_none")}, "", "", "/nonexistent/gone.dll")}));
    ASSERT_TRUE(Extension_Prepare());
    // The -1 marks an id that is known but has no native function behind it. Preparing succeeds
    // all the same.
    EXPECT_EQ(Extension_NativeIndex(1), -1);
    RValue result = RValue_MakeReal(5);
    // Unlike an unused id, this call reports success and overwrites the 5 with a real 0.
    EXPECT_TRUE(Extension_CallById(nullptr, nullptr, 1, 0, nullptr, &result));
    EXPECT_EQ(RValue_Kind(&result), KIND_REAL);
    EXPECT_EQ(result.real, 0);
}

TEST_F(ExtensionPackagesTest, TheInitialisationExportReceivesTheWholeTable)
{
    ASSERT_TRUE(Load({Package("T", {Fn("size", 1, "fx_table_size"), Fn("b64", 2, "fx_table_base64", {1}, 1)})}));
    ASSERT_TRUE(Extension_Prepare());
    // The library itself reports this size, so a change to the table's layout on one side only
    // shows up here.
    EXPECT_EQ(CallReal(1, {}), 648);
    RValue text = RValue_MakeUndefined();
    std::vector<RValue> args = {S("abc")};
    // Calls directly because CallReal would turn the text result into a number.
    ASSERT_TRUE(Extension_CallById(nullptr, nullptr, 2, 1, args.data(), &text));
    Keep(text);
    EXPECT_EQ(TextOf(text), "YWJj"); // through the kept table's Base64 slot
}

TEST_F(ExtensionPackagesTest, InitialisationAndFinalisationFunctionsRunOncePerFile)
{
    ASSERT_TRUE(
        Load({Package("L", {Fn("on_start", 1, "fx_init"), Fn("on_end", 2, "fx_final"), Fn("counts", 3, "fx_counts")},
                      "on_start", "on_end")}));
    ASSERT_TRUE(Extension_Prepare());
    // The counters live in the library and may already hold counts, so the checks look at the
    // change. Initialisation adds 100 and finalisation 1: one run of each gives before + 101,
    // while a second initialisation would give 201.
    double before = CallReal(3, {});
    EXPECT_TRUE(Extension_CallInitFunctions(Object_InternalIndex()));
    EXPECT_EQ(CallReal(3, {}), before + 100);
    EXPECT_TRUE(Extension_CallFinalFunctions());
    EXPECT_EQ(CallReal(3, {}), before + 101);
}

TEST_F(ExtensionPackagesTest, AnInitialisationFunctionOfAnotherPackageIsNotFound)
{
    // The first package names a function that only the second one has; the search does not go
    // beyond the package's own functions.
    ASSERT_TRUE(Load({Package("First", {}, "elsewhere"), Package("Second", {Fn("elsewhere", 1, "fx_init")})}));
    ASSERT_TRUE(Extension_Prepare());
    std::string error;
    // If nothing is thrown, error stays empty and the comparison below fails.
    try {
        Extension_CallInitFunctions(Object_InternalIndex());
    } catch (const ZBQILException& e) {
        error = MessageOf(e);
    }
    EXPECT_EQ(error, "Could not locate initialization function elsewhere");
}

TEST_F(ExtensionPackagesTest, IdsWithTheTopBitSetAreNeverBound)
{
    // As signed 32-bit numbers the first two ids are negative, and 0xFFFFFFFF is -1, the same
    // value the name lookup gives for "not found". Leaving them unbound keeps that answer
    // unambiguous.
    ASSERT_TRUE(Load({Package("Big", {Fn("negative", 0x80000005u, "fx_none"), Fn("top", 0xFFFFFFFFu, "fx_none"),
                                      Fn("largest", 0x7FFFFFFFu, "fx_none")})}));
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_FindFunction("negative"), -1);
    EXPECT_EQ(Extension_FindFunction("top"), -1);
    RValue result = RValue_MakeUndefined();
    EXPECT_FALSE(Extension_CallById(nullptr, nullptr, static_cast<int32_t>(0x80000005u), 0, nullptr, &result));
    EXPECT_FALSE(Extension_CallById(nullptr, nullptr, -1, 0, nullptr, &result));
    // The largest id binds without tables sized by it.
    EXPECT_EQ(Extension_FindFunction("largest"), 0x7FFFFFFF);
    EXPECT_EQ(CallReal(0x7FFFFFFF, {}), 42);
}

TEST_F(ExtensionPackagesTest, AFileWithoutARecordIsKeptWithoutBinding)
{
    ExtensionPackage p = Package("Holes", {Fn("f", 1, "fx_none")});
    ExtensionFile empty;
    empty.present = false;
    // Placed in front, so the file with the function has to be bound from the second position.
    p.files.insert(p.files.begin(), empty);
    ASSERT_TRUE(Load({p}));
    ASSERT_EQ(Extension_Packages()[0]->files.size(), 2u);
    // The empty place is still counted among the files; hasName tells a reader that there is no
    // record behind it.
    EXPECT_FALSE(Extension_Packages()[0]->files[0].hasName);
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(CallReal(1, {}), 42);
}

TEST_F(ExtensionPackagesTest, ChunksWithRecordsOutsideTheFileFailTheLoad)
{
    std::vector<ExtensionPackage> packages = {Package("P", {Fn("f", 1, "fx_none", {2, 2})})};
    struct Damage
    {
        const char* what;
        uint32_t at;    // payload offset of the word to change (0: the package count)
        uint32_t value; // its new value
    } damages[] = {
        {"package count", 0, 1000},
        {"package offset", 4, 0xFFFFFF00u},
    };
    for (const Damage& d : damages) {
        // Load writes a fresh file each time, so the damage of one round does not carry over into
        // the next.
        EXPECT_FALSE(Load(packages, [&](std::vector<uint8_t>& file, uint32_t payload) {
            GameData_PutU32(file.data() + payload + d.at, d.value);
        })) << d.what;
        EXPECT_FALSE(GameData_LastError().empty()) << d.what;
        // A failed load must leave no half-read packages behind.
        EXPECT_TRUE(Extension_Packages().empty()) << d.what;
    }
    // A file count, function count and argument count too large for the file.
    for (uint32_t field : {12u, 0u}) {
        EXPECT_FALSE(Load(packages, [&](std::vector<uint8_t>& file, uint32_t payload) {
            // Follows the stored offsets as the loader does: from the payload to the package, then
            // from the package to its first file record.
            uint32_t package = GameData_U32(file.data() + payload + 4);
            uint32_t fileRecord = GameData_U32(file.data() + package + 16);
            uint32_t at = field == 12 ? package + 12 : fileRecord + 16;
            // Four times this count is 0 in 32 bits, so a bounds check that multiplied by a
            // four-byte entry size in 32 bits would let it pass.
            GameData_PutU32(file.data() + at, 0x40000000u);
        })) << field;
    }
}

} // namespace
