/*
 * Builds game data files in memory with the datapack writers, loads them and checks what the
 * loader leaves in the loaded image, the general information, the options and the log. One builder
 * makes a complete good file; tests vary its layout version, page numbers or extra chunks, or
 * damage its bytes and expect a failure with a message. Functions named by the file must be
 * registered, and the compiled game's tables set, before the load, because loading resolves code
 * references against them. That registration is process-wide, so repeated loads within a test
 * reset it and register again.
 */
#include <cstring>
#include <random>

#include "audio/AudioSystem.h"
#include "RunnerFixture.h"
#include "room/RoomTable.h"

namespace {

void NoOp(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
// Hands back the result slot it was given, untouched; the tables below need a callable of this
// type, not a working script.
RValue* NoScript(CInstance*, CInstance*, RValue* result, int32_t, RValue**) { return result; }
void NoEvent(CInstance*, CInstance*) {}

// The files of these tests are a compiled game's: their code words are references to patch and opcodes to
// convert, not programs (a program without a compiled game must pass the verification walk to load).
CompiledSymbol g_symbols[3] = {{"qil_Script_a", 100000}, {"qil_Script_b", 100001}, {"code", 100000}};
// The names and their order match the code entries that BuildFile writes.
CompiledCodeEntry g_scriptsTable[2] = {{"qil_Script_a", NoScript, NoEvent, &g_symbols[0]},
                                       {"qil_Script_b", NoScript, NoEvent, &g_symbols[1]}};
// For the file whose one code entry is named "code".
CompiledCodeEntry g_codeTable[1] = {{"code", NoScript, NoEvent, &g_symbols[2]}};
// Holds no symbol, just a null pointer; the variable and the function list both point here.
CompiledSymbol* g_noSymbols[] = {nullptr};
// Has static storage because its address is handed to CompiledGame_SetInfo and has to stay valid
// until TearDown passes null.
CompiledGameInfo g_info;

// Starts from a fresh structure so that no field of an earlier test stays set. The count must be
// the number of rows in the table, since a bare pointer carries no length.
void UseCompiledCode(CompiledCodeEntry* table, int32_t count)
{
    g_info = CompiledGameInfo{};
    g_info.codeEntryCount = count;
    g_info.codeTable = table;
    g_info.variableSymbols = g_noSymbols;
    g_info.functionSymbols = g_noSymbols;
    g_info.stackTraceRoot = &VM_StackTraceHead;
    CompiledGame_SetInfo(&g_info);
}

// The position counts from the start of the file, not of a chunk. No bounds are checked here, so
// the caller must keep four bytes available at it.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    return GameData_U32(b.data() + at);
}

void PutU32At(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    GameData_PutU32(b.data() + at, v);
}

// The offset returned is that of the chunk's data; the length word lies 4 bytes before it, which
// the damage cases use. A missing tag records a test failure and gives an empty result, so the
// caller still runs on.
datapack::ChunkInfo FindChunk(const std::vector<uint8_t>& b, const std::string& tag)
{
    for (const auto& c : datapack::ListChunks(b))
        if (c.tag == tag) return c;
    ADD_FAILURE() << "no chunk " << tag;
    return {};
}

// Each test starts with two registered functions and a two-entry compiled table, the set that a
// file from BuildFile refers to. A test with other code entries replaces the table before it
// loads.
class GameDataTest : public RunnerFixture
{
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        // Earlier tests of the binary may have run the start-up, which installs the graphics area's page creator:
        // these tests read the pages as the data file gives them.
        GameData_SetTextureCreator(nullptr);
        // Registered before any load, because a FUNC name that is not found makes the load fail.
        // The ids are looked up afterwards so that tests can compare them with the patched code
        // words.
        Code_Function_Add("floor", NoOp, 1, -1);
        Code_Function_Add("draw_self", NoOp, 0, -1);
        ASSERT_TRUE(Code_Function_Find("floor", &m_floorId));
        ASSERT_TRUE(Code_Function_Find("draw_self", &m_drawSelfId));
        UseCompiledCode(g_scriptsTable, 2);
    }
    void TearDown() override
    {
        // Detaches the tables first, so the runner no longer points at them while the base class
        // tears down.
        CompiledGame_SetInfo(nullptr);
        RunnerFixture::TearDown();
    }

