#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "CountGame.h"
#include "datapack/RoomChunks.h"
#include "datapack/ShaderChunks.h"
#include "ProgramRun.h"
#include "RunnerFixture.h"

namespace {

// Runs the program with its arguments directly (no shell in between), its output into a file, and gives back the
// exit code with the program's peak resident memory in kilobytes.
RunResult RunMeasured(const std::vector<std::string>& arguments, const std::string& outputFile, long* peakKilobytes)
{
    RunResult r;
    pid_t pid = fork();
    if (pid == 0) {
        int fd = ::open(outputFile.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        setenv("TAVRINE_NO_DIALOGS", "1", 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(TAVRINE_EXECUTABLE));
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TAVRINE_EXECUTABLE, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.output = ReadTextFile(outputFile);
    *peakKilobytes = usage.ru_maxrss;
    return r;
}

class ExecutableTest : public RunnerFixture
{
protected:
    std::vector<uint8_t> SmallGame()
    {
        datapack::FormWriter f;
        datapack::Gen8 g;
        g.projectName = "Small";
        datapack::WriteGEN8(f, g);
        datapack::WriteOPTN(f, datapack::Options{});
        datapack::WriteROOM(f, {datapack::Room{}}); // a game starts in a room
        datapack::WriteCodeIndexList(f, "QMEN", {});
        return f.Build();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(m_dir + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

} // namespace

// Libraries the runner opens at their first use are not loaded with the program: the dynamic loader's list of what
// the program loads (its trace mode, which runs no code of the program) names neither.
TEST_F(ExecutableTest, TheProgramLoadsNeitherLibcurlNorLibzipAtStart)
{
    const RunResult r = RunProgram("", TAVRINE_EXECUTABLE, "LD_TRACE_LOADED_OBJECTS=1");
    ASSERT_NE(r.output.find("libSDL2"), std::string::npos) << "the loader listed the program's libraries:\n"
                                                           << r.output;
    EXPECT_EQ(r.output.find("libcurl"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("libzip"), std::string::npos) << r.output;
}

TEST_F(ExecutableTest, MissingGameFileExitsNonZero)
{
    RunResult r = RunProgram("-game missing.win");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("Unable to find game!!: " + m_dir + "/missing.win"), std::string::npos) << r.output;
}

TEST_F(ExecutableTest, TheCountGameEndsTheProcessWithExitCode7)
{
    // The program with the count game's compiled code linked in, run on the count game's data file.
    Write("count.win", CountGameData());
    RunResult r = RunProgram("-game count.win -output out.txt", TAVRINE_COUNT_EXECUTABLE);
    EXPECT_EQ(r.exitCode, 7) << r.output;
    std::string out = ReadTextFile(m_dir + "/out.txt");
    size_t loop = out.find("Entering main loop.");
    ASSERT_NE(loop, std::string::npos) << out;
    EXPECT_NE(out.find("###game_end###7", loop), std::string::npos) << out;
}

TEST_F(ExecutableTest, HeadlessWithoutAGameFileExitsNonZero)
{
    // The count game's program has no data file beside it.
    RunResult r = RunProgram("-headless", TAVRINE_COUNT_EXECUTABLE);
    EXPECT_EQ(r.exitCode, 1);
}

TEST_F(ExecutableTest, TheGameStartsHeadlessFromTheDataFileBesideIt)
{
    RunResult r = RunProgram("-headless");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Entering main loop."), std::string::npos) << r.output;
}

TEST_F(ExecutableTest, WithoutADisplayTheWindowedGameExitsNonZeroInsteadOfRunningUnseen)
{
    // No X server, no Wayland and no video driver asked for: SDL would fall back to drawing off screen.
    RunResult r = RunProgram("", TAVRINE_EXECUTABLE, "timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("no display to show the window on"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Failed to create mainwindow"), std::string::npos) << r.output;
}

TEST_F(ExecutableTest, DamagedGameFilesExitNonZeroWithAMessage)
{
    std::vector<uint8_t> good = SmallGame();
    std::vector<uint8_t> truncated(good.begin(), good.end() - 5);
    std::vector<uint8_t> wrongLength = good;
    GameData_PutU32(wrongLength.data() + 4, 12345);
    std::vector<uint8_t> badChunk = good;
    GameData_PutU32(badChunk.data() + 12, 0x00FFFFFF); // the first chunk's length
    datapack::FormWriter unknown;
    datapack::WriteGEN8(unknown, datapack::Gen8{});
    unknown.Chunk("ABCD").U32(1);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"truncated.win", truncated},
        {"length.win", wrongLength},
        {"chunk.win", badChunk},
        {"unknown.win", unknown.Build()},
    };
    for (const auto& [name, bytes] : cases) {
        Write(name, bytes);
        RunResult r = RunProgram(std::string("-headless -game ") + name);
        EXPECT_EQ(r.exitCode, 1) << name << "\n" << r.output;
        EXPECT_NE(r.output.find("Failed to load the game"), std::string::npos) << name << "\n" << r.output;
    }
}

// The sanitizers' shadow memory and quarantine add a few hundred megabytes to any run of the program; the bound
// still catches the gigabytes an unbounded size asks for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVRINE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVRINE_TEST_SANITIZED 1
#endif
#endif
#ifdef TAVRINE_TEST_SANITIZED
constexpr long kSmallPeakKilobytes = 1024L * 1024;
#undef TAVRINE_TEST_SANITIZED
#else
constexpr long kSmallPeakKilobytes = 300L * 1024;
#endif

TEST_F(ExecutableTest, SizesNoWindowOrShaderCanUseEndTheLoadWithAClearErrorInLittleMemory)
{
    // A few hundred bytes of file asked for terabytes of swap chain or gigabytes of constant buffer.
    datapack::Gen8 tall;
    tall.projectName = "Small";
    tall.windowHeight = 0x7FFFFFFF;
    datapack::FormWriter window;
    datapack::WriteGEN8(window, tall);

    datapack::FormWriter shader;
    datapack::Gen8 g;
    g.projectName = "Small";
    datapack::WriteGEN8(shader, g);
    datapack::ShaderEntry e;
    e.name = "big";
    e.vertexSource = "#version 330 core\nin vec3 POSITION0;\nvoid main() { gl_Position = vec4(POSITION0, 1.0); }\n";
    e.fragmentSource = "#version 330 core\nlayout(std140, binding = 16) uniform Globals {\nvec4 tint;\n};\n"
                       "out vec4 result;\nvoid main() { result = tint; }\n";
    datapack::WriteSHDR(shader, {e});
    std::vector<uint8_t> bigBuffer = shader.Build();
    for (const auto& c : datapack::ListChunks(bigBuffer)) {
        if (c.tag != "SHDR") continue;
        uint32_t entry = GameData_U32(bigBuffer.data() + c.offset + 4);
        uint32_t fragment = GameData_U32(bigBuffer.data() + entry + 36);
        uint32_t buffers = GameData_U32(bigBuffer.data() + fragment + 28);
        GameData_PutU32(bigBuffer.data() + fragment + buffers + 16, 0xF0000000u);
    }

    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"window.win", window.Build(), "GEN8: window size 640x2147483647 is outside"},
        {"shader.win", bigBuffer, "SHDR: shader big, fragment stage: constant buffer larger than a stage can use"},
    };
    for (const auto& c : cases) {
        Write(c.name, c.bytes);
        long peak = 0;
        RunResult r = RunMeasured({"-headless", "-game", c.name}, m_dir + "/run.txt", &peak);
        EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
        EXPECT_LT(peak, kSmallPeakKilobytes) << c.name << ": peak resident kilobytes";
    }
}

