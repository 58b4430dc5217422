// The reference chains of VARI and FUNC patch the code's operands in place. A damaged chain aimed anywhere else
// (a CODE record, the CODE table, another chunk, an instruction word, an operand that names nothing) is refused
// with a message, whatever the chunk order, and the load reads nothing outside the file (the sanitizer suite
// runs this table too). So is a CODE table whose records or code leave the chunk or overlap.
#include "RunnerFixture.h"
#include "datapack/CodeAssembly.h"
#include "datapack/RoomChunks.h"

namespace {

uint32_t U32At(const std::vector<uint8_t>& b, uint64_t at)
{
    return GameData_U32(b.data() + at);
}

void PutU32At(std::vector<uint8_t>& b, uint64_t at, uint32_t v)
{
    GameData_PutU32(b.data() + at, v);
}

uint32_t ChunkAt(const std::vector<uint8_t>& b, const std::string& tag)
{
    for (const auto& c : datapack::ListChunks(b))
        if (c.tag == tag) return c.offset;
    ADD_FAILURE() << "no chunk " << tag;
    return 0;
}

// Two entries whose operands name variables (push.v, pop) and a function (call): score is used three times,
// floor twice.
constexpr const char* kCode = "code one\n"
                              "  push.v self.score\n"
                              "  push.d 1\n"
                              "  add.d.v\n"
                              "  pop.v.v self.score\n"
                              "  push.d 2\n"
                              "  conv.d.v\n"
                              "  call floor 1\n"
                              "  popz.v\n"
                              "  exit\n"
                              "end\n"
                              "code two\n"
                              "  push.v self.score\n"
                              "  call floor 1\n"
                              "  pop.v.v self.lives\n"
                              "  exit\n"
                              "end\n";

// Where the words of entry one lie: its push.v, that operand, push.d's operand, the call's operand.
constexpr uint32_t kPushWord = 0, kPushOperand = 4, kRealOperand = 12, kCallOperand = 52;

class ReferenceChainTest : public RunnerFixture
{
protected:
    // A correct bytecode file; with `chainsFirst` VARI and FUNC come before CODE in the file.
    static std::vector<uint8_t> BuildFile(bool chainsFirst)
    {
        datapack::FormWriter f;
        datapack::WriteGEN8(f, datapack::Gen8{});
        datapack::WriteOPTN(f, datapack::Options{});
        datapack::WriteROOM(f, {datapack::Room{}});
        datapack::AssembledCode code;
        std::string error;
        EXPECT_TRUE(datapack::AssembleCode(kCode, f, &code, &error)) << error;
        datapack::ChunkWriter* vari = chainsFirst ? &f.Chunk("VARI") : nullptr;
        datapack::ChunkWriter* func = chainsFirst ? &f.Chunk("FUNC") : nullptr;
        datapack::WriteCODE(f.Chunk("CODE"), code.set);
        datapack::WriteVARI(vari != nullptr ? *vari : f.Chunk("VARI"), code.set);
        datapack::WriteFUNC(func != nullptr ? *func : f.Chunk("FUNC"), code.set);
        return f.Build();
    }

