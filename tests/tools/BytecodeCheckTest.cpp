// `datapack bytecode` loads what it wrote as the runner does: a program the runner would refuse ends the command
// with the line of code.asm and the instruction, what the instruction expected and what it found, and leaves no
// data file behind; a good program is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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
        return Run("bytecode '" + m_dir.string() + "' '" + (m_dir / "game.win").string() + "'");
    }

    // Runs the command with these arguments; its exit code and its output.
    std::pair<int, std::string> Run(const std::string& arguments)
    {
        const std::string command = std::string("'") + TAVRINE_DATAPACK_EXECUTABLE + "' " + arguments + " 2>&1";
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
    EXPECT_NE(output.find("code.asm: line 9: the code of qil_Object_o_checked_Step_0 (code entry 1, line 9 of its "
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

// The mistakes a developer makes in a small game, each named by the file to fix, and for code by the line of
// code.asm the faulty instruction is written on and its code entry, whatever the line above it holds.
TEST_F(BytecodeCheckTest, EachMistakeNamesTheFileTheLineAndTheEntry)
{
    const std::string head = "code qil_GlobalScript_scr\n    exit\nend\n\ncode qil_Object_o_checked_Step_0\n";
    // Lines 6 to 8 of code.asm; the call's value then reaches a bf, which takes a bool: refused at byte 24.
    const std::string call = "    push.d 1\n    conv.d.v\n    call floor 1\n";
    const std::string refused = "the code of qil_Object_o_checked_Step_0 (code entry 1, line 10 of its source: bf "
                                "done) is refused: at 24: bf expects a 4-byte slot";
    const std::string objectFile = "objects/o_checked.json";
    const std::string twoSprites = R"({"sprites": [
        {"index": 0, "name": "spr_a", "generator": "mask", "width": 4, "height": 4},
        {"index": 1, "name": "spr_b", "generator": "mask", "width": 4, "height": 4}]})";
    struct Case
    {
        const char* what;
        std::string code;     // code.asm
        std::string object;   // objects/o_checked.json, or empty for the fixture's
        std::string sprites;  // sprites.json, or empty for none
        std::string expected; // in the command's output
    };
    auto object = [](const std::string& fields) {
        return R"({"index": 0, "name": "o_checked", "parent": null, "depth": 0, "visible": true,
                   "persistent": false, "events": ["Step_0"], "functions": [], )" + fields + "}";
    };
    const Case cases[] = {
        {"a comment above", head + call + "    ; the test\n    bf done\ndone:\n    exit\nend\n", "", "",
         "code.asm: line 10: " + refused},
        {"a blank line above", head + call + "\n    bf done\ndone:\n    exit\nend\n", "", "",
         "code.asm: line 10: " + refused},
        {"a label above", head + call + "here:\n    bf done\ndone:\n    exit\nend\n", "", "",
         "code.asm: line 10: " + refused},
        {"a misspelt built-in",
         head + "    push.d 1\n    conv.d.v\n    ; round it down\n    call flor 1\n    popz.v\n    exit\nend\n", "", "",
         "code.asm: line 9: the code of qil_Object_o_checked_Step_0 names flor, which is neither a built-in nor a "
         "script of the game (Unable to find function flor)"},
        {"a misspelt script pushed as a value",
         head + "    pushfn qil_Script_nowhere\n    popz.i\n    exit\nend\n", "", "",
         "code.asm: line 6: the code of qil_Object_o_checked_Step_0 names qil_Script_nowhere"},
        {"a sprite index past the sprites", head + "    exit\nend\n", object(R"("sprite": 7, "mask": null)"),
         twoSprites,
         objectFile + ": \"sprite\" is 7, which names no sprite (sprites.json gives the indices 0, 1; null for none)"},
        {"a mask index without sprites", head + "    exit\nend\n", object(R"("sprite": null, "mask": 0)"), "",
         objectFile + ": \"mask\" is 0, which names no sprite"},
    };
    for (const Case& c : cases) {
        std::ofstream(m_dir / "code.asm") << c.code;
        std::ofstream(m_dir / "objects" / "o_checked.json") << (c.object.empty() ? std::string(kObject) : c.object);
        if (c.sprites.empty())
            fs::remove(m_dir / "sprites.json");
        else
            std::ofstream(m_dir / "sprites.json") << c.sprites;
        const auto [code, output] = Run("bytecode '" + m_dir.string() + "' '" + (m_dir / "game.win").string() + "'");
        EXPECT_EQ(code, 1) << c.what << ": " << output;
        EXPECT_NE(output.find("datapack: " + m_dir.string() + "/" + c.expected), std::string::npos)
            << c.what << ": " << output;
        EXPECT_FALSE(fs::exists(m_dir / "game.win")) << c.what;
    }
}

