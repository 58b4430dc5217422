// The runner built without a compiled game runs a data file's own code: the bytecode sample (tests/programs/
// bytecode_sample, written by datapack from its manifest and assembly text) in the program itself, to its end
// state and frame; its load in-process (the code table, the debug file's texts and line tables, every event's
// code entry); and code that fails the verification walk refused at load with its entry and offset.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "CountGame.h"
#include "ProgramRun.h"
#include "RunnerFixture.h"
#include "datapack/CodeAssembly.h"
#include "datapack/GamePackage.h"
#include "datapack/GraphicsChunks.h"
#include "datapack/RoomChunks.h"
#include "datapack/ScriptChunks.h"
#include "debug/DebugSourceLines.h"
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

    // Writes a game's folder (file name -> text) under the test's folder and builds its data file `name`.win and,
    // unless asked not to, its debug file `name`.zbdebug with datapack's bytecode form, as `datapack bytecode` does.
    void BuildGame(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                   bool withDebugFile = true)
    {
        const fs::path folder = fs::path(m_dir) / name;
        fs::create_directories(folder / "objects");
        fs::create_directories(folder / "scripts");
        for (const auto& [file, text] : files)
            WriteTextFile((folder / file).string(), text);
        std::vector<uint8_t> bytes, debug;
        std::string error;
        ASSERT_TRUE(datapack::BuildBytecodeGameFile(folder.string(), &bytes, &debug, &error)) << error;
        std::ofstream(m_dir + "/" + name + ".win", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (withDebugFile)
            std::ofstream(m_dir + "/" + name + ".zbdebug", std::ios::binary)
                .write(reinterpret_cast<const char*>(debug.data()), static_cast<std::streamsize>(debug.size()));
    }

    // A game whose Step event reads a variable never set, on line 10 of code.asm under a comment and a blank line.
    void BuildUnsetReadGame()
    {
        BuildGame("unset", {
            {"game.json", R"({"name": "Unset", "windowWidth": 64, "windowHeight": 48, "scriptFiles": ["scr"],
                              "rooms": [{"index": 0, "name": "rm", "width": 64, "height": 48,
                                         "layers": [{"name": "Instances", "instances": [{"object": "o_main"}]}]}],
                              "roomOrder": [0]})"},
            {"scripts/scr.json", R"({"file": "scr"})"},
            {"objects/o_main.json", R"({"index": 0, "name": "o_main", "events": ["Step_0"]})"},
            {"code.asm", "code qil_GlobalScript_scr\n"          // 1
                         "    exit\n"                           // 2
                         "end\n"                                // 3
                         "\n"                                   // 4
                         "code qil_Object_o_main_Step_0\n"      // 5
                         "    push.d 1\n"                       // 6
                         "    pop.v.d self.ready\n"             // 7
                         "    ; the value was never set\n"      // 8
                         "\n"                                   // 9
                         "    push.v self.never_set\n"          // 10
                         "    pop.v.v self.copy\n"              // 11
                         "    exit\n"                           // 12
                         "end\n"},
        }, true);
    }

    // A copy of the runner program in a folder of its own, with `data` beside it as data.win; its path.
    std::string RunnerBeside(const std::vector<uint8_t>& data)
    {
        const fs::path bin = fs::path(m_dir) / "bin";
        fs::create_directory(bin);
        fs::copy_file(TAVRINE_RUNNER_EXECUTABLE, bin / "runner", fs::copy_options::overwrite_existing);
        std::ofstream(bin / "data.win", std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        return (bin / "runner").string();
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
    const std::string program = RunnerBeside(ReadBytes(std::string(TAVRINE_BYTECODE_SAMPLE_DIR) + "/sample.win"));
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

// The walk-through game of docs/bytecode.md (tests/programs/bytecode_walkthrough), built from its folder as
// `datapack bytecode` builds it: its events run in the order the document gives, the array element and the struct
// member it writes read back, and no key held leaves the player where the room placed it.
TEST_F(BytecodeGameTest, TheWalkThroughGameRunsAsItsDocumentSays)
{
    std::vector<uint8_t> bytes, debug;
    std::string error;
    ASSERT_TRUE(datapack::BuildBytecodeGameFile(TAVRINE_SOURCE_DIR "/../tests/programs/bytecode_walkthrough", &bytes,
                                                &debug, &error))
        << error;
    std::ofstream("walk.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const RunResult r = RunProgram("-game walk.win -output out.txt", TAVRINE_RUNNER_EXECUTABLE,
                                   "SDL_VIDEODRIVER=offscreen timeout -s KILL 60");
    EXPECT_EQ(r.exitCode, 4) << r.output;
    const std::string out = ReadTextFile(m_dir + "/out.txt");
    size_t at = 0;
    for (const char* line : {"walk: create\n", "walk: room creation code\n", "walk: room start\n",
                             "walk: x=80 trail1=5 hits=3\n"}) {
        const size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "\"" << line << "\" after byte " << at << " of:\n" << out;
        at = found + 1;
    }
}

// Another instance's built-in variables read through an object index in the instruction (o_target.x), through an
// instance id and an object index on the stack (stacktop), and through all, as self's are.
TEST_F(BytecodeGameTest, BuiltInVariablesOfOtherInstancesReadAsTheirOwn)
{
    BuildGame("reads", {
        {"game.json", R"({"name": "Reads", "windowWidth": 64, "windowHeight": 48,
                          "rooms": [{"index": 0, "name": "rm", "width": 64, "height": 48,
                                     "layers": [{"name": "Instances", "instances": [
                                         {"object": "o_target", "x": 30, "y": 40},
                                         {"object": "o_reader", "x": 5, "y": 40}]}]}],
                          "roomOrder": [0]})"},
        {"objects/o_reader.json", R"({"index": 0, "name": "o_reader", "events": ["Step_0"]})"},
        {"objects/o_target.json", R"({"index": 1, "name": "o_target"})"},
        {"code.asm", "code qil_Object_o_reader_Step_0\n"
                     "    push.s \"reads:\"\n    conv.s.v\n"
                     // o_target.x
                     "    push.s \" \"\n    conv.s.v\n    add.v.v\n    push.v 1.x\n    call string 1\n    add.v.v\n"
                     // (100001).y: the first instance placed
                     "    push.s \" \"\n    conv.s.v\n    add.v.v\n    push.d 100001\n    conv.d.v\n"
                     "    push.v stacktop.y\n    call string 1\n    add.v.v\n"
                     // (1).x through the stack
                     "    push.s \" \"\n    conv.s.v\n    add.v.v\n    pushi.e 1\n    conv.i.v\n"
                     "    push.v stacktop.x\n    call string 1\n    add.v.v\n"
                     // all.y: both stand at 40
                     "    push.s \" \"\n    conv.s.v\n    add.v.v\n    push.v all.y\n    call string 1\n    add.v.v\n"
                     "    call show_debug_message 1\n    popz.v\n"
                     "    push.d 6\n    conv.d.v\n    call game_end 1\n    popz.v\n    exit\nend\n"},
    });
    const RunResult r = RunProgram("-game reads.win -output out.txt", TAVRINE_RUNNER_EXECUTABLE,
                                   "SDL_VIDEODRIVER=offscreen timeout -s KILL 60");
    EXPECT_EQ(r.exitCode, 6) << r.output;
    EXPECT_NE(ReadTextFile(m_dir + "/out.txt").find("reads: 30 40 30 40\n"), std::string::npos) << r.output;
}

// Code that runs with more arguments than the usual stack block holds: the global-init piece declares 8,191 (none
// given), hands 3,000 to a script through script_execute_ext and one to a script declaring 2,040, and the
// object's Create event declares 2,040; every argument keeps its value.
TEST_F(BytecodeGameTest, CodeWithThousandsOfArgumentsRuns)
{
    BuildGame("many_args", {
        {"game.json", R"({"name": "ManyArgs", "windowWidth": 64, "windowHeight": 48,
                          "scriptFiles": ["scr_many"],
                          "rooms": [{"index": 0, "name": "rm", "width": 64, "height": 48,
                                     "layers": [{"name": "Instances", "instances": [{"object": "o_mark"}]}]}],
                          "roomOrder": [0]})"},
        {"scripts/scr_many.json",
         R"({"file": "scr_many", "scripts": ["qil_Script_first_of", "qil_Script_wide"], "functions": []})"},
        {"objects/o_mark.json", R"({"index": 0, "name": "o_mark", "events": ["Create_0"]})"},
        {"code.asm", "code qil_GlobalScript_scr_many args 8191\n"
                     // global.first = script_execute_ext(first_of, array_create(3000, 7))
                     "    push.d 7\n    conv.d.v\n    push.d 3000\n    conv.d.v\n    call array_create 2\n"
                     "    pushfn qil_Script_first_of\n    conv.i.v\n    call script_execute_ext 2\n"
                     "    pop.v.v global.first\n"
                     // global.wide = script_execute_ext(wide, array_create(1, 5))
                     "    push.d 5\n    conv.d.v\n    push.d 1\n    conv.d.v\n    call array_create 2\n"
                     "    pushfn qil_Script_wide\n    conv.i.v\n    call script_execute_ext 2\n"
                     "    pop.v.v global.wide\n    exit\nend\n"
                     "code qil_Script_first_of\n    push.v arg.0\n    ret.v\nend\n"
                     "code qil_Script_wide args 2040\n    push.v arg.0\n    ret.v\nend\n"
                     "code qil_Object_o_mark_Create_0 args 2040\n"
                     "    push.s \"many:\"\n    conv.s.v\n"
                     "    push.s \" \"\n    conv.s.v\n    add.v.v\n    push.v global.first\n    call string 1\n"
                     "    add.v.v\n"
                     "    push.s \" \"\n    conv.s.v\n    add.v.v\n    push.v global.wide\n    call string 1\n"
                     "    add.v.v\n"
                     "    call show_debug_message 1\n    popz.v\n"
                     "    push.d 4\n    conv.d.v\n    call game_end 1\n    popz.v\n    exit\nend\n"},
    });
    const RunResult r = RunProgram("-game many_args.win -output out.txt", TAVRINE_RUNNER_EXECUTABLE,
                                   "SDL_VIDEODRIVER=offscreen timeout -s KILL 60");
    EXPECT_EQ(r.exitCode, 4) << r.output;
    EXPECT_NE(ReadTextFile(m_dir + "/out.txt").find("many: 7 5\n"), std::string::npos)
        << ReadTextFile(m_dir + "/out.txt") << r.output;
}

