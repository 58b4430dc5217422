// Binding exports of the fixture library and calling them with script values: every call shape, the argument
// checks of the definition, alternative library names, the built-in signature, freeing and "-ext".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Console.h"
#include "NativeFixtureBundle.h"
#include "extension/NativeCalls.h"
#include "library/LibraryFixture.h"
#include "platform/fs/FileSystem.h"

namespace {

// Console lines seen by the current test. At file scope because the hook is a plain function
// pointer, so its lambda can capture nothing.
std::vector<std::string> g_lines;

// The table of definitions, the suppression flag, the four services and the console hook outlive a
// test, so they are put back at both ends or in TearDown. Tests define exports with Define and
// call them by the index it returns.
class NativeCallsTest : public LibraryFixture
{
protected:
    // A member, so the game's folder is switched before SetUp runs and switched back only after
    // TearDown has freed the libraries.
    NativeFixtureBundle m_bundle;
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Starts from an empty table; the tests that compare DLL_Count() depend on it.
        DLL_FreeAll();
        DLL_SetCallsSuppressed(false);
        g_lines.clear();
        Console_SetDebuggerHook([](const char* text) { g_lines.emplace_back(text); });
    }
    void TearDown() override
    {
        // Taken off first, so nothing printed while cleaning up is collected.
        Console_SetDebuggerHook(nullptr);
        DLL_SetCallsSuppressed(false);
        DLL_SetRegisterCallbacks(nullptr, nullptr, nullptr, nullptr);
        DLL_FreeAll();
        LibraryFixture::TearDown();
    }
    // Kinds are 1 for a string and 2 for a real. Only the 1 is looked for: {2, 1, 1, 2} becomes
    // the flags false, true, true, false.
    static int32_t Define(const char* name, std::vector<int> kinds, bool stringResult,
                          const char* library = TAVRINE_NATIVE_FIXTURE)
    {
        // One more than the 16 arguments allowed, so that a definition with 17 can be tried with a
        // flag array that really has 17 entries.
        bool flags[17] = {};
        for (size_t i = 0; i < kinds.size() && i < 17; ++i)
            flags[i] = kinds[i] == 1;
        return DLL_Define(library, name, 0, static_cast<int32_t>(kinds.size()), flags, stringResult);
    }
    RValue Invoke(int32_t index, std::vector<RValue> args)
    {
        // Starts as undefined, so a test that then finds a real knows that DLL_Call wrote it, even
        // where no export was called.
        RValue result = RValue_MakeUndefined();
        DLL_Call(nullptr, nullptr, index, static_cast<int32_t>(args.size()), args.data(), &result);
        Keep(result);
        return result;
    }
    double InvokeReal(int32_t index, std::vector<RValue> args)
    {
        RValue r = Invoke(index, std::move(args));
        // The kind is checked because the real field means nothing for a value of another kind.
        EXPECT_EQ(RValue_Kind(&r), KIND_REAL);
        return r.real;
    }
};

TEST_F(NativeCallsTest, PlainRealAndStringShapesAreCalledInArgumentOrder)
{
    int32_t add = Define("fx_add", {2, 2}, false);
    ASSERT_GE(add, 0);
    EXPECT_EQ(DLL_GetEntry(add)->kind, DLL_ENTRY_PLAIN);
    EXPECT_EQ(InvokeReal(add, {R(2), R(3.5)}), 5.5);

    int32_t none = Define("fx_none", {}, false);
    EXPECT_EQ(InvokeReal(none, {}), 42);

    int32_t length = Define("fx_length", {1}, false);
    EXPECT_EQ(InvokeReal(length, {S("four")}), 4);

    int32_t mixed = Define("fx_mixed", {2, 1, 1, 2}, true);
    ASSERT_GE(mixed, 0);
    EXPECT_EQ(TextOf(Invoke(mixed, {R(1.5), S("ab"), S("cd"), R(-2)})), "1.5|ab|cd|-2");
    // A real where a text is expected arrives as a null pointer, a text where a real is expected as 0.
    EXPECT_EQ(TextOf(Invoke(mixed, {R(1.5), S("ab"), R(7), S("x")})), "1.5|ab|(null)|0");
}

