// The send side of a stream connection: sends that never make the game wait for a peer. What the kernel does not
// take at once waits in the connection's queue, behind anything already waiting, and is handed over by the
// network poll. A connection whose queue would pass its bound, whose waiting bytes go untaken for the stall
// limit, or whose send fails while bytes wait, is marked as failed for the poll to drop. A caller's bytes are
// therefore accepted whole (sent, or waiting in order) or refused: a send never reports a cut packet as sent.
#include <algorithm>

#include "core/Console.h"
#include "core/Timing.h"
#include "io/NetServer.h"
#include "io/NetSocket.h"

namespace net = platform::net;

namespace {

// The room a queue keeps once it has emptied, so that a busy connection does not allocate for every backlog.
constexpr size_t kKeptQueueRoom = 65536;
// Sent bytes at the front of a queue are moved out once they are this many and half of it.
constexpr size_t kCompactAt = size_t(1) << 20;

} // namespace

int64_t zbSocket::Write(const void* data, int32_t size)
{
    return WritePair(data, size, nullptr, 0);
}

int64_t zbSocket::WritePair(const void* first, int32_t firstSize, const void* second, int32_t secondSize)
{
    if (handle == net::kInvalidHandle || firstSize < 0 || secondSize < 0 || sendFailure != nullptr) return -1;
    const size_t a = static_cast<size_t>(firstSize);
    const size_t b = second != nullptr ? static_cast<size_t>(secondSize) : 0;
    // Bytes already waiting go first: the new ones may follow them at once only when they have all gone.
    if (QueuedBytes() > 0) FlushQueue();
    if (sendFailure != nullptr) return -1;
    size_t taken = 0;
    if (QueuedBytes() == 0 && !connecting) {
        const int64_t r = net::SendPair(handle, first, a, second, b);
        if (r < 0) return -1; // the peer has gone: the reading side reports it
        taken = static_cast<size_t>(r);
        sentToKernel += taken;
        if (taken == a + b) return static_cast<int64_t>(a + b);
    }
    return Enqueue(static_cast<const uint8_t*>(first), a, static_cast<const uint8_t*>(second), b, taken);
}

int64_t zbSocket::Enqueue(const uint8_t* first, size_t firstSize, const uint8_t* second, size_t secondSize,
                          size_t taken)
{
    const uint64_t limit = sendQueueLimit != 0 ? sendQueueLimit : Net_Limits().maxQueuedBytes;
    const size_t left = firstSize + secondSize - taken;
    const bool overServer =
        ownerServer != nullptr && ownerServer->queuedBytes + left > Net_Limits().maxServerQueuedBytes;
    if (QueuedBytes() + left > limit || overServer) {
        // The peer does not take what it is sent: the connection goes (the poll drops it) rather than the bytes
        // piling up, and the stream, already cut when part of this send went, is never used again.
        sendFailure = overServer ? "more bytes waiting to be sent than all the clients of a server may hold"
                                 : "more bytes waiting to be sent than a connection may hold";
        ClearQueue();
        return -1;
    }
    if (QueuedBytes() == 0) {
        sendQueue.clear();
        sendQueueAt = 0;
        sendQueueMoved = Timing_Time();
    }
    if (taken < firstSize) {
        sendQueue.insert(sendQueue.end(), first + taken, first + firstSize);
        taken = firstSize;
    }
    if (secondSize > 0) sendQueue.insert(sendQueue.end(), second + (taken - firstSize), second + secondSize);
    QueueChanged(static_cast<int64_t>(left));
    return static_cast<int64_t>(firstSize + secondSize);
}

