// `datapack bytecode` loads what it wrote as the runner does: a program the runner would refuse ends the command
// with the line of code.asm and the instruction, what the instruction expected and what it found, and leaves no
// data file behind; a good program is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char* kGame = R"({"name": "Checked", "displayName": "Checked", "windowWidth": 64, "windowHeight": 64,
 "scriptFiles": ["scr"],
 "rooms": [{"index": 0, "name": "rm", "width": 64, "height": 64, "speed": 60,
   "layers": [{"name": "Instances", "depth": 0, "instances": [{"object": "o_checked", "x": 1, "y": 1}]}]}],
 "roomOrder": [0]})";
constexpr const char* kObject = R"({"index": 0, "name": "o_checked", "parent": null, "sprite": null, "mask": null,
 "depth": 0, "visible": true, "persistent": false, "events": ["Step_0"], "functions": []})";
constexpr const char* kScripts = R"({"file": "scr", "scripts": [], "functions": []})";

class BytecodeCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("tavrine-bytecode-check-" + std::to_string(getpid()));
        fs::create_directories(m_dir / "objects");
        fs::create_directories(m_dir / "scripts");
        std::ofstream(m_dir / "game.json") << kGame;
        std::ofstream(m_dir / "objects" / "o_checked.json") << kObject;
        std::ofstream(m_dir / "scripts" / "scr.json") << kScripts;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Runs the command over the folder with this step code; its standard error and exit code.
    std::pair<int, std::string> Pack(const std::string& step)
    {
        std::ofstream(m_dir / "code.asm") << "code qil_GlobalScript_scr\n    exit\nend\n\n"
                                          << "code qil_Object_o_checked_Step_0\n"
                                          << step << "end\n";
        const std::string command = std::string("'") + TAVRINE_DATAPACK_EXECUTABLE + "' bytecode '" + m_dir.string() +
                                    "' '" + (m_dir / "game.win").string() + "' 2>&1";
        std::string output;
        FILE* p = popen(command.c_str(), "r");
        if (p == nullptr) return {-1, ""};
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            output += buffer;
        const int status = pclose(p);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
    }

    fs::path m_dir;
};

TEST_F(BytecodeCheckTest, AProgramTheRunnerWouldRefuseIsRefusedWithItsLine)
{
    // Line 9 of code.asm (byte 24 of the entry): bf after a call takes the call's value, not a bool.
    const auto [code, output] = Pack("    push.d 1\n    conv.d.v\n    call floor 1\n    bf done\ndone:\n    exit\n");
    EXPECT_EQ(code, 1) << output;
    EXPECT_NE(output.find("code.asm: line 9: the code of qil_Object_o_checked_Step_0 (code entry 1, line 5 of its "
                          "source: bf done) is refused: at 24: bf expects a 4-byte slot (type i, f or b) on top of "
                          "the stack, and finds a value (type v) there"),
              std::string::npos)
        << output;
    EXPECT_FALSE(fs::exists(m_dir / "game.win"));
    EXPECT_FALSE(fs::exists(m_dir / "game.zbdebug"));
}

TEST_F(BytecodeCheckTest, AProgramTheRunnerLoadsIsWritten)
{
    const auto [code, output] =
        Pack("    push.d 1\n    conv.d.v\n    call floor 1\n    conv.v.b\n    bf done\ndone:\n    exit\n");
    EXPECT_EQ(code, 0) << output;
    EXPECT_TRUE(fs::exists(m_dir / "game.win"));
    EXPECT_TRUE(fs::exists(m_dir / "game.zbdebug"));
}

} // namespace
