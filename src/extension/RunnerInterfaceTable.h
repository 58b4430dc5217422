// Filling the runner interface table, and the small adapters that exist only for it.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZBRunnerInterface;

// Fills every slot. The services this runner does not have (the sprite download of slots 36 to 38, the
// buffer-carrying async event of slot 46) are left null.
void Extension_FillRunnerInterface(ZBRunnerInterface* table);

// The adapters with rules of their own.
void RunnerInterface_DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool RunnerInterface_Base64EncodeChecked(const void* data, uint64_t length, char* output, uint64_t outputSize);
bool RunnerInterface_BufferGetContent(int32_t buffer, void** memory, int32_t* size);
int32_t RunnerInterface_BufferSetContent(int32_t buffer, int32_t offset, const void* memory, int32_t size, bool grow,
                                         bool wrap);
bool RunnerInterface_AddReadFolder(const char* path);
bool RunnerInterface_AddReadFile(const char* path);
bool RunnerInterface_AddWriteFolder(const char* path);
bool RunnerInterface_AddWriteFile(const char* path);