// The first global-init piece ends the game: the pieces after it do not run, no room starts, and the process ends
// with the code it gave (the program bounds the run: a game that never ends is killed and fails the test).
TEST_F(BytecodeGameTest, AGameEndedByItsGlobalInitCodeEndsWithItsExitCode)
{
    BuildGame("init_end", {
        {"game.json", R"({"name": "InitEnd", "windowWidth": 64, "windowHeight": 48,
                          "scriptFiles": ["scr_first", "scr_second"],
                          "rooms": [{"index": 0, "name": "rm_first", "width": 64, "height": 48,
                                     "layers": [{"name": "Instances", "instances": [{"object": "o_mark"}]}]}],
                          "roomOrder": [0]})"},
        {"scripts/scr_first.json", R"({"file": "scr_first"})"},
        {"scripts/scr_second.json", R"({"file": "scr_second"})"},
        {"objects/o_mark.json", R"({"index": 0, "name": "o_mark", "events": ["Create_0"]})"},
        {"code.asm", "code qil_GlobalScript_scr_first\n"
                     "    push.s \"first piece ran\"\n    conv.s.v\n    call show_debug_message 1\n    popz.v\n"
                     "    push.d 7\n    conv.d.v\n    call game_end 1\n    popz.v\n    exit\nend\n"
                     "code qil_GlobalScript_scr_second\n"
                     "    push.s \"second piece ran\"\n    conv.s.v\n    call show_debug_message 1\n    popz.v\n"
                     "    exit\nend\n"
                     "code qil_Object_o_mark_Create_0\n"
                     "    push.s \"a room started\"\n    conv.s.v\n    call show_debug_message 1\n    popz.v\n"
                     "    exit\nend\n"},
    });
    for (const char* mode : {"", "-headless "}) {
        SCOPED_TRACE(mode);
        const RunResult r = RunProgram(std::string(mode) + "-game init_end.win -output out.txt",
                                       TAVRINE_RUNNER_EXECUTABLE, "SDL_VIDEODRIVER=offscreen timeout -s KILL 60");
        const std::string out = ReadTextFile(m_dir + "/out.txt");
        EXPECT_EQ(r.exitCode, 7) << r.output;
        const size_t end = out.find("###game_end###7");
        ASSERT_NE(end, std::string::npos) << out;
        EXPECT_LT(out.find("first piece ran"), end) << out;
        EXPECT_EQ(out.find("second piece ran"), std::string::npos) << out;
        EXPECT_EQ(out.find("a room started"), std::string::npos) << out;
    }
}

