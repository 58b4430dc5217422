// The order of the bytes a game sends to a peer that reads slowly: once the kernel's buffers are full, the bytes
// that wait in the connection's queue must reach the peer before any sent after them, whenever the peer makes
// room. The game sends one chunk and polls the network once a step, as a game does; the peer, on a thread of its
// own, reads a piece at a time with short pauses, over a real loopback connection, so that room opens now and
// then while bytes wait: between the queue's flush and a new send as well. Every chunk carries the next run
// of a counter, so the peer's stream shows any byte that overtook another.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "io/NetworkFixture.h"

namespace {

namespace net = platform::net;

class SendOrder : public NetworkFixture
{
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        Net_Limits().maxQueuedBytes = 256u << 20; // never the bound here: the peer reads everything in the end
    }
};

TEST_F(SendOrder, BytesQueuedForASlowPeerReachItBeforeLaterOnes)
{
    constexpr int32_t kChunk = 4096;
    constexpr int kChunks = 8000;
    constexpr size_t kTotal = static_cast<size_t>(kChunk) * kChunks;
    std::vector<NetEvent> events;
    const int32_t server = static_cast<int32_t>(Real("network_create_server_raw", {R(0), R(0), R(4)}));
    const net::Handle peer = RawConnect(PortOf(server));
    ASSERT_NE(peer, net::kInvalidHandle);
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_CONNECT) == 1; }));
    const int32_t side = static_cast<int32_t>(events.back().Real("socket"));
    zbSocket* const socket = Socket_Entry(side)->socket;

    // The peer: once the connection's queue has started to fill (a peer that reads at once can keep up with a
    // slow build's sender, and then nothing ever waits), reads at most 64 KiB, then pauses, until all has come,
    // the connection ends or the test gives up.
    std::string received; // the reader's until it is joined
    std::atomic<size_t> got{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> go{false};
    net::SetNonBlocking(peer, true);
    std::thread reader([&] {
        while (!go.load() && !stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        char piece[65536];
        while (received.size() < kTotal && !stop.load()) {
            const int64_t r = net::Receive(peer, piece, sizeof piece);
            if (r == 0) break;
            if (r > 0) {
                received.append(piece, static_cast<size_t>(r));
                got.store(received.size());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        ended.store(true);
    });

    const int32_t buffer = Buffer_Create(kChunk, BUFFER_FIXED, 1);
    uint32_t counter = 0;
    size_t mostQueued = 0;
    int whole = 0;
    for (int i = 0; i < kChunks; ++i) {
        uint8_t* data = Buffer_Get(buffer)->Data();
        for (int32_t at = 0; at < kChunk; at += 4, ++counter)
            std::memcpy(data + at, &counter, 4);
        whole += Real("network_send_raw", {R(side), R(buffer), R(kChunk)}) == double(kChunk);
        mostQueued = std::max(mostQueued, socket->QueuedBytes());
        if (mostQueued > 0) go.store(true);
        Network_Poll();
        Drain();
    }
    go.store(true);
    EXPECT_EQ(whole, kChunks) << "every send took its chunk whole";
    EXPECT_GT(mostQueued, 0u) << "the queue never started to fill: the test shows nothing";
    EXPECT_TRUE(PollUntil(events, [&] { return socket->QueuedBytes() == 0; }));
    const bool allCame = WaitFor([&] { return ended.load() || got.load() >= kTotal; });
    stop.store(true);
    reader.join();
    net::Close(peer);
    EXPECT_TRUE(allCame);
    ASSERT_EQ(received.size(), kTotal);
    for (size_t at = 0; at < kTotal; at += 4) {
        uint32_t word = 0;
        std::memcpy(&word, received.data() + at, 4);
        ASSERT_EQ(word, static_cast<uint32_t>(at / 4)) << "the byte at " << at << " overtook or fell behind";
    }
    Buffer_Free(buffer);
    Call("network_destroy", {R(server)});
}

} // namespace
