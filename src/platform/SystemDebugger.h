// The system debugger's message channel. On this platform messages for an attached
// debugger go to the standard error stream.
#pragma once

namespace platform {

// Passes one message, as it is, to the system debugger.
void OutputDebugStringA(const char* text);

} // namespace platform
