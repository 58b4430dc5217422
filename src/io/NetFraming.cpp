// The engine's packet framing (a 12-byte header of magic, header size and payload size before every packet),
// the stream and datagram readers that turn received bytes back into packets and data events, and both the
// synchronous and the step-machine form of the client's side of the connection handshake.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/Environment.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "io/BufferTable.h"
#include "io/NetBytes.h"
#include "io/NetServer.h"
#include "io/NetSocket.h"
#include "io/ReliableUdp.h"
#include "io/SocketTable.h"

namespace {

void WriteHeader(uint8_t* p, uint32_t payloadSize)
{
    Net_WriteU32(p, NET_PACKET_MAGIC);
    Net_WriteU32(p + 4, NET_PACKET_HEADER_SIZE);
    Net_WriteU32(p + 8, payloadSize);
}

// Whether `n` (< 12) bytes could be the start of an engine or debugger header still arriving.
bool IsHeaderPrefix(const uint8_t* bytes, int32_t n)
{
    uint8_t engine[8];
    uint8_t debug[8];
    Net_WriteU32(engine, NET_PACKET_MAGIC);
    Net_WriteU32(engine + 4, NET_PACKET_HEADER_SIZE);
    Net_WriteU32(debug, NET_DEBUG_MAGIC);
    Net_WriteU32(debug + 4, NET_DEBUG_HEADER_SIZE);
    int32_t k = std::min(n, 8);
    return std::memcmp(bytes, engine, static_cast<size_t>(k)) == 0 ||
           std::memcmp(bytes, debug, static_cast<size_t>(k)) == 0;
}

// The whole length of the packet at the front of `bytes` (>= 12 of them), or 0 when they are not a valid
// engine or debugger packet.
uint64_t FramedLength(const uint8_t* bytes)
{
    uint32_t magic = Net_ReadU32(bytes);
    uint32_t headerSize = Net_ReadU32(bytes + 4);
    uint32_t third = Net_ReadU32(bytes + 8);
    if (magic == NET_PACKET_MAGIC && headerSize == NET_PACKET_HEADER_SIZE)
        return uint64_t(NET_PACKET_HEADER_SIZE) + third;
    if (magic == NET_DEBUG_MAGIC && headerSize == NET_DEBUG_HEADER_SIZE) {
        // A debugger packet carries its whole size, header included: one shorter than its header is not one.
        if (third < NET_PACKET_HEADER_SIZE) return 0;
        return third;
    }
    return 0;
}

// What the bytes at the front of a stream read are, by the framing rules: a packet whose rest is still to come
// (`length`: the bytes it waits for in all), raw bytes (all of them one packet), a framed packet of `length` bytes,
// or a framed packet announced past the packet limit.
struct StreamFront
{
    enum Kind
    {
        WaitsForRest,
        Raw,
        Framed,
        TooLarge,
    } kind;
    uint64_t length;
};

// The largest payload a framed stream packet may carry.
uint32_t StreamPacketLimit()
{
    return std::min(Net_Limits().maxPacketBytes, NET_MAX_PACKET);
}

StreamFront ReadStreamFront(const uint8_t* front, int32_t left)
{
    // A header cut by the read waits for its rest; other short bytes are a raw packet.
    if (left < static_cast<int32_t>(NET_PACKET_HEADER_SIZE))
        return IsHeaderPrefix(front, left) ? StreamFront{StreamFront::WaitsForRest, NET_PACKET_HEADER_SIZE}
                                           : StreamFront{StreamFront::Raw, 0};
    const uint64_t length = FramedLength(front);
    if (length == 0) return {StreamFront::Raw, 0};
    if (length > uint64_t(StreamPacketLimit()) + NET_PACKET_HEADER_SIZE) return {StreamFront::TooLarge, length};
    if (length > static_cast<uint64_t>(left)) return {StreamFront::WaitsForRest, length};
    return {StreamFront::Framed, length};
}

// Where the payload of a received packet lies: after the engine header when it begins with one, whose size is
// believed only as far as the bytes go (a datagram never reads past its own end), else all of the bytes. With
// network debugging on, the packet is shown on the debug console first.
struct ReceivedPayload
{
    int32_t offset;
    int32_t size;
};

ReceivedPayload ReadReceivedPayload(const uint8_t* data, int32_t size)
{
    if (g_network_debug) {
        DebugConsole->Output("RCV : ");
        Socket_HexDump(data, size);
    }
    if (size >= static_cast<int32_t>(NET_PACKET_HEADER_SIZE) && Net_ReadU32(data) == NET_PACKET_MAGIC &&
        Net_ReadU32(data + 4) == NET_PACKET_HEADER_SIZE) {
        const uint32_t claimed = Net_ReadU32(data + 8);
        return {static_cast<int32_t>(NET_PACKET_HEADER_SIZE),
                static_cast<int32_t>(std::min<uint32_t>(claimed, uint32_t(size) - NET_PACKET_HEADER_SIZE))};
    }
    return {0, size};
}

// The bytes of incomplete packets and messages held for all peers (main thread, socket-table lock held).
uint64_t g_netHeldBytes = 0;

NetLimits ReadNetLimits()
{
    NetLimits limits;
    limits.maxPacketBytes = static_cast<uint32_t>(
        Platform_GetEnvNumber("TAVRINE_NET_MAX_PACKET_MB", limits.maxPacketBytes >> 20, 1, 1023) << 20);
    limits.maxBufferedBytes =
        static_cast<uint64_t>(Platform_GetEnvNumber("TAVRINE_NET_MAX_BUFFERED_MB", 256, 1, 1 << 20)) << 20;
    limits.handshakeTimeoutMicros = Platform_GetEnvNumber("TAVRINE_NET_HANDSHAKE_SECONDS", 5, 1, 3600) * 1000000;
    limits.udpPeerExpiryMicros = Platform_GetEnvNumber("TAVRINE_NET_UDP_PEER_SECONDS", 60, 1, 86400) * 1000000;
    limits.maxQueuedBytes = static_cast<uint64_t>(Platform_GetEnvNumber("TAVRINE_NET_MAX_QUEUED_MB", 4, 1, 1 << 20))
                            << 20;
    limits.sendStallMicros = Platform_GetEnvNumber("TAVRINE_NET_SEND_STALL_SECONDS", 10, 1, 3600) * 1000000;
    limits.maxServerQueuedBytes =
        static_cast<uint64_t>(Platform_GetEnvNumber("TAVRINE_NET_MAX_SERVER_QUEUED_MB", 64, 1, 1 << 20)) << 20;
    limits.minDrainBytesPerSecond = static_cast<int32_t>(
        Platform_GetEnvNumber("TAVRINE_NET_MIN_DRAIN_BYTES", limits.minDrainBytesPerSecond, 1, 1 << 30));
    limits.pollPackets =
        static_cast<int32_t>(Platform_GetEnvNumber("TAVRINE_NET_POLL_PACKETS", limits.pollPackets, 1, 1 << 20));
    limits.pollBytes =
        static_cast<uint32_t>(Platform_GetEnvNumber("TAVRINE_NET_POLL_KB", limits.pollBytes >> 10, 1, 1 << 20) << 10);
    limits.maxEventBytes = static_cast<uint64_t>(Platform_GetEnvNumber("TAVRINE_NET_MAX_EVENT_MB", 4, 1, 1 << 20))
                           << 20;
    return limits;
}

} // namespace

