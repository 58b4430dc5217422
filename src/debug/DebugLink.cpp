/*
 * Runs the debugger connection around one shared link state. Start-up creates the server, then
 * hooks the link into the network code, the interpreter, modal dialogs and the frame loop. From
 * then on TickDebugger polls the server once a frame or from long-running script code, while the
 * break loop and the debugger thread poll it directly. Incoming packets change the shared state,
 * and the loops that hold the game watch that state to know when to go on. Messages, console text
 * and rate samples gather there until a Take function writes them out and empties them. Shut-down
 * undoes the hooks and resets the state.
 */
#include "debug/DebugLink.h"
#include "debug/DebugSourceLines.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/CInstance.h"
#include "core/Console.h"
#include "core/Mutex.h"
#include "core/Thread.h"
#include "core/Timing.h"
#include "datafile/GeneralInfo.h"
#include "overlay/DebugOverlay.h"
#include "debug/DebugProtocol.h"
#include "debug/DebugReferences.h"
#include "debug/DebugLinkState.h"
#include "debug/DebugWire.h"
#include "input/InputState.h"
#include "io/NetServer.h"
#include "library/LibraryServices.h"
#include "core/CommandLine.h"
#include "io/NetSocket.h"
#include "io/SocketTable.h"
#include "platform/MessageBox.h"
#include "render/WindowMapping.h"
#include "render/WindowOperations.h"
#include "room/Room.h"
#include "runner/FrameLoop.h"
#include "runner/MainWindow.h"
#include "runner/Profiler.h"
#include "runner/RunState.h"
#include "script/Interpreter.h"

namespace {

DebugLinkState g_link;

// The debugger thread: its stop flag is guarded by "TermMutex".
struct DebuggerThreadRecord
{
    Thread thread;
    Mutex termMutex{"TermMutex"};
    bool stop = false;
};
// Null when no thread is running; Debug_ThreadRunning tests just this pointer.
DebuggerThreadRecord* g_debuggerThread = nullptr;

void LinkConsoleHook(const char* text)
{
    Debug_AddConsoleOutput(text);
}

void PollServer()
{
    if (g_link.server == nullptr) return;
    // The socket table stays locked for the whole poll, whichever thread makes it.
    SocketTableLock lock;
    g_link.server->Poll();
}

// What the debug server tells the link about its clients.
void OnDebuggerPacket(zbSocket* client, const uint8_t* bytes, int32_t size)
{
    ProcessDebugPacket(client, bytes, size);
}

void OnDebuggerConnected(zbSocket*)
{
    // This also turns the ping off. It does not come back when the debugger leaves, only when the
    // remote interface is set up again.
    DebuggerDestroyIPSocket();
    Debug_SetConnected(true);
}

void OnDebuggerGone()
{
    // Breakpoints are disarmed before their list is cleared. Ending the pause matters as well: it
    // releases a game held in the break loop and drops the references given to the debugger.
    VM_DisarmBreakpoints();
    Debug_ClearBreakpoints();
    Debug_FreeBreakpointConditions();
    Debug_SetPaused(false);
    Debug_SetConnected(false);
}

void SendPing()
{
    OutputConsole.Output("PingIP %s Port:%d\n", g_link.pingAddress, g_link.pingPort);
    if (g_link.pingSocket != nullptr && g_link.pingSocket->handle != platform::net::kInvalidHandle) {
        static const char kPing[8] = {'Q', 'M', 'S', ':', 'P', 'i', 'n', 'g'};
        const int32_t r = g_link.pingSocket->SendTo(g_link.pingAddress, g_link.pingPort, kPing, 8);
        // A result of 0 is logged as 8, the length of the message; other results are logged
        // unchanged.
        DiagnosticConsole.Output("---sent= %d\n", r == 0 ? 8 : r);
    }
}

// A modal dialog blocks the main thread: the debugger thread answers meanwhile.
void AroundModalDialog(bool opening)
{
    if (opening) {
        if (Debug_IsConnected()) Debug_StartThread();
    } else if (Debug_ThreadRunning()) {
        // Closing tests for the thread and not for the connection, because the debugger may leave
        // while the dialog is open and the thread must still be stopped.
        Debug_StopThread();
    }
}

int64_t LinkNow()
{
    return Timing_Time();
}

void LinkTickFromInterpreter()
{
    TickDebugger();
}

void LinkBreakLoop()
{
    Debug_BreakLoop();
}

void LinkSuspendProfiler()
{
    Profiler::SetSuspended(true);
}

int64_t DebuggerThreadBody(Thread* thread)
{
    auto* record = static_cast<DebuggerThreadRecord*>(thread->m_pUserData);
    for (;;) {
        PollServer();
        bool stop;
        {
            // The flag is copied under the lock and the lock is released before the sleep, so
            // Debug_StopThread can set it without waiting out the 16 ms.
            MutexLock lock(record->termMutex);
            stop = record->stop;
        }
        if (stop) break;
        Thread_Sleep(16);
    }
    return 0;
}

} // namespace

