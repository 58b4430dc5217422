// The runner built without a compiled game runs a data file's own code: the bytecode sample (tests/programs/
// bytecode_sample, written by datapack from its manifest and assembly text) in the program itself, to its end
// state and frame; its load in-process (the code table, the debug file's texts and line tables, every event's
// code entry); and code that fails the verification walk refused at load with its entry and offset.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "ProgramRun.h"
#include "RunnerFixture.h"
#include "datapack/CodeAssembly.h"
#include "datapack/GraphicsChunks.h"
#include "datapack/RoomChunks.h"
#include "datapack/ScriptChunks.h"
#include "script/BytecodeEntries.h"
#include "script/Interpreter.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kGolden = TAVRINE_BYTECODE_GOLDEN_DIR "/bytecode_sample_frame.png";
// A channel may differ by this much; at most this share of the pixels may differ by more (edge pixels).
constexpr int kChannelTolerance = 6;
constexpr double kDifferingShare = 0.002;

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class BytecodeGameTest : public RunnerFixture
{
protected:
    // The sample's data file and debug file, copied into the test's folder.
    void CopySample()
    {
        for (const char* name : {"sample.win", "sample.zbdebug"})
            fs::copy_file(fs::path(TAVRINE_BYTECODE_SAMPLE_DIR) / name, fs::path(m_dir) / name,
                          fs::copy_options::overwrite_existing);
    }
};

TEST_F(BytecodeGameTest, TheSampleRunsInTheProgramToItsEndStateAndFrame)
{
    CopySample();
    const RunResult r = RunProgram("-game sample.win -output out.txt", TAVRINE_RUNNER_EXECUTABLE);
    // The wall's Step event ends the game with code 3 on its 60th step.
    ASSERT_EQ(r.exitCode, 3) << r.output << ReadTextFile(m_dir + "/out.txt");
    const std::string out = ReadTextFile(m_dir + "/out.txt");
    // The ball moved right by its script for 33 steps, bounced once (its exception thrown and caught once), and
    // went back 27 steps; the struct's method counted 60 calls; the with-block copied the ball's state.
    EXPECT_NE(out.find("sample: hits=1 caught=1 bumps=60 wall_hits=1 ball_x=52"), std::string::npos) << out;

    const std::string framePath = m_dir + "/data/BytecodeSample/sample_frame.png";
    std::optional<datapack::Image> frame = datapack::DecodePNG(ReadBytes(framePath));
    ASSERT_TRUE(frame.has_value()) << "no frame saved at " << framePath;
    if (const char* update = std::getenv("TAVRINE_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
        fs::copy_file(framePath, kGolden, fs::copy_options::overwrite_existing);
        GTEST_SKIP() << "wrote " << kGolden;
    }
    std::optional<datapack::Image> golden = datapack::DecodePNG(ReadBytes(kGolden));
    ASSERT_TRUE(golden.has_value()) << "no golden frame at " << kGolden;
    ASSERT_EQ(frame->width, golden->width);
    ASSERT_EQ(frame->height, golden->height);
    const auto* a = reinterpret_cast<const uint8_t*>(frame->pixels.data());
    const auto* b = reinterpret_cast<const uint8_t*>(golden->pixels.data());
    size_t differing = 0;
    const size_t pixels = static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height);
    for (size_t p = 0; p < pixels; ++p) {
        int worst = 0;
        for (size_t k = 0; k < 4; ++k)
            worst = std::max(worst, std::abs(int(a[4 * p + k]) - int(b[4 * p + k])));
        if (worst > kChannelTolerance) ++differing;
    }
    EXPECT_LE(differing, static_cast<size_t>(kDifferingShare * double(pixels)))
        << differing << " pixels differ from " << kGolden << "; the frame drawn is " << framePath;
}

// Without -game the program takes the data.win beside it (a copy of the program in the test's folder).
TEST_F(BytecodeGameTest, TheProgramRunsTheDataFileBesideIt)
{
    const fs::path bin = fs::path(m_dir) / "bin";
    fs::create_directory(bin);
    fs::copy_file(TAVRINE_RUNNER_EXECUTABLE, bin / "runner");
    fs::copy_file(fs::path(TAVRINE_BYTECODE_SAMPLE_DIR) / "sample.win", bin / "data.win");
    const std::string program = (bin / "runner").string();
    const RunResult r = RunProgram("-output out.txt", program.c_str());
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(ReadTextFile(m_dir + "/out.txt").find("sample: hits=1 caught=1"), std::string::npos);
}