int64_t zbSocket::WritePacket(const void* data, int32_t size)
{
    if (size < 0) return -1;
    if (g_network_debug) {
        DebugConsole->Output("WRI : ");
        Socket_HexDump(static_cast<const uint8_t*>(data), size);
    }
    if (handle == platform::net::kInvalidHandle) return -1;
    // The header and the payload leave in one send, the payload straight from the caller's bytes; what the
    // kernel does not take waits in the send queue.
    uint8_t header[NET_PACKET_HEADER_SIZE];
    WriteHeader(header, static_cast<uint32_t>(size));
    return WritePair(header, NET_PACKET_HEADER_SIZE, data, size);
}

int32_t zbSocket::SendToPacket(const char* address, int32_t toPort, const void* data, int32_t size, bool framed)
{
    if (size < 0) return -1;
    size_t offset = framed ? NET_PACKET_HEADER_SIZE : 0;
    size_t length = static_cast<size_t>(size) + offset;
    if (sendBuffer.size() < length) sendBuffer.resize(length);
    if (size > 0) std::memcpy(sendBuffer.data() + offset, data, static_cast<size_t>(size));
    if (framed) WriteHeader(sendBuffer.data(), static_cast<uint32_t>(size));
    int32_t r = SendTo(address, toPort, sendBuffer.data(), static_cast<int32_t>(length));
    return r < 0 ? r : static_cast<int32_t>(length);
}

