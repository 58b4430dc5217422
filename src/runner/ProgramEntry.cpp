// The program entry: prepares the process once, then runs one pass per game file (start-up, main loop,
// shut-down) while a pass asks for another.
#include <cstdio>
#include <string>
#include <vector>

#include "core/CommandLine.h"
#include "core/Console.h"
#include "io/Folders.h"
#include "platform/MessageBox.h"
#include "platform/StopSignals.h"
#include "platform/Threads.h"
#include "platform/fs/FileSystem.h"
#include "runner/ErrorReporting.h"
#include "runner/GameData.h"
#include "runner/RunState.h"
#include "runner/StartUp.h"
#include "script/CompiledGame.h"

namespace {

// Whether the file is the data file of a game whose code is compiled into its own program
// (GameData_ImageCodeIsCompiledIn).
bool BesideHoldsCompiledInCode(const std::string& path)
{
    std::vector<uint8_t> image;
    return platform::ReadWholeFile(path, image) && GameData_ImageCodeIsCompiledIn(image.data(), image.size());
}

} // namespace

int Runner_Main(int argc, const char* const* argv)
{
    g_RunState.exitCode = 0;
    g_RunState.mainThreadId = platform::CurrentThreadId();
    g_RunState.commandLine = CommandLine_Join(argc, argv);
    Runner_MoveAtFiles(".");

    g_RunState.restart = true;
    while (g_RunState.restart) {
        g_RunState.restart = false;
        g_RunState.startFailed = false;

        // "data.win" beside the program is the default game file. The program without a compiled game passes over
        // one whose code is compiled into its own program (it has no bytecode to run; the build folder holds
        // Tavrine's beside this program): then there is no game file until -game gives one, and -debug counts.
        std::string exe = GetExecutablePathUTF8();
        std::string beside = FileName_GetFolder(exe) + "data.win";
        g_CommandLine.gameFile.clear();
        g_CommandLine.gameFileSet = false;
        g_RunState.besideNotBytecode.clear();
        if (!exe.empty() && platform::FileExists(beside)) {
            if (CompiledGame_Info() == nullptr && BesideHoldsCompiledInCode(beside)) {
                g_RunState.besideNotBytecode = beside;
            } else {
                g_CommandLine.gameFile = beside;
                g_CommandLine.gameFileSet = true;
            }
        }
        CommandLine_Parse(g_RunState.commandLine.c_str());
        if (!g_CommandLine.outputFile.empty()) Console_SetOutputFile(g_CommandLine.outputFile.c_str());
        if (!g_CommandLine.debugOutputFile.empty()) Console_SetDebugOutputFile(g_CommandLine.debugOutputFile.c_str());
        Console_SetSystemDebugger(g_CommandLine.outputDebugString);
        g_RunState.noMainLoop = g_CommandLine.headless;
        platform::SetDialogsAllowed(!g_CommandLine.headless);

        g_RunState.crashHandler = g_CommandLine.crashHandlers;
        if (g_RunState.crashHandler) Error_InstallCrashHandler();
        if (!g_CommandLine.gameFile.empty()) g_CommandLine.gameFile = platform::AbsolutePath(g_CommandLine.gameFile);

        if (!Runner_InitModules()) return 1;
        Scheduler_SetResolution(static_cast<int32_t>(SCHEDULER_PERIOD_MIN));
        bool started = RunnerStartUp();

        if (started) Runner_RunMainLoop();
        Runner_PostQuit();
        Runner_FreeModules();
        ProcessMessages();
        Runner_SetupRestart();
        // A stop signal ends the process: no further pass starts.
        if (platform::StopSignalReceived() != 0) g_RunState.restart = false;
        Run_ResetPass();
        if (!started || g_RunState.startFailed) {
            g_RunState.exitCode = 1;
            g_RunState.restart = false;
        }
    }
    Scheduler_Release();
    return g_RunState.exitCode;
}
