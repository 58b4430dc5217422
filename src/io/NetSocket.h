// zbSocket: one IPv4 socket of the networking layer with the buffers and flags of the layers above it: the
// engine's packet framing and connection handshake, WebSocket framing, servers' clients and reliable UDP.
// Scripts never hold a zbSocket; they hold the index of its socket-table entry. Everything here runs on the main
// thread with the socket-table lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/Sockets.h"

class zbServer;

enum SocketKind : uint32_t
{
    SOCKET_TCP = 0,
    SOCKET_UDP = 1,
    SOCKET_BLUETOOTH = 2,
    SOCKET_STREAM_LIKE = 3,
    SOCKET_DATAGRAM_LIKE_A = 4,
    SOCKET_DATAGRAM_LIKE_B = 5,
    SOCKET_WEBSOCKET = 6,
};

enum ClientState : uint32_t
{
    CLIENT_NONE = 0,
    CLIENT_AWAIT_ANSWER = 1,
    CLIENT_CONNECTED = 2,
    CLIENT_CLOSED = 3,
    CLIENT_AWAIT_UPGRADE = 4,
};

enum HandshakeStep : int32_t
{
    HANDSHAKE_START = 0,
    HANDSHAKE_AWAIT_GREETING = 1,
    HANDSHAKE_AWAIT_REPLY = 3,
    HANDSHAKE_AWAIT_UPGRADE = 4,
};

// The step machine's results.
constexpr int32_t QMS_HANDSHAKE_FAILED = 0;
constexpr int32_t QMS_HANDSHAKE_PENDING = 1;
constexpr int32_t QMS_HANDSHAKE_COMPLETE = 2;

// The engine packet header: three little-endian words.
constexpr uint32_t NET_PACKET_MAGIC = 0xDEADC0DE;
constexpr uint32_t NET_PACKET_HEADER_SIZE = 12;
constexpr uint32_t NET_DEBUG_MAGIC = 0xBE11C0DE;
constexpr uint32_t NET_DEBUG_HEADER_SIZE = 44;
// The largest packet or WebSocket message the readers could ever accept; the limits below stay under it.
constexpr uint32_t NET_MAX_PACKET = 0x40000000;

// What the readers keep for peers that lie or stall. Read once from the environment (the names in brackets);
// tests change them directly.
struct NetLimits
{
    // The largest packet or WebSocket message one peer may announce [TAVRINE_NET_MAX_PACKET_MB, default 16 MB]:
    // a peer that claims more is dropped.
    uint32_t maxPacketBytes = 16u << 20;
    // The bytes of incomplete packets and messages held for all peers together [TAVRINE_NET_MAX_BUFFERED_MB,
    // default 256 MB]: the peer whose bytes would pass it is dropped.
    uint64_t maxBufferedBytes = uint64_t(256) << 20;
    // How long a server's client may take to answer the greeting (or to send its WebSocket opening request)
    // [TAVRINE_NET_HANDSHAKE_SECONDS, default 5 s].
    int64_t handshakeTimeoutMicros = 5000000;
    // Reliable UDP: a peer not heard from for this long is forgotten [TAVRINE_NET_UDP_PEER_SECONDS, default
    // 60 s], and at most this many are remembered (the one heard from longest ago goes first).
    int64_t udpPeerExpiryMicros = 60000000;
    int32_t udpMaxPeers = 1024;
    // Sends never wait for a peer: what the kernel does not take at once waits in the connection's queue, flushed
    // by the network poll. A connection whose queue would hold more than this [TAVRINE_NET_MAX_QUEUED_MB, default
    // 4 MB], or whose waiting bytes go untaken this long [TAVRINE_NET_SEND_STALL_SECONDS, default 10 s], is
    // dropped: a server's client as a lost one, a socket of the game by closing it.
    uint64_t maxQueuedBytes = uint64_t(4) << 20;
    int64_t sendStallMicros = 10000000;
    // The bytes waiting in the send queues of all the clients of one server [TAVRINE_NET_MAX_SERVER_QUEUED_MB,
    // default 64 MB]: the client whose send would pass it is dropped as above.
    uint64_t maxServerQueuedBytes = uint64_t(64) << 20;
    // What the kernel still holds for a peer counts as waiting too: a backlog (ours and the kernel's) that the
    // peer takes nothing of for the stall time drops the connection, and so does one above slowBacklogBytes
    // [64 KB] that drains at less than minDrainBytesPerSecond [TAVRINE_NET_MIN_DRAIN_BYTES, default 1024] over a
    // stall time.
    uint64_t slowBacklogBytes = uint64_t(64) << 10;
    int32_t minDrainBytesPerSecond = 1024;
    // What one peer hands the game in one poll: at most pollPackets packets or messages
    // [TAVRINE_NET_POLL_PACKETS, default 256] and pollBytes bytes read [TAVRINE_NET_POLL_KB, default 1024 KB].
    // The rest stays in the kernel (and what was read past the packet bound here, at most NET_POLL_READ_CHUNK bytes)
    // until the next poll, so a flood slows its sender rather than the game.
    int32_t pollPackets = 256;
    uint32_t pollBytes = 1u << 20;
    // The bytes held by data events not yet delivered, of all peers together, each event counting its payload and
    // NET_EVENT_OVERHEAD [TAVRINE_NET_MAX_EVENT_MB, default 4 MB]: once reached, the poll reads no more until the
    // step's events have been delivered, and the next poll goes on with the peers it did not read.
    uint64_t maxEventBytes = uint64_t(4) << 20;
};
NetLimits& Net_Limits();
// The bytes of incomplete packets and messages held for all peers now.
uint64_t Net_BufferedBytes();
// What one data event is counted for beyond its payload (its map, buffer and queue record).
constexpr int64_t NET_EVENT_OVERHEAD = 1024;
// The largest single read of a stream in one go: bytes read past a peer's packet bound wait here, at most this
// many.
constexpr int32_t NET_POLL_READ_CHUNK = 128 * 1024;
// The bytes held by data events not yet delivered, and whether they have reached their bound.
std::atomic<int64_t>& Net_EventBytes();
bool Net_EventRoomFull();