void zbSocket::ProcessPacket(int32_t size, const uint8_t* data)
{
    if (data == nullptr) data = receiveBuffer.data();
    if (size < 0) size = 0;
    const ReceivedPayload payload = ReadReceivedPayload(data, size);
    int32_t buffer = Buffer_CreateCopy(data + payload.offset, payload.size);
    if (buffer < 0) return;
    Network_PostDataEvent(static_cast<int32_t>(id), buffer, payload.size);
}

void zbSocket::ProcessPacketBlock(uint8_t* block, int32_t size)
{
    const ReceivedPayload payload = ReadReceivedPayload(block, size);
    int32_t buffer;
    if (payload.size > 0) {
        buffer = Buffer_CreateOverBlock(block, payload.offset, payload.size);
    } else {
        // An empty packet's buffer is made as every empty one is; the block holds only its header.
        MM_FREE(block);
        buffer = Buffer_CreateCopy(nullptr, 0);
    }
    Network_PostDataEvent(static_cast<int32_t>(id), buffer, payload.size);
}

void zbSocket::DeliverPacket(zbServer* server, const uint8_t* bytes, int32_t size)
{
    --m_pollPacketsLeft;
    if (server != nullptr)
        server->HandleClientData(this, bytes, size);
    else
        ProcessPacket(size, bytes);
}

NetLimits& Net_Limits()
{
    static NetLimits limits = ReadNetLimits();
    return limits;
}

uint64_t Net_BufferedBytes()
{
    return g_netHeldBytes;
}

std::atomic<int64_t>& Net_EventBytes()
{
    static std::atomic<int64_t> held{0};
    return held;
}

bool Net_EventRoomFull()
{
    return Net_EventBytes().load(std::memory_order_relaxed) >= static_cast<int64_t>(Net_Limits().maxEventBytes);
}

void zbSocket::HoldForNextPoll(zbServer* server, const uint8_t* front, int32_t left)
{
    // Whole packets the bound left over: the reassembly holds them, complete, for the next poll.
    std::vector<uint8_t> rest(front, front + left);
    reassembly.swap(rest);
    reassemblyWanted = static_cast<size_t>(left);
    readBacklog = true;
    if (!CountHeldBytes()) RefusePeer(server, "more bytes waiting for their packets than all peers may hold");
}

bool zbSocket::CountHeldBytes()
{
    const size_t held = reassembly.size() + (leftover.size() - leftoverPos) + message.size();
    g_netHeldBytes -= m_heldCounted;
    m_heldCounted = 0;
    if (g_netHeldBytes + held > Net_Limits().maxBufferedBytes) return false;
    g_netHeldBytes += held;
    m_heldCounted = held;
    return true;
}

void zbSocket::RefusePeer(zbServer* server, const char* why)
{
    DebugConsole->Output("Socket(%d): %s: the peer is dropped.\n", id, why);
    // What was held for the peer goes at once, capacity and all.
    std::vector<uint8_t>().swap(reassembly);
    std::vector<uint8_t>().swap(leftover);
    std::vector<uint8_t>().swap(message);
    leftoverPos = 0;
    reassemblyWanted = 0;
    CountHeldBytes();
    if (server != nullptr)
        server->LoseClient(this);
    else
        Abort();
}