// A run-time error that no script catches ends the program with its report: the header names where it happened
// and the position names the code entry that holds the faulty instruction, its line and the line's text, also when
// a built-in that entry called raised it (without the debug file, the entry alone). Each faulty entry's block comes
// first in code.asm, with an instruction above the faulty one, so that its line in the entry and in code.asm is
// one number.
TEST_F(BytecodeGameTest, AnUncaughtRunTimeErrorNamesItsCodeEntryAndLine)
{
    const std::string gameJson = R"({"name": "Faults", "windowWidth": 64, "windowHeight": 48,
                                      "scriptFiles": ["scr_setup"],
                                      "rooms": [{"index": 0, "name": "rm", "width": 64, "height": 48,
                                                 "layers": [{"name": "Instances", "instances": [
                                                     {"object": "o_main"}]}]}],
                                      "roomOrder": [0]})";
    const std::string scriptsJson = R"({"file": "scr_setup", "scripts": ["qil_Script_say"]})";
    const std::string objectJson = R"({"index": 0, "name": "o_main", "events": ["Create_0"]})";
    const std::string emptyBody = "code qil_GlobalScript_scr_setup\n    exit\nend\n";
    const std::string idleScript = "code qil_Script_say\n    exit\nend\n";
    const std::string createCallsSay = "code qil_Object_o_main_Create_0\n    call qil_Script_say 0\n    popz.v\n"
                                       "    exit\nend\n";
    struct Case
    {
        const char* name;
        std::string code;
        const char* head;     // header and message
        const char* entry;    // the code entry named
        const char* position; // its line and the line's text, when the debug file is there
    };
    const Case cases[] = {
        // The registration holds draw_text's least count; two arguments are found short when the call runs.
        {"count_in_script",
         "code qil_Script_say\n    push.d 8\n    conv.d.v\n    push.d 4\n    conv.d.v\n    call draw_text 2\n"
         "    popz.v\n    exit\nend\n" +
             emptyBody + createCallsSay,
         "ERROR in\naction number 1\nof Create Event\nfor object o_main:\n\n\n"
         "draw_text() - wrong number of arguments\n",
         "qil_Script_say", " (line 6) -     call draw_text 2"},
        {"unset_variable",
         "code qil_Object_o_main_Create_0\n    push.d 1\n    conv.d.v\n    popz.v\n    push.v self.never_set\n"
         "    popz.v\n    exit\nend\n" +
             emptyBody + idleScript,
         "ERROR in\naction number 0\nof Create Event\nfor object o_main:\n\n\n"
         "Variable o_main.never_set(100000, -2147483648) not set before reading it.\n",
         "qil_Object_o_main_Create_0", " (line 5) -     push.v self.never_set"},
        {"global_init_body",
         "code qil_GlobalScript_scr_setup\n    push.d 1\n    conv.d.v\n    popz.v\n    push.v global.missing\n"
         "    popz.v\n    exit\nend\n" +
             idleScript + createCallsSay,
         "ERROR in\nthe body of script file scr_setup (global-init code):\n\n\n"
         "Variable Object.missing(100000, -2147483648) not set before reading it.\n",
         "qil_GlobalScript_scr_setup", " (line 5) -     push.v global.missing"},
    };
    const std::string hashes(92, '#');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildGame(c.name, {{"game.json", gameJson},
                           {"scripts/scr_setup.json", scriptsJson},
                           {"objects/o_main.json", objectJson},
                           {"code.asm", c.code}});
        const std::string withLine = std::string(c.head) + " at " + c.entry + c.position + "\n";
        // Without the debug file there is no line to give: the entry alone.
        const std::string withoutLine = std::string(c.head) + "at " + c.entry + "\n";
        for (const std::string* report : {&withLine, &withoutLine}) {
            if (report == &withoutLine) fs::remove(m_dir + "/" + c.name + ".zbdebug");
            const RunResult r = RunProgram(std::string("-game ") + c.name + ".win", TAVRINE_RUNNER_EXECUTABLE,
                                           "SDL_VIDEODRIVER=offscreen timeout -s KILL 60");
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_NE(r.output.find(hashes + "\n" + *report + hashes + "\n"), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find("Entering main loop."), std::string::npos) << r.output;
        }
    }
}