    // A file with every chunk the runner reads itself; newer layouts unless `bytecode` is below 15.
    std::vector<uint8_t> BuildFile(uint8_t bytecode = 17, const std::vector<int16_t>& pages = {0, 1},
                                   const std::function<void(datapack::FormWriter&)>& extra = {})
    {
        datapack::FormWriter f;
        datapack::Gen8 g;
        g.bytecodeVersion = bytecode;
        g.projectName = "Fixture Game";
        g.displayName = "Fixture";
        g.gameId = 4242;
        g.roomOrder = {2, 0, 1};
        g.windowWidth = 800;
        g.windowHeight = 600;
        datapack::WriteGEN8(f, g);
        datapack::Options o;
        o.bits = (1ull << OPTION_AUDIO_GROUPS) | (1ull << OPTION_SHOW_CURSOR) | (1ull << OPTION_ERRORS_FATAL);
        o.scale = 150;
        o.windowColour = 0x102030;
        o.constants = {{"VersionMajor", "3"}, {"@@SleepMargin", "4"}, {"Difficulty", "hard"}};
        datapack::WriteOPTN(f, o);
        // Index lists into the code entries: GLOB's 0 ends up in globalInitCode and QMEN's 1 in
        // gameEndCode.
        datapack::WriteCodeIndexList(f, "GLOB", {0});
        datapack::WriteCodeIndexList(f, "QMEN", {1});
        datapack::WriteTPAG(f, pages);
        // The first data bytes, 1 and 4, differ so that a test can tell which texture a page was
        // tied to.
        datapack::WriteTXTR(f, {{1, 0, {1, 2, 3}}, {0, 2, {4, 5, 6, 7, 8}}}, true);

        m_code = datapack::CodeSet{};
        m_code.newLayout = bytecode >= 15;
        // Instructions whose operands name the variables and functions (the older opcodes below version 15).
        const bool older = bytecode < 15;
        const uint32_t pushVariable = 0xC005FFFF, pushFunction = 0xC0020000;
        // Old and new words differ in the opcode alone: 0xDA against 0xD9 for the call and 0x41
        // against 0x45 for the pop. After conversion an old file must therefore hold the same
        // instruction words as a new one.
        const uint32_t call = older ? 0xDA020000 : 0xD9020000, pop = older ? 0x4155FFFF : 0x4555FFFF;
        const uint32_t reference = 0xA0000000; // no index, the scope in the word
        // Instructions stand at even word indices and their operands at odd ones. In the first
        // entry, words 1 and 5 take variables and words 3 and 7 take functions; the lists below
        // have to name exactly these places.
        m_code.entries = {{"qil_Script_a", {pushVariable, reference, call | 1, 0, pop, reference, call, 0}},
                          {"qil_Script_b",
                           {pushFunction, 0, pushVariable, reference, pushVariable, reference, pop, reference}}};
        // Each pair is (code entry, word index): floor is used in word 3 of entry 0 and word 1 of
        // entry 1.
        m_code.functions = {{"floor", {{0, 3}, {1, 1}}}, {"draw_self", {{0, 7}}}};
        // Three variables: an older VARI chunk below 32 bytes would count as empty.
        m_code.variables = {{"score_total", {{0, 1}, {0, 5}, {1, 3}}, 0, 100007},
                            {"lives_left", {{1, 5}}, 0, 100008},
                            {"speed_x", {{1, 7}}, 0, 100009}};
        m_code.globalCount = 1;
        m_code.instanceCount = 1;
        if (m_code.newLayout) m_code.locals = {{"qil_Script_a", {"i", "j"}}};
        // The three chunks are opened before any is filled, so these references must stay valid
        // while further chunks are added. CODE is written first because the other two describe
        // places inside it.
        auto& func = f.Chunk("FUNC");
        auto& vari = f.Chunk("VARI");
        auto& code = f.Chunk("CODE");
        datapack::WriteCODE(code, m_code);
        datapack::WriteFUNC(func, m_code);
        datapack::WriteVARI(vari, m_code);
        // Runs last, so a chunk added here follows the regular ones; a second QMEN, for instance,
        // is read after the first.
        if (extra) extra(f);
        return f.Build();
    }