void zbSocket::DeliverChunk(zbServer* server, const uint8_t* bytes, int32_t size)
{
    // Before the handshake a server's client may send only its answer: nothing of it is framed or kept.
    if (server != nullptr && clientState == CLIENT_AWAIT_ANSWER) {
        DeliverPacket(server, bytes, size);
        return;
    }
    std::vector<uint8_t> joined;
    if (!reassembly.empty()) {
        // The bytes join the packet that waits for them without copying what came before.
        if (size > 0) reassembly.insert(reassembly.end(), bytes, bytes + size);
        if (!CountHeldBytes())
            return RefusePeer(server, "more bytes waiting for their packets than all peers may hold");
        if (reassembly.size() < reassemblyWanted) return;
        joined.swap(reassembly);
        reassemblyWanted = 0;
        CountHeldBytes();
        bytes = joined.data();
        size = static_cast<int32_t>(joined.size());
    }
    int32_t at = 0;
    while (at < size) {
        const int32_t left = size - at;
        const uint8_t* front = bytes + at;
        const StreamFront packet = ReadStreamFront(front, left);
        if ((packet.kind == StreamFront::Raw || packet.kind == StreamFront::Framed) && !MayDeliver())
            return HoldForNextPoll(server, front, left);
        switch (packet.kind) {
        case StreamFront::WaitsForRest:
            reassembly.assign(front, front + left);
            reassemblyWanted = static_cast<size_t>(packet.length);
            if (!CountHeldBytes()) RefusePeer(server, "more bytes waiting for their packets than all peers may hold");
            return;
        case StreamFront::Raw:
            DeliverPacket(server, front, left);
            return;
        case StreamFront::TooLarge: {
            char why[96];
            std::snprintf(why, sizeof why, "a packet of %llu bytes announced (at most %u)",
                          static_cast<unsigned long long>(packet.length), StreamPacketLimit());
            return RefusePeer(server, why);
        }
        case StreamFront::Framed:
            DeliverPacket(server, front, static_cast<int32_t>(packet.length));
            // The server may have freed this socket (a refused answer): the socket table no longer holds it.
            if (server != nullptr && clientState == CLIENT_CLOSED) return;
            at += static_cast<int32_t>(packet.length);
            break;
        }
    }
}

bool zbSocket::MayDeliver() const
{
    if (m_pollPacketsLeft <= 0) return false;
    // A server's client in its handshake sends only its answer (or its opening request), which posts no data
    // event: it is read even when the room is full, so that no flood of the other peers holds up a login.
    if (ownerServer != nullptr && (clientState == CLIENT_AWAIT_ANSWER || clientState == CLIENT_AWAIT_UPGRADE))
        return true;
    const int64_t held = Net_EventBytes().load(std::memory_order_relaxed);
    return held < m_eventLimit && held < static_cast<int64_t>(Net_Limits().maxEventBytes);
}

bool zbSocket::ReceiveStream(zbServer* server, int64_t eventShare)
{
    m_pollPacketsLeft = Net_Limits().pollPackets;
    const int64_t held = Net_EventBytes().load(std::memory_order_relaxed);
    // One event at least; past it, another only while an event of the least size still fits in the share.
    m_eventLimit =
        eventShare >= INT64_MAX - held ? INT64_MAX : held + std::max<int64_t>(eventShare - NET_EVENT_OVERHEAD + 1, 1);
    const int32_t pending = BytesPending();
    if (pending <= 0 && !readBacklog) return false;
    if (!Decodes()) return ReceivePlainStream(server, pending);
    return ReceiveWebSocketStream(server, pending);
}

