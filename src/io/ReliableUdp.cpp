/*
 * Adds acknowledgement, resending and duplicate rejection on top of plain UDP sends. Rely_Send
 * numbers a datagram, sends it and keeps its buffer in a resend list; Rely_ProcessIncoming checks
 * what arrives, notes its number for the sending peer and clears resend entries that the other
 * side has acknowledged. Rely_Update has to be called regularly, because it sends waiting
 * acknowledgements, repeats old datagrams and forgets silent peers. The peer list, the resend list
 * and the sequence counter are shared by all sockets, so entries are matched by socket, address
 * and port.
 */
#include "io/ReliableUdp.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Crc32.h"
#include "core/Timing.h"
#include "io/BufferTable.h"
#include "io/NetBytes.h"
#include "io/NetSocket.h"
#include "io/SocketTable.h"

// Both intervals are in seconds and are compared with AgeSeconds.
float g_rely_ack_interval = 1.0f;
float g_rely_resend_interval = 3.0f;

namespace {

constexpr int32_t kRingSize = 255;

// What is remembered of one remote address and port on one local socket. The ring serves two
// purposes: all of it is searched for duplicates, and the part from ackIndex up to writeIndex
// still has to be acknowledged.
struct RelyPeer
{
    std::string address;
    int32_t port = 0;
    int32_t socket = 0;
    uint32_t ring[kRingSize] = {};
    // Equal indices mean nothing is pending. Both run from 0 to 254 and wrap at kRingSize.
    uint8_t ackIndex = 0;
    uint8_t writeIndex = 0;
    int64_t lastAck = 0;
    int64_t lastHeard = 0;
};

// A datagram waiting to be acknowledged. The entry owns its buffer, so every removal must free it.
struct RelyResend
{
    uint32_t sequence = 0;
    int32_t buffer = -1;
    std::string address;
    int32_t port = 0;
    int32_t socket = 0;
    int64_t lastSend = 0;
    bool ack = false; // an acknowledgement list, which goes with its peer's record
};

// Numbering starts at 1 because unused ring slots hold 0, and a first number of 0 would look like
// one already received.
uint32_t g_rely_sequence = 1;
std::list<RelyPeer> g_peers;
std::list<RelyResend> g_resends;

double AgeSeconds(int64_t since)
{
    // Timing_Time counts microseconds, hence the division by a million.
    return static_cast<double>(Timing_Time() - since) / 1000000.0;
}

// The dotted form of a destination, so that acknowledgements (which come from dotted addresses) match it.
std::string DottedOf(const char* address)
{
    char dotted[16];
    if (Socket_ResolveText(address, dotted)) return dotted;
    return address != nullptr ? address : "";
}

int32_t Resend(int32_t socket, const char* address, int32_t port, int32_t buffer, int32_t size)
{
    IBuffer* b = Buffer_Get(buffer);
    if (b == nullptr) return -1;
    // A negative size means all the used bytes, which lets Rely_Update repeat a datagram without
    // having stored its length.
    if (size < 0) size = b->UsedSize();
    return Network_SendUDP(socket, address, port, buffer, size, false);
}

// Builds a datagram of the layer in a new buffer: header, checksum over bytes 4 on, then the body.
int32_t MakeDatagram(uint8_t type, uint32_t sequence, const uint8_t* body, int32_t bodySize)
{
    int32_t buffer = Buffer_Create(bodySize + RELY_HEADER_SIZE, 3, 1);
    if (buffer < 0) return -1;
    IBuffer* b = Buffer_Get(buffer);
    uint8_t* d = b->Data();
    // Clearing the header gives the bytes not set below a fixed value, so the checksum does not
    // depend on leftovers.
    std::memset(d, 0, RELY_HEADER_SIZE);
    d[4] = type;
    Net_WriteU32(d + 8, sequence);
    if (bodySize > 0) std::memcpy(d + RELY_HEADER_SIZE, body, static_cast<size_t>(bodySize));
    // Computed last, since it covers the type, the sequence and the body. Its own four bytes at
    // the front are left out, and the receiver checks the same range.
    Net_WriteU32(d, CRC32_Buffer(d + 4, static_cast<size_t>(bodySize + RELY_HEADER_SIZE - 4)));
    // Resend reads this used size when it is called with -1.
    b->MarkUsed(bodySize + RELY_HEADER_SIZE);
    return buffer;
}

// Takes over the buffer. New entries go to the back with the current time, which keeps the list
// ordered from oldest to newest send; Rely_Update relies on this and looks only at the front.
void AddToResend(int32_t socket, const std::string& address, int32_t port, int32_t buffer, uint32_t sequence)
{
    RelyResend entry;
    entry.sequence = sequence;
    entry.buffer = buffer;
    entry.address = address;
    entry.port = port;
    entry.socket = socket;
    entry.lastSend = Timing_Time();
    g_resends.push_back(std::move(entry));
}

// Forgets a peer: its record and the acknowledgements still waiting to reach it.
void ForgetPeer(std::list<RelyPeer>::iterator peer)
{
    for (auto it = g_resends.begin(); it != g_resends.end();) {
        // Only acknowledgement lists are dropped; data queued for the same peer stays and goes on
        // being resent.
        if (it->ack && it->socket == peer->socket && it->port == peer->port && it->address == peer->address) {
            Buffer_Free(it->buffer);
            it = g_resends.erase(it);
        } else {
            ++it;
        }
    }
    g_peers.erase(peer);
}

void SendAcks(RelyPeer& peer)
{
    // Adding kRingSize keeps the difference positive after a wrap: with ackIndex 253 and
    // writeIndex 3 it gives 5, the slots 253, 254, 0, 1 and 2, and so a body of 20 bytes.
    int32_t pending = (peer.writeIndex - peer.ackIndex + kRingSize) % kRingSize;
    if (pending == 0) return;
    std::vector<uint8_t> list(static_cast<size_t>(pending) * 4);
    int32_t slot = peer.ackIndex;
    for (int32_t i = 0; i < pending; ++i) {
        Net_WriteU32(list.data() + i * 4, peer.ring[slot]);
        slot = (slot + 1) % kRingSize;
    }
    uint32_t sequence = g_rely_sequence++;
    int32_t buffer = MakeDatagram(RELY_ACK, sequence, list.data(), static_cast<int32_t>(list.size()));
    if (buffer >= 0) {
        Resend(peer.socket, peer.address.c_str(), peer.port, buffer, static_cast<int32_t>(list.size()) + RELY_HEADER_SIZE);
        // The list has a sequence number of its own and is repeated like data until the peer
        // acknowledges it.
        AddToResend(peer.socket, peer.address, peer.port, buffer, sequence);
        g_resends.back().ack = true;
    }
    peer.ackIndex = peer.writeIndex;
    peer.lastAck = Timing_Time();
}

} // namespace

