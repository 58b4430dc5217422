// Fatal signals (segmentation fault, bus error, illegal instruction, floating-point trap, abort): a handler that
// runs the runner's crash report and ends the process with exit code 1.
//
// Everything the report uses inside the handler is async-signal-safe: no allocation, no locks, no stdio. A fault
// inside the allocator, or on any thread while an allocator lock is held, still gets its report.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The report routine gets the signal number and the faulting address (null when none). It runs on the
// faulting thread inside the signal handler: it must not allocate, take locks or use stdio, nor throw.
using CrashReportRoutine = void (*)(int signalNumber, const void* address);
// Installed only when the command line asks for crash reports ("-minidump").
void InstallCrashHandler(CrashReportRoutine routine);
void RemoveCrashHandler();
// Writes up to `maximum` return addresses of the current stack, symbolised, to the file descriptor.
void WriteBacktrace(int fileDescriptor, int maximum);
// Name of a signal ("SIGSEGV"...).
const char* SignalName(int signalNumber);
// A new random UUID text (36 characters) in `out` (at least 37 bytes). Async-signal-safe.
void MakeUuid(char* out);

// Writes the whole text to the file descriptor (retrying short writes). Async-signal-safe.
void WriteAll(int fileDescriptor, const char* text, size_t length);
void WriteAll(int fileDescriptor, const char* text);
// Creates the folder and its missing parents; true when it exists afterwards. Async-signal-safe.
bool CreateFoldersSignalSafe(const char* path);

// A text built in a fixed buffer, without allocation or locks, for use inside a signal handler. What does not
// fit is cut off.
class SignalSafeText
{
public:
    static constexpr size_t Capacity = 4352; // a path of PATH_MAX bytes and a line of text
    SignalSafeText& Add(const char* text);
    SignalSafeText& AddDecimal(long long value);
    // Lower-case hexadecimal, at least `digits` digits (leading zeros).
    SignalSafeText& AddHex(unsigned long long value, int digits = 1);
    // "0x" and the address in hexadecimal, or "(nil)" for null.
    SignalSafeText& AddPointer(const void* address);
    const char* Text() const { return m_text; }
    size_t Length() const { return m_length; }
    bool Truncated() const { return m_truncated; }
    void Clear();
    void WriteTo(int fileDescriptor) const { WriteAll(fileDescriptor, m_text, m_length); }

private:
    void Put(char c);
    char m_text[Capacity] = {};
    size_t m_length = 0;
    bool m_truncated = false;
};

} // namespace platform