bool zbSocket::ReceiveWebSocketStream(zbServer* server, int32_t pending)
{
    const bool serverClient = server != nullptr;
    bool served = false;
    uint32_t bytesLeft = Net_Limits().pollBytes;
    std::vector<uint8_t> chunk;
    // Delivers the messages of the bytes given (appended to what the decoder holds) one at a time, each copied
    // out first (delivering may drop this peer), until the poll's bound is reached: false when the reading of
    // this socket ends for this poll (the peer dropped, or bytes left for the next poll).
    auto deliverMessages = [&](const uint8_t* begin, const uint8_t* end) {
        const uint8_t* message = nullptr;
        int32_t messageSize = 0;
        while (MayDeliver() && DecodeWebSocket(&begin, &end, &message, &messageSize)) {
            chunk.assign(message, message + messageSize);
            DeliverChunk(server, chunk.data(), static_cast<int32_t>(chunk.size()));
            if ((serverClient && clientState == CLIENT_CLOSED) || readBacklog) break;
        }
        // Bytes the decoder did not get to (the bound was reached first) wait with the rest.
        if (begin < end) leftover.insert(leftover.end(), begin, end);
        if (serverClient && clientState == CLIENT_CLOSED) return false;
        if (limitBroken != nullptr || !CountHeldBytes()) {
            const char* why =
                limitBroken != nullptr ? limitBroken : "more bytes waiting for their messages than all peers may hold";
            limitBroken = nullptr;
            RefusePeer(server, why);
            return false;
        }
        if (readBacklog || !MayDeliver()) {
            // A cut message, or frames not yet decoded, are looked at first at the next poll.
            readBacklog = true;
            return false;
        }
        return true;
    };
    if (readBacklog) {
        // What the last poll's bound left: the packets of a cut message, then the frames already read.
        readBacklog = false;
        served = true;
        DeliverChunk(server, nullptr, 0);
        if ((serverClient && clientState == CLIENT_CLOSED) || readBacklog) return true;
        if (leftover.size() > leftoverPos && !deliverMessages(nullptr, nullptr)) return true;
    }
    while (pending > 0 && bytesLeft > 0) {
        const int32_t want = std::min(
            {pending, NET_POLL_READ_CHUNK, static_cast<int32_t>(std::min<uint32_t>(bytesLeft, NET_MAX_PACKET))});
        const int32_t read = ReadAvailable(want);
        if (read <= 0) break;
        served = true;
        bytesLeft -= static_cast<uint32_t>(std::min<int64_t>(read, bytesLeft));
        if (!deliverMessages(receiveBuffer.data(), receiveBuffer.data() + read)) return true;
        if (read < pending) {
            pending = BytesPending();
        } else {
            break;
        }
    }
    return served;
}

bool zbSocket::ReceivePlainStream(zbServer* server, int32_t pending)
{
    // A socket without a receive buffer reads nothing, as ReadAvailable does.
    if (receiveBuffer.empty()) return false;
    bool served = false;
    if (readBacklog) {
        // Whole packets the last poll's bound left go first.
        readBacklog = false;
        served = true;
        DeliverChunk(server, nullptr, 0);
        if ((server != nullptr && clientState == CLIENT_CLOSED) || readBacklog) return true;
    }
    // The pending bytes are read into a block of their own, which no delivery can free or overwrite. When they
    // are one whole packet (no packet waits for them; raw bytes, or exactly one framed packet) and go straight to
    // a data event, the block becomes the event's buffer: the bytes are copied once, by the kernel. A read takes
    // at most NET_POLL_READ_CHUNK bytes unless the packet waiting for its rest needs more; the reads of one poll stop
    // at its byte bound, its packet bound, or when nothing more is pending.
    uint32_t bytesLeft = Net_Limits().pollBytes;
    while (pending > 0 && bytesLeft > 0 && MayDeliver()) {
        int32_t chunk = NET_POLL_READ_CHUNK;
        if (!reassembly.empty() && reassemblyWanted > reassembly.size())
            chunk = static_cast<int32_t>(std::min<size_t>(reassemblyWanted - reassembly.size(), NET_MAX_PACKET));
        const int32_t want = std::min(
            {pending, std::max(chunk, 1), static_cast<int32_t>(std::min<uint32_t>(bytesLeft, NET_MAX_PACKET))});
        auto* block = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(want), false));
        int32_t read = 0;
        while (read < want) {
            const int64_t r = Read(block + read, want - read);
            if (r <= 0) break;
            read += static_cast<int32_t>(r);
            if (read < want && BytesPending() <= 0) break;
        }
        if (read <= 0) {
            MM_FREE(block);
            break;
        }
        served = true;
        bytesLeft -= static_cast<uint32_t>(std::min<int64_t>(read, bytesLeft));
        if (!CountHeldBytes()) {
            MM_FREE(block);
            RefusePeer(server, "more bytes waiting for their messages than all peers may hold");
            return true;
        }
        if (WholePacketAsRead(server, block, read)) {
            --m_pollPacketsLeft;
            ProcessPacketBlock(block, read);
        } else {
            DeliverChunk(server, block, read);
            MM_FREE(block);
            if (server != nullptr && clientState == CLIENT_CLOSED) return true;
            if (readBacklog) return true;
        }
        // A read that took all that was pending ends the poll's reading without asking again.
        if (read < pending) {
            pending = BytesPending();
        } else {
            break;
        }
    }
    return served;
}

