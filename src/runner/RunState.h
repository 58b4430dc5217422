// The process-wide run state of the program entry and restart loop, the message pump and the scheduler
// resolution.
#pragma once

#include <cstdint>
#include <string>

struct RunState
{
    int32_t exitCode = 0;         // the process exit code
    uint64_t mainThreadId = 0;    // the message pump runs only on this thread
    std::string commandLine;      // the whole command line of this pass
    bool restart = false;         // another pass follows
    bool running = false;         // the main loop runs
    bool quitReceived = false;    // the pump took the quit message
    bool noMainLoop = false;      // "-headless": the main loop is not entered
    bool crashHandler = false;    // crash handlers installed
    bool schedulerSet = false;    // a timer period is in force
    uint32_t schedulerPeriod = 0; // that period in milliseconds
    int32_t savedSleepMargin = 0; // the sleep margin before the period was set
    bool quitPosted = false;      // a quit message waits for the pump
    bool fatalErrorEnd = false;   // a fatal error asked the game to stop at once
    bool startFailed = false;     // start-up, loading or preparation failed: the pass ends with a failure
    bool debuggerPaused = false;  // the debugger link holds the game
    // The start-up's look for a game file: the data.win beside the program that was not taken because its code is
    // compiled into another program (empty: none), and why the open-file dialog could not be shown (empty: it
    // was, or it was not needed).
    std::string besideNotBytecode;
    std::string noDialogReason;
};
extern RunState g_RunState;

// Empties the message queue: a posted quit stops the main loop. Does nothing off the main thread.
void ProcessMessages();
// Posts the quit message to the main window.
void Runner_PostQuit();

// The main loop: frames of the frame loop (Run_Frame) while the running flag is set (not at all with
// "-headless"), pumping messages after each; then, when the running flag is off, the game end (Run_GameEnd).
void Runner_RunMainLoop();
// The main loop's two steps, handed to Runner_RunMainLoopWith: one frame and the game end; without a frame
// routine there is no loop.
struct MainLoopRoutines
{
    void (*frame)() = nullptr;
    void (*gameEnd)() = nullptr;
};
// Used only by tests: the main loop with other steps in place of the frame loop's (Runner_RunMainLoop runs it
// with Run_Frame and Run_GameEnd).
void Runner_RunMainLoopWith(const MainLoopRoutines& loop);

// Timer period: <= 0 only releases the one in force; otherwise clamped to the device range; the sleep margin is
// lowered to the period while it is in force.
void Scheduler_SetResolution(int32_t milliseconds);
// The period in force, or -1.
int32_t Scheduler_GetResolution();
// The timer device's range.
constexpr uint32_t SCHEDULER_PERIOD_MIN = 1;
constexpr uint32_t SCHEDULER_PERIOD_MAX = 1000;
// Releases the period at the end of the process, restoring the sleep margin.
void Scheduler_Release();

// The per-pass reset at the end of every pass.
void Run_ResetPass();

// "@" file moves: every file of the folder whose name holds "@" moves to the path that its name gives with
// "@" as the folder separator (folders are created); hidden, read-only and special files and all folders stay.
// Names that would leave the folder (empty, "." or ".." parts) and paths of more than 2047 bytes are skipped.
// Returns the number of files moved.
int32_t Runner_MoveAtFiles(const std::string& folder);

// The remote debugger link sits above the runner: the program installs its start-up step (run every pass once
// the interpreter is installed: it reads the command line and starts the link when asked) and its shut-down step
// (run before networking shuts down). Without them there is no debugger link.
struct DebuggerRoutines
{
    void (*startUp)() = nullptr;
    void (*shutDown)() = nullptr;
    // A run-time error while a debugger is connected: the debugger gets the text and holds the game until it
    // resumes it; true then (no dialog is shown), false without a connected debugger.
    bool (*errorBreak)(const char* text) = nullptr;
    // The source line of the interpreter's current instruction from the debug information (line, and the line's
    // text, valid until the next call); false when the code has none.
    bool (*interpreterLine)(int32_t* line, const char** sourceLine) = nullptr;
};
void Runner_SetDebuggerRoutines(const DebuggerRoutines& routines);
const DebuggerRoutines& Runner_DebuggerRoutines();

// The whole program: the entry steps and the restart loop. Returns the exit code.
int Runner_Main(int argc, const char* const* argv);
