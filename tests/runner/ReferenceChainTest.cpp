// The reference chains of VARI and FUNC patch the code's operands in place. A damaged chain aimed anywhere else
// (a CODE record, the CODE table, another chunk, an instruction word, an operand that names nothing) is refused
// with a message, whatever the chunk order, and the load reads nothing outside the file (the sanitizer suite
// runs this table too).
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