    // The code word (entry, index) in the loaded image.
    uint32_t CodeWord(int entry, int index) const
    {
        // The table holds file offsets of entries, and the words follow the entry's header: 20
        // bytes in newer layouts, 8 in older ones. CodeWord(0, 3) in a newer file thus reads at
        // entry 0 plus 20 plus 12. Indices are not checked, and a game must be loaded.
        const uint8_t* img = g_LoadedGame.image.data();
        uint32_t entryAt = GameData_U32(g_LoadedGame.codeEntries + 4 * entry);
        uint32_t wordsAt = entryAt + (GeneralInfo_Get().newLayouts ? 20 : 8);
        return GameData_U32(img + wordsAt + 4 * index);
    }

    int32_t m_floorId = -1;
    int32_t m_drawSelfId = -1;
    // Refilled by each BuildFile call.
    datapack::CodeSet m_code;
};

} // namespace

TEST_F(GameDataTest, GoodFileLoadsEveryChunkTheRunnerReads)
{
    ASSERT_TRUE(Load(BuildFile())) << GameData_LastError();
    const GeneralInfo& info = GeneralInfo_Get();
    EXPECT_EQ(info.bytecodeVersion, 17);
    EXPECT_STREQ(info.projectName, "Fixture Game");
    EXPECT_STREQ(info.displayName, "Fixture");
    EXPECT_EQ(info.gameId, 4242u);
    EXPECT_EQ(info.windowWidth, 800u);
    EXPECT_EQ(info.roomOrder, (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(info.compatibility, 800);
    EXPECT_TRUE(info.newerTool);

    EXPECT_TRUE(Option_IsSet(OPTION_ERRORS_FATAL));
    EXPECT_EQ(Options_Get().scale, 150);
    EXPECT_EQ(Options_Get().versionMajor, 3);
    EXPECT_EQ(Timing_GetSleepMargin(), 4);
    ASSERT_EQ(Options_Get().constants.size(), 2u); // the sleep margin is a setting, not a constant
    EXPECT_STREQ(Options_Get().constants[1].name, "Difficulty");
    EXPECT_STREQ(Options_Get().constants[1].value, "hard");

    EXPECT_EQ(g_LoadedGame.globalInitCode, (std::vector<int32_t>{0}));
    EXPECT_EQ(g_LoadedGame.gameEndCode, (std::vector<int32_t>{1}));
    ASSERT_EQ(g_LoadedGame.textures.size(), 2u);
    EXPECT_EQ(g_LoadedGame.textures[1].scaled, 2u);
    // Byte 4 is the last of the data {4, 5, 6, 7, 8}, so this shows that the offset leads to the
    // right place in the image.
    EXPECT_EQ(g_LoadedGame.image[g_LoadedGame.textures[1].dataOffset + 4], 8);
    EXPECT_EQ(g_LoadedGame.codeCount, 2u);

    // Function references hold the function id; variable references the id in their low 27 bits.
    EXPECT_EQ(CodeWord(0, 3), static_cast<uint32_t>(m_floorId));
    EXPECT_EQ(CodeWord(1, 1), static_cast<uint32_t>(m_floorId));
    EXPECT_EQ(CodeWord(0, 7), static_cast<uint32_t>(m_drawSelfId));
    // The id is merged into the scope bits, not written over them: 0xA0000000 with 100007
    // (0x186A7) gives 0xA00186A7.
    EXPECT_EQ(CodeWord(0, 1), 0xA0000000u | 100007u);
    EXPECT_EQ(CodeWord(0, 5), 0xA0000000u | 100007u);
    EXPECT_EQ(CodeWord(1, 3), 0xA0000000u | 100007u);
    EXPECT_EQ(CodeWord(1, 5), 0xA0000000u | 100008u);
    EXPECT_EQ(CodeWord(1, 7), 0xA0000000u | 100009u);
    EXPECT_EQ(CodeWord(0, 2), 0xD9020001u); // instruction words stay as they are
    ASSERT_EQ(FUNC_Locals().size(), 1u);
    EXPECT_STREQ(FUNC_Locals()[0].names[1], "j");
    EXPECT_NE(GC_GetGlobalObject(), nullptr);

    std::string log = Log();
    for (const char* line : {"ID_STRG", "Get Header Information", "InitQILFunctions", "HighScore..",
                             "initialise everything!", "Process Chunk: GEN8", "Process Chunk: CODE"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_LT(log.find("Get Header Information"), log.find("initialise everything!"));
    // This text is logged for a page number with no texture; pages 0 and 1 both have one here.
    EXPECT_EQ(log.find("what!!!!"), std::string::npos);
}

TEST_F(GameDataTest, OlderLayoutsPatchReferencesAndConvertOpcodes)
{
    auto bytes = BuildFile(14);
    ASSERT_TRUE(Load(bytes)) << GameData_LastError();
    EXPECT_FALSE(GeneralInfo_Get().newLayouts);
    EXPECT_EQ(CodeWord(0, 3), static_cast<uint32_t>(m_floorId));
    EXPECT_EQ(CodeWord(1, 1), static_cast<uint32_t>(m_floorId));
    EXPECT_EQ(CodeWord(0, 7), static_cast<uint32_t>(m_drawSelfId));
    // Every use of one variable holds the same resolved id in its low bits, another variable a different one.
    auto id = [this](int e, int w) { return CodeWord(e, w) & 0x07FFFFFFu; };
    // The checks fix a range and which uses are equal, not an exact id, so they hold whichever
    // number in that range the variable gets.
    EXPECT_GE(id(0, 1), 100000u);
    EXPECT_LT(id(0, 1), 100016u);
    EXPECT_EQ(id(0, 5), id(0, 1));
    EXPECT_EQ(id(1, 3), id(0, 1));
    EXPECT_NE(id(1, 5), id(0, 1));
    EXPECT_GE(id(1, 5), 100000u);
    EXPECT_EQ(CodeWord(1, 5) & 0xF8000000u, 0xA0000000u); // the reference flags stay
    // The instruction words took the newer opcodes (pop 0x41 -> 0x45, call 0xDA -> 0xD9); push stays.
    EXPECT_EQ(CodeWord(0, 4), 0x4555FFFFu);
    EXPECT_EQ(CodeWord(0, 2), 0xD9020001u);
    EXPECT_EQ(CodeWord(0, 0), 0xC005FFFFu);
}

TEST(CodeConversion, OldOpcodesMapToNewOnes)
{
    struct Case
    {
        uint32_t oldWord;
        uint32_t newWord;
    };
    // The opcode sits in the low five bits of the top byte. For comparisons, 0x11 to 0x16, the
    // kind is the opcode less 0x10 and moves to bits 8 and up: 0x13 gives 0x15 with 3 << 8. In
    // 0x810F00AB the opcode 0x01 becomes 0x05 while the 0x80 bit stays, giving 0x85.
    const Case cases[] = {
        {0x00000000, 0x00000000}, {0x01000000, 0x05000000}, {0x10000000, 0x14000000},
        {0x13000000, 0x15000300}, // comparison kind 3
        {0x11000000, 0x15000100}, {0x16000000, 0x15000600}, {0x17000000, 0x16000000},
        {0x1E000000, 0x1D000000}, {0x1F000000, 0x1F000000}, {0x810F00AB, 0x850F00AB}, // low bits and top bits kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(CODE_ConvertOldWord(c.oldWord), c.newWord) << std::hex << c.oldWord;
}

TEST_F(GameDataTest, OldCodeConversionSkipsOperands)
{
    datapack::FormWriter f;
    datapack::Gen8 g;
    g.bytecodeVersion = 14;
    datapack::WriteGEN8(f, g);
    datapack::CodeSet set;
    // The old layout, together with version 14 in GEN8, puts the load on the path that converts
    // opcodes.
    set.newLayout = false;
    // An instruction with the operand flag and type 0 (8 operand bytes), its operand, then a comparison.
    set.entries = {{"code", {0x41000000, 0x13000000, 0x13000000, 0x13000000}}};
    UseCompiledCode(g_codeTable, 1);
    auto& code = f.Chunk("CODE");
    datapack::WriteCODE(code, set);
    ASSERT_TRUE(Load(f.Build())) << GameData_LastError();
    EXPECT_EQ(CodeWord(0, 0), 0x45000000u);
    EXPECT_EQ(CodeWord(0, 1), 0x13000000u); // operand: unchanged
    // Words 1 to 3 hold the same value, so only stepping over exactly two operand words can leave
    // this one alone and still convert the next.
    EXPECT_EQ(CodeWord(0, 2), 0x13000000u);
    EXPECT_EQ(CodeWord(0, 3), 0x15000300u);
}

TEST_F(GameDataTest, UnknownTagFailsTheLoadButTheWalkGoesOn)
{
    auto bytes = BuildFile(17, {0, 1}, [](datapack::FormWriter& f) {
        // The number in the log is the tag read as a little-endian word: "ABCD" is 0x44434241, or
        // 1145258561.
        f.Chunk("ABCD").U32(7);
        f.Chunk("NINE").U32(1);
        datapack::WriteCodeIndexList(f, "QMEN", {5, 6});
    });
    EXPECT_FALSE(Load(bytes));
    std::string log = Log();
    EXPECT_NE(log.find("unknown Chunk ABCD:1145258561\n"), std::string::npos);
    EXPECT_NE(log.find("Nine-slice resource type not handled yet\n"), std::string::npos);
    EXPECT_EQ(g_LoadedGame.gameEndCode, (std::vector<int32_t>{5, 6})); // read after the unknown chunk
}

TEST_F(GameDataTest, ZeroLengthChunksAreSkippedInBothPasses)
{
    // The unknown tag fails a load when it carries data, as in the test above; with length 0 it is
    // logged and passed over.
    auto bytes = BuildFile(17, {0, 1}, [](datapack::FormWriter& f) {
        f.Chunk("ABCD");
        f.Chunk("SPRT");
    });
    EXPECT_TRUE(Load(bytes)) << GameData_LastError();
    EXPECT_NE(Log().find("Process Chunk: ABCD   0  (0.00MB)"), std::string::npos);
}

TEST_F(GameDataTest, AudioGroupsAreIgnoredWithoutTheirOption)
{
    datapack::FormWriter f;
    datapack::WriteGEN8(f, datapack::Gen8{});
    datapack::WriteOPTN(f, datapack::Options{});
    f.Chunk("AGRP").U32(3); // a table that would fail the load if it were read
    ASSERT_TRUE(Load(f.Build())) << GameData_LastError();
    EXPECT_FALSE(AudioGroup::HasGroups());
}

TEST_F(GameDataTest, PageNumbersOutsideTheTexturesLogAndStay)
{
    // With two textures, -1 and 5 are both out of range, so two log lines are expected and the
    // load still succeeds.
    ASSERT_TRUE(Load(BuildFile(17, {-1, 1, 5}))) << GameData_LastError();
    std::string log = Log();
    size_t first = log.find("what!!!!\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("what!!!!\n", first + 1), std::string::npos);
    const uint8_t* tpag = g_LoadedGame.tpag;
    // The offset list follows the 4-byte count, and a record keeps its page in bytes 20 and 21,
    // low byte first. The cast to a signed 16-bit value is what turns 0xFFFF back into -1.
    auto page = [&](int i) {
        const uint8_t* rec = g_LoadedGame.image.data() + GameData_U32(tpag + 4 + 4 * i);
        return static_cast<int16_t>(rec[20] | (rec[21] << 8));
    };
    EXPECT_EQ(page(0), -1);
    EXPECT_EQ(page(1), 1);
    EXPECT_EQ(page(2), 5);
}

TEST_F(GameDataTest, TexturePagesTakeTheIndicesOfTheCreatedTextures)
{
    // Static so that the lambda can use it without capturing; it therefore outlives the test and
    // is cleared at the start.
    static std::vector<std::pair<uint32_t, uint32_t>> created;
    created.clear();
    GameData_SetTextureCreator([](const uint8_t* data, uint32_t, uint32_t flags, uint32_t scaled) {
        created.push_back({flags, scaled});
        // Adding 40 keeps the returned index apart from the page's own number, so an unpatched
        // record would show.
        return static_cast<int32_t>(40 + data[0]);
    });
    bool ok = Load(BuildFile(17, {1, 0}));
    // Removed before the assertion, which leaves the test on failure and would otherwise keep the
    // creator installed for later tests.
    GameData_SetTextureCreator(nullptr);
    ASSERT_TRUE(ok) << GameData_LastError();
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0], (std::pair<uint32_t, uint32_t>{1, 0}));
    EXPECT_EQ(created[1], (std::pair<uint32_t, uint32_t>{0, 2}));
    const uint8_t* rec = g_LoadedGame.image.data() + GameData_U32(g_LoadedGame.tpag + 4);
    EXPECT_EQ(rec[20], 44); // page 1 -> the texture made from the data starting with 4
}

// Damaged files: each must fail with a message, never crash or loop.
TEST_F(GameDataTest, DamagedFilesFailWithAMessage)
{
    const std::vector<uint8_t> good = BuildFile();
    struct Case
    {
        const char* what;
        // Edits a fresh copy of the good file in place, so no case sees the damage of another.
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"FORM length one too small", [](auto& b) { PutU32At(b, 4, U32At(b, 4) - 1); }, "header gives"},
        {"file cut in a chunk",
         [](auto& b) {
             // The FORM length is set again after the cut, less the 8 bytes of tag and length, so
             // the header agrees and the chunk check has to find the damage.
             b.resize(b.size() - 3);
             PutU32At(b, 4, uint32_t(b.size() - 8));
         },
         "claims"},
        {"not a FORM", [](auto& b) { b[0] = 'X'; }, "FORM"},
        {"chunk length past the end", [](auto& b) { PutU32At(b, FindChunk(b, "OPTN").offset - 4, 0x7FFFFFFF); },
         "claims"},
        {"GLOB count lying", [](auto& b) { PutU32At(b, FindChunk(b, "GLOB").offset, 1000000); }, "GLOB"},
        {"TXTR entry outside", [](auto& b) { PutU32At(b, FindChunk(b, "TXTR").offset + 4, 0xFFFFFFF0); }, "TXTR"},
        {"TPAG record outside", [](auto& b) { PutU32At(b, FindChunk(b, "TPAG").offset + 8, 0xFFFFFFF0); }, "TPAG"},
        // A record in another chunk (its page field would be patched there) or over the record list itself.
        {"TPAG record in another chunk",
         [](auto& b) { PutU32At(b, FindChunk(b, "TPAG").offset + 4, FindChunk(b, "OPTN").offset); },
         "TPAG: record 0 points outside the TPAG chunk"},
        {"TPAG record over its offset list",
         [](auto& b) { PutU32At(b, FindChunk(b, "TPAG").offset + 8, FindChunk(b, "TPAG").offset); },
         "TPAG: record 1 points outside the TPAG chunk"},
        {"TPAG record running past its chunk",
         [](auto& b) {
             // The page number ends at byte 22 of a record, so one that starts 20 bytes before the
             // chunk's end runs over it although its start lies inside.
             const auto tpag = FindChunk(b, "TPAG");
             PutU32At(b, tpag.offset + 8, tpag.offset + tpag.length - 20);
         },
         "TPAG: record 1 points outside the TPAG chunk"},
        {"GEN8 name outside", [](auto& b) { PutU32At(b, FindChunk(b, "GEN8").offset + 40, 0xFFFFFF00); }, "GEN8"},
        {"GEN8 rooms lying", [](auto& b) { PutU32At(b, FindChunk(b, "GEN8").offset + 128, 0x40000000); }, "GEN8"},
        {"STRG entry outside", [](auto& b) { PutU32At(b, FindChunk(b, "STRG").offset + 4, 0xFFFFFFFF); }, "STRG"},
        {"CODE entry outside", [](auto& b) { PutU32At(b, FindChunk(b, "CODE").offset + 4, 0x10); }, "CODE"},
        {"CODE length lying",
         [](auto& b) {
             // The word after the entry's name is its length.
             uint32_t entry = U32At(b, FindChunk(b, "CODE").offset + 4);
             PutU32At(b, entry + 4, 0x7FFFFFFF);
         },
         "CODE"},
        {"FUNC chain outside", [](auto& b) { PutU32At(b, FindChunk(b, "FUNC").offset + 12, 0xFFFFFFF0); }, "FUNC"},
        {"VARI occurrences huge", [](auto& b) { PutU32At(b, FindChunk(b, "VARI").offset + 12 + 12, 0x7FFFFFFF); },
         "VARI"},
        {"FUNC name unknown",
         [](auto& b) {
             // point the first function name at the text of a code entry name
             uint32_t entry = U32At(b, FindChunk(b, "CODE").offset + 4);
             PutU32At(b, FindChunk(b, "FUNC").offset + 4, U32At(b, entry));
         },
         "Unable to find function qil_Script_a"},
        {"OPTN constant outside", [](auto& b) { PutU32At(b, FindChunk(b, "OPTN").offset + 64, 0xFFFFFFF0); }, "OPTN"},
    };
    for (const auto& c : cases) {
        // Functions are registered again for each case, so a failure comes from the damage and not
        // from a name the runner does not know.
        ResetAll();
        Code_Function_Add("floor", NoOp, 1, -1);
        Code_Function_Add("draw_self", NoOp, 0, -1);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        EXPECT_FALSE(Load(bytes)) << c.what;
        EXPECT_NE(GameData_LastError().find(c.message), std::string::npos) << c.what << ": " << GameData_LastError();
    }
}

TEST_F(GameDataTest, OptionsOfAnotherLayoutVersionFailTheLoad)
{
    datapack::FormWriter f;
    datapack::WriteGEN8(f, datapack::Gen8{});
    datapack::Options o;
    o.version = 1;
    // Differs from the default of 100, so the last check can show that nothing of the rejected
    // chunk was taken over.
    o.scale = 50;
    datapack::WriteOPTN(f, o);
    EXPECT_FALSE(Load(f.Build()));
    EXPECT_NE(GameData_LastError().find("version 1"), std::string::npos);
    EXPECT_EQ(Options_Get().scale, 100); // the defaults stay
}

// Truncations and bit flips of a valid file: the loader answers, it never crashes or hangs.
TEST_F(GameDataTest, TruncationsAndBitFlipsNeverCrash)
{
    const std::vector<uint8_t> good = BuildFile();
    auto reset = [this]() {
        ResetAll();
        Code_Function_Add("floor", NoOp, 1, -1);
        Code_Function_Add("draw_self", NoOp, 0, -1);
        UseCompiledCode(g_scriptsTable, 2);
    };
    int loaded = 0;
    for (size_t n = 0; n < good.size(); n += 3) {
        reset();
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        // Without a matching length the load would stop at the header; corrected, the cut reaches
        // the chunk checks. Below 8 bytes there is no complete length word to write.
        if (cut.size() >= 8) PutU32At(cut, 4, static_cast<uint32_t>(cut.size() - 8)); // a consistent header
        loaded += Load(cut) ? 1 : 0;
    }
    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (int i = 0; i < 1500; ++i) {
        reset();
        std::vector<uint8_t> bytes = good;
        // One to four flips; two may hit the same bit and cancel out.
        int flips = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < flips; ++k)
            bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        loaded += Load(bytes) ? 1 : 0;
    }
    reset();
    // The undamaged file must still load after all those attempts, which shows that a reset leaves
    // nothing of them behind.
    EXPECT_TRUE(Load(good));
    EXPECT_GT(loaded, 0); // some damaged copies still make sense (flips in data bytes)
}

TEST_F(GameDataTest, DebugInformationMapsCodeToEntries)
{
    // The debug file beside the game: DBGI maps code 0 to entry 1 and code 1 to entry 7 (missing).
    datapack::FormWriter d;
    auto& dbgi = d.Chunk("DBGI");
    // Two code indices follow, then a second count and the file offsets of two entries. Code 0
    // goes to entry 1 and from there to offset 8, just after the 8-byte FORM header.
    dbgi.U32(2);
    dbgi.I32(1);
    dbgi.I32(7);
    dbgi.U32(2);
    dbgi.U32(0);
    dbgi.U32(8); // entry 1 at file offset 8: the DBGI chunk header
    ASSERT_TRUE(d.WriteFile(m_dir + "/game.zbdebug"));
    ASSERT_TRUE(datapack::FormWriter().WriteFile(m_dir + "/unused.bin"));
    datapack::FormWriter f;
    datapack::WriteGEN8(f, datapack::Gen8{});
    ASSERT_TRUE(f.WriteFile(m_dir + "/game.win"));
    // RunnerLoadGame is given no path, so the game file is named here; the debug file has the same
    // name with another extension.
    g_CommandLine.gameFile = m_dir + "/game.win";
    std::string failed;
    ASSERT_TRUE(RunnerLoadGame(failed));
    const uint8_t* entry = Code_GetFileEntry(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::memcmp(entry, "DBGI", 4), 0);
    // Code 1 names entry 7 of a two-entry table, code 2 lies past the map and -1 before it: each
    // gives null, not a read outside the tables.
    EXPECT_EQ(Code_GetFileEntry(1), nullptr);
    EXPECT_EQ(Code_GetFileEntry(2), nullptr);
    EXPECT_EQ(Code_GetFileEntry(-1), nullptr);
}
