/*
 * Wraps POSIX calls for IPv4 sockets so that callers handle only 64-bit handles, network-order
 * addresses and host-order ports. A handle is the file descriptor itself, widened, and belongs to
 * the caller until Close. A failure that passes through Fail leaves errno in a per-thread slot,
 * which LastError reads on the same thread. A socket goes from creation through its options and
 * Bind to Listen and Accept, or to Connect. A non-blocking connect is then followed with
 * WaitWritable and PendingError. The send and receive calls start again when a signal interrupts
 * them.
 */
#include "platform/net/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <vector>

namespace platform::net {

namespace {

// Kept per thread, so a failure elsewhere cannot replace the number a caller is about to read.
// Success does not reset it: it has meaning only right after a failed call.
thread_local int t_lastError = 0;

int Fail()
{
    // errno must be copied before another library call can change it, so Fail comes straight after
    // the call that failed. Functions with another failure value than -1 use it for the recording
    // alone.
    t_lastError = errno;
    return -1;
}

int Fd(Handle handle)
{
    // kInvalidHandle narrows to -1, which the kernel refuses with EBADF, so a call on it fails in
    // the ordinary way.
    return static_cast<int>(handle);
}

sockaddr_in MakeAddress(uint32_t address, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // Only the port is swapped, since the address already comes in network order: port 80 is
    // stored as the bytes 0x00 0x50.
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    return sa;
}

int SetIntOption(Handle handle, int level, int name, int value)
{
    if (setsockopt(Fd(handle), level, name, &value, sizeof value) != 0) return Fail();
    return 0;
}

int SetTimeout(Handle handle, int name, uint32_t milliseconds)
{
    timeval tv{};
    // tv_usec must stay below one million, hence the split: 2500 ms becomes 2 s and 500000 us.
    // Zero milliseconds give a zero timeval, which these options take as no time-out.
    tv.tv_sec = static_cast<time_t>(milliseconds / 1000);
    tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    if (setsockopt(Fd(handle), SOL_SOCKET, name, &tv, sizeof tv) != 0) return Fail();
    return 0;
}

int WaitFor(Handle handle, short events, int milliseconds)
{
    pollfd p{Fd(handle), events, 0};
    int r;
    do {
        // A negative time makes poll wait without limit. After a signal the wait begins again with
        // the full time.
        r = poll(&p, 1, milliseconds);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Fail();
    if (r == 0) return 0;
    // poll reports POLLERR and POLLHUP without being asked. They count as ready, so that the
    // caller goes on to the call that reveals the error or the close instead of waiting out its
    // time.
    return (p.revents & (events | POLLERR | POLLHUP)) != 0 ? 1 : 0;
}

} // namespace

Handle CreateStream()
{
    // SOCK_CLOEXEC keeps the descriptor out of programs started through exec, which would
    // otherwise hold the socket open after Close here.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        Fail();
        return kInvalidHandle;
    }
    return fd;
}

Handle CreateDatagram()
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        Fail();
        return kInvalidHandle;
    }
    return fd;
}

void Close(Handle handle)
{
    // kInvalidHandle may be passed and does nothing. After the close the system can give the same
    // number to a new socket, so the caller must drop its copy of the handle.
    if (handle >= 0) close(Fd(handle));
}

