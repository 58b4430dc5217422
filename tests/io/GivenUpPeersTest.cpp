// Peers the program gives up on: a server's client, or the peer of a game's client, that takes what it is sent
// too slowly while a large backlog waits. Such a peer is dropped, and its connection is reset so that the kernel
// keeps none of the bytes it could not deliver (an orderly close would leave an orphaned socket trying to deliver
// them for as long as the peer keeps its window shut); a connection the game closes itself is still closed in
// order, every byte delivered before its end. Everything runs on loopback; the slow drain is measured against the
// fake clock, so only the peer's reading decides its rate.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "io/NetworkFixture.h"
#include "support/ConsoleCapture.h"
#include "support/FakeClock.h"

namespace {

using platform::net::Handle;
namespace net = platform::net;

class GivenUpPeers : public NetworkFixture
{
protected:
    static constexpr int32_t kPacket = 4096;
};

// A client the game destroys while bytes it was sent still wait in the kernel is closed in order: the peer, which
// reads only afterwards, receives every byte and then the connection's end.
TEST_F(GivenUpPeers, AClientTheGameClosesGetsEveryByteAndAnOrderlyEnd)
{
    std::vector<NetEvent> events;
    const int32_t server = static_cast<int32_t>(Real("network_create_server_raw", {R(SOCKET_TCP), R(0), R(8)}));
    ASSERT_GE(server, 0);
    std::atomic<Handle>& peer = KeepPeer(RawConnect(PortOf(server)));
    const int32_t side = JoinRawServer(SOCKET_TCP, peer, events);
    const int32_t load = Buffer_Create(kPacket, BUFFER_FIXED, 1);
    constexpr int kSends = 3;
    for (int i = 0; i < kSends; ++i)
        ASSERT_EQ(Real("network_send_packet", {R(side), R(load), R(kPacket)}), kPacket + 12.0);
    Call("network_destroy", {R(side)});
    EXPECT_FALSE(Socket_Entry(side)->inUse);
    std::string got;
    int64_t r = 0;
    EXPECT_TRUE(WaitFor([&] {
        char chunk[65536];
        while ((r = net::Receive(peer, chunk, sizeof chunk)) > 0)
            got.append(chunk, static_cast<size_t>(r));
        return r == 0 || (r < 0 && !net::WouldBlock(net::LastError()));
    }));
    EXPECT_EQ(r, 0) << "the connection was reset, not ended";
    EXPECT_EQ(got.size(), static_cast<size_t>(kSends * (kPacket + 12)));
    Buffer_Free(load);
    Call("network_destroy", {R(server)});
}

// A peer that reads about 128 to 256 KB each quarter of a (fake) second while megabytes wait for it: above the
// drain floor it is served on for ten seconds, below the floor it is dropped as too slow within a few stall times
// (never as stalled: it takes bytes at every step), with the kernel keeping no socket of the connection. A
// server's client (lost, with its disconnect event) and a game's client (closed: its sends fail) alike.
TEST_F(GivenUpPeers, ABacklogDrainedBelowTheFloorDropsThePeerAndOneAboveItIsServed)
{
    struct Case
    {
        const char* name;
        bool gameClient;          // the game's own client sends, to a peer outside the game
        int32_t floorBytesPerSec; // the drain floor
        bool dropped;
    };
    const Case cases[] = {
        {"a server's client below the floor", false, 16 << 20, true},
        {"a server's client above the floor", false, 64 << 10, false},
        {"a game's client below the floor", true, 16 << 20, true},
        {"a game's client above the floor", true, 64 << 10, false},
    };
    constexpr int64_t kStep = 250000; // microseconds of the fake clock a step
    constexpr int kSteps = 40;
    constexpr int32_t kChunk = 65536;
    constexpr int kChunks = 384; // 24 MB sent
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        ConsoleCapture console;
        Net_Limits().sendStallMicros = 1000000;
        Net_Limits().maxQueuedBytes = uint64_t(48) << 20;
        Net_Limits().minDrainBytesPerSecond = c.floorBytesPerSec;
        std::vector<NetEvent> events;
        int32_t server = -1, side = -1;
        std::atomic<Handle>* peer = nullptr;
        int localPort = 0, remotePort = 0; // the game's end of the connection, and its peer's
        if (c.gameClient) {
            const Handle listener = net::CreateStream();
            ASSERT_EQ(net::BindAny(listener, 0), 0);
            ASSERT_EQ(net::Listen(listener, 1), 0);
            side = static_cast<int32_t>(Real("network_create_socket", {R(SOCKET_TCP)}));
            ASSERT_EQ(Real("network_connect_raw", {R(side), S("127.0.0.1"), R(net::LocalPort(listener))}), 0.0);
            peer = &KeepPeer(net::Accept(listener, nullptr, nullptr));
            localPort = net::LocalPort(Socket_Entry(side)->socket->handle);
            remotePort = net::LocalPort(listener);
            net::Close(listener);
        } else {
            server = static_cast<int32_t>(Real("network_create_server_raw", {R(SOCKET_TCP), R(0), R(8)}));
            ASSERT_GE(server, 0);
            peer = &KeepPeer(RawConnect(PortOf(server)));
            side = JoinRawServer(SOCKET_TCP, *peer, events);
            localPort = PortOf(server);
            remotePort = net::LocalPort(*peer);
        }
        ASSERT_NE(peer->load(), net::kInvalidHandle);
        zbSocket* const socket = Socket_Entry(side)->socket;
        const int32_t load = Buffer_Create(kChunk, BUFFER_FIXED, 1);
        for (int i = 0; i < kChunks; ++i)
            ASSERT_EQ(Real("network_send_raw", {R(side), R(load), R(kChunk)}), double(kChunk));
        ASSERT_GT(socket->QueuedBytes(), size_t(8) << 20) << "the kernel took the backlog";

        int droppedAt = -1, steps = 0;
        size_t read = 0;
        std::vector<char> chunk(256 << 10);
        for (; steps < kSteps && droppedAt < 0; ++steps) {
            // What the kernel moves on once the peer has read is waited for (a loaded machine may take a while),
            // so that only the fake clock decides the rate.
            net::WaitReadable(*peer, 1000);
            const int64_t r = net::Receive(*peer, chunk.data(), chunk.size());
            if (r > 0) read += static_cast<size_t>(r);
            clock.Advance(kStep);
            Network_Poll();
            for (NetEvent& e : Drain())
                events.push_back(std::move(e));
            const bool gone = c.gameClient ? socket->handle == net::kInvalidHandle : Disconnects(events, side) > 0;
            if (gone) droppedAt = steps;
        }
        EXPECT_GE(read, size_t(steps) * (32 << 10)) << "the peer hardly read: the test measures nothing";
        EXPECT_EQ(console.text.find("were not taken in time"), std::string::npos) << console.text;
        if (c.dropped) {
            ASSERT_GE(droppedAt, 0) << "the slow peer was never dropped";
            EXPECT_LE(droppedAt, 4 * 4) << "dropped only after four stall times";
            EXPECT_NE(console.text.find("were taken too slowly"), std::string::npos) << console.text;
            if (c.gameClient) {
                EXPECT_EQ(Real("network_send_raw", {R(side), R(load), R(kChunk)}), -1.0);
            } else {
                EXPECT_FALSE(Socket_Entry(side)->inUse);
            }
            EXPECT_TRUE(KernelForgetsWithinASecond(localPort, remotePort))
                << "the kernel still holds the dropped connection, in state "
                << KernelSocketState(localPort, remotePort);
        } else {
            EXPECT_LT(droppedAt, 0) << "a peer above the floor was dropped";
            EXPECT_GT(socket->QueuedBytes(), size_t(64) << 10) << "the backlog ran out: the floor was never in play";
            EXPECT_EQ(Disconnects(events, side), 0u);
        }
        Buffer_Free(load);
        Call("network_destroy", {R(server >= 0 ? server : side)});
        net::Close(peer->exchange(net::kInvalidHandle));
    }
}

} // namespace
