// The command line: split into tokens, every token kept in the parameter list (read by parameter_count and
// parameter_string), and the runner's switches set from the options it knows. Parsed once per pass of the
// restart loop, before the modules start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bounds of the tokeniser. Longer tokens are cut (the rest of the token is skipped); tokens past the list's
// capacity are still read and acted on as options but not recorded.
constexpr size_t COMMAND_LINE_TOKEN_MAX = 4095;
constexpr size_t COMMAND_LINE_PARAMETER_MAX = 100;

// Switches set by the command line. Each is read by the area named in the comment.
struct CommandLineSwitches
{
    std::string gameFile;              // "-game": the game data file of this pass (empty: none)
    bool gameFileSet = false;          // a game file is set (by "-game" or a "data.win" beside the program)
    int32_t overlayFlags = 0;          // "-debug" (2), "-audiodebug" (0x10): the debug overlay
    bool debugSwitch = false;          // "-debug": recorded
    bool physicsAssertHandler = false; // "-debug": the physics assertion handler is installed
    bool scriptTrace = false;          // "-trace"
    bool vmTrace = false;              // "-vmtrace": recorded
    bool extensionCalls = true;        // "-ext" turns native extension calls off
    bool showErrorDialogs = true;      // "-noerrors" turns the error dialog off
    bool codeExecution = true;         // "-oldexec" turns Code_Execute of code entries off
    bool audio = true;                 // "-noaudio"
    bool inAWindow = false;            // "-inawindow": full screen cleared
    bool crashHandlers = false;        // "-minidump", "-fullminidump", "-headless"
    bool fullDump = false;             // "-fullminidump"
    bool outputDebugString = false;    // "-outputdebugstring"
    std::string dumpFolder;            // "-minidumpdir"
    std::string exitFile;              // "-exit": the game file of a further pass
    std::string dirArgument;           // "-dir": recorded
    std::string debugPath;             // "-zbdebugpath": recorded
    bool recordInput = false;          // "-record"
    bool playbackInput = false;        // "-playback"
    std::string inputFile;             // "-record" / "-playback" file
    bool steam = false;                // "-steam"
    bool software = false;             // "-software": recorded
    bool intel = false;                // "-intel": recorded (two switches in the original table)
    bool intelSecond = false;
    bool networkDebug = false;      // "-networkdebug"
    bool debuggerLink = false;      // "-debugger <port>": the remote debugger link is started
    int32_t debuggerPort = 0;
    int32_t debuggerPingPort = 0;   // "-debuggerping <port>": the UDP announcement to 127.0.0.1 goes there
    bool vanillaGfx = false;        // "-vanillaGFX": recorded
    std::string outputFile;         // "-output"
    std::string debugOutputFile;    // "-debugoutput"
    bool headless = false;          // "-headless"
    bool noSplash = false;          // "-headless"
    bool garbageCollector = true;   // "-headless" turns it off
    std::string profileDumpFile;    // "-profiledump" file
    int32_t profileDumpSeconds = 0; // "-profiledump" interval
    bool sleepMarginGiven = false;  // "-sleepmargin"
    int32_t sleepMargin = 0;
    bool vertexBufferMethodGiven = false; // "-multivb" / "-novb"
    int32_t vertexBufferMethod = 0;       // 2 several buffers ("-multivb"), 0 none ("-novb")
    bool compressTextures = false;        // "-compresstextures": recorded
    bool manualVSync = false;   // "-manualvsync": the alternative sync method; options.ini no longer changes it
    bool noDirectInput = false; // "-nodirectinput"
    bool runTest = false;       // "-runTest": recorded
};

extern CommandLineSwitches g_CommandLine;

// Resets the per-pass switches (code execution, overlay and debug, extension calls, input recording and
// playback, audio, in-a-window) and parses the text; the other switches keep their values from an earlier pass,
// and the game file chosen before parsing counts for "-debug". A null or empty text only resets.
void CommandLine_Parse(const char* commandLine);
// The next token from `position`; returns the position after it, or null at the end of the text (no token).
// The token is written to `token` and recorded in the parameter list.
const char* CommandLine_NextArg(const char* position, std::string& token);

// The parameter list: the program path first.
int32_t CommandLine_ParameterCount();
const char* CommandLine_Parameter(int32_t index); // null outside the list

// Joins argv into one command line, quoting arguments that hold blanks or are empty.
std::string CommandLine_Join(int argc, const char* const* argv);
