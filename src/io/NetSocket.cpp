/*
 * Wraps one operating-system socket from creation to closing, with all waiting kept out of reads
 * and sends by putting handles into non-blocking mode. A listening socket goes through Open, Bind,
 * Listen and Accept; an outgoing one goes through Connect, which either waits for the result
 * itself or leaves it to repeated PollConnect calls that end in a connect-result event. The shared
 * state is the handle: the invalid value means closed, and the reading and timeout methods test
 * for it before calling the platform layer. Received stream bytes reach receiveBuffer through
 * ReadAvailable, which combines BytesPending and Read.
 */
#include "io/NetSocket.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/Timing.h"
#include "io/SocketTable.h"

namespace net = platform::net;

// PollConnect multiplies this by 1000 to compare it with Timing_Time, so 50000 becomes 50,000,000
// time units. It widens to 64 bits first, because a setting above 2,147,483 would overflow a
// 32-bit product.
int32_t g_network_connect_timeout = 50000;
// Read by Connect after the connect has started: false makes it wait there for the outcome, true
// makes it return at once and leaves the outcome to PollConnect.
bool g_network_async_connect = false;
bool g_network_debug = false;
bool g_winsock_started = false;

int32_t Socket_StartWinsock()
{
    // POSIX sockets need no start-up.
    return 0;
}

void Socket_EnsureStarted()
{
    if (!g_winsock_started) {
        Socket_StartWinsock();
        g_winsock_started = true;
    }
}

// Dotted text is tried before the resolver, so a numeric address never causes a name lookup. Null
// text fails at once.
bool Socket_ResolveAddress(const char* text, uint32_t* address)
{
    if (text == nullptr) return false;
    if (std::strcmp(text, "localhost") == 0) text = "127.0.0.1";
    if (net::ParseDotted(text, address)) return true;
    return net::ResolveName(text, address) == 0;
}

// On failure `out` is left untouched, so a caller must check the result before using the text.
bool Socket_ResolveText(const char* text, char* out)
{
    uint32_t address = 0;
    if (!Socket_ResolveAddress(text, &address)) return false;
    net::FormatDotted(address, out);
    return true;
}

// Call this straight after the failing operation, since another socket call in between may replace
// the last error.
void Socket_LogLastError()
{
    const char* name = nullptr;
    const char* description = nullptr;
    if (net::DescribeError(net::LastError(), &name, &description))
        DebugConsole->Output("Error (%s): %s\n", name, description);
}

// A size of 20 gives two lines, of 16 and 4 bytes; zero or less prints nothing. The last line is
// not padded, so its text column starts further left.
void Socket_HexDump(const uint8_t* data, int32_t size)
{
    for (int32_t offset = 0; offset < size; offset += 16) {
        int32_t run = std::min(16, size - offset);
        // A full line needs 12 characters of offset, 48 of hex, a tab, 32 of text and the NUL: 94
        // of these 112. The writes after the hex part are not bounds-checked and rely on this, so
        // a wider format needs a larger array.
        char line[16 * 3 + 16 * 2 + 32];
        int n = std::snprintf(line, sizeof line, "%08x :: ", static_cast<unsigned>(offset));
        for (int32_t i = 0; i < run; ++i)
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %02x", data[offset + i]);
        line[n++] = '\t';
        for (int32_t i = 0; i < run; ++i) {
            unsigned char c = data[offset + i];
            line[n++] = ' ';
            line[n++] = std::isalnum(c) ? static_cast<char>(c) : '.';
        }
        line[n] = '\0';
        DebugConsole->Output("%s\n", line);
    }
}

zbSocket::zbSocket(uint32_t kind_) : kind(kind_) {}

zbSocket::zbSocket(net::Handle handle_, uint32_t kind_, bool withReceiveBuffer) : handle(handle_), kind(kind_)
{
    // A handle handed over (an accepted connection) never makes the game wait either.
    if (handle != net::kInvalidHandle && net::SetNonBlocking(handle, true) != 0)
        DebugConsole->Output("Error: Can't put socket into ASYNC mode\n");
    // Without this buffer ReadAvailable returns 0 at once, because it grows an existing buffer but
    // never starts an empty one.
    if (withReceiveBuffer) AllocReceiveBuffer(4096);
}

