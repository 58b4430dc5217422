// Reliable UDP ("RELY"): sends on a UDP socket switched to reliable delivery carry a checksum and a sequence
// number; the receiving side drops damaged and repeated datagrams and acknowledges the rest about once a second;
// the sender resends what has not been acknowledged within three seconds. Main thread, socket-table lock held.
#pragma once

#include <cstdint>

constexpr int32_t RELY_HEADER_SIZE = 12;

enum RelyType : uint8_t
{
    RELY_PLAIN = 0,
    RELY_DATA = 1,
    RELY_ACK = 2,
};

extern float g_rely_ack_interval;    // seconds
extern float g_rely_resend_interval; // seconds

// Sends `size` bytes reliably from a socket entry: the payload bytes sent, -4 when the header alone went out,
// or a negative send result.
int32_t Rely_Send(int32_t socketIndex, const char* address, int32_t port, const uint8_t* data, int32_t size);
// Checks one received datagram: the offset of its payload, or -1 when it is not delivered.
int32_t Rely_ProcessIncoming(int32_t socketIndex, const uint8_t* bytes, int32_t size, const char* address,
                             int32_t port);
// True for a sequence number not seen before from the peer (and records it).
bool Rely_RecordReceived(int32_t socketIndex, const char* address, int32_t port, uint32_t sequence);
// The per-step acknowledgements and resends.
void Rely_Update();
// Forgets every peer and resend entry (the resends' buffers are freed) and restarts the sequence numbers.
void Rely_Reset();
// For tests: the resend entries waiting and the next sequence number.
int32_t Rely_PendingResends();
// The peers whose received sequence numbers are remembered (bounded; silent ones expire).
int32_t Rely_PeerCount();
uint32_t Rely_NextSequence();
