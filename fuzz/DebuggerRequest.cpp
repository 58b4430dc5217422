// A request from a debugger as the link reads it: the header (magic word, header word, length, command) and the
// body of any command, batches included; the reply is built and thrown away, and the link's state goes back to
// its start after every input.
#include "FuzzSupport.h"
#include "debug/DebugLinkState.h"
#include "debug/DebugProtocol.h"
#include "debug/DebugReferences.h"
#include "script/Interpreter.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    Debug_ResetLinkState();
    Debug_ResetReferences();
    std::vector<uint8_t> reply;
    Debug_HandlePacket(data, static_cast<int32_t>(size), &reply);
    VM_DisarmBreakpoints();
    Debug_ClearBreakpoints();
    Debug_FreeBreakpointConditions();
    Debug_ResetLinkState();
    Debug_ResetReferences();
    return 0;
}