bool zbSocket::WholePacketAsRead(zbServer* server, const uint8_t* bytes, int32_t size) const
{
    // Only where DeliverChunk would hand the bytes whole to ProcessPacket: a stream that is not a WebSocket, no
    // packet waiting for its rest, and (for a server's client) a logged-in client that is not the debugger's.
    if (kind == SOCKET_WEBSOCKET || !reassembly.empty()) return false;
    if (server != nullptr && (clientState != CLIENT_CONNECTED || isDebugClient)) return false;
    // Then, as DeliverChunk reads the front: raw bytes, or one framed packet that is all of the bytes.
    const StreamFront packet = ReadStreamFront(bytes, size);
    return packet.kind == StreamFront::Raw ||
           (packet.kind == StreamFront::Framed && packet.length == static_cast<uint64_t>(size));
}

void zbSocket::ReceiveDatagrams()
{
    // Readiness, not the pending count, decides whether a datagram waits: an empty datagram counts 0 bytes
    // and would otherwise stay at the head of the queue for good. One poll reads at most the packet bound; the
    // rest waits in the kernel.
    m_pollPacketsLeft = Net_Limits().pollPackets;
    m_eventLimit = INT64_MAX;
    while (handle != platform::net::kInvalidHandle && MayDeliver() && platform::net::WaitReadable(handle, 0) == 1) {
        --m_pollPacketsLeft;
        int32_t pending = BytesPending();
        if (pending > static_cast<int32_t>(receiveBuffer.size())) {
            receiveBuffer.resize(receiveBuffer.size() + 32768);
            if (pending > static_cast<int32_t>(receiveBuffer.size()))
                receiveBuffer.resize(static_cast<size_t>(pending));
        }
        char address[64] = {};
        int32_t fromPort = 0;
        int64_t r = ReadFrom(receiveBuffer.data(), static_cast<int32_t>(receiveBuffer.size()), address, &fromPort);
        if (r < 0) break;
        std::memcpy(peerAddress, address, sizeof peerAddress);
        port = fromPort;
        int32_t size = static_cast<int32_t>(r);
        if (reliable) {
            int32_t offset =
                Rely_ProcessIncoming(static_cast<int32_t>(id), receiveBuffer.data(), size, address, fromPort);
            if (offset >= 0) ProcessPacket(size - offset, receiveBuffer.data() + offset);
        } else {
            ProcessPacket(size, receiveBuffer.data());
        }
    }
}

int32_t zbSocket::ReadSync(int32_t limitMs, int32_t size, const uint8_t** out)
{
    int64_t start = Timing_Time();
    *out = nullptr;
    for (;;) {
        FlushQueue(); // an answer written during the wait must leave while it goes on
        int32_t want = size;
        if (kind == SOCKET_WEBSOCKET && !readingUpgrade) want += 2;
        int32_t read = ReadAvailable(want);
        if (read > 0) {
            const uint8_t* begin = receiveBuffer.data();
            const uint8_t* end = begin + read;
            const uint8_t* data = nullptr;
            int32_t got = 0;
            if (DecodeWebSocket(&begin, &end, &data, &got)) {
                if (data != decoded.data()) decoded.assign(data, data + got);
                *out = decoded.data();
                return got;
            }
            // Bytes of a frame not yet whole: keep reading within the limit.
        } else {
            Network_PollServers();
        }
        if (Timing_Time() - start > int64_t(limitMs) * 1000) {
            if (limitMs > 0) DebugConsole->Output("Socket(%d): Synchronous read timed out.\n", id);
            return 0;
        }
        if (limitMs <= 0) return 0;
        platform::net::WaitReadableOrWritable(handle, 1);
    }
}