// The same object with a sprite the game has is written: the check refuses only the index that names nothing.
TEST_F(BytecodeCheckTest, AnObjectWithoneOfTheSpritesIsWritten)
{
    std::ofstream(m_dir / "sprites.json")
        << R"({"sprites": [{"index": 0, "name": "spr_a", "generator": "mask", "width": 4, "height": 4}]})";
    std::ofstream(m_dir / "objects" / "o_checked.json")
        << R"({"index": 0, "name": "o_checked", "parent": null, "sprite": 0, "mask": 0, "events": ["Step_0"]})";
    const auto [code, output] = Pack("    exit\n");
    EXPECT_EQ(code, 0) << output;
    EXPECT_TRUE(fs::exists(m_dir / "game.win"));
}

// Parents that lead back to an object: the object's file is named, with the chain, and not the data file.
TEST_F(BytecodeCheckTest, AParentCycleNamesTheObjectsFile)
{
    std::ofstream(m_dir / "objects" / "o_checked.json")
        << R"({"index": 0, "name": "o_checked", "parent": "o_other", "events": ["Step_0"]})";
    std::ofstream(m_dir / "objects" / "o_other.json") << R"({"index": 1, "name": "o_other", "parent": "o_checked"})";
    const auto [code, output] = Pack("    exit\n");
    EXPECT_EQ(code, 1) << output;
    EXPECT_NE(output.find("datapack: " + (m_dir / "objects" / "o_checked.json").string() +
                          ": the parents of object o_checked form a cycle (o_checked -> o_other -> o_checked)"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("game.win"), std::string::npos) << output;
}

// "datapack bytecode <folder> out/game.win" makes out/ (and the folders above it) when they are missing.
TEST_F(BytecodeCheckTest, TheDataFilesFolderIsMade)
{
    std::ofstream(m_dir / "code.asm") << "code qil_GlobalScript_scr\n    exit\nend\n"
                                      << "code qil_Object_o_checked_Step_0\n    exit\nend\n";
    const fs::path out = m_dir / "out" / "deeper" / "game.win";
    const auto [code, output] = Run("bytecode '" + m_dir.string() + "' '" + out.string() + "'");
    EXPECT_EQ(code, 0) << output;
    EXPECT_TRUE(fs::exists(out));
    EXPECT_TRUE(fs::exists(m_dir / "out" / "deeper" / "game.zbdebug"));
}

// The list of built-ins holds the registration's names and counts, one a line, in alphabetical order.
TEST_F(BytecodeCheckTest, TheBuiltinListGivesEachNameAndItsCount)
{
    const fs::path list = m_dir / "list" / "builtins.txt";
    const auto [code, output] = Run("builtins '" + list.string() + "'");
    ASSERT_EQ(code, 0) << output;
    std::ifstream in(list);
    std::string line, previous;
    std::map<std::string, int> counts;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.rfind(' '); // the count is the last word
        ASSERT_NE(space, std::string::npos) << line;
        const std::string name = line.substr(0, space);
        EXPECT_LT(previous, name) << "the list is in alphabetical order, each name once";
        previous = name;
        counts[name] = std::stoi(line.substr(space + 1));
    }
    EXPECT_EQ(counts["draw_rectangle"], 5);
    EXPECT_EQ(counts["floor"], 1);
    EXPECT_EQ(counts["show_debug_message"], 1);
    EXPECT_EQ(counts["game_end"], -1);
    EXPECT_EQ(counts.count("draw_set_colur"), 0u);
}

} // namespace
