// The runtime side of the remote debugger link: the debug server and its per-frame poll with the UDP ping that
// announces the runner, the connected and paused states, the break loop that holds the game at a breakpoint,
// breakpoints set by the debugger, the queue of event messages and the console text that the status reply
// carries, the instance picked with the mouse while paused, and the "Debugger Thread" that keeps the link alive
// while a modal dialog blocks the main thread.
//
// The link is started only when the command line asks for it ("-debugger <port>"); otherwise no server exists,
// TickDebugger returns at once and nothing is ever armed. The messages and the console text are queued either way.
// Everything runs on the main thread, except the debugger thread's polls while a dialog is open.
#pragma once

#include <cstdint>

class zbSocket;

constexpr int32_t DEBUG_MAX_MESSAGES = 4096;
constexpr int32_t DEBUG_MESSAGE_TEXT = 512;           // formatting buffer; at most 511 bytes are kept
constexpr int32_t DEBUG_CONSOLE_TEXT = 32768;         // the console-text buffer
constexpr int32_t DEBUG_CONSOLE_LIMIT = 32766;        // a text that would pass this length is dropped
constexpr int32_t DEBUG_MAX_RATE_SAMPLES = 128;       // frame-rate samples between two status replies
constexpr int64_t DEBUG_PING_INTERVAL_MICROS = 500000;
constexpr int64_t DEBUG_START_WAIT_MICROS = 10000000; // the longest start-up wait for the first breakpoints

// Message categories.
constexpr int32_t DEBUG_MESSAGE_SCRIPT = 1;
constexpr int32_t DEBUG_MESSAGE_FLOW = 2;
constexpr int32_t DEBUG_MESSAGE_GRAPHICS = 4;

struct DebugLinkOptions
{
    int32_t port = 0;                     // the TCP port of the debug server (0: any free one)
    const char* pingAddress = "127.0.0.1"; // where the "QMS:Ping" announcement goes until a debugger connects
    int32_t pingPort = 0;                  // 0: no ping
    // Script preparation waits (polling the link) until the debugger's first breakpoint packet has arrived, the
    // debugger has gone after connecting, the game is quitting, or waitLimitMicros have passed.
    bool waitForBreakpoints = false;
    int64_t waitLimitMicros = DEBUG_START_WAIT_MICROS;
};

// The program's start-up step (every pass): the event messages of the other areas are queued here, and with
// "-debugger <port>" on the command line the link is started and polled at the end of every frame, and the
// first script preparation waits for the debugger's breakpoints. The shut-down step closes it.
void Debug_StartUp();
// The routines the program entry hands to the runner (start-up, shut-down, error break, interpreter lines).
struct DebuggerRoutines;
DebuggerRoutines Debug_ProgramRoutines();
void Debug_ShutDown();

// Makes the debug server; false when it could not listen. Shut-down closes it.
bool Debug_InitRemoteInterface(const DebugLinkOptions& options);
void Debug_ShutdownRemoteInterface();
bool Debug_HasServer();
// The port the debug server listens on (0 without one).
int32_t Debug_ServerPort();

// Once per frame (and from the interpreter's debug loop): polls the server, pings, collects a rate sample.
void TickDebugger();
// Once per frame: re-arms the breakpoints after a restart.
void Debug_RearmAtFrame();
// The frame loop's debugger step: the re-arm, then the poll.
void Debug_FrameTick();

void Debug_SetConnected(bool connected);
bool Debug_IsConnected();
void Debug_SetPaused(bool paused);
bool Debug_IsPaused();
// Holds the game while the debugger inspects it: 1 when the debugger asked for a step, 0 when the game resumed.
int32_t Debug_BreakLoop();
// A run-time error while a debugger is connected: the text goes to the debugger, stepping is cancelled and the
// game waits in the break loop until resumed; true then, false (nothing done) without a connected debugger.
bool Debug_BreakOnError(const char* text);
// Closes the UDP ping socket (a debugger has connected).
void DebuggerDestroyIPSocket();

// Queues an event message (printf-style); dropped once 4096 are queued.
void Debug_AddMessage(int32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends console output for the next status reply; a text that would pass 32766 bytes is dropped whole.
void Debug_AddConsoleOutput(const char* text);
// The last run-time error report's text, sent once with the next status details.
void Debug_SetLastError(const char* text);

// The instance under the mouse, on the poll in which mouse button 1 goes down while paused.
void Debug_PickInstanceUnderMouse();
int32_t Debug_PickedInstance();

// Around modal dialogs while a debugger is connected: a thread polls the server every 16 ms.
void Debug_StartThread();
void Debug_StopThread();
bool Debug_ThreadRunning();