DebugLinkState& Debug_State()
{
    return g_link;
}

// Clears what gathers during a session: queued output, samples, the pick, stepping and requests.
// The server, the ping and the connected flag are left alone, so Debug_ShutdownRemoteInterface
// deals with those itself.
void Debug_ResetLinkState()
{
    g_link.messages.clear();
    g_link.messagesOverflowed = false;
    // Emptying the buffer makes the next Debug_AddConsoleOutput allocate it again at full size.
    g_link.consoleText.clear();
    g_link.consoleLength = 0;
    g_link.rateSamples.clear();
    g_link.rateSum = 0.0;
    g_link.rateCount = 0;
    g_link.lastError.clear();
    g_link.pickedInstance = -1;
    g_link.stepMode = -1;
    g_link.stepLine = -1;
    g_link.stepCode = nullptr;
    g_link.stepDepth = 0;
    g_link.paused = false;
    DebugOverlay_SetDebuggerHolds(false);
    g_link.quitRequest = false;
    g_link.rearmRequest = false;
    g_link.firstBreakpointPacket = false;
}

// ---- start-up and shut-down ----

namespace {

void QueueLibraryMessage(int32_t category, const char* text)
{
    Debug_AddMessage(category, "%s", text);
}

} // namespace

namespace {

// Script preparation's wait (once): the link is polled until the debugger's first breakpoint packet arrives. It
// ends early when a debugger that had connected goes away or the game is asked to quit, and after the limit
// in any case, so that a run nobody attaches to still starts.
void WaitForFirstBreakpoints()
{
    // Cleared before anything else, so that a later script preparation does not wait again,
    // however this one ends.
    g_VMDebugger.startUpWait = nullptr;
    if (g_link.server == nullptr || g_link.firstBreakpointPacket) return;
    OutputConsole.Output("Waiting for debugger to connect...\n");
    const int64_t start = Timing_Time();
    // Remembers whether a debugger was ever there. Without it, the time before the first
    // connection would look like a lost debugger and end the wait at once.
    bool wasConnected = g_link.connected;
    while (!g_link.firstBreakpointPacket) {
        TickDebugger();
        wasConnected = wasConnected || g_link.connected;
        // The server is tested again because TickDebugger can shut the link down when a quit was
        // requested.
        if (g_link.server == nullptr || g_RunState.quitPosted || (wasConnected && !g_link.connected)) break;
        if (Timing_Time() - start >= g_link.startWaitLimit) {
            OutputConsole.Output("Debugger: no breakpoints arrived, the game starts\n");
            break;
        }
        Timing_Sleep(1000, false);
    }
}

} // namespace

void Debug_StartUp()
{
    // The current services are copied and one entry is replaced, so the others stay installed.
    // This happens before the command line test, so messages are queued without a debugger too.
    LibraryServices services = Library_Services();
    services.Debug_AddMessage = QueueLibraryMessage;
    Library_SetServices(services);
    if (!g_CommandLine.debuggerLink || Debug_HasServer()) return;
    DebugLinkOptions options;
    options.port = g_CommandLine.debuggerPort;
    options.pingPort = g_CommandLine.debuggerPingPort;
    // Started for a debugger that launched the game: it sets its breakpoints before the game's code runs.
    options.waitForBreakpoints = true;
    // The frame hook is installed only once the server listens; after a failure the game runs
    // without a link.
    if (!Debug_InitRemoteInterface(options)) return;
    FrameHooks hooks;
    hooks.debuggerTick = Debug_FrameTick;
    Run_SetFrameHooks(hooks);
}