// A data file whose code is compiled into another program (every CODE record names its entry and is empty) holds
// nothing the interpreter could run: the runner refuses it when -game gives it (also the one beside the program),
// while the program with that code compiled in plays the same file.
TEST_F(BytecodeGameTest, ADataFileWhoseCodeIsCompiledInIsRefused)
{
    const std::vector<uint8_t> count = CountGameData();
    std::ofstream("count.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(count.data()), static_cast<std::streamsize>(count.size()));
    const std::string beside = RunnerBeside(count);
    struct Launch
    {
        std::string arguments;
        std::string program;
        std::string file;
    };
    for (const Launch& launch : {Launch{"-game count.win", TAVRINE_RUNNER_EXECUTABLE, m_dir + "/count.win"},
                                 Launch{"-headless -game count.win", TAVRINE_RUNNER_EXECUTABLE, m_dir + "/count.win"},
                                 Launch{"-game bin/data.win", beside, m_dir + "/bin/data.win"}}) {
        SCOPED_TRACE(launch.program + " " + launch.arguments);
        const RunResult r =
            RunProgram(launch.arguments, launch.program.c_str(), "SDL_VIDEODRIVER=offscreen timeout -s KILL 60");
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("the code of " + launch.file +
                                " is not bytecode: it belongs to a program that has the game's code compiled in"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("Entering main loop."), std::string::npos) << r.output;
    }
    const RunResult played = RunProgram("-game count.win", TAVRINE_COUNT_EXECUTABLE);
    EXPECT_EQ(played.exitCode, 7) << played.output;
}

// A run-time error quotes the line of code.asm the faulty instruction is written on, and its text, through the
// debug file datapack wrote beside the data file.
TEST_F(BytecodeGameTest, ARunTimeErrorQuotesTheLineOfCodeAsm)
{
    BuildUnsetReadGame();
    const RunResult r = RunProgram("-game unset.win -output out.txt", TAVRINE_RUNNER_EXECUTABLE,
                                   "SDL_VIDEODRIVER=offscreen timeout -s KILL 60");
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("not set before reading it."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("(line 10) -     push.v self.never_set"), std::string::npos) << r.output;
}

// The debugger's views number the lines as code.asm does: the line, the file name and the text of an instruction
// from the loaded entry's line table and source, as the step command and the error report read them.
TEST_F(BytecodeGameTest, TheDebuggerSeesTheLinesOfCodeAsm)
{
    BuildUnsetReadGame();
    VM_SetStringTable(GameData_StringAt);
    g_CommandLine.gameFile = m_dir + "/unset.win";
    std::string failed;
    ASSERT_TRUE(RunnerLoadGame(failed));
    const auto& img = g_LoadedGame.image;
    ASSERT_TRUE(LoadGameHeader(img.data(), static_cast<uint32_t>(img.size()))) << GameData_LastError();
    ASSERT_TRUE(ProcessChunks(img.data(), static_cast<uint32_t>(img.size()))) << GameData_LastError();
    const BytecodeEntry* step = Code_BytecodeEntry(1);
    ASSERT_NE(step, nullptr);
    ASSERT_STREQ(step->name, "qil_Object_o_main_Step_0");
    // Offsets: push.d 0, pop 12, push.v 20, pop 28, exit 36.
    const struct
    {
        int32_t offset;
        int32_t line;
        const char* text;
    } rows[] = {{0, 6, "    push.d 1"}, {20, 10, "    push.v self.never_set"}, {36, 12, "    exit"}};
    for (const auto& row : rows) {
        const DebugLineEntry* entry = Debug_FindLineEntry(step->lineTable, step->lineTableSize, row.offset);
        std::string file;
        EXPECT_EQ(Debug_GetSourceLine(entry, step->source, &file), row.line) << row.offset;
        EXPECT_EQ(file, "code.asm") << row.offset;
        EXPECT_EQ(Debug_GetSourceLineText(entry, step->source), row.text) << row.offset;
    }
}

// Without -game the program looks for a game file beside it, then asks for one in the open-file dialog. A data.win
// beside it whose code is compiled into its own program is no game file (the build folder holds Tavrine's beside
// the runner): with dialogs switched off, the program says what it found and that no dialog was shown, and ends
// with exit code 1; -game still plays a file.
TEST_F(BytecodeGameTest, WithoutAGameFileTheProgramSaysWhatItFoundAndThatNoDialogWasShown)
{
    fs::create_directory(m_dir + "/alone");
    fs::copy_file(TAVRINE_RUNNER_EXECUTABLE, m_dir + "/alone/runner");
    const std::string alone = m_dir + "/alone/runner";
    fs::create_directory(m_dir + "/compiled");
    const std::vector<uint8_t> count = CountGameData();
    std::ofstream(m_dir + "/compiled/data.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(count.data()), static_cast<std::streamsize>(count.size()));
    fs::copy_file(TAVRINE_RUNNER_EXECUTABLE, m_dir + "/compiled/runner");
    const std::string besideCompiled = m_dir + "/compiled/runner";
    struct Case
    {
        std::string program;
        const char* found;
    };
    for (const Case& c : {Case{alone, "there is no data.win beside the program"},
                          Case{besideCompiled, "the data.win beside the program holds no bytecode (its game's code is "
                                               "compiled into its own program)"}}) {
        SCOPED_TRACE(c.program);
        const RunResult r = RunProgram("", c.program.c_str(), "SDL_VIDEODRIVER=offscreen timeout -s KILL 60");
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(std::string("No game file: none was given with -game, ") + c.found +
                                " and no open-file dialog could be shown to choose one (dialogs are switched off)\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("chosen in the open-file dialog"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("is not bytecode"), std::string::npos) << r.output;
    }
    CopySample();
    const RunResult played = RunProgram("-game sample.win -output out.txt", besideCompiled.c_str());
    EXPECT_EQ(played.exitCode, 3) << played.output;
    EXPECT_NE(ReadTextFile(m_dir + "/out.txt").find("sample: hits=1 caught=1"), std::string::npos);
}

// The look at a file beside the program reads the image only: a compiled game's file is one, a bytecode file and
// every damaged or foreign image are not, and none of them sets a load error.
TEST_F(BytecodeGameTest, OnlyACompiledGamesImageCountsAsCompiledIn)
{
    const std::vector<uint8_t> compiled = CountGameData();
    const std::vector<uint8_t> bytecode = ReadBytes(std::string(TAVRINE_BYTECODE_SAMPLE_DIR) + "/sample.win");
    ASSERT_GT(compiled.size(), 8u);
    auto cut = [](std::vector<uint8_t> image, size_t size) {
        image.resize(size);
        return image;
    };
    // The first CODE record's offset moved past the file's end.
    std::vector<uint8_t> wildRecord = compiled;
    for (size_t at = 8; at + 12 <= wildRecord.size();) {
        const uint32_t n = GameData_U32(wildRecord.data() + at + 4);
        if (std::memcmp(wildRecord.data() + at, "CODE", 4) == 0) {
            const uint32_t far = 0xFFFFFFF0u;
            std::memcpy(wildRecord.data() + at + 12, &far, 4);
            break;
        }
        at += 8 + n;
    }
    std::vector<uint8_t> longer = compiled;
    longer.push_back(0);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> image;
        bool compiledIn;
    };
    const Case cases[] = {
        {"a compiled game's file", compiled, true},
        {"a bytecode file", bytecode, false},
        {"an empty file", {}, false},
        {"a file cut inside its chunks", cut(compiled, compiled.size() - 5), false},
        {"a file longer than its header says", longer, false},
        {"a CODE record outside the file", wildRecord, false},
        {"no container", std::vector<uint8_t>(64, 'x'), false},
    };
    GameData_ClearLoadError();
    for (const Case& c : cases) {
        EXPECT_EQ(GameData_ImageCodeIsCompiledIn(c.image.data(), c.image.size()), c.compiledIn) << c.what;
        EXPECT_EQ(GameData_LastError(), "") << c.what;
    }
}

} // namespace