void zbSocket::FlushQueue()
{
    if (QueuedBytes() == 0 || sendFailure != nullptr) return;
    if (handle == net::kInvalidHandle) {
        ClearQueue();
        return;
    }
    const int64_t now = Timing_Time();
    if (connecting) {
        // Bytes sent before a non-blocking connect completes wait for it; the connect has its own time limit.
        sendQueueMoved = now;
        return;
    }
    // One offer of everything: when the kernel takes less, it has no more room now.
    const int64_t r = net::SendPair(handle, sendQueue.data() + sendQueueAt, QueuedBytes(), nullptr, 0);
    if (r < 0) {
        Socket_LogLastError();
        sendFailure = "the connection failed while bytes waited to be sent";
        ClearQueue();
        return;
    }
    if (r > 0) {
        sendQueueAt += static_cast<size_t>(r);
        sendQueueMoved = now;
        sentToKernel += static_cast<uint64_t>(r);
        QueueChanged(-r);
    }
    if (QueuedBytes() == 0) {
        sendQueue.clear();
        sendQueueAt = 0;
        if (sendQueue.capacity() > kKeptQueueRoom) std::vector<uint8_t>().swap(sendQueue);
        return;
    }
    if (sendQueueAt >= kCompactAt && sendQueueAt * 2 >= sendQueue.size()) {
        sendQueue.erase(sendQueue.begin(), sendQueue.begin() + static_cast<std::ptrdiff_t>(sendQueueAt));
        sendQueueAt = 0;
    }
    if (now - sendQueueMoved > Net_Limits().sendStallMicros) {
        sendFailure = "bytes waiting to be sent were not taken in time";
        ClearQueue();
    }
}

void zbSocket::ClearQueue()
{
    if (QueuedBytes() > 0) QueueChanged(-static_cast<int64_t>(QueuedBytes()));
    std::vector<uint8_t>().swap(sendQueue);
    sendQueueAt = 0;
}

void zbSocket::QueueChanged(int64_t delta)
{
    if (ownerServer != nullptr) ownerServer->queuedBytes += static_cast<uint64_t>(delta);
}

void zbSocket::CheckSendBacklog(int64_t now)
{
    if (sendFailure != nullptr || handle == net::kInvalidHandle) return;
    // Nothing handed over that the peer has not been seen to take, and nothing queued: nothing to ask.
    if (takenSeen == sentToKernel && QueuedBytes() == 0) {
        backlogSeen = false;
        return;
    }
    // The kernel is asked a few times within each stall time, not at every poll of a busy connection.
    const int64_t interval = std::min<int64_t>(100000, Net_Limits().sendStallMicros / 4);
    if (backlogSeen && now - backlogCheckedAt < interval) return;
    backlogCheckedAt = now;
    const int unsent = net::BytesUnsent(handle);
    if (unsent < 0) return;
    const uint64_t inKernel = std::min<uint64_t>(static_cast<uint64_t>(unsent), sentToKernel);
    const uint64_t taken = sentToKernel - inKernel;
    const uint64_t backlog = inKernel + QueuedBytes();
    if (backlog == 0) {
        takenSeen = taken;
        backlogSeen = false;
        return;
    }
    const NetLimits& limits = Net_Limits();
    if (!backlogSeen) {
        // A backlog begins: its clock starts now.
        backlogSeen = true;
        takenSeen = taken;
        takenMovedAt = now;
        drainWindowAt = now;
        drainWindowTaken = taken;
        return;
    }
    if (taken > takenSeen) {
        takenSeen = taken;
        takenMovedAt = now;
    }
    if (now - takenMovedAt > limits.sendStallMicros) {
        sendFailure = "bytes waiting to be sent were not taken in time";
        ClearQueue();
        return;
    }
    const int64_t window = now - drainWindowAt;
    if (window < limits.sendStallMicros) return;
    const uint64_t drained = taken - drainWindowTaken;
    if (backlog > limits.slowBacklogBytes &&
        static_cast<double>(drained) * 1e6 < static_cast<double>(limits.minDrainBytesPerSecond) * window) {
        sendFailure = "bytes waiting to be sent were taken too slowly";
        ClearQueue();
        return;
    }
    drainWindowAt = now;
    drainWindowTaken = taken;
}
