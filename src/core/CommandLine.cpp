/*
 * Turns the text of a command line into tokens and sets the runner's switches in g_CommandLine
 * from them. CommandLine_Parse walks the text with CommandLine_NextArg, which also appends the
 * tokens it reads to the shared parameter list, so option arguments count as parameters too.
 * CommandLine_Join goes the other way and builds text that splits back into the same arguments,
 * apart from quote characters and over-long tokens. Parsing rebuilds the list, so parameters are
 * read after it.
 */
#include "core/CommandLine.h"

#include <cstdlib>
#include <cstring>

CommandLineSwitches g_CommandLine;

namespace {

std::vector<std::string> g_parameters;

// Separators are the blanks and control characters (bytes 1 to 32). Bytes of multi-byte UTF-8 characters are
// ordinary token bytes, so unquoted non-ASCII paths stay whole.
bool IsSeparator(unsigned char c)
{
    // NUL is excluded so that a run of separators ends at the terminator instead of reading past
    // it.
    return c != 0 && c <= 32;
}

} // namespace

const char* CommandLine_NextArg(const char* position, std::string& token)
{
    // Cleared before the scan, so the caller sees an empty token when null is returned.
    token.clear();
    // Read as unsigned: with a signed char, bytes from 0x80 up would be negative.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(position);
    while (IsSeparator(*p))
        ++p;
    if (*p == 0) return nullptr;
    // Quotes toggle in mid-token and are dropped: `"my game".win` gives the one token `my
    // game.win`, and `""` gives an empty token with a non-null return. An unclosed quote runs to
    // the end of the text.
    bool quoted = false;
    while (*p != 0 && (quoted || !IsSeparator(*p))) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (token.size() < COMMAND_LINE_TOKEN_MAX) {
            token.push_back(static_cast<char>(*p));
        }
        ++p;
    }
    // Recorded after cutting, so the list holds the same text the caller gets.
    if (g_parameters.size() < COMMAND_LINE_PARAMETER_MAX) g_parameters.push_back(token);
    return reinterpret_cast<const char*>(p);
}

