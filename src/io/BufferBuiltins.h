// The script built-ins of binary buffers, and of the copies between buffers and vertex buffers.
#pragma once

#include <cstddef>

#include "script/BuiltinTable.h"

const BuiltinTableEntry* Buffer_BuiltinTable(size_t* count);
// Registers the table and lets vertex buffers find buffers by index.
void InitBufferFunctions();
// The asynchronous save and load built-ins (registered with the file group).
const BuiltinTableEntry* Buffer_AsyncBuiltinTable(size_t* count);
void InitBufferAsyncFunctions();
