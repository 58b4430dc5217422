// The debugger link's module state, shared by the link's own files (poll and break loop, protocol, value
// encodings). Main thread, except the debugger thread's polls while a modal dialog blocks the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class zbServer;
class zbSocket;
class Mutex;
class DebugWriter;

struct DebugMessage
{
    int32_t category;
    std::string text;
};

struct DebugLinkState
{
    zbServer* server = nullptr;
    bool connected = false;
    bool paused = false;
    int32_t stepMode = -1;
    int32_t stepLine = -1;
    const char* stepCode = nullptr;
    int32_t stepDepth = 0;
    bool rearmRequest = false;
    bool quitRequest = false;
    bool firstBreakpointPacket = false;
    int64_t startWaitLimit = 0; // microseconds script preparation waits for the first breakpoint packet at most
    // The UDP announcement until a debugger connects.
    bool pingActive = false;
    char pingAddress[64] = {};
    int32_t pingPort = 0;
    zbSocket* pingSocket = nullptr;
    int64_t lastPing = 0;
    int64_t lastPoll = 0;
    // Picking while paused.
    int32_t pickedInstance = -1;
    bool mouseWasDown = false;
    // Frame-rate samples between two status replies (newer tool version), or their sum and count.
    std::vector<float> rateSamples;
    double rateSum = 0.0;
    int32_t rateCount = 0;
    // Event messages and console text for the next status reply.
    std::vector<DebugMessage> messages;
    bool messagesOverflowed = false;
    std::vector<char> consoleText; // made on first use, DEBUG_CONSOLE_TEXT bytes, NUL-terminated
    int32_t consoleLength = 0;
    std::string lastError;
    bool pacingSwitchedOff = false;
};

DebugLinkState& Debug_State();

// Clears the queued messages, console text and samples (tests and shut-down).
void Debug_ResetLinkState();

// Status reply pieces the protocol writes and then empties.
void Debug_TakeMessages(DebugWriter& out);
void Debug_TakeConsoleText(DebugWriter& out);
void Debug_TakeRateSamples(DebugWriter& out, bool newerTool, int32_t fps);