    static uint32_t RecordOf(const std::vector<uint8_t>& b, uint32_t entry)
    {
        return U32At(b, ChunkAt(b, "CODE") + 4 + 4 * entry);
    }
    // Entry one's code follows its 20-byte record.
    static uint32_t CodeOfOne(const std::vector<uint8_t>& b) { return RecordOf(b, 0) + 20; }
};

enum class Chain
{
    Variables, // VARI's first entry: score, patched 4 bytes after each occurrence
    Functions, // FUNC's first entry: floor, patched at each occurrence
};

// The occurrence offset that makes the chain patch `word`.
uint32_t OccurrenceFor(Chain chain, uint32_t word)
{
    return chain == Chain::Variables ? word - 4 : word;
}

// The field of the chain's first entry that holds its first occurrence.
uint32_t FirstOccurrenceField(const std::vector<uint8_t>& b, Chain chain)
{
    return chain == Chain::Variables ? ChunkAt(b, "VARI") + 12 + 16 : ChunkAt(b, "FUNC") + 4 + 8;
}

// The patched word of the chain's first occurrence (its link to the second one is in it).
uint32_t FirstPatchedWord(const std::vector<uint8_t>& b, Chain chain)
{
    return U32At(b, FirstOccurrenceField(b, chain)) + (chain == Chain::Variables ? 4 : 0);
}

// Points the chain's second occurrence at `word`, by the link the first occurrence holds.
void RedirectLink(std::vector<uint8_t>& b, Chain chain, uint32_t word)
{
    const uint32_t first = FirstPatchedWord(b, chain);
    const uint32_t link = word - first;
    const uint32_t old = U32At(b, first);
    PutU32At(b, first, chain == Chain::Variables ? (old & 0xF0000000u) | (link & 0x0FFFFFFFu) : link);
}

TEST_F(ReferenceChainTest, TheCorrectFileLoadsInEitherChunkOrder)
{
    for (bool chainsFirst : {false, true}) {
        ResetAll();
        const std::vector<uint8_t> file = BuildFile(chainsFirst);
        EXPECT_EQ(ChunkAt(file, "VARI") < ChunkAt(file, "CODE"), chainsFirst);
        ASSERT_TRUE(Load(file)) << chainsFirst << ": " << GameData_LastError();
        int32_t floorId = -1;
        ASSERT_TRUE(Code_Function_Find("floor", &floorId));
        const uint32_t code = CodeOfOne(g_LoadedGame.image);
        EXPECT_EQ(U32At(g_LoadedGame.image, code + kCallOperand), static_cast<uint32_t>(floorId)) << chainsFirst;
        EXPECT_EQ(U32At(g_LoadedGame.image, code + kPushOperand) & 0x07FFFFFFu,
                  static_cast<uint32_t>(Code_Variable_GetId("score")))
            << chainsFirst;
    }
}

TEST_F(ReferenceChainTest, ADamagedChainIsRefusedAndPatchesNothingOutsideTheCode)
{
    struct Target
    {
        const char* what;
        std::function<uint32_t(const std::vector<uint8_t>&)> word;
        const char* message;
    };
    const char* notOperand = "is not the operand of an instruction that names";
    const Target targets[] = {
        {"a record's length", [](auto& b) { return RecordOf(b, 0) + 4; }, notOperand},
        {"a record's code offset", [](auto& b) { return RecordOf(b, 1) + 12; }, notOperand},
        {"the CODE table", [](auto& b) { return ChunkAt(b, "CODE") + 4; }, notOperand},
        {"a word of STRG", [](auto& b) { return ChunkAt(b, "STRG") + 4; }, notOperand},
        {"a word of GEN8", [](auto& b) { return ChunkAt(b, "GEN8") + 8; }, notOperand},
        {"an instruction word", [](auto& b) { return CodeOfOne(b) + kPushWord; }, notOperand},
        {"the operand of push.d", [](auto& b) { return CodeOfOne(b) + kRealOperand; }, notOperand},
        {"past the end of the file", [](auto& b) { return static_cast<uint32_t>(b.size()); }, "outside the file"},
    };
    for (bool chainsFirst : {false, true}) {
        const std::vector<uint8_t> good = BuildFile(chainsFirst);
        for (Chain chain : {Chain::Variables, Chain::Functions}) {
            const char* chainName = chain == Chain::Variables ? "VARI" : "FUNC";
            for (const Target& t : targets) {
                for (bool byLink : {false, true}) {
                    std::vector<uint8_t> bytes = good;
                    const uint32_t word = t.word(bytes);
                    if (byLink)
                        RedirectLink(bytes, chain, word);
                    else
                        PutU32At(bytes, FirstOccurrenceField(bytes, chain), OccurrenceFor(chain, word));
                    const std::string row = std::string(chainName) + (byLink ? " link to " : " chain to ") + t.what +
                                            (chainsFirst ? ", chains first" : "");
                    ResetAll();
                    EXPECT_FALSE(Load(bytes)) << row;
                    EXPECT_NE(GameData_LastError().find(chainName), std::string::npos)
                        << row << ": " << GameData_LastError();
                    EXPECT_NE(GameData_LastError().find(t.message), std::string::npos)
                        << row << ": " << GameData_LastError();
                    if (word + 4 <= bytes.size()) {
                        EXPECT_EQ(U32At(g_LoadedGame.image, word), U32At(bytes, word)) << row << ": patched";
                    }
                }
            }
        }
    }
}

// The words the chains may patch are found by walking each entry's code, so the CODE table may hold only records
// inside the chunk, after its table, whose code lies inside the chunk too and covers no record: a record in
// another chunk, code in another chunk or past the chunk's end, and code over a record are refused, with the
// entry and what it reaches, before anything is patched.
TEST_F(ReferenceChainTest, TheCodeTableHoldsOnlyRecordsAndCodeOfTheCodeChunk)
{
    // Five words of GEN8 that the damage may take: the game id and the 16 bytes of zeros after it.
    auto gen8Words = [](const std::vector<uint8_t>& b) { return ChunkAt(b, "GEN8") + 20; };
    auto codeOffsetField = [](const std::vector<uint8_t>& b, uint32_t entry) { return RecordOf(b, entry) + 12; };
    // Makes the code of `entry` start at `at` (the offset counts from the field itself).
    auto moveCode = [codeOffsetField](std::vector<uint8_t>& b, uint32_t entry, uint32_t at) {
        PutU32At(b, codeOffsetField(b, entry), at - codeOffsetField(b, entry));
    };
    struct Case
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::function<std::string(const std::vector<uint8_t>&)> message;
    };
    const Case cases[] = {
        // A copy of entry two's record whose code is entry two's own: the chains would still find every operand.
        {"entry two's record in GEN8",
         [&](auto& b) {
             const uint32_t at = gen8Words(b);
             const uint32_t code = RecordOf(b, 1) + 20;
             for (uint32_t k = 0; k < 5; ++k)
                 PutU32At(b, at + 4 * k, U32At(b, RecordOf(b, 1) + 4 * k));
             PutU32At(b, ChunkAt(b, "CODE") + 4 + 4, at);
             PutU32At(b, at + 12, code - (at + 12));
         },
         [](auto&) { return std::string("CODE: entry 1 lies outside the CODE chunk's records"); }},
        // An exit in GEN8 as entry two's code: the walk would take GEN8's words for instructions.
        {"entry two's code in GEN8",
         [&](auto& b) {
             const uint32_t exitWord = U32At(b, RecordOf(b, 1) + 20 + 4 * 6);
             PutU32At(b, gen8Words(b), exitWord);
             PutU32At(b, RecordOf(b, 1) + 4, 4);
             moveCode(b, 1, gen8Words(b));
         },
         [](auto&) { return std::string("CODE: the code of entry 1 (4 bytes) lies outside the CODE chunk"); }},
        {"entry two's code past the CODE chunk's end",
         [](auto& b) { PutU32At(b, RecordOf(b, 1) + 4, U32At(b, RecordOf(b, 1) + 4) + 8); },
         [](auto& b) {
             return "CODE: the code of entry 1 (" + std::to_string(U32At(b, RecordOf(b, 1) + 4)) +
                    " bytes) lies outside the CODE chunk";
         }},
        {"entry one's code over entry two's record",
         [](auto& b) { PutU32At(b, RecordOf(b, 0) + 4, RecordOf(b, 1) + 20 - CodeOfOne(b)); },
         [](auto& b) {
             return "CODE: the code of entry 0 covers the record at file offset " + std::to_string(RecordOf(b, 1));
         }},
        {"entry two's code over entry one's record",
         [&](auto& b) {
             PutU32At(b, RecordOf(b, 1) + 4, 20 + U32At(b, RecordOf(b, 0) + 4));
             moveCode(b, 1, RecordOf(b, 0));
         },
         [](auto& b) {
             return "CODE: the code of entry 1 covers the record at file offset " + std::to_string(RecordOf(b, 0));
         }},
    };
    for (bool chainsFirst : {false, true}) {
        const std::vector<uint8_t> good = BuildFile(chainsFirst);
        for (uint32_t k = 0; k < 4; ++k)
            ASSERT_EQ(U32At(good, gen8Words(good) + 4 + 4 * k), 0u) << "GEN8's layout changed";
        for (const Case& c : cases) {
            const std::string row = std::string(c.what) + (chainsFirst ? ", chains first" : "");
            std::vector<uint8_t> bytes = good;
            c.damage(bytes);
            ResetAll();
            EXPECT_FALSE(Load(bytes)) << row;
            EXPECT_NE(GameData_LastError().find(c.message(bytes)), std::string::npos)
                << row << ": " << GameData_LastError();
            EXPECT_TRUE(g_LoadedGame.image == bytes) << row << ": the refused file was patched";
        }
    }
}

