// Fatal signals (segmentation fault, bus error, illegal instruction, floating-point trap, abort): a handler that
// runs the runner's crash report and ends the process with exit code 1.
#pragma once

namespace platform {

// The report routine gets the signal number and the faulting address (null when none). It runs on the
// faulting thread inside the signal handler: it must not allocate through locks that the fault may hold,
// nor throw.
using CrashReportRoutine = void (*)(int signalNumber, const void* address);
void InstallCrashHandler(CrashReportRoutine routine);
void RemoveCrashHandler();
// Writes up to `maximum` return addresses of the current stack, symbolised, to the file descriptor.
void WriteBacktrace(int fileDescriptor, int maximum);
// Name of a signal ("SIGSEGV"...).
const char* SignalName(int signalNumber);
// A new random UUID text (36 characters) in `out` (at least 37 bytes).
void MakeUuid(char* out);

} // namespace platform