// Returns the number of body bytes sent, without the header, or a negative value on failure.
int32_t Rely_Send(int32_t socketIndex, const char* address, int32_t port, const uint8_t* data, int32_t size)
{
    if (size < 0) return -1;
    uint32_t sequence = g_rely_sequence++;
    int32_t buffer = MakeDatagram(RELY_DATA, sequence, data, size);
    if (buffer < 0) return -1;
    int32_t sent = Resend(socketIndex, address, port, buffer, size + RELY_HEADER_SIZE);
    // Queued whatever the first send returned, so a failed one is tried again by Rely_Update. The
    // stored address is the dotted form, as incoming acknowledgements are compared with it as
    // text.
    AddToResend(socketIndex, DottedOf(address), port, buffer, sequence);
    if (sent > RELY_HEADER_SIZE) return sent - RELY_HEADER_SIZE;
    if (sent >= 0) return -4;
    return sent;
}

// Returns true for a number not seen before and false for a repeat, creating the peer's record
// when needed.
bool Rely_RecordReceived(int32_t socketIndex, const char* address, int32_t port, uint32_t sequence)
{
    RelyPeer* peer = nullptr;
    for (RelyPeer& p : g_peers)
        if (p.socket == socketIndex && p.port == port && p.address == address) {
            peer = &p;
            break;
        }
    if (peer == nullptr) {
        // A bounded number of peers is remembered: a new one takes the place of the one heard from longest ago.
        if (static_cast<int32_t>(g_peers.size()) >= std::max(Net_Limits().udpMaxPeers, 1)) {
            auto oldest = g_peers.begin();
            for (auto it = g_peers.begin(); it != g_peers.end(); ++it)
                if (it->lastHeard < oldest->lastHeard) oldest = it;
            // The limit is at least 1, so the list is not empty here and oldest points to a real
            // peer.
            ForgetPeer(oldest);
        }
        g_peers.emplace_back();
        peer = &g_peers.back();
        peer->address = address;
        peer->port = port;
        peer->socket = socketIndex;
        peer->lastAck = Timing_Time();
    }
    peer->lastHeard = Timing_Time();
    // The whole ring is searched, including numbers already acknowledged, so a late copy is caught
    // until newer numbers have overwritten it.
    for (uint32_t seen : peer->ring)
        if (seen == sequence) {
            DebugConsole->Output("Already received packet %d from %s:%d\n", sequence, address, port);
            return false;
        }
    peer->ring[peer->writeIndex] = sequence;
    peer->writeIndex = static_cast<uint8_t>((peer->writeIndex + 1) % kRingSize);
    int32_t pending = (peer->writeIndex - peer->ackIndex + kRingSize) % kRingSize;
    // The acknowledgements go out at 254 pending without waiting for the timer. One more would
    // bring writeIndex round to ackIndex, and a full ring would read as empty.
    if (pending >= kRingSize - 1) SendAcks(*peer);
    return true;
}