DebuggerRoutines Debug_ProgramRoutines()
{
    DebuggerRoutines routines;
    routines.startUp = Debug_StartUp;
    routines.shutDown = Debug_ShutDown;
    routines.errorBreak = Debug_BreakOnError;
    routines.interpreterLine = Debug_InterpreterLine;
    return routines;
}

void Debug_ShutDown()
{
    if (!Debug_HasServer()) return;
    Debug_ShutdownRemoteInterface();
    Run_SetFrameHooks(FrameHooks{});
}

bool Debug_InitRemoteInterface(const DebugLinkOptions& options)
{
    // A second call succeeds but keeps the existing server and ignores the new options.
    if (g_link.server != nullptr) return true;
    auto* server = new zbServer(false);
    // Replies wait in the debugger connection's send queue like any other bytes; it holds two of the largest
    // replies besides the bound of every connection, so that only a debugger that stops reading is dropped.
    server->clientQueueLimit = Net_Limits().maxQueuedBytes + 2 * Debug_ReplyBudget();
    int32_t r;
    {
        SocketTableLock lock;
        r = server->Start(SOCKET_TCP, options.port, 1, true);
    }
    if (r != 0) {
        DiagnosticConsole.Output("Debugger: cannot listen on port %d\n", options.port);
        // The server is not yet stored in the link state here, so a failed start leaves nothing
        // for shut-down to close.
        delete server;
        return false;
    }
    g_link.server = server;
    NetDebuggerHooks hooks;
    hooks.packet = OnDebuggerPacket;
    hooks.connected = OnDebuggerConnected;
    hooks.disconnected = OnDebuggerGone;
    Net_SetDebuggerHooks(hooks);
    // The ping announces the runner until a debugger connects.
    if (options.pingPort > 0 && options.pingAddress != nullptr) {
        std::snprintf(g_link.pingAddress, sizeof g_link.pingAddress, "%s", options.pingAddress);
        g_link.pingPort = options.pingPort;
        g_link.pingSocket = new zbSocket(SOCKET_UDP);
        if (g_link.pingSocket->CreateHandle() < 0) {
            delete g_link.pingSocket;
            g_link.pingSocket = nullptr;
        }
        g_link.pingActive = true;
        g_link.lastPing = Timing_Time() - DEBUG_PING_INTERVAL_MICROS - 1; // the first poll announces the runner
    }
    // The interpreter polls the link from long-running code and stops at breakpoints through it.
    g_VMDebugger.nowMicros = LinkNow;
    g_VMDebugger.tick = LinkTickFromInterpreter;
    g_VMDebugger.breakLoop = LinkBreakLoop;
    g_VMDebugger.sourceLine = Debug_ExecSourceLine;
    g_VMDebugger.suspendProfiler = LinkSuspendProfiler;
    g_VMDebugger.pollEnabled = true;
    if (options.waitForBreakpoints) {
        // The limit has to be in place before script preparation calls the wait, which reads it
        // from the link state.
        g_link.startWaitLimit = options.waitLimitMicros;
        g_VMDebugger.startUpWait = WaitForFirstBreakpoints;
    }
    platform::SetModalHook(AroundModalDialog);
    OutputConsole.Output("Debugger: listening on port %d\n", server->listener->port);
    return true;
}

void Debug_ShutdownRemoteInterface()
{
    // The thread must end first, because it polls the server that is deleted below.
    if (Debug_ThreadRunning()) Debug_StopThread();
    VM_DisarmBreakpoints();
    Debug_ClearBreakpoints();
    Debug_FreeBreakpointConditions();
    DebuggerDestroyIPSocket();
    if (g_link.server != nullptr) {
        {
            SocketTableLock lock;
            // Debugger clients have no socket-table entry: the link closes them with its server.
            for (zbSocket*& client : g_link.server->clients.clients) {
                // The listener is passed over and left to the server object, which is deleted
                // after the loop.
                if (client == nullptr || client == g_link.server->listener) continue;
                client->Close();
                delete client;
                // Cleared so that the array holds no freed pointer when the server is deleted.
                client = nullptr;
            }
            delete g_link.server;
        }
        g_link.server = nullptr;
    }
    Net_SetDebuggerHooks(NetDebuggerHooks{});
    platform::SetModalHook(nullptr);
    // Debug_ResetLinkState does not touch the connected flag. This call clears it, removes the
    // console hook and turns frame pacing back on.
    if (g_link.connected) Debug_SetConnected(false);
    g_VMDebugger = VMDebuggerState{};
    Debug_ResetLinkState();
    Debug_ResetReferences();
}