TEST_F(ExecutableTest, HeadlessStartLogsTheStepsInOrder)
{
    Write("small.win", SmallGame());
    RunResult r = RunProgram("-headless -game small.win -debugoutput start.log");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string log = ReadTextFile(m_dir + "/start.log");
    const char* steps[] = {
        "Create Error Form", "Zubo Games Runner v1.0(999)[r32908]",
        "RunnerLoadGame: ", "ZBG Game launching. Game file: ", "Checking if INIFile exists at ", "Reading File ",
        "IFF wad found", "Get Resolution", "Get Header Information", "InitQILFunctions", "HighScore..", "Create Window",
        "CreateWindowEx", "VM Init", "Do The Work", "LoadGameData()", "initialise everything!", "Process Chunk: GEN8",
        "Process Chunk: OPTN", "Process Chunk: QMEN",
        // After the chunk walk: the preparation step by step, then the game starts (headless
        // skips only the main loop).
        "\nPrepareGame()\n", "\nExtension_Prepare() \n", "\nCode_Constant_Prepare() \n", "\nScript_Prepare() \n",
        "\nTimeLine_Prepare() \n", "\nObject_Prepare() \n", "\nRoom_Prepare() \n", "\nInitGraphics() \n",
        "\nFinished PrepareGame() \n", "\nRun_Start\n"};
    size_t at = 0;
    for (const char* step : steps) {
        size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log;
        at = found;
    }
    EXPECT_NE(r.output.find("Entering main loop."), std::string::npos) << r.output;
}

TEST_F(ExecutableTest, AFailedPreparationShowsTheStepsMessageAndExitsWithCodeOne)
{
    // A macro name that breaks the name rule fails the constants step of the preparation.
    datapack::FormWriter f;
    datapack::Gen8 g;
    g.projectName = "Small";
    datapack::WriteGEN8(f, g);
    datapack::Options options;
    options.constants = {{"good_macro", "1"}, {" 2bad ", "2"}, {"later_macro", "3"}};
    datapack::WriteOPTN(f, options);
    datapack::WriteROOM(f, {datapack::Room{}});
    datapack::WriteCodeIndexList(f, "QMEN", {});
    Write("macros.win", f.Build());
    RunResult r = RunProgram("-headless -game macros.win -debugoutput prepare.log");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    size_t bad = r.output.find("Constant name 2bad  is not valid.");
    size_t failed = r.output.find("Failed to define the constants.");
    ASSERT_NE(bad, std::string::npos) << r.output;
    ASSERT_NE(failed, std::string::npos) << r.output;
    EXPECT_LT(bad, failed);
    EXPECT_EQ(r.output.find("Entering main loop."), std::string::npos) << r.output;
    // The preparation stops at the failing step and the game does not start.
    std::string log = ReadTextFile(m_dir + "/prepare.log");
    EXPECT_NE(log.find("\nCode_Constant_Prepare() \n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Script_Prepare()"), std::string::npos) << log;
    EXPECT_EQ(log.find("Run_Start"), std::string::npos) << log;
}

TEST_F(ExecutableTest, ExitFileRunsASecondPass)
{
    Write("first.win", SmallGame());
    Write("second.win", SmallGame());
    RunResult r = RunProgram("-headless -game first.win -exit second.win -debugoutput passes.log");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string log = ReadTextFile(m_dir + "/passes.log");
    size_t first = log.find("RunnerLoadGame: " + m_dir + "/first.win");
    size_t second = log.find("RunnerLoadGame: " + m_dir + "/second.win");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, second);
    EXPECT_EQ(log.find("RunnerLoadGame:", second + 1), std::string::npos); // the second pass has no "-exit"
}