// The handshake: the greeting (with its NUL), the client's answer words and the server's reply words. Every peer
// of the system uses the same four words.
constexpr char NET_GREETING[] = "QM:Kestra-Connect";
constexpr int32_t NET_GREETING_SIZE = 18;
constexpr char NET_REFUSAL[] = "QM:BYE";
constexpr uint32_t NET_CLIENT_WORD_1 = 0x4B455354;
constexpr uint32_t NET_CLIENT_WORD_2 = 0x00010043;
constexpr uint32_t NET_SERVER_WORD_1 = 0x4B455352;
constexpr uint32_t NET_SERVER_WORD_2 = 0x00010053;

// Process-wide settings of the networking layer.
extern int32_t g_network_connect_timeout; // ms
extern bool g_network_async_connect;
extern bool g_network_debug;
extern bool g_winsock_started;

// Starts the socket layer (nothing to do on this platform beyond the flag); 0. The name is this system's own,
// kept although the sockets here are POSIX ones.
int32_t Socket_StartWinsock();
// Starts the layer when the flag says it has not been.
void Socket_EnsureStarted();
// Resolves a dotted address or a host name ("localhost" is 127.0.0.1) to an IPv4 address; false when it cannot.
bool Socket_ResolveAddress(const char* text, uint32_t* address);
// The dotted text of a resolved address into `out` (16 bytes); false when the name does not resolve.
bool Socket_ResolveText(const char* text, char* out);
// Logs the current socket error's name and description, when the log knows it.
void Socket_LogLastError();
// The debug dump: 16 bytes a line, offset, hex and printable characters.
void Socket_HexDump(const uint8_t* data, int32_t size);

class zbSocket
{
public:
    explicit zbSocket(uint32_t kind);
    zbSocket(platform::net::Handle handle, uint32_t kind, bool withReceiveBuffer);
    ~zbSocket();
    zbSocket(const zbSocket&) = delete;
    zbSocket& operator=(const zbSocket&) = delete;