zbSocket::~zbSocket()
{
    // What this socket held no longer counts against the limit of all peers.
    reassembly.clear();
    // The buffers are emptied before CountHeldBytes runs, since it brings the shared count into
    // step with what they hold at that moment.
    leftover.clear();
    leftoverPos = 0;
    message.clear();
    CountHeldBytes();
    ClearQueue();
    net::Close(handle);
    net::Close(broadcastHandle);
}

// Replaces the old contents with zeros rather than keeping them; a negative size counts as 0.
void zbSocket::AllocReceiveBuffer(int32_t size)
{
    receiveBuffer.assign(static_cast<size_t>(std::max(size, 0)), 0);
}

int32_t zbSocket::CreateHandle()
{
    handle = kind == SOCKET_UDP ? net::CreateDatagram() : net::CreateStream();
    if (handle == net::kInvalidHandle) return -1;
    if (net::SetNonBlocking(handle, true) != 0) DebugConsole->Output("Error: Can't put socket into ASYNC mode\n");
    return 0;
}

// A handle that already exists is configured rather than replaced. Kinds other than TCP, WebSocket
// and UDP are refused before any handle is made.
int32_t zbSocket::Open()
{
    bool stream = kind == SOCKET_TCP || kind == SOCKET_WEBSOCKET;
    if (!stream && kind != SOCKET_UDP) return -1;
    if (handle == net::kInvalidHandle) handle = stream ? net::CreateStream() : net::CreateDatagram();
    if (handle == net::kInvalidHandle) {
        DebugConsole->Output("Error: Can't create socket\n");
        return -1;
    }
    if (stream) {
        if (int r = net::SetNoDelay(handle, true); r != 0) {
            DebugConsole->Output("Error (0x%8x): Could not set socket option\n", net::LastError());
            return r;
        }
        if (int r = net::SetLinger(handle, isDebugClient, 0); r != 0) {
            DebugConsole->Output("Error (0x%08x): Could not set socket option\n", net::LastError());
            return r;
        }
    }
    if (net::SetNonBlocking(handle, true) != 0) DebugConsole->Output("Error: Can't put socket into ASYNC mode\n");
    int32_t r = net::SetReceiveTimeout(handle, receiveTimeoutMs);
    int32_t s = net::SetSendTimeout(handle, sendTimeoutMs);
    // Both timeouts are attempted before either result is looked at; when both fail, the receive
    // error is the one returned.
    return r != 0 ? r : s;
}

// The first attempt runs without address reuse, and only its failure turns the option on. The
// result is that of the last attempt made.
int32_t zbSocket::Bind(uint32_t address, uint16_t bindPort)
{
    int32_t r = net::Bind(handle, address, bindPort);
    if (r == 0) return 0;
    DebugConsole->Output("Error (0x%8x): Can't bind port\n", net::LastError());
    DebugConsole->Output("Setting SO_REUSEADDR and retrying...");
    net::SetReuseAddress(handle, true);
    r = net::Bind(handle, address, bindPort);
    if (r != 0) DebugConsole->Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", net::LastError());
    return r;
}

int32_t zbSocket::Listen(int32_t backlog)
{
    int32_t r = net::Listen(handle, backlog);
    if (r != 0) DebugConsole->Output("Error: Can't listen to socket\n");
    return r;
}

net::Handle zbSocket::Accept(uint32_t* address, uint16_t* acceptPort)
{
    net::Handle accepted = net::Accept(handle, address, acceptPort);
    if (accepted == net::kInvalidHandle) Socket_LogLastError();
    return accepted;
}