void CommandLine_Parse(const char* commandLine)
{
    // The switches every pass starts from; the others keep what an earlier pass gave them (a second pass
    // started by "-exit" stays headless and keeps its output files).
    CommandLineSwitches& r = g_CommandLine;
    r.codeExecution = true;
    r.overlayFlags = 0;
    r.debugSwitch = false;
    r.physicsAssertHandler = false;
    r.extensionCalls = true;
    r.recordInput = false;
    r.playbackInput = false;
    r.audio = true;
    r.inAWindow = false;
    // Leaves before the parameter list is cleared: an empty line keeps the parameters of an
    // earlier pass.
    if (commandLine == nullptr || *commandLine == 0) return;

    // CommandLine_NextArg only appends, so without this a further pass would add its tokens behind
    // the old ones. It also ends the life of pointers handed out by CommandLine_Parameter.
    g_parameters.clear();
    CommandLineSwitches& s = g_CommandLine;
    const char* p = commandLine;
    std::string token;
    // The argument of an option: the next token, or the empty text at the end of the line.
    auto argument = [&p](std::string& out) {
        // An earlier argument may have reached the end and left p null, which CommandLine_NextArg
        // would dereference. An option with two arguments can get here.
        if (p == nullptr) {
            out.clear();
            return;
        }
        p = CommandLine_NextArg(p, out);
    };
    while (p != nullptr && *p != 0) {
        p = CommandLine_NextArg(p, token);
        // Only separators were left, as with trailing blanks: there is no token to compare.
        if (p == nullptr) break;
        std::string arg;
        if (token == "-game") {
            argument(arg);
            s.gameFile = arg;
            // A "-game" at the end of the line gets empty text, which clears both the file and
            // this flag.
            s.gameFileSet = !arg.empty();
        } else if (token == "-debug") {
            // Order matters: "-debug" has no effect once a game file is set, so "-debug -game x"
            // turns debugging on and "-game x -debug" does not.
            if (!s.gameFileSet) {
                s.overlayFlags = 2;
                s.physicsAssertHandler = true;
                s.debugSwitch = true;
            }
        } else if (token == "-trace") {
            s.scriptTrace = true;
        } else if (token == "-vmtrace") {
            s.vmTrace = true;
        } else if (token == "-ext") {
            s.extensionCalls = false;
        } else if (token == "-noerrors") {
            s.showErrorDialogs = false;
        } else if (token == "-oldexec") {
            s.codeExecution = false;
        } else if (token == "-noaudio") {
            s.audio = false;
        } else if (token == "-inawindow") {
            s.inAWindow = true;
        } else if (token == "-minidump") {
            s.crashHandlers = true;
            s.fullDump = false;
        } else if (token == "-fullminidump") {
            s.crashHandlers = true;
            s.fullDump = true;
        } else if (token == "-outputdebugstring") {
            s.outputDebugString = true;
        } else if (token == "-minidumpdir") {
            // The argument is taken whatever it looks like: "-minidumpdir -steam" makes "-steam"
            // the folder and leaves the steam switch alone.
            argument(s.dumpFolder);
        } else if (token == "-exit") {
            argument(s.exitFile);
        } else if (token == "-dir") {
            argument(s.dirArgument);
        } else if (token == "-zbdebugpath") {
            argument(s.debugPath);
        } else if (token == "-record") {
            // Shared with "-playback": when both are given, the later file name replaces the
            // earlier one while both flags stay set.
            argument(s.inputFile);
            s.recordInput = true;
        } else if (token == "-playback") {
            argument(s.inputFile);
            s.playbackInput = true;
        } else if (token == "-steam") {
            s.steam = true;
        } else if (token == "-software") {
            s.software = true;
        } else if (token == "-intel") {
            s.intel = true;
            s.intelSecond = true;
        } else if (token == "-audiodebug") {
            // Adds its bit to what is there: after "-debug" the value goes from 2 to 0x12.
            s.overlayFlags |= 0x10;
        } else if (token == "-networkdebug") {
            s.networkDebug = true;
        } else if (token == "-vanillaGFX") {
            s.vanillaGfx = true;
        } else if (token == "-output") {
            argument(s.outputFile);
        } else if (token == "-debugoutput") {
            argument(s.debugOutputFile);
        } else if (token == "-headless") {
            s.headless = true;
            s.noSplash = true;
            s.crashHandlers = true;
            // A "-fullminidump" further along the line sets this again; the later option wins.
            s.fullDump = false;
            s.garbageCollector = false;
        } else if (token == "-profiledump") {
            argument(s.profileDumpFile);
            std::string seconds;
            argument(seconds);
            // A missing or non-numeric interval becomes 0, as atoi yields 0 for text without
            // leading digits.
            s.profileDumpSeconds = std::atoi(seconds.c_str());
        } else if (token == "-debugger") {
            // The remote debugger link: listens on the port (0 or missing: any free one), for this machine only.
            argument(arg);
            s.debuggerLink = true;
            s.debuggerPort = std::atoi(arg.c_str());
        } else if (token == "-debuggerping") {
            argument(arg);
            s.debuggerPingPort = std::atoi(arg.c_str());
        } else if (token == "-sleepmargin") {
            argument(arg);
            // Tells a given margin of 0 apart from no option at all.
            s.sleepMarginGiven = true;
            s.sleepMargin = std::atoi(arg.c_str());
        } else if (token == "-multivb") {
            s.vertexBufferMethodGiven = true;
            s.vertexBufferMethod = 2;
        } else if (token == "-novb") {
            s.vertexBufferMethodGiven = true;
            s.vertexBufferMethod = 0;
        } else if (token == "-compresstextures") {
            s.compressTextures = true;
        } else if (token == "-manualvsync") {
            s.manualVSync = true;
        } else if (token == "-nodirectinput") {
            s.noDirectInput = true;
        } else if (token == "-runTest") {
            s.runTest = true;
        }
    }
}

int32_t CommandLine_ParameterCount()
{
    return static_cast<int32_t>(g_parameters.size());
}

const char* CommandLine_Parameter(int32_t index)
{
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= g_parameters.size()) return nullptr;
    // Points into the list itself: valid only until the list is next changed by parsing or
    // CommandLine_NextArg.
    return g_parameters[static_cast<size_t>(index)].c_str();
}

std::string CommandLine_Join(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i] != nullptr ? argv[i] : "";
        if (i > 0) line.push_back(' ');
        // An empty argument needs its quotes, or it would vanish among the separators: {"run", "my
        // game", ""} becomes `run "my game" ""`, which splits into three tokens again.
        bool quote = *a == 0;
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(a); *c != 0; ++c)
            if (IsSeparator(*c)) quote = true;
        if (quote) line.push_back('"');
        for (const char* c = a; *c != 0; ++c)
            if (*c != '"') line.push_back(*c); // a quote cannot be carried inside a token
        if (quote) line.push_back('"');
    }
    return line;
}
