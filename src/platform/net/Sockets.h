// IPv4 sockets over POSIX: the handle operations the networking layer needs, with addresses as 32-bit values in
// network byte order and ports in host order. Sends never raise SIGPIPE (a closed peer gives an error result),
// readiness is asked with poll (no limit on handle values), and every failure leaves its error number for
// LastError.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::net {

using Handle = int64_t;
constexpr Handle kInvalidHandle = -1;
// Every local address, for a bind (the same in either byte order).
constexpr uint32_t kAnyAddress = 0;

Handle CreateStream();
Handle CreateDatagram();
void Close(Handle handle);

// Options: 0 on success, -1 on failure.
int SetNoDelay(Handle handle, bool on);
int SetLinger(Handle handle, bool on, int seconds);
int SetReuseAddress(Handle handle, bool on);
int SetBroadcast(Handle handle, bool on);
int SetReceiveTimeout(Handle handle, uint32_t milliseconds);
int SetSendTimeout(Handle handle, uint32_t milliseconds);
int SetNonBlocking(Handle handle, bool on);

// Binds to one local address (network byte order) and the port (0: any free port).
int Bind(Handle handle, uint32_t address, uint16_t port);
// Binds to every local address and the port.
int BindAny(Handle handle, uint16_t port);
// The loopback address 127.0.0.1 in network byte order.
uint32_t LoopbackAddress();
// The port a handle is bound to, or 0.
uint16_t LocalPort(Handle handle);
// The address and port a handle is bound to; false when they cannot be read.
bool LocalName(Handle handle, uint32_t* address, uint16_t* port);
int Listen(Handle handle, int backlog);
// The accepted handle (the peer's address and port through the pointers), or kInvalidHandle.
Handle Accept(Handle handle, uint32_t* address, uint16_t* port);
// 0 when connected, -1 with LastError (InProgress(LastError()) for a non-blocking connect under way).
int Connect(Handle handle, uint32_t address, uint16_t port);
bool InProgress(int error);
bool WouldBlock(int error);
// Waits up to `milliseconds` (0: no wait) for the handle: 1 ready, 0 not ready, -1 error.
int WaitWritable(Handle handle, int milliseconds);
int WaitReadable(Handle handle, int milliseconds);
int WaitReadableOrWritable(Handle handle, int milliseconds);
// The pending error of a socket (SO_ERROR), or the error of the query.
int PendingError(Handle handle);
// Bytes waiting to be read (0 when the query fails).
int BytesPending(Handle handle);
// Bytes of a stream that the system still holds for sending: not yet sent, or sent and not yet acknowledged by
// the peer; -1 when the query fails.
int BytesUnsent(Handle handle);

// recv / send / recvfrom / sendto: the byte count, or -1 with LastError. Send waits as the handle's mode says.
int64_t Receive(Handle handle, void* data, size_t size);
int64_t Send(Handle handle, const void* data, size_t size);
// One send of two pieces in order (sendmsg) that never waits, whatever the handle's mode: the bytes the kernel
// took (the first piece's before the second's, possibly fewer than both; 0 when it has no room now), or -1 with
// LastError when the connection has failed.
int64_t SendPair(Handle handle, const void* first, size_t firstSize, const void* second, size_t secondSize);
int64_t ReceiveFrom(Handle handle, void* data, size_t size, uint32_t* address, uint16_t* port);
int64_t SendTo(Handle handle, const void* data, size_t size, uint32_t address, uint16_t port);

// Asks which handles are readable without waiting: the count of readable ones (flags through `readable`),
// or -1 on error.
int PollReadable(const Handle* handles, int count, bool* readable);
// The peer of a connected handle; false when it cannot be read.
bool PeerName(Handle handle, uint32_t* address, uint16_t* port);

// A dotted IPv4 text ("a.b.c.d"); false for anything else.
bool ParseDotted(const char* text, uint32_t* address);
// Resolves a host name to its first IPv4 address: 0, or the resolver's error code.
int ResolveName(const char* name, uint32_t* address);
// "a.b.c.d" into a buffer of at least 16 bytes.
void FormatDotted(uint32_t address, char* text);

int LastError();
// The name and description of an error for the network log ("WSAECONNREFUSED", "Connection refused."),
// false for errors the log does not name.
bool DescribeError(int error, const char** name, const char** description);

// The error numbers the layers above test for.
int ErrorTimedOut();
int ErrorConnectionRefused();

} // namespace platform::net