bool Debug_HasServer()
{
    return g_link.server != nullptr;
}

int32_t Debug_ServerPort()
{
    return g_link.server != nullptr && g_link.server->listener != nullptr ? g_link.server->listener->port : 0;
}

// ---- the per-frame poll ----

void TickDebugger()
{
    // The order inside matters: breakpoints come off, packets are handled, breakpoints go back on,
    // and a requested shut-down comes last because it deletes the server used before it.
    if (g_link.server == nullptr) return;
    const int64_t now = Timing_Time();
    g_link.lastPoll = now;
    g_VMDebugger.lastPollMicros = now;
    VM_DisarmBreakpoints();
    PollServer();
    // While a re-arm is requested the breakpoints stay off after the poll, through further ticks
    // from the interpreter as well, until Debug_RearmAtFrame handles the request.
    if (!g_link.rearmRequest) VM_ArmBreakpoints();
    if (g_link.pingActive && now - g_link.lastPing > DEBUG_PING_INTERVAL_MICROS) {
        SocketTableLock lock;
        SendPing();
        g_link.lastPing = now;
    }
    if (g_link.paused) {
        Debug_PickInstanceUnderMouse();
    } else {
        const float rate = DebugOverlay_MeasuredRate();
        // Newer tools get the separate samples, up to 128 between two replies, with later ones
        // dropped. Older tools get one average, so a sum and a count are enough.
        if (GeneralInfo_Get().newerTool) {
            if (g_link.rateSamples.size() < static_cast<size_t>(DEBUG_MAX_RATE_SAMPLES)) {
                if (g_link.rateSamples.capacity() == 0) g_link.rateSamples.reserve(DEBUG_MAX_RATE_SAMPLES);
                g_link.rateSamples.push_back(rate);
            }
        } else {
            g_link.rateSum += rate;
            ++g_link.rateCount;
        }
    }
    // A quit request is held back until the debugger has disconnected.
    if (!g_link.connected && g_link.quitRequest) {
        OutputConsole.Output("Killing debug server\n");
        g_link.quitRequest = false;
        Debug_ShutdownRemoteInterface();
    }
}

void Debug_RearmAtFrame()
{
    if (!g_link.rearmRequest || g_link.server == nullptr) return;
    g_link.rearmRequest = false;
    VM_ArmBreakpoints();
}

void Debug_FrameTick()
{
    // The re-arm comes before the poll, so a request that arrives in this frame's poll is not
    // served until the next frame begins.
    Debug_RearmAtFrame();
    TickDebugger();
}

// ---- states ----

void Debug_SetConnected(bool connected)
{
    // The interpreter keeps its own copy of the flag, so both must change together; breakpoint
    // conditions are enabled only while connected.
    g_link.connected = connected;
    g_VMDebugger.connected = connected;
    g_VMDebugger.conditionsEnabled = connected;
    if (connected) {
        OutputConsole.Output("Debugger connected\n");
        // Installed after the connect line is printed and removed before the disconnect line, so
        // neither line is gathered for the debugger.
        Console_SetDebuggerHook(LinkConsoleHook);
        return;
    }
    Console_SetDebuggerHook(nullptr);
    OutputConsole.Output("Debugger disconnected\n");
    // Pacing is restored here because a debugger that has gone can no longer switch it back on.
    Run_FrameSettings().pacingEnabled = true;
    g_link.pacingSwitchedOff = false;
    Profiler::SetEnabled(false);
}

bool Debug_IsConnected()
{
    return g_link.connected;
}

