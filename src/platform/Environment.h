// The process environment.
#pragma once

namespace platform {

// The value of an environment variable, or null when it is not set. The text
// belongs to the environment: copy it before the environment changes.
const char* GetEnvironmentVariable(const char* name);

// A text that identifies this machine and stays the same across runs (the system's machine id, else the host
// name); empty when neither can be read.
const char* MachineIdentifier();

} // namespace platform