bool zbSocket::CheckGreeting(int32_t limitMs, const uint8_t* data, int32_t size)
{
    if (data == nullptr) size = ReadSync(limitMs, NET_GREETING_SIZE, &data);
    if (data == nullptr || size <= 0) {
        DebugConsole->Output("Process Handshake failed size %d expected %d returned NULL buffer\n", size,
                             NET_GREETING_SIZE);
        return false;
    }
    if (size != NET_GREETING_SIZE || std::memcmp(data, NET_GREETING, NET_GREETING_SIZE) != 0) {
        std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
        DebugConsole->Output("Process Handshake failed size %d expected %d returned %s\n", size, NET_GREETING_SIZE,
                             text.c_str());
        return false;
    }
    uint8_t answer[16];
    Net_WriteU32(answer, NET_CLIENT_WORD_1);
    Net_WriteU32(answer + 4, NET_CLIENT_WORD_2);
    Net_WriteU32(answer + 8, 16);
    Net_WriteU32(answer + 12, 0);
    if (kind == SOCKET_WEBSOCKET)
        WriteWebSocketFrame(answer, 16, false);
    else
        Write(answer, 16);
    return true;
}

bool ProcessQMSHandshakeData2(zbSocket* socket, int32_t limitMs)
{
    const uint8_t* data = nullptr;
    int32_t size = socket->ReadSync(limitMs, 12, &data);
    if (data != nullptr && size == 12 && Net_ReadU32(data) == NET_SERVER_WORD_1 &&
        Net_ReadU32(data + 4) == NET_SERVER_WORD_2 && Net_ReadU32(data + 8) == 12) {
        DebugConsole->Output("ProcessQMSHandshakeData2 returning true %d\n", socket->id);
        return true;
    }
    int32_t w[3] = {0, 0, 0};
    if (data != nullptr)
        for (int32_t i = 0; i < 3 && (i + 1) * 4 <= size; ++i)
            w[i] = static_cast<int32_t>(Net_ReadU32(data + i * 4));
    DebugConsole->Output("ProcessQMSHandshakeData2 failed size %d expected %d SIG1 %d SIG2 %d Size %d\n", size, 12,
                         w[0], w[1], w[2]);
    return false;
}

int32_t ConnectWrap(zbSocket* socket, const char* address, int32_t port, bool wantHandshake)
{
    int32_t r = socket->Connect(address, port);
    if (r != 0) {
        DebugConsole->Output("Socket ConnectWrap failed error:%d\n", r);
        return r;
    }
    if (g_network_async_connect) {
        socket->handshakeAfterConnect = true;
        socket->wantHandshake = wantHandshake;
        DebugConsole->Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n",
                             wantHandshake ? 1 : 0, socket->id);
        return 0;
    }
    bool greeted = false;
    if (socket->kind == SOCKET_WEBSOCKET) {
        socket->SendUpgradeRequest(address, port);
        int32_t reply = socket->ReadUpgradeReply(5000, wantHandshake);
        if (reply == 0) {
            DebugConsole->Output("Socket(%d): synchronous WebSocket handshake failed.\n", socket->id);
            return -1;
        }
        DebugConsole->Output("Socket(%d): synchronous WebSocket handshake completed.\n", socket->id);
        greeted = reply == 2;
    }
    if (!wantHandshake) return 0;
    if (!greeted) {
        if (!socket->CheckGreeting(5000, nullptr, 0)) {
            DebugConsole->Output("Socket(%d): synchronous handshake step 1 failed.\n", socket->id);
            socket->Close();
            return -1;
        }
        DebugConsole->Output("Socket(%d): synchronous handshake step 1 completed.\n", socket->id);
    }
    if (ProcessQMSHandshakeData2(socket, 5000)) {
        DebugConsole->Output("Socket(%d): synchronous handshake step 2 completed.\n", socket->id);
        return 0;
    }
    DebugConsole->Output("Socket(%d): synchronous handshake step 2 failed.\n", socket->id);
    socket->Close();
    return -1;
}