void Debug_SetPaused(bool paused)
{
    Profiler::SetSuspended(paused);
    // The old state is saved before it is overwritten, so the clean-up below runs only on a change
    // from paused to running, not on repeated calls.
    const bool was = g_link.paused;
    g_link.paused = paused;
    g_RunState.debuggerPaused = paused;
    DebugOverlay_SetDebuggerHolds(paused);
    // A pending step is cancelled both when pausing and when resuming.
    g_link.stepLine = -1;
    g_link.stepCode = nullptr;
    g_link.stepMode = -1;
    g_VMDebugger.stepMode = -1;
    // References handed out while paused name objects the game may free once it runs again.
    if (was && !paused) Debug_ResetReferences();
    if (was && !paused && !Window_GetFullscreen()) Window_BringToFront();
}

bool Debug_IsPaused()
{
    return g_link.paused;
}

int32_t Debug_BreakLoop()
{
    // Pausing sets the step mode to -1, so a value of 0 or more seen later in the loop comes from
    // a request made while the game was held.
    Debug_SetPaused(true);
    for (;;) {
        Debug_PickInstanceUnderMouse();
        g_link.lastPoll = Timing_Time();
        // Window messages are still handled here, since the frame loop does not run while the game
        // is held.
        ProcessMessages();
        PollServer();
        // Tested before the resume conditions, so a step wins over them. The paused state is left
        // set on this path, while the return of 0 clears it.
        if (g_link.stepMode >= 0) return 1;
        // Besides a resume, a stopped run, a posted quit or a lost debugger ends the hold;
        // otherwise the game would hang with nobody left to release it.
        if (!g_link.paused || !g_RunState.running || g_RunState.quitPosted || !g_link.connected) {
            g_link.paused = false;
            g_RunState.debuggerPaused = false;
            DebugOverlay_SetDebuggerHolds(false);
            return 0;
        }
        // Nothing asked of the game: wait a little instead of turning the loop as fast as the processor allows.
        Timing_Sleep(1000, false);
    }
}

bool Debug_BreakOnError(const char* text)
{
    if (!g_link.connected) return false;
    // The text is stored before the loop because replies go out while the loop polls. It is
    // cleared afterwards, so an error the debugger did not fetch is not reported later.
    Debug_SetLastError(text);
    g_link.stepMode = -1;
    g_VMDebugger.stepMode = -1;
    Debug_BreakLoop();
    g_link.lastError.clear();
    return true;
}

void DebuggerDestroyIPSocket()
{
    if (g_link.pingSocket == nullptr) {
        // The ping can be active without a socket, because a failed handle creation leaves the
        // flag set; it is cleared here too.
        g_link.pingActive = false;
        return;
    }
    DiagnosticConsole.Output("DebuggerDestroyIPSocket %d\n", static_cast<int32_t>(g_link.pingSocket->id));
    g_link.pingSocket->Close();
    delete g_link.pingSocket;
    g_link.pingSocket = nullptr;
    g_link.pingActive = false;
}

// ---- messages and console text ----

void Debug_AddMessage(int32_t category, const char* format, ...)
{
    if (format == nullptr) return;
    // When the queue is full the new message is lost and the older ones stay. The overflow mark
    // remains until the messages are taken.
    if (g_link.messages.size() >= static_cast<size_t>(DEBUG_MAX_MESSAGES)) {
        g_link.messagesOverflowed = true;
        return;
    }
    if (g_link.messages.capacity() == 0) g_link.messages.reserve(64);
    char text[DEBUG_MESSAGE_TEXT];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_link.messages.push_back(DebugMessage{category, text});
}

void Debug_AddConsoleOutput(const char* text)
{
    if (text == nullptr) return;
    if (g_link.consoleText.empty()) g_link.consoleText.assign(DEBUG_CONSOLE_TEXT, '\0');
    const size_t length = std::strlen(text);
    // The limit leaves room for the closing NUL. With 32760 bytes stored, a text of 6 fits and
    // puts the NUL at index 32766, while a text of 7 is dropped. A shorter text may still fit
    // after that.
    if (static_cast<size_t>(g_link.consoleLength) + length > static_cast<size_t>(DEBUG_CONSOLE_LIMIT)) return;
    std::memcpy(g_link.consoleText.data() + g_link.consoleLength, text, length);
    g_link.consoleLength += static_cast<int32_t>(length);
    g_link.consoleText[static_cast<size_t>(g_link.consoleLength)] = '\0';
}

void Debug_SetLastError(const char* text)
{
    g_link.lastError = text != nullptr ? text : "";
}

