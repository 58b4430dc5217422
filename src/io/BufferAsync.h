// Asynchronous buffer saves and loads: requests on the async queue whose work is done on the main thread the
// next time the queue is drained, reported by Other event 72 with the map {"id", "status", "error"}. Requests
// made outside a group go to the folder "default" of the save area; a group collects several into its own
// folder.
#pragma once

#include <cstdint>

#include "core/RValue.h"

// The request id, or -1 inside a group; raises the run-time errors of mixing and bad buffers.
int32_t BufferAsync_Save(int32_t buffer, const char* name, int32_t offset, int32_t size);
int32_t BufferAsync_Load(int32_t buffer, const char* name, int32_t offset, int32_t size);
void BufferAsync_GroupBegin(const char* name);
int32_t BufferAsync_GroupEnd();
// 1 or 0 as the option table gives.
int32_t BufferAsync_GroupOption(const char* option, const RValue* value);
// Drops any open group and its pending entries (releasing the loads' buffer references).
void BufferAsync_Reset();
