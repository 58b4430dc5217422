/*
 * Checks how a command line string becomes a parameter list and a set of switches, both read back
 * through global state: CommandLine_Parameter for the tokens and g_CommandLine for the switches.
 * Tests mostly go through ParseFresh, which clears the switches before parsing, while those that
 * study what survives between passes call CommandLine_Parse themselves. The last test runs the
 * opposite way, joining an argument array into a line and parsing that line again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CommandLine.h"

namespace {

std::vector<std::string> Parameters()
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < CommandLine_ParameterCount(); ++i)
        out.emplace_back(CommandLine_Parameter(i));
    return out;
}

// Parsing alone leaves some switches as the previous pass set them, so without this reset one
// test's output file or headless flag would show up in the next.
void ParseFresh(const char* line)
{
    g_CommandLine = CommandLineSwitches{};
    CommandLine_Parse(line);
}

} // namespace

TEST(CommandLine, TokensAndParameterList)
{
    struct Case
    {
        const char* line;
        std::vector<std::string> tokens;
    };
    // Quotes group characters without ending the token, so a"b c"d is one token, ab cd. Runs of
    // blanks or tabs make no empty tokens, but a pair of quotes with nothing inside does. The list
    // keeps the case of each switch as typed.
    const Case cases[] = {
        {"prog -game \"my game.win\"", {"prog", "-game", "my game.win"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
        {"  prog\t\t-noaudio   ", {"prog", "-noaudio"}},
        {"prog \"\" x", {"prog", "", "x"}},
        // Bytes of non-ASCII characters are part of the token, not separators.
        {"prog -game /home/j\xC3\xBCrgen/sp\xC3\xA9l.win", {"prog", "-game", "/home/j\xC3\xBCrgen/sp\xC3\xA9l.win"}},
        {"prog -GAME x", {"prog", "-GAME", "x"}},
    };
    for (const auto& c : cases) {
        ParseFresh(c.line);
        EXPECT_EQ(Parameters(), c.tokens) << c.line;
    }
}

TEST(CommandLine, SwitchesAndArguments)
{
    // Most of these options take one argument or none, but -profiledump takes two here, the file
    // and then the number of seconds.
    ParseFresh("prog -game g.win -noaudio -noerrors -inawindow -output out.txt -debugoutput dbg.txt -sleepmargin 3 "
               "-exit next.win -minidumpdir dumps -fullminidump -profiledump prof.txt 5 -novb -manualvsync -steam");
    const CommandLineSwitches& s = g_CommandLine;
    EXPECT_EQ(s.gameFile, "g.win");
    EXPECT_FALSE(s.audio);
    EXPECT_FALSE(s.showErrorDialogs);
    EXPECT_TRUE(s.inAWindow);
    EXPECT_EQ(s.outputFile, "out.txt");
    EXPECT_EQ(s.debugOutputFile, "dbg.txt");
    EXPECT_TRUE(s.sleepMarginGiven);
    EXPECT_EQ(s.sleepMargin, 3);
    EXPECT_EQ(s.exitFile, "next.win");
    EXPECT_EQ(s.dumpFolder, "dumps");
    EXPECT_TRUE(s.crashHandlers);
    EXPECT_TRUE(s.fullDump);
    EXPECT_EQ(s.profileDumpFile, "prof.txt");
    EXPECT_EQ(s.profileDumpSeconds, 5);
    EXPECT_TRUE(s.vertexBufferMethodGiven);
    EXPECT_EQ(s.vertexBufferMethod, 0);
    EXPECT_TRUE(s.manualVSync);
    EXPECT_TRUE(s.steam);
}

TEST(CommandLine, HeadlessSwitchesOffLoopGcAndSplash)
{
    ParseFresh("prog -headless");
    EXPECT_TRUE(g_CommandLine.headless);
    EXPECT_TRUE(g_CommandLine.noSplash);
    EXPECT_TRUE(g_CommandLine.crashHandlers);
    EXPECT_FALSE(g_CommandLine.fullDump);
    EXPECT_FALSE(g_CommandLine.garbageCollector);
}

TEST(CommandLine, DebugActsOnlyWithoutAGameFile)
{
    // Order decides: -debug is read here while no game file is set and gives flags 2, whereas in
    // the next line -game has already been read and the flags stay 0.
    ParseFresh("prog -debug -game g.win");
    EXPECT_EQ(g_CommandLine.overlayFlags, 2);
    ParseFresh("prog -game g.win -debug");
    EXPECT_EQ(g_CommandLine.overlayFlags, 0);
    // A "data.win" found beside the program counts as a game file set before parsing.
    g_CommandLine = CommandLineSwitches{};
    g_CommandLine.gameFile = "/opt/game/data.win";
    g_CommandLine.gameFileSet = true;
    CommandLine_Parse("prog -debug");
    EXPECT_EQ(g_CommandLine.overlayFlags, 0);
    EXPECT_EQ(g_CommandLine.gameFile, "/opt/game/data.win");
}

TEST(CommandLine, MissingArgumentIsEmptyAndLastOptionWins)
{
    // The final -game has nothing after it, so it must leave gameFileSet false as well as the name
    // empty.
    ParseFresh("prog -output a.txt -output b.txt -game");
    EXPECT_EQ(g_CommandLine.outputFile, "b.txt");
    EXPECT_EQ(g_CommandLine.gameFile, "");
    EXPECT_FALSE(g_CommandLine.gameFileSet);
}

TEST(CommandLine, ParseResetsSwitchesOfTheLastPass)
{
    ParseFresh("prog -noaudio -debug -inawindow -headless -output o.txt");
    ASSERT_FALSE(g_CommandLine.audio);
    // Parsed without ParseFresh, because clearing g_CommandLine first would hide which switches
    // the parser itself resets.
    CommandLine_Parse("prog");
    EXPECT_TRUE(g_CommandLine.audio);
    EXPECT_EQ(g_CommandLine.overlayFlags, 0);
    EXPECT_FALSE(g_CommandLine.inAWindow);
    // Switches outside the per-pass set carry over to the next pass.
    EXPECT_TRUE(g_CommandLine.headless);
    EXPECT_EQ(g_CommandLine.outputFile, "o.txt");
}

TEST(CommandLine, LongTokensAndLongListsAreBounded)
{
    std::string longToken(10000, 'x');
    std::string line = "prog " + longToken;
    // With prog, the long token and -noaudio this makes 153 tokens, more than the list holds.
    for (int i = 0; i < 150; ++i)
        line += " t" + std::to_string(i);
    line += " -noaudio";
    ParseFresh(line.c_str());
    ASSERT_EQ(CommandLine_ParameterCount(), static_cast<int32_t>(COMMAND_LINE_PARAMETER_MAX));
    EXPECT_EQ(std::string(CommandLine_Parameter(1)).size(), COMMAND_LINE_TOKEN_MAX);
    // The cut-off rest of the long token is dropped; it does not become a parameter of its own.
    EXPECT_EQ(std::string(CommandLine_Parameter(2)), "t0");
    // Options past the end of the list still act.
    EXPECT_FALSE(g_CommandLine.audio);
}

TEST(CommandLine, JoinQuotesArgumentsWithBlanks)
{
    // The path with a blank and the empty last argument both need quotes, or the parse below would
    // not find four parameters again.
    const char* argv[] = {"/usr/bin/tavrine", "-game", "/tmp/my game/data.win", ""};
    std::string line = CommandLine_Join(4, argv);
    EXPECT_EQ(line, "/usr/bin/tavrine -game \"/tmp/my game/data.win\" \"\"");
    ParseFresh(line.c_str());
    EXPECT_EQ(g_CommandLine.gameFile, "/tmp/my game/data.win");
    EXPECT_EQ(CommandLine_ParameterCount(), 4);
}