// Returns the offset at which the body starts, or -1 when there is nothing to pass on: a damaged
// datagram, a repeat or an acknowledgement list.
int32_t Rely_ProcessIncoming(int32_t socketIndex, const uint8_t* bytes, int32_t size, const char* address,
                             int32_t port)
{
    auto malformed = [&] {
        DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
        return -1;
    };
    // Shorter than its type's header: nothing of it can be read.
    if (size < 8) return malformed();
    if (CRC32_Buffer(bytes + 4, static_cast<size_t>(size - 4)) != Net_ReadU32(bytes)) {
        DebugConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
        return -1;
    }
    uint8_t type = bytes[4];
    // Plain datagrams are checked for damage but not recorded, so they are neither acknowledged
    // nor filtered for repeats.
    if (type == RELY_PLAIN) return 8;
    if ((type != RELY_DATA && type != RELY_ACK) || size < RELY_HEADER_SIZE) return malformed();
    uint32_t sequence = Net_ReadU32(bytes + 8);
    if (!Rely_RecordReceived(socketIndex, address, port, sequence)) return -1;
    if (type == RELY_DATA) return RELY_HEADER_SIZE;
    // Bytes left over after the last full number are ignored: a body of 10 bytes holds 2 numbers.
    int32_t count = (size - RELY_HEADER_SIZE) / 4;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t acked = Net_ReadU32(bytes + RELY_HEADER_SIZE + i * 4);
        // An acknowledgement removes only what was sent to the peer that acknowledges it.
        for (auto it = g_resends.begin(); it != g_resends.end(); ++it) {
            if (it->sequence == acked && it->socket == socketIndex && it->port == port && it->address == address) {
                Buffer_Free(it->buffer);
                g_resends.erase(it);
                break;
            }
        }
    }
    return -1;
}

void Rely_Update()
{
    const int64_t now = Timing_Time();
    for (auto it = g_peers.begin(); it != g_peers.end();) {
        // The next position is taken first, because ForgetPeer erases the element that it points
        // to.
        auto next = std::next(it);
        if (now - it->lastHeard > Net_Limits().udpPeerExpiryMicros) ForgetPeer(it);
        it = next;
    }
    for (RelyPeer& peer : g_peers)
        if (AgeSeconds(peer.lastAck) > g_rely_ack_interval) SendAcks(peer);
    // Works from the oldest entry and stops at the first that is still young enough. After one
    // successful resend the loop ends, so a long queue is spread over many calls.
    while (!g_resends.empty() && AgeSeconds(g_resends.front().lastSend) > g_rely_resend_interval) {
        RelyResend entry = std::move(g_resends.front());
        g_resends.pop_front();
        // A failed resend drops the datagram for good, and the loop goes on to the next entry.
        if (Resend(entry.socket, entry.address.c_str(), entry.port, entry.buffer, -1) < 0) {
            Buffer_Free(entry.buffer);
            continue;
        }
        entry.lastSend = Timing_Time();
        // With its new time the entry belongs at the back, which keeps the list ordered by send
        // time.
        g_resends.push_back(std::move(entry));
        break;
    }
}

void Rely_Reset()
{
    // The buffers live in the buffer table, not in the entries, so clearing the list alone would
    // leave them allocated.
    for (RelyResend& entry : g_resends)
        Buffer_Free(entry.buffer);
    g_resends.clear();
    g_peers.clear();
    g_rely_sequence = 1;
}

int32_t Rely_PeerCount()
{
    return static_cast<int32_t>(g_peers.size());
}

// Counts waiting data and waiting acknowledgement lists together.
int32_t Rely_PendingResends()
{
    return static_cast<int32_t>(g_resends.size());
}

// Shows the number the next datagram will get without using it up.
uint32_t Rely_NextSequence()
{
    return g_rely_sequence;
}
