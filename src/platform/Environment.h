// The process environment.
#pragma once

namespace platform {

// The value of an environment variable, or null when it is not set. The text
// belongs to the environment: copy it before the environment changes.
const char* GetEnvironmentVariable(const char* name);

} // namespace platform