// Any existing handle is reused. Failures after the handle exists close it again, so a later call
// starts with a fresh one.
int32_t zbSocket::Connect(const char* address, int32_t connectPort)
{
    uint32_t resolved = 0;
    if (!Socket_ResolveAddress(address, &resolved)) return -1;
    net::FormatDotted(resolved, peerAddress);
    port = connectPort;
    // A new connection starts with nothing waiting to be sent and no failure of an earlier one.
    ClearQueue();
    sendFailure = nullptr;
    sentToKernel = takenSeen = 0;
    backlogSeen = false;
    if (handle == net::kInvalidHandle) handle = net::CreateStream();
    if (handle == net::kInvalidHandle) {
        Socket_LogLastError();
        return -1;
    }
    net::SetNoDelay(handle, true);
    if (net::SetLinger(handle, true, 0) != 0)
        DebugConsole->Output("Error (0x%08x): Could not set socket option\n", net::LastError());
    if (net::SetNonBlocking(handle, true) != 0)
        DebugConsole->Output("ioctlsocket failed with error: %ld\n", static_cast<long>(net::LastError()));
    int32_t r = net::Connect(handle, resolved, static_cast<uint16_t>(connectPort));
    // A non-blocking connect normally reports that it is in progress, which is not a failure; any
    // other error ends the attempt here.
    if (r != 0 && !net::InProgress(net::LastError())) {
        DebugConsole->Output("Socket connect failed with error: %d\n", net::LastError());
        Close();
        return r;
    }
    if (g_network_async_connect) {
        // Returning 0 here means only that the attempt is under way. The start time lets
        // PollConnect apply the time limit.
        connecting = true;
        connectStart = Timing_Time();
        return 0;
    }
    if (net::WaitReadableOrWritable(handle, g_network_connect_timeout) == 1) {
        // Readiness alone does not mean success, because a refused connection also becomes ready;
        // the pending error tells the two apart.
        int error = net::PendingError(handle);
        // The handle stays non-blocking: sends on it never make the game wait (what does not fit is queued).
        if (error == 0) return 0;
        // The connection was refused or failed: the handle is of no use.
        DebugConsole->Output("Socket connect failed with error: %d\n", error);
        Close();
        return -1;
    }
    DebugConsole->Output("Socket timeout connecting\n");
    Close();
    return -1;
}

// The two stages run in order within one call, so a connect that completes here can take its first
// handshake step at once. With a handshake wanted, the success event waits until that has
// completed; a failure in either stage closes the socket and posts false.
void zbSocket::PollConnect()
{
    if (connecting) {
        // A zero wait only asks for the present state, so the game step is not held up.
        int ready = net::WaitWritable(handle, 0);
        if (ready == 1 && net::PendingError(handle) == 0) {
            connectStart = 0;
            connecting = false;
            if (handshakeAfterConnect) {
                handshakeStep = HANDSHAKE_START;
                handshaking = true;
            } else {
                Network_PostConnectResultEvent(static_cast<int32_t>(id), true);
            }
        } else if (ready == 1 || Timing_Time() - connectStart > int64_t(g_network_connect_timeout) * 1000) {
            // A reported handle with a pending error has failed for good (refused, unreachable): it is reported
            // at once rather than left connecting until the time limit.
            connectStart = 0;
            connecting = false;
            Close();
            Network_PostConnectResultEvent(static_cast<int32_t>(id), false);
        }
    }
    if (handshaking) {
        // A pending result changes nothing here: `handshaking` stays set and the next call takes
        // the next step.
        int32_t result = ProcessQMSHandshake(this);
        if (result == QMS_HANDSHAKE_FAILED) {
            connectStart = 0;
            connecting = false;
            Close();
            handshaking = false;
            Network_PostConnectResultEvent(static_cast<int32_t>(id), false);
        } else if (result == QMS_HANDSHAKE_COMPLETE) {
            Network_PostConnectResultEvent(static_cast<int32_t>(id), true);
            handshaking = false;
        }
    }
}

// Bytes still in the send queue are discarded. Resetting the handle makes a second call harmless;
// the broadcast handle stays open until destruction.
void zbSocket::Close()
{
    if (handle != net::kInvalidHandle) net::Close(handle);
    handle = net::kInvalidHandle;
    ClearQueue();
}

void zbSocket::Abort()
{
    // The option must be set before the close, because it decides how the kernel performs that
    // close.
    if (handle != net::kInvalidHandle) SetAbortiveClose();
    Close();
}

// The values are stored even without a handle, when the result is -1, so that a later Open can
// apply them.
int32_t zbSocket::SetTimeouts(uint32_t receiveMs, uint32_t sendMs)
{
    receiveTimeoutMs = receiveMs;
    sendTimeoutMs = sendMs;
    if (handle == net::kInvalidHandle) return -1;
    int32_t r = net::SetReceiveTimeout(handle, receiveMs);
    int32_t s = net::SetSendTimeout(handle, sendMs);
    return r != 0 ? r : s;
}

int32_t zbSocket::SetAbortiveClose()
{
    int32_t r = handle == net::kInvalidHandle ? -1 : net::SetLinger(handle, true, 0);
    if (r != 0) DebugConsole->Output("Error (0x%08x): Could not set socket option\n", net::LastError());
    return r;
}

