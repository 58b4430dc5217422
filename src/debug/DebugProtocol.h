// The debugger protocol: request packets from the debugger and the replies the runner sends back.
//
// A request is 0xBE11C0DE, 44, the packet's whole length in bytes (header included: the stream reader frames
// packets by it; the commands do not read it), the command number and the command's body. A reply is
// 0xBE11C0DE, its whole length (written last), the command number (absent in the reply to command 21) and the
// reply body. All words are little-endian.
#pragma once

#include <cstdint>
#include <vector>

class DebugReader;
class DebugWriter;
class zbSocket;

constexpr uint32_t DEBUG_PACKET_MAGIC = 0xBE11C0DEu;
constexpr uint32_t DEBUG_PACKET_HEADER_WORD = 44;
constexpr int32_t DEBUG_REQUEST_HEADER_SIZE = 16;

enum DebugCommand : uint32_t
{
    DEBUG_CMD_STATUS = 1,
    DEBUG_CMD_CODE_LISTS = 2,
    DEBUG_CMD_PAUSE = 3,
    DEBUG_CMD_RESUME = 4,
    DEBUG_CMD_STEP = 6,
    DEBUG_CMD_INSTANCES = 7,
    DEBUG_CMD_STRUCTS = 8,
    DEBUG_CMD_BREAKPOINTS = 9,
    DEBUG_CMD_WATCHES = 10,
    DEBUG_CMD_STATUS_DETAILS = 11,
    DEBUG_CMD_ARRAYS = 12,
    DEBUG_CMD_DATA_STRUCTURES = 13,
    DEBUG_CMD_RESTART = 14,
    DEBUG_CMD_PICKED_INSTANCE = 15,
    DEBUG_CMD_BUFFERS = 16,
    DEBUG_CMD_SET_DS_ELEMENT = 17,
    DEBUG_CMD_SURFACES = 18,
    DEBUG_CMD_BATCH = 19,
    DEBUG_CMD_QUIT = 20,
    DEBUG_CMD_DEBUG_INFORMATION = 21,
};

// The bytes the reply to one read request may take [TAVRINE_DEBUG_REPLY_MB, default 128 MB]: entries that would
// end past it are answered as missing (as an entry naming nothing is), and a batch stops once its reply has
// reached it (its count says how many commands were answered). Read once from the environment; tests change it.
uint64_t& Debug_ReplyBudget();

// One request: the reply (empty when the command sends none) goes to *reply.
void Debug_HandlePacket(const uint8_t* bytes, int32_t size, std::vector<uint8_t>* reply);
// A request from the debugger's connection; the reply is sent on it.
void ProcessDebugPacket(zbSocket* client, const uint8_t* bytes, int32_t size);
// A read request (commands answered by Debug_ReadCommand, and batches): header, answer, length.
void Debug_ProcessRequest(uint32_t command, const uint8_t* bytes, int32_t size, std::vector<uint8_t>* reply);
// One command's request fields and reply fields.
void Debug_ReadCommand(uint32_t command, DebugWriter& out, DebugReader& in);
// The reply to command 2.
void Debug_AddCodeBuffers(DebugWriter& out);
// The breakpoint command (9): the request body after its header.
void Debug_SetBreakpoints(DebugReader& in);
// Forgets the conditions kept for breakpoints (every breakpoint is cleared).
void Debug_FreeBreakpointConditions();
// The source line of the instruction an interpreter context is executing (through its code's line table) and
// the source text it is in (-1 and null source without them).
struct VMExec;
int32_t Debug_ExecSourceLine(VMExec* exec, const char** source);