TEST_F(NativeCallsTest, FiveToSixteenRealsArePassedInOrder)
{
    std::vector<int> sixteen(16, 2);
    int32_t sum16 = Define("fx_sum16", sixteen, false);
    ASSERT_GE(sum16, 0);
    std::vector<RValue> args;
    for (int i = 1; i <= 16; ++i)
        args.push_back(R(i));
    // 1 + 4 + 9 and so on up to 256. As each argument has its own weight, two swapped ones would
    // change the sum.
    EXPECT_EQ(InvokeReal(sum16, args), 1496); // the sum of i x i
    int32_t sum5 = Define("fx_sum5", {2, 2, 2, 2, 2}, false);
    // 1 + 2 + 3 + 4 + 5 x 2. The single 2 adds its own position to a base of 15, so only the fifth
    // place gives 20.
    EXPECT_EQ(InvokeReal(sum5, {R(1), R(1), R(1), R(1), R(2)}), 20);
}

TEST_F(NativeCallsTest, DefinitionsWithTooManyArgumentsOrStringsPastFourFail)
{
    std::vector<int> seventeen(17, 2);
    EXPECT_EQ(Define("fx_sum16", seventeen, false), -1);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "ERROR :: DLL_Define :: function fx_sum16 has too many parameters (limit 16) - has 17\n");
    g_lines.clear();
    // Five arguments with one string among them: past four, only reals are allowed.
    EXPECT_EQ(Define("fx_sum5", {2, 2, 1, 2, 2}, false), -1);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0],
              "ERROR :: DLL_Define :: function fx_sum5 has more than 4 parameters and they are not all numbers\n");
    EXPECT_GE(Define("fx_mixed", {1, 1, 1, 1}, true), 0);
    // Only the four-string definition above was entered; the two refused ones left nothing behind.
    EXPECT_EQ(DLL_Count(), 1);
}

TEST_F(NativeCallsTest, AMissingLibraryOrExportGivesMinusOne)
{
    const std::string missing = std::string(TAVRINE_NATIVE_FIXTURE_DIR) + "/missing.dll";
    EXPECT_EQ(Define("fx_add", {2, 2}, false, missing.c_str()), -1);
    int failures = 0;
    for (const std::string& line : g_lines)
        if (line.rfind("LoadLibraryW " + missing + " failed with error code ", 0) == 0) ++failures;
    EXPECT_EQ(failures, 1);
    g_lines.clear();
    EXPECT_EQ(Define("fx_not_there", {}, false), -1);
    EXPECT_TRUE(g_lines.empty()); // a missing export is silent
    EXPECT_EQ(DLL_Count(), 0);
    // The table is empty, so index 5 names nothing. The call still gives a real 0 and not
    // undefined.
    EXPECT_EQ(InvokeReal(5, {}), 0); // no such entry
}

TEST_F(NativeCallsTest, ALibraryIsLoadedOnceAndARepeatedDefinitionKeepsItsIndex)
{
    int32_t add = Define("fx_add", {2, 2}, false);
    int32_t length = Define("fx_length", {1}, false);
    ASSERT_GE(add, 0);
    ASSERT_GE(length, 0);
    EXPECT_NE(add, length);
    // The same module handle in both entries shows that the second definition reused the loaded
    // library.
    EXPECT_EQ(DLL_GetEntry(add)->module, DLL_GetEntry(length)->module);
    // Defined again with another description: the same entry takes it.
    EXPECT_EQ(Define("fx_add", {2, 2, 2}, true), add);
    // The new count and result type are in the old entry, and the count of two below shows that no
    // third one was made.
    EXPECT_EQ(DLL_GetEntry(add)->argumentCount, 3);
    EXPECT_EQ(DLL_GetEntry(add)->resultIsString, 1);
    EXPECT_EQ(DLL_Count(), 2);
}

TEST_F(NativeCallsTest, AnotherArgumentCountCallsNothing)
{
    int32_t add = Define("fx_add", {2, 2}, false);
    // One too few and one too many are both refused with 0; the export itself would have to add
    // values that are not there.
    EXPECT_EQ(InvokeReal(add, {R(1)}), 0);
    EXPECT_EQ(InvokeReal(add, {R(1), R(2), R(3)}), 0);
}

TEST_F(NativeCallsTest, ANullTextResultIsAStringWithoutText)
{
    int32_t nothing = Define("fx_null_text", {}, true);
    RValue r = Invoke(nothing, {});
    EXPECT_EQ(RValue_Kind(&r), KIND_STRING);
    // The kind alone does not promise a text: whoever reads such a result must be ready for a null
    // string.
    EXPECT_EQ(r.str, nullptr);
}

TEST_F(NativeCallsTest, AnExportWithTheBuiltinSignatureGetsTheScriptValues)
{
    int32_t builtin = Define("fx_builtin", {2}, false);
    ASSERT_GE(builtin, 0);
    EXPECT_EQ(DLL_GetEntry(builtin)->kind, DLL_ENTRY_BUILTIN);
    // The count is not checked for this kind.
    EXPECT_EQ(InvokeReal(builtin, {R(7), R(1), R(1)}), 307);
}