TEST_F(BytecodeGameTest, TheLoadGivesEveryCodeEntryItsBytecodeAndDebugInformation)
{
    CopySample();
    VM_SetStringTable(GameData_StringAt);
    g_CommandLine.gameFile = m_dir + "/sample.win";
    std::string failed;
    ASSERT_TRUE(RunnerLoadGame(failed));
    const auto& img = g_LoadedGame.image;
    ASSERT_TRUE(LoadGameHeader(img.data(), static_cast<uint32_t>(img.size()))) << GameData_LastError();
    ASSERT_TRUE(ProcessChunks(img.data(), static_cast<uint32_t>(img.size()))) << GameData_LastError();
    ASSERT_TRUE(Code_HasBytecodeEntries());
    // The body, two scripts, four events of each object.
    ASSERT_EQ(Code_BytecodeEntryCount(), 11);
    const BytecodeEntry* step = Code_BytecodeEntry(1);
    ASSERT_NE(step, nullptr);
    EXPECT_STREQ(step->name, "qil_Script_step_towards");
    EXPECT_EQ(step->arguments, 2);
    EXPECT_EQ(step->length, 4 * 6); // two pushes with operands, add, ret
    ASSERT_NE(step->source, nullptr);
    EXPECT_EQ(std::string(step->source).rfind("code qil_Script_step_towards args 2\n", 0), 0u) << step->source;
    // One line-table record per instruction: {offset, position of its line}.
    ASSERT_EQ(step->lineTableSize, 4 * 2 * 4);
    int32_t record[2];
    std::memcpy(record, step->lineTable + 8, 8);
    EXPECT_EQ(record[0], 8) << "the second instruction starts at byte 8";
    EXPECT_EQ(std::string(step->source + record[1]).rfind("    push.v arg.1", 0), 0u);
    // The Collision event's local and the entry a with-block leaves cannot hand on a value.
    const BytecodeEntry* collision = Code_BytecodeEntry(5);
    ASSERT_NE(collision, nullptr);
    EXPECT_STREQ(collision->name, "qil_Object_o_ball_Collision_1");
    EXPECT_EQ(collision->locals, 1);
    // Every event's code entry (made while the objects chunk was read) runs that bytecode.
    CCode* create = CodeEntry_FindByCodeIndex(3);
    ASSERT_NE(create, nullptr);
    EXPECT_STREQ(create->m_name, "qil_Object_o_ball_Create_0");
    EXPECT_NE(create->m_vmCode, nullptr);
    EXPECT_EQ(create->m_bytecode, Code_BytecodeEntry(3)->code);
}

// A file whose code would read past its stack is refused at load, in the program, naming the entry and the offset.
TEST_F(BytecodeGameTest, CodeThatFailsTheWalkIsRefusedWithItsEntryAndOffset)
{
    datapack::FormWriter f;
    datapack::Gen8 g;
    g.projectName = "Refused";
    datapack::WriteGEN8(f, g);
    datapack::WriteOPTN(f, datapack::Options{});
    datapack::WriteROOM(f, {datapack::Room{}});
    datapack::AssembledCode code;
    std::string error;
    ASSERT_TRUE(datapack::AssembleCode("code good\n  push.d 1\n  popz.d\n  exit\nend\n"
                                       "code bad_add\n  push.d 1\n  add.d.d\n  exit\nend\n",
                                       f, &code, &error))
        << error;
    datapack::WriteCODE(f.Chunk("CODE"), code.set);
    datapack::WriteVARI(f.Chunk("VARI"), code.set);
    datapack::WriteFUNC(f.Chunk("FUNC"), code.set);
    ASSERT_TRUE(f.WriteFile(m_dir + "/refused.win"));
    const RunResult r = RunProgram("-game refused.win", TAVRINE_RUNNER_EXECUTABLE);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("the code of bad_add (code entry 1) is refused: at 12: the instruction takes a value "
                            "from an empty stack"),
              std::string::npos)
        << r.output;

    // With the debug file beside it, the refusal names the line of the entry's text and the instruction.
    const std::vector<uint8_t> debug = datapack::BuildDebugInformation(code);
    std::ofstream(m_dir + "/refused.zbdebug", std::ios::binary)
        .write(reinterpret_cast<const char*>(debug.data()), static_cast<std::streamsize>(debug.size()));
    const RunResult withDebug = RunProgram("-game refused.win", TAVRINE_RUNNER_EXECUTABLE);
    EXPECT_EQ(withDebug.exitCode, 1) << withDebug.output;
    EXPECT_NE(withDebug.output.find("the code of bad_add (code entry 1, line 3 of its source: add.d.d) is refused: "
                                    "at 12: the instruction takes a value from an empty stack"),
              std::string::npos)
        << withDebug.output;
}

} // namespace