int32_t ProcessQMSHandshake(zbSocket* s)
{
    int64_t now = Timing_Time();
    bool expired = now - s->handshakeStart > int64_t(g_network_connect_timeout) * 1000;
    switch (s->handshakeStep) {
    case HANDSHAKE_START:
        s->handshakeStart = now;
        if (s->kind == SOCKET_WEBSOCKET) {
            DebugConsole->Output("Starting WebSocket handshake for socket(%d) at t=%lld\n", s->id,
                                 static_cast<long long>(now));
            s->SendUpgradeRequest(s->peerAddress, s->port);
            s->handshakeStep = HANDSHAKE_AWAIT_UPGRADE;
        } else if (s->wantHandshake) {
            DebugConsole->Output("Starting QMS handshake for socket(%d) at t=%lld\n", s->id,
                                 static_cast<long long>(now));
            s->handshakeStep = HANDSHAKE_AWAIT_GREETING;
        } else {
            DebugConsole->Output("ProcessQMSHandshake shouldn't happen %d\n", s->id);
            return QMS_HANDSHAKE_COMPLETE;
        }
        break;
    case HANDSHAKE_AWAIT_GREETING:
        if (s->BytesPending() >= NET_GREETING_SIZE) {
            if (!s->CheckGreeting(0, nullptr, 0)) {
                DebugConsole->Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", s->id);
                s->Close();
                return QMS_HANDSHAKE_FAILED;
            }
            DebugConsole->Output("Socket(%d): Handshake step 1 completed.\n", s->id);
            s->handshakeStart = now;
            s->handshakeStep = HANDSHAKE_AWAIT_REPLY;
        } else if (expired) {
            DebugConsole->Output("Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n", s->id,
                                 static_cast<long long>(s->handshakeStart), static_cast<long long>(now));
            s->Close();
            return QMS_HANDSHAKE_FAILED;
        }
        break;
    case HANDSHAKE_AWAIT_REPLY: {
        int32_t pending = s->BytesPending();
        DebugConsole->Output("Socket(%d): Waiting for handshake step 2 (have %d, need %d)\n", s->id, pending, 12);
        if (pending >= 12) {
            if (ProcessQMSHandshakeData2(s, 0)) {
                DebugConsole->Output("Socket(%d): Handshake completed.\n", s->id);
                return QMS_HANDSHAKE_COMPLETE;
            }
            DebugConsole->Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", s->id);
            s->Close();
            return QMS_HANDSHAKE_FAILED;
        }
        if (expired) {
            DebugConsole->Output("Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n", s->id,
                                 static_cast<long long>(s->handshakeStart), static_cast<long long>(now));
            s->Close();
            return QMS_HANDSHAKE_FAILED;
        }
        break;
    }
    case HANDSHAKE_AWAIT_UPGRADE: {
        int32_t pending = s->BytesPending();
        DebugConsole->Output("Socket(%d): Waiting for websocket handshake (have %d, need %d)\n", s->id, pending, 13);
        if (pending >= 13) {
            int32_t reply = s->ReadUpgradeReply(0, s->wantHandshake);
            if (reply == 0) return QMS_HANDSHAKE_FAILED;
            DebugConsole->Output("Socket(%d): WebSocket handshake completed.\n", s->id);
            if (!s->wantHandshake) return QMS_HANDSHAKE_COMPLETE;
            s->handshakeStart = now;
            if (reply == 2) {
                DebugConsole->Output("Socket(%d): Handshake step 1 completed (was after WS handshake).\n", s->id);
                s->handshakeStep = HANDSHAKE_AWAIT_REPLY;
            } else {
                s->handshakeStep = HANDSHAKE_AWAIT_GREETING;
            }
        } else if (expired) {
            DebugConsole->Output("Socket(%d): WebSocket handshake expired (start=%lld, now=%lld).\n", s->id,
                                 static_cast<long long>(s->handshakeStart), static_cast<long long>(now));
            s->Close();
            return QMS_HANDSHAKE_FAILED;
        }
        break;
    }
    default:
        break;
    }
    DebugConsole->Output("ProcessQMSHandshake returning QMS_HANDSHAKE_PENDING %d\n", s->id);
    return QMS_HANDSHAKE_PENDING;
}