TEST_F(NativeCallsTest, FreeingTheLibraryMakesEveryCallGiveZero)
{
    int32_t add = Define("fx_add", {2, 2}, false);
    int32_t none = Define("fx_none", {}, false);
    DLL_Free(TAVRINE_NATIVE_FIXTURE);
    // The entry stays in the table with its module cleared, so an index a script still holds
    // remains valid and its calls give 0.
    EXPECT_EQ(DLL_GetEntry(add)->module, nullptr);
    EXPECT_EQ(InvokeReal(add, {R(1), R(2)}), 0);
    EXPECT_EQ(InvokeReal(none, {}), 0);
}

TEST_F(NativeCallsTest, SuppressedCallsSkipPlainExportsButNotBuiltinOnes)
{
    int32_t none = Define("fx_none", {}, false);
    int32_t builtin = Define("fx_builtin", {}, false);
    DLL_SetCallsSuppressed(true);
    EXPECT_EQ(InvokeReal(none, {}), 0);
    // One argument with the value 4 gives 104: the builtin export ran despite the suppression.
    EXPECT_EQ(InvokeReal(builtin, {R(4)}), 104);
}

TEST_F(NativeCallsTest, ALibraryFoundOnlyUnderAnAlternativeNameLoads)
{
    std::string asked = std::string(TAVRINE_NATIVE_FIXTURE_DIR) + "/fxalt.dll";
    int32_t add = Define("fx_add", {2, 2}, false, asked.c_str());
    ASSERT_GE(add, 0);
    // The entry keeps the path that was asked for, not the name under which the file was found.
    EXPECT_EQ(DLL_GetEntry(add)->path, asked);
    EXPECT_EQ(InvokeReal(add, {R(1), R(1)}), 2);
}

// Native code loads only from the game's folder: the same library outside it, by an absolute path or by a link
// planted in the game's folder, is refused with the sandbox's message and nothing of it is loaded.
TEST_F(NativeCallsTest, ALibraryOutsideTheGamesFolderIsNotLoaded)
{
    // A writable array, since mkdtemp puts the real name over the X's in place.
    char pattern[] = "/tmp/native-outside-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string outside = std::string(pattern) + "/evil.so";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(TAVRINE_NATIVE_FIXTURE, bytes));
    ASSERT_TRUE(platform::WriteWholeFile(outside, bytes.data(), bytes.size()));
    const std::string link = std::string(TAVRINE_NATIVE_FIXTURE_DIR) + "/planted-link.dll";
    // Clears a link left by an interrupted run; symlink fails when the name already exists.
    std::remove((std::string(TAVRINE_NATIVE_FIXTURE_DIR) + "/planted-link.so").c_str());
    ASSERT_EQ(symlink(outside.c_str(), (std::string(TAVRINE_NATIVE_FIXTURE_DIR) + "/planted-link.so").c_str()), 0);
    // Both are asked for as .dll while the files on disk end in .so, so the folder check has to
    // hold for the alternative names as well.
    for (const std::string& name : {std::string(pattern) + "/evil.dll", link}) {
        // Emptied for each name, or the first refusal would also count for the second.
        g_lines.clear();
        EXPECT_EQ(Define("fx_add", {2, 2}, false, name.c_str()), -1) << name;
        bool refused = false;
        for (const std::string& line : g_lines)
            refused = refused || line.find("not allowing file operation") != std::string::npos;
        EXPECT_TRUE(refused) << name;
    }
    std::remove((std::string(TAVRINE_NATIVE_FIXTURE_DIR) + "/planted-link.so").c_str());
    std::remove(outside.c_str());
    // Comes after the file is deleted, because rmdir removes only an empty folder.
    rmdir(pattern);
    // The game's own copy still loads.
    EXPECT_GE(Define("fx_add", {2, 2}, false), 0);
}

TEST_F(NativeCallsTest, ARegisterCallbacksExportReceivesTheFourServices)
{
    static int marker[4];
    // Set before the export is defined. The test makes no call to fx_RegisterCallbacks: defining
    // it is enough to hand the services over, as the change from 0 to 1 shows. Only the four
    // distinct addresses matter, not what they point to.
    DLL_SetRegisterCallbacks(&marker[0], &marker[1], &marker[2], &marker[3]);
    int32_t set = Define("fx_callbacks_set", {}, false);
    EXPECT_EQ(InvokeReal(set, {}), 0);
    ASSERT_GE(Define("fx_RegisterCallbacks", {}, false), 0);
    EXPECT_EQ(InvokeReal(set, {}), 1);
}

} // namespace