    void AllocReceiveBuffer(int32_t size);
    int32_t CreateHandle();
    // Makes and configures the handle of a listening socket (servers only): 0 or negative.
    int32_t Open();
    // Binds to a local address (network byte order; INADDR_ANY: every one) and the port.
    int32_t Bind(uint32_t address, uint16_t port);
    int32_t Listen(int32_t backlog);
    platform::net::Handle Accept(uint32_t* address, uint16_t* port);
    // 0 on success (or a non-blocking connect under way), else negative.
    int32_t Connect(const char* address, int32_t port);
    // Per-step progress of a non-blocking connect and of the handshake machine.
    void PollConnect();
    void Close();
    // Closes the connection of a peer given up on (stalled, too slow, over a bound) by resetting it: the kernel
    // forgets at once what it still held for the peer instead of trying to deliver it for as long as the peer
    // keeps its window shut. A connection the game closes is closed in order (Close).
    void Abort();
    int32_t SetTimeouts(uint32_t receiveMs, uint32_t sendMs);
    int32_t SetAbortiveClose();
    int32_t BytesPending() const;
    int64_t Read(void* buffer, int32_t size);
    // Sends the bytes whole or not at all, never waiting: what the kernel does not take at once waits in the
    // send queue. The size, or -1 (nothing sent, or the connection is being dropped: its queue would pass its
    // bound, or it failed earlier).
    int64_t Write(const void* data, int32_t size);
    // The same for two pieces sent in order as one (a header and its payload).
    int64_t WritePair(const void* first, int32_t firstSize, const void* second, int32_t secondSize);
    // Hands the kernel what waits in the send queue, as much as it takes now; a connection that failed, or whose
    // queue has taken nothing for the stall limit, is marked as failed.
    void FlushQueue();
    // The bytes waiting in the send queue.
    size_t QueuedBytes() const { return sendQueue.size() - sendQueueAt; }
    // Why the connection must be dropped (its queue passed its bound, stalled or failed), or null.
    const char* SendFailure() const { return sendFailure; }
    // Looks at what this connection's peer has taken of what it was sent, the kernel's share included: marks
    // the connection as failed when its backlog has gone untaken for the stall time, or stays large and drains
    // below the useful rate.
    void CheckSendBacklog(int64_t now);
    // Whether bytes read in an earlier poll (past the packet bound) wait to be delivered.
    bool HasReadBacklog() const { return readBacklog; }
    int64_t ReadFrom(void* buffer, int32_t size, char* addressText, int32_t* port);
    // Fills the receive buffer from its start: the bytes now at its front.
    int32_t ReadAvailable(int32_t want);
    // One datagram: 0 all sent, -3 fewer sent, -2 send error (-1 when the address does not resolve).
    int32_t SendTo(const char* address, int32_t port, const void* data, int32_t size);
    int32_t SendBroadcast(int32_t port, const void* data, int32_t size);
    int32_t GetPeerAddress();

    // Engine framing and handshake.
    int64_t WritePacket(const void* data, int32_t size);
    int32_t SendToPacket(const char* address, int32_t port, const void* data, int32_t size, bool framed);
    // One received packet becomes a data event (null data: the receive buffer).
    void ProcessPacket(int32_t size, const uint8_t* data);
    // The same for a packet read into a memory-manager block: the block becomes the event's buffer.
    void ProcessPacketBlock(uint8_t* block, int32_t size);
    // Reads what the peer sent, at most the per-poll share of packets and bytes; the data events this read posts
    // take at most `eventShare` bytes of the room for undelivered events (a server divides its room among its
    // clients): one event at least while the room is not full, then more while one of the least size still fits
    // (a larger one may pass the share by its payload). A server's client still in its handshake is read whatever
    // the room holds: it posts no data event.
    bool ReceiveStream(zbServer* server, int64_t eventShare = INT64_MAX);
    void ReceiveDatagrams();
    bool CheckGreeting(int32_t limitMs, const uint8_t* data, int32_t size);
    // Reads until bytes arrive or the time limit passes: the bytes through *out (the receive buffer or a decoded
    // message) and their count.
    int32_t ReadSync(int32_t limitMs, int32_t size, const uint8_t** out);

    // WebSocket.
    int64_t SendUpgradeRequest(const char* host, int32_t port);
    int32_t ReadUpgradeReply(int32_t limitMs, bool wantGreeting);
    int64_t WriteWebSocketFrame(const void* data, int32_t size, bool framed);
    // The next complete message (or, for sockets that do not decode, all the bytes) between *begin and *end.
    bool DecodeWebSocket(const uint8_t** begin, const uint8_t** end, const uint8_t** data, int32_t* size);