// The operand of the other table's instruction, and a chain that comes back to an operand it patched.
TEST_F(ReferenceChainTest, AChainMayPatchOnlyItsOwnKindOfOperandAndEachOnce)
{
    struct Case
    {
        const char* what;
        Chain chain;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"VARI at a call's operand", Chain::Variables,
         [](auto& b) { RedirectLink(b, Chain::Variables, CodeOfOne(b) + kCallOperand); }, "names a variable"},
        {"FUNC at a push.v operand", Chain::Functions,
         [](auto& b) { RedirectLink(b, Chain::Functions, CodeOfOne(b) + kPushOperand); }, "names a function"},
        {"VARI back to its first operand", Chain::Variables,
         [](auto& b) { RedirectLink(b, Chain::Variables, FirstPatchedWord(b, Chain::Variables)); }, "patched already"},
        {"FUNC back to its first operand", Chain::Functions,
         [](auto& b) { RedirectLink(b, Chain::Functions, FirstPatchedWord(b, Chain::Functions)); }, "patched already"},
        {"VARI claiming more uses than the code has", Chain::Variables,
         [](auto& b) { PutU32At(b, FirstOccurrenceField(b, Chain::Variables) - 4, 1000); }, "claims 1000"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = BuildFile(false);
        c.damage(bytes);
        ResetAll();
        EXPECT_FALSE(Load(bytes)) << c.what;
        EXPECT_NE(GameData_LastError().find(c.message), std::string::npos) << c.what << ": " << GameData_LastError();
    }
}

} // namespace
