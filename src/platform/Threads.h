// Operating-system threads: start and join, names, scheduling priority, sleeping.
// Handles are small numbers so that callers can keep them in 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class ThreadPriority
{
    Default,      // leave what the thread inherits
    BelowNormal,  // a little less processor time than normal threads
    Normal,       // the process's base priority
    TimeCritical, // the highest priority an unprivileged process may take, if any
};

using ThreadEntry = void (*)(void* arg);

// Starts a thread that names itself (the system keeps at most 15 bytes of the
// name) and takes the priority before it calls entry(arg). Returns 0 and stores
// the handle, or returns the error number of the failure.
int StartThread(ThreadEntry entry, void* arg, const char* name, ThreadPriority priority, uint32_t* handle);
// Waits without time-out until the thread ends, then forgets the handle.
void JoinThread(uint32_t handle);

void SleepMilliseconds(uint32_t milliseconds);
// The kernel id of the calling thread.
uint64_t CurrentThreadId();
void SetCurrentThreadName(const char* name);
std::string CurrentThreadName();
// Sets the calling thread's priority; false when the system refused it.
bool SetCurrentThreadPriority(ThreadPriority priority);
// The nice value of the calling thread (lower runs sooner).
int CurrentThreadNice();
// The bytes of the calling thread's stack that lie below `here`, an address in the caller's own frame (the stack
// grows down), up to the lowest address the thread may use; 0 when the system does not tell the stack's bounds.
// The bounds are asked for once per thread.
size_t StackBytesBelow(const void* here);

} // namespace platform
