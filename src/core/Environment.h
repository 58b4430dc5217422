// Environment lookups of the runner.
#pragma once

// A new copy (memory manager, cleared; free with MM_FREE) of the UTF-8 value of
// an environment variable, or null when it is not set.
char* Platform_GetEnv(const char* name);

// A whole-number setting from the environment: its value when it is set to a number from `least` to `most`,
// else `fallback`.
long long Platform_GetEnvNumber(const char* name, long long fallback, long long least, long long most);
