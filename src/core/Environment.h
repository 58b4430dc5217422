// Environment lookups of the runner.
#pragma once

// A new copy (memory manager, cleared; free with MM_FREE) of the UTF-8 value of
// an environment variable, or null when it is not set.
char* Platform_GetEnv(const char* name);
