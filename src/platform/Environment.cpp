#include "platform/Environment.h"

#include <cstdlib>

namespace platform {

const char* GetEnvironmentVariable(const char* name) { return name ? std::getenv(name) : nullptr; }

} // namespace platform