    platform::net::Handle handle = platform::net::kInvalidHandle;
    platform::net::Handle broadcastHandle = platform::net::kInvalidHandle;
    uint32_t kind = SOCKET_TCP;
    uint32_t clientState = CLIENT_NONE;
    bool isDebugClient = false;
    // A debugger client's reply buffer (and a datagram server's listening socket's): room for clientBufferSize
    // bytes from the start, growing when a reply needs more.
    std::vector<uint8_t> debugBuffer;
    bool connecting = false;
    bool handshakeAfterConnect = false;
    bool wantHandshake = false;
    bool handshaking = false;
    bool reliable = false;
    int32_t handshakeStep = HANDSHAKE_START;
    int64_t handshakeStart = 0;
    int64_t connectStart = 0;
    std::vector<uint8_t> receiveBuffer;
    std::vector<uint8_t> sendBuffer;
    // Bytes accepted for sending that the kernel has not taken yet, from sendQueueAt on; when the kernel last took
    // some (or the queue began to fill); the queue's bound (0: the limit of all connections).
    std::vector<uint8_t> sendQueue;
    size_t sendQueueAt = 0;
    int64_t sendQueueMoved = 0;
    uint64_t sendQueueLimit = 0;
    const char* sendFailure = nullptr;
    // What the peer has taken of the bytes handed to the kernel: all handed over, the part seen taken and when
    // it last grew, and the window over which the drain rate is measured.
    uint64_t sentToKernel = 0;
    uint64_t takenSeen = 0;
    int64_t takenMovedAt = 0;
    int64_t drainWindowAt = 0;
    uint64_t drainWindowTaken = 0;
    int64_t backlogCheckedAt = 0;
    bool backlogSeen = false;
    // Bytes read in an earlier poll wait (in reassembly or leftover) because the poll's packet bound was reached.
    bool readBacklog = false;
    // The start of a packet whose rest has not arrived, and the length it needs to be whole.
    std::vector<uint8_t> reassembly;
    size_t reassemblyWanted = 0;
    // Received bytes the WebSocket decoder has not consumed yet (an incomplete frame waits here for its rest).
    std::vector<uint8_t> leftover;
    size_t leftoverPos = 0;
    // A message being joined from several frames.
    std::vector<uint8_t> message;
    // The bytes handed back by the last successful decode or synchronous read.
    std::vector<uint8_t> decoded;
    // Set while the server's answer to the opening request is read: those bytes are not frames.
    bool readingUpgrade = false;
    uint32_t id = 0;
    char peerAddress[64] = {};
    int32_t port = 0;
    uint32_t otherPort = 0;
    uint32_t receiveTimeoutMs = 120;
    uint32_t sendTimeoutMs = 120;
    zbServer* ownerServer = nullptr;
    int64_t acceptedAt = 0; // a server's client: when it was accepted
    // Set by the WebSocket decoder when a frame or message passes the limit (the reason); the reader then drops
    // the peer.
    const char* limitBroken = nullptr;

    // Keeps the count of held bytes in step with the reassembly and message buffers; false (and nothing
    // counted) when the bytes held for all peers would pass the limit.
    bool CountHeldBytes();

private:
    size_t m_heldCounted = 0;
    // What is left of this poll's packet bound while the socket is read, and the count of undelivered event bytes
    // this read may not reach (its share of the room).
    int32_t m_pollPacketsLeft = 0;
    int64_t m_eventLimit = INT64_MAX;
    // Whether another packet may be delivered in this poll.
    bool MayDeliver() const;
    // Keeps the bytes from `front` on for the next poll (the packet bound was reached before them).
    void HoldForNextPoll(zbServer* server, const uint8_t* front, int32_t left);
    // The queue's byte count changed by `delta` (the server's total follows).
    void QueueChanged(int64_t delta);
    bool ReceiveWebSocketStream(zbServer* server, int32_t pending);
    // Queues the bytes the kernel did not take, or marks the connection as failed when they pass the bound.
    int64_t Enqueue(const uint8_t* first, size_t firstSize, const uint8_t* second, size_t secondSize, size_t taken);
    void ClearQueue();
    // Drops the connection of a peer that broke a limit: a server's client is lost as any other.
    void RefusePeer(zbServer* server, const char* why);
    void DeliverChunk(zbServer* server, const uint8_t* bytes, int32_t size);
    void DeliverPacket(zbServer* server, const uint8_t* bytes, int32_t size);
    // The stream reader of sockets that decode no frames.
    bool ReceivePlainStream(zbServer* server, int32_t pending);
    // Whether the bytes of one read go whole to one data event, as DeliverChunk would deliver them.
    bool WholePacketAsRead(zbServer* server, const uint8_t* bytes, int32_t size) const;
    int64_t WriteFrame(uint8_t opcode, const void* data, int32_t size, bool framed);
    bool Decodes() const;
};

// The Sec-WebSocket-Accept value of an opening request's key.
std::string WebSocket_AcceptValue(const std::string& key);

// Connect plus, unless non-blocking connects are on, the whole handshake: 0 on success.
int32_t ConnectWrap(zbSocket* socket, const char* address, int32_t port, bool wantHandshake);
// One step of the client's handshake machine: 0 failed, 1 pending, 2 complete.
int32_t ProcessQMSHandshake(zbSocket* socket);
// Reads and checks the server's reply.
bool ProcessQMSHandshakeData2(zbSocket* socket, int32_t limitMs);