int SetNoDelay(Handle handle, bool on)
{
    return SetIntOption(handle, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

int SetLinger(Handle handle, bool on, int seconds)
{
    // On with 0 seconds makes closing a TCP connection discard unsent data and reset it; on with
    // more seconds lets the close of a blocking socket wait that long for the data to go out.
    linger l{};
    l.l_onoff = on ? 1 : 0;
    l.l_linger = seconds;
    if (setsockopt(Fd(handle), SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return Fail();
    return 0;
}

int SetReuseAddress(Handle handle, bool on)
{
    return SetIntOption(handle, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

int SetBroadcast(Handle handle, bool on)
{
    return SetIntOption(handle, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

int SetReceiveTimeout(Handle handle, uint32_t milliseconds)
{
    return SetTimeout(handle, SO_RCVTIMEO, milliseconds);
}

int SetSendTimeout(Handle handle, uint32_t milliseconds)
{
    return SetTimeout(handle, SO_SNDTIMEO, milliseconds);
}

int SetNonBlocking(Handle handle, bool on)
{
    // The present flags are read first and written back with one bit changed, because F_SETFL
    // replaces the whole set.
    int flags = fcntl(Fd(handle), F_GETFL, 0);
    if (flags < 0) return Fail();
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (fcntl(Fd(handle), F_SETFL, flags) != 0) return Fail();
    return 0;
}

int Bind(Handle handle, uint32_t address, uint16_t port)
{
    sockaddr_in sa = MakeAddress(address, port);
    if (bind(Fd(handle), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return Fail();
    return 0;
}

int BindAny(Handle handle, uint16_t port)
{
    return Bind(handle, htonl(INADDR_ANY), port);
}

uint32_t LoopbackAddress()
{
    return htonl(INADDR_LOOPBACK);
}

// After a Bind to port 0 this tells which port the system picked. Both pointers must be valid, and
// neither target is written on failure.
bool LocalName(Handle handle, uint32_t* address, uint16_t* port)
{
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (getsockname(Fd(handle), reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
        Fail();
        return false;
    }
    *address = sa.sin_addr.s_addr;
    *port = ntohs(sa.sin_port);
    return true;
}

// Unlike LocalName, a failed query is not recorded for LastError. An unbound socket gives 0 as
// well.
uint16_t LocalPort(Handle handle)
{
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (getsockname(Fd(handle), reinterpret_cast<sockaddr*>(&sa), &length) != 0) return 0;
    return ntohs(sa.sin_port);
}

int Listen(Handle handle, int backlog)
{
    if (listen(Fd(handle), backlog) != 0) return Fail();
    return 0;
}

Handle Accept(Handle handle, uint32_t* address, uint16_t* port)
{
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    int fd;
    do {
        // The accepted socket does not inherit close-on-exec, so it is asked for again here. On
        // Linux it does not inherit non-blocking mode either; a caller that wants it calls
        // SetNonBlocking on the result.
        fd = accept4(Fd(handle), reinterpret_cast<sockaddr*>(&sa), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // A non-blocking listener with no one waiting also ends here; WouldBlock(LastError()) tells
    // that case from a real failure.
    if (fd < 0) {
        Fail();
        return kInvalidHandle;
    }
    if (address != nullptr) *address = sa.sin_addr.s_addr;
    if (port != nullptr) *port = ntohs(sa.sin_port);
    return fd;
}

int Connect(Handle handle, uint32_t address, uint16_t port)
{
    sockaddr_in sa = MakeAddress(address, port);
    // On a non-blocking handle this normally gives -1 with EINPROGRESS. The outcome is known once
    // WaitWritable returns 1: PendingError is then 0 for a connection made, or the reason it
    // failed.
    if (connect(Fd(handle), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return Fail();
    return 0;
}

bool InProgress(int error)
{
    // EALREADY is what a repeated connect gets while the first is still under way.
    return error == EINPROGRESS || error == EWOULDBLOCK || error == EAGAIN || error == EALREADY;
}

bool WouldBlock(int error)
{
    return error == EWOULDBLOCK || error == EAGAIN;
}

int WaitWritable(Handle handle, int milliseconds)
{
    return WaitFor(handle, POLLOUT, milliseconds);
}

int WaitReadable(Handle handle, int milliseconds)
{
    return WaitFor(handle, POLLIN, milliseconds);
}

int WaitReadableOrWritable(Handle handle, int milliseconds)
{
    return WaitFor(handle, POLLIN | POLLOUT, milliseconds);
}

// Reading SO_ERROR also clears it, so a second call can return 0 for a failed socket: keep the
// first answer. LastError is not touched.
int PendingError(Handle handle)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(Fd(handle), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

int BytesPending(Handle handle)
{
    int count = 0;
    // 0 can mean nothing waiting, a closed peer or a failed query, so it is no proof that the
    // connection is alive.
    if (ioctl(Fd(handle), FIONREAD, &count) != 0) return 0;
    return count;
}

int BytesUnsent(Handle handle)
{
    int count = 0;
    // A failure is -1 here, since 0 would read as everything sent and acknowledged.
    if (ioctl(Fd(handle), SIOCOUTQ, &count) != 0) return -1;
    return count;
}

int64_t Receive(Handle handle, void* data, size_t size)
{
    ssize_t r;
    do {
        // MSG_DONTWAIT makes the call return at once even on a blocking handle: with nothing
        // waiting it is -1 and WouldBlock(LastError()) holds. On a stream, 0 for a non-empty
        // buffer means the peer has finished sending.
        r = recv(Fd(handle), data, size, MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Fail();
    return r;
}

int64_t Send(Handle handle, const void* data, size_t size)
{
    ssize_t r;
    do {
        // A stream may take fewer bytes than size; the caller must send the rest itself.
        r = send(Fd(handle), data, size, MSG_NOSIGNAL);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Fail();
    return r;
}

// The result counts across both pieces: with 4 and 100 bytes, a result of 50 means the first piece
// went whole and 46 bytes of the second, so the next send starts at byte 46 of the second.
int64_t SendPair(Handle handle, const void* first, size_t firstSize, const void* second, size_t secondSize)
{
    // iovec has no const form; sendmsg only reads through these pointers.
    iovec pieces[2] = {{const_cast<void*>(first), firstSize}, {const_cast<void*>(second), secondSize}};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = secondSize > 0 ? 2 : 1;
    if (firstSize == 0 && secondSize == 0) return 0;
    ssize_t r;
    do {
        r = sendmsg(Fd(handle), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    // A full send buffer is no failure: the caller keeps what was not taken.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (r < 0) return Fail();
    return r;
}

int64_t ReceiveFrom(Handle handle, void* data, size_t size, uint32_t* address, uint16_t* port)
{
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    ssize_t r;
    do {
        // A datagram longer than size is cut and its remainder lost. A result of 0 is an empty
        // datagram, not a closed peer as it would be on a stream.
        r = recvfrom(Fd(handle), data, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &length);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Fail();
    if (address != nullptr) *address = sa.sin_addr.s_addr;
    if (port != nullptr) *port = ntohs(sa.sin_port);
    return r;
}

int64_t SendTo(Handle handle, const void* data, size_t size, uint32_t address, uint16_t port)
{
    sockaddr_in sa = MakeAddress(address, port);
    ssize_t r;
    do {
        r = sendto(Fd(handle), data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Fail();
    return r;
}

int PollReadable(const Handle* handles, int count, bool* readable)
{
    // The poll set is kept from call to call: a server asks every step.
    thread_local std::vector<pollfd> fds;
    // Each thread has its own set, and all count entries are rewritten below, so nothing carries
    // over from an earlier call. count must not be negative: the cast would turn it into a huge
    // size.
    fds.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        fds[static_cast<size_t>(i)] = pollfd{Fd(handles[i]), POLLIN, 0};
    int r;
    do {
        r = poll(fds.data(), static_cast<nfds_t>(count), 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Fail();
    int ready = 0;
    for (int i = 0; i < count; ++i) {
        // A failed or closed connection counts as readable, so that the caller's next read finds
        // out. The flags are written only when poll succeeds.
        bool on = (fds[static_cast<size_t>(i)].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
        readable[i] = on;
        if (on) ++ready;
    }
    return ready;
}

bool PeerName(Handle handle, uint32_t* address, uint16_t* port)
{
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (getpeername(Fd(handle), reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
        Fail();
        return false;
    }
    *address = sa.sin_addr.s_addr;
    *port = ntohs(sa.sin_port);
    return true;
}

bool ParseDotted(const char* text, uint32_t* address)
{
    in_addr a{};
    // inet_pton wants all four decimal parts, so a short form such as "127.1" is refused. *address
    // changes only on success.
    if (text == nullptr || inet_pton(AF_INET, text, &a) != 1) return false;
    *address = a.s_addr;
    return true;
}

// Blocks while the resolver works. Its codes are a separate set from errno and are returned
// directly, not through LastError.
int ResolveName(const char* name, uint32_t* address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    int r = getaddrinfo(name, nullptr, &hints, &result);
    // Some resolvers, glibc among them, number their errors below zero; the sign is dropped so
    // that callers see 0 or a positive code, for example 2 for -2.
    if (r != 0) return r < 0 ? -r : r;
    // Stands unless the list holds an IPv4 entry. The address is copied out before the list is
    // freed.
    int code = EAI_NONAME < 0 ? -EAI_NONAME : EAI_NONAME;
    for (addrinfo* it = result; it != nullptr; it = it->ai_next) {
        if (it->ai_family == AF_INET && it->ai_addr != nullptr) {
            *address = reinterpret_cast<sockaddr_in*>(it->ai_addr)->sin_addr.s_addr;
            code = 0;
            break;
        }
    }
    freeaddrinfo(result);
    return code;
}

void FormatDotted(uint32_t address, char* text)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&address);
    std::snprintf(text, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

int LastError()
{
    return t_lastError;
}

bool DescribeError(int error, const char** name, const char** description)
{
    struct Entry
    {
        int error;
        const char* name;
        const char* description;
    };
    // Keyed by the system's own constants, with the Winsock spelling as output. EAGAIN equals
    // EWOULDBLOCK on Linux and is found under that entry. The texts are literals, so the returned
    // pointers stay valid.
    static const Entry kTable[] = {
        {EINTR, "WSAEINTR", "interrupted system call"},
        {EBADF, "WSAEBADF", "bad file number"},
        {EACCES, "WSAEACCES", "permission denied"},
        {EFAULT, "WSAEFAULT", "bad address"},
        {EINVAL, "WSAEINVAL", "invalid argument"},
        {EMFILE, "WSAEMFILE", "too many open files"},
        {EWOULDBLOCK, "WSAEWOULDBLOCK", "operation would block"},
        {EINPROGRESS, "WSAEINPROGRESS", "operation now in progress"},
        {EALREADY, "WSAEALREADY", "operation already in progress"},
        {ENOTSOCK, "WSAENOTSOCK", "socket operation on non-socket"},
        {EDESTADDRREQ, "WSAEDESTADDRREQ", "destination address required"},
        {EMSGSIZE, "WSAEMSGSIZE", "message too long"},
        {EPROTOTYPE, "WSAEPROTOTYPE", "protocol wrong type for socket"},
        {ENOPROTOOPT, "WSAENOPROTOOPT", "bad protocol option / protocol not available"},
        {EPROTONOSUPPORT, "WSAEPROTONOSUPPORT", "protocol not suppported"},
        {EOPNOTSUPP, "WSAEOPNOTSUPP", "operation not supported on socket"},
        {ETIMEDOUT, "WSAETIMEDOUT", "Connection timed out."},
        {ECONNREFUSED, "WSAECONNREFUSED", "Connection refused."},
    };
    for (const Entry& e : kTable) {
        if (e.error == error) {
            *name = e.name;
            *description = e.description;
            return true;
        }
    }
    return false;
}

int ErrorTimedOut()
{
    // Lets callers compare with LastError or PendingError without including the system's error
    // header.
    return ETIMEDOUT;
}

int ErrorConnectionRefused()
{
    return ECONNREFUSED;
}

} // namespace platform::net