int32_t zbSocket::BytesPending() const
{
    if (handle == net::kInvalidHandle) return 0;
    return net::BytesPending(handle);
}

int64_t zbSocket::Read(void* buffer, int32_t size)
{
    if (handle == net::kInvalidHandle || size <= 0) return -1;
    return net::Receive(handle, buffer, static_cast<size_t>(size));
}

// The sender's address and port are written only when the receive succeeds, which includes an
// empty datagram with result 0.
int64_t zbSocket::ReadFrom(void* buffer, int32_t size, char* addressText, int32_t* fromPort)
{
    if (handle == net::kInvalidHandle || size <= 0) return -1;
    uint32_t address = 0;
    uint16_t p = 0;
    int64_t r = net::ReceiveFrom(handle, buffer, static_cast<size_t>(size), &address, &p);
    if (r >= 0) {
        net::FormatDotted(address, addressText);
        *fromPort = p;
    }
    return r;
}

// Gathers at most `want` bytes, and what lies beyond that stays in the kernel. A closed handle or
// a failed read ends the loop, and whatever was gathered before it is still returned.
int32_t zbSocket::ReadAvailable(int32_t want)
{
    if (receiveBuffer.empty() || want <= 0) return 0;
    int32_t held = 0;
    for (;;) {
        int32_t pending = BytesPending();
        if (pending <= 0) break;
        int32_t room = static_cast<int32_t>(receiveBuffer.size()) - held;
        if (pending > room) {
            if (receiveBuffer.size() + static_cast<size_t>(pending - room) + 16384 > NET_MAX_PACKET) break;
            // With a 4096-byte buffer, nothing held and 5000 bytes pending, 904 are lacking, so it
            // grows by 904 + 16384 to 21384. Resizing can move the storage, so pointers into
            // receiveBuffer from before the call must not be kept.
            receiveBuffer.resize(receiveBuffer.size() + static_cast<size_t>(pending - room) + 16384);
            room = static_cast<int32_t>(receiveBuffer.size()) - held;
        }
        int32_t ask = std::min(want - held, room);
        if (ask <= 0) break;
        int64_t r = Read(receiveBuffer.data() + held, ask);
        if (r <= 0) break;
        held += static_cast<int32_t>(r);
        if (held >= want) break;
    }
    return held;
}

// The address is resolved first, so an unresolvable name gives -1 even on a closed socket; a
// missing handle shares -2 with a send error.
int32_t zbSocket::SendTo(const char* address, int32_t toPort, const void* data, int32_t size)
{
    uint32_t resolved = 0;
    if (!Socket_ResolveAddress(address, &resolved)) return -1;
    if (handle == net::kInvalidHandle) return -2;
    int64_t sent = net::SendTo(handle, data, static_cast<size_t>(size), resolved, static_cast<uint16_t>(toPort));
    if (sent < 0) {
        Socket_LogLastError();
        return -2;
    }
    return sent == size ? 0 : -3;
}

int32_t zbSocket::SendBroadcast(int32_t toPort, const void* data, int32_t size)
{
    // The datagram handle is made on first use and kept for later broadcasts. Being separate from
    // the main handle, it lets a stream socket broadcast too.
    if (broadcastHandle == net::kInvalidHandle) {
        broadcastHandle = net::CreateDatagram();
        if (broadcastHandle == net::kInvalidHandle) return -1;
        net::SetBroadcast(broadcastHandle, true);
        net::SetNonBlocking(broadcastHandle, true);
    }
    uint32_t everyone = 0xFFFFFFFFu;
    int64_t sent =
        net::SendTo(broadcastHandle, data, static_cast<size_t>(size), everyone, static_cast<uint16_t>(toPort));
    if (sent < 0) {
        Socket_LogLastError();
        return -2;
    }
    return sent == size ? 0 : -3;
}

// Returns the peer's port, while the address goes into peerAddress. When the peer cannot be asked,
// both keep their earlier values, so the port is 0 if none was ever learned.
int32_t zbSocket::GetPeerAddress()
{
    uint32_t address = 0;
    uint16_t p = 0;
    if (handle != net::kInvalidHandle && net::PeerName(handle, &address, &p)) {
        net::FormatDotted(address, peerAddress);
        otherPort = p;
    }
    return static_cast<int32_t>(otherPort);
}