void Debug_TakeMessages(DebugWriter& out)
{
    // The 16-bit count is wide enough, as the queue stops at 4096. Taking the messages empties the
    // queue, so each is written once.
    out.U16(static_cast<uint16_t>(g_link.messages.size()));
    for (const DebugMessage& m : g_link.messages) {
        out.U16(static_cast<uint16_t>(m.category));
        out.StringOf(m.text.data(), m.text.size());
    }
    g_link.messages.clear();
    g_link.messagesOverflowed = false;
}

void Debug_TakeConsoleText(DebugWriter& out)
{
    if (g_link.consoleLength > 0)
        out.StringOf(g_link.consoleText.data(), static_cast<size_t>(g_link.consoleLength));
    else
        out.String("");
    // Only the length goes back to 0; the buffer is kept for the next text.
    g_link.consoleLength = 0;
    if (!g_link.consoleText.empty()) g_link.consoleText[0] = '\0';
}

void Debug_TakeRateSamples(DebugWriter& out, bool newerTool, int32_t fps)
{
    if (newerTool) {
        // The newer form is the sample count, the samples and then the given fps; the older form
        // is a single integer and leaves fps out.
        out.U32(static_cast<uint32_t>(g_link.rateSamples.size()));
        for (float f : g_link.rateSamples)
            out.F32(f);
        out.S32(fps);
        g_link.rateSamples.clear();
        return;
    }
    // The average loses its fraction: a sum of 179 over 3 samples gives 59. Without samples 0 is
    // written, which also avoids dividing by zero.
    out.S32(g_link.rateCount > 0 ? static_cast<int32_t>(g_link.rateSum / g_link.rateCount) : 0);
    g_link.rateSum = 0.0;
    g_link.rateCount = 0;
}

// ---- picking ----

void Debug_PickInstanceUnderMouse()
{
    const bool down = IO_MouseButtonDown(1, 0);
    // Only the change from up to down counts, so holding the button picks once.
    const bool pressed = down && !g_link.mouseWasDown;
    g_link.mouseWasDown = down;
    if (!pressed) return;
    // The old pick is dropped before the search, so a click on empty space or without a room
    // leaves -1.
    g_link.pickedInstance = -1;
    if (Run_Room == nullptr) return;
    int32_t rx = 0, ry = 0;
    Window_ToRoomCoords(static_cast<float>(Window_GetMouseX()), static_cast<float>(Window_GetMouseY()), &rx, &ry);
    for (CInstance* inst = Run_Room->ActiveHead(); inst != nullptr; inst = inst->m_roomNext) {
        if (!inst->IsLive()) continue;
        // The search stops at the first live instance hit in list order, even if others lie under
        // the same point.
        if (inst->CollidePoint(static_cast<float>(rx), static_cast<float>(ry), true)) {
            g_link.pickedInstance = inst->m_id;
            return;
        }
    }
}

int32_t Debug_PickedInstance()
{
    return g_link.pickedInstance;
}

// ---- the debugger thread ----

void Debug_StartThread()
{
    Profiler::SetSuspended(true);
    if (g_debuggerThread != nullptr || g_link.server == nullptr) return;
    g_debuggerThread = new DebuggerThreadRecord;
    if (!Thread::Start(&g_debuggerThread->thread, DebuggerThreadBody, g_debuggerThread, "Debugger Thread",
                       eThreadPriority_Normal)) {
        // After a failed start the record is removed, so Debug_ThreadRunning gives false and
        // Debug_StopThread has nothing to wait for.
        delete g_debuggerThread;
        g_debuggerThread = nullptr;
    }
}

void Debug_StopThread()
{
    Profiler::SetSuspended(false);
    if (g_debuggerThread == nullptr) return;
    {
        // The lock is released before the wait. The thread needs this mutex to read the flag, so
        // holding it while waiting would block both.
        MutexLock lock(g_debuggerThread->termMutex);
        g_debuggerThread->stop = true;
    }
    Thread::Wait(&g_debuggerThread->thread);
    // The record holds the mutex and the flag the thread reads, so it may be deleted only after
    // the thread has ended.
    delete g_debuggerThread;
    g_debuggerThread = nullptr;
}

bool Debug_ThreadRunning()
{
    return g_debuggerThread != nullptr;
}
