// Peers that flood and peers that hold the game's bytes without taking them, against a server (and a game's
// client) stepped as a game steps it: one network poll and one drain of the events a step. A flood of tiny packets
// reaches the game a bounded share a poll, in order and whole, while a well-behaved client of the same server is
// served every poll; the bytes waiting for all of one server's clients stay within the server's bound (the client
// whose send would pass it is dropped); a peer that takes nothing of what the kernel holds for it is dropped after
// the stall time; and a server's port can be listened on again at once after the server has closed. Everything
// runs on loopback through the built-ins, with a watchdog that ends a peer's connection if the test outlives its
// bound.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "io/NetworkFixture.h"
#include "support/PeerWatchdog.h"

namespace {

using platform::net::Handle;
namespace net = platform::net;

constexpr int kFloodPackets = 80000;
constexpr std::chrono::milliseconds kPeerBound{30000};

// Sends all the bytes on a blocking handle from a thread of its own (what the kernel does not take at once waits
// for the game to read); stops when the connection ends.
class FloodSender
{
public:
    FloodSender(std::atomic<Handle>& peer, std::string bytes)
        : m_bytes(std::move(bytes)), m_thread([this, &peer] {
              size_t at = 0;
              while (at < m_bytes.size()) {
                  const Handle h = peer.load();
                  if (h == net::kInvalidHandle) return;
                  const int64_t r = net::Send(h, m_bytes.data() + at, m_bytes.size() - at);
                  if (r > 0)
                      at += static_cast<size_t>(r);
                  else if (r < 0 && !net::WouldBlock(net::LastError()))
                      return;
                  else
                      net::WaitWritable(h, 5);
              }
              m_done = true;
          })
    {
    }
    ~FloodSender() { m_thread.join(); }
    bool Done() const { return m_done; }

private:
    const std::string m_bytes;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

class NetworkFlood : public NetworkFixture
{
protected:
    // One game step's networking: the poll, then the events drained.
    std::vector<NetEvent> Step()
    {
        Network_Poll();
        return Drain();
    }

    // The flood: 80,000 framed packets of one byte each (the byte is the packet's number, modulo 256), wrapped in
    // a masked frame each over WebSocket.
    static std::string FloodBytes(int kind)
    {
        std::string out;
        for (int i = 0; i < kFloodPackets; ++i) {
            const std::string packet = Framed(std::string(1, static_cast<char>(i & 0xFF)));
            out += kind == SOCKET_WEBSOCKET ? BrowserFrame(packet) : packet;
        }
        return out;
    }
};

// One client of a server sends its whole flood in one burst while another sends a packet whenever its last one
// has been answered. Every step hands the game at most the packet bound from the flooder, the good client's packet
// is delivered in the step after it was sent (however much of the flood is still waiting) and its answer comes
// back, the bytes held by undelivered events stay within their bound, and in the end every packet of the flood has
// arrived once, in order. The same for a game's client that a server floods (no good client there). The limits
// are those shipped.
TEST_F(NetworkFlood, AFloodOfTinyPacketsReachesTheGameABoundedShareAStepBesideAServedClient)
{
    struct Case
    {
        const char* name;
        int kind;
        bool gameClient; // the game's own client is flooded by a server outside the game
    };
    const Case cases[] = {
        {"a TCP server's client", SOCKET_TCP, false},
        {"a WebSocket server's client", SOCKET_WEBSOCKET, false},
        {"a game's TCP client", SOCKET_TCP, true},
    };
    const NetLimits& limits = Net_Limits();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NetEvent> events;
        int32_t server = -1, floodSide = -1, goodSide = -1;
        std::atomic<Handle>* good = nullptr;
        std::atomic<Handle>* flooder = nullptr;
        if (c.gameClient) {
            const Handle listener = net::CreateStream();
            ASSERT_EQ(net::BindAny(listener, 0), 0);
            ASSERT_EQ(net::Listen(listener, 1), 0);
            floodSide = static_cast<int32_t>(Real("network_create_socket", {R(SOCKET_TCP)}));
            ASSERT_EQ(Real("network_connect_raw", {R(floodSide), S("127.0.0.1"), R(net::LocalPort(listener))}), 0.0);
            flooder = &KeepPeer(net::Accept(listener, nullptr, nullptr));
            net::Close(listener);
        } else {
            server = static_cast<int32_t>(Real("network_create_server_raw", {R(c.kind), R(0), R(8)}));
            ASSERT_GE(server, 0);
            good = &KeepPeer(RawConnect(PortOf(server)));
            goodSide = JoinRawServer(c.kind, *good, events);
            net::SetNonBlocking(good->load(), true);
            flooder = &KeepPeer(RawConnect(PortOf(server)));
            floodSide = JoinRawServer(c.kind, *flooder, events);
        }
        ASSERT_NE(flooder->load(), net::kInvalidHandle);
        PeerWatchdog dog(*flooder, kPeerBound);
        FloodSender sender(*flooder, FloodBytes(c.kind));

        std::string flood;    // the payloads of the flood's events, in delivery order
        int mostInAStep = 0;  // the flood's events delivered by one step
        int64_t mostHeld = 0; // the bytes held by undelivered events after a poll
        int pingsAnswered = 0, stepsForAPing = 0, mostStepsForAPing = 0;
        bool pingOut = false;
        std::string pong;
        int steps = 0;
        const std::string ping = Framed("ping");
        for (; steps < 20000 && flood.size() < static_cast<size_t>(kFloodPackets) && !dog.Fired(); ++steps) {
            if (good != nullptr && !pingOut) {
                RawSend(*good, c.kind == SOCKET_WEBSOCKET ? BrowserFrame(ping) : ping);
                pingOut = true;
                stepsForAPing = 0;
                // The ping is on its way before the step reads: wait until the kernel has it to hand.
                net::WaitReadable(Socket_Entry(goodSide)->socket->handle, 1000);
            }
            Network_Poll();
            mostHeld = std::max(mostHeld, Net_EventBytes().load());
            int fromFlood = 0;
            for (NetEvent& e : Drain()) {
                if (e.Real("type") != double(NETWORK_TYPE_DATA)) continue;
                if (e.Real("id") == floodSide) {
                    ++fromFlood;
                    flood += e.bytes;
                } else if (e.Real("id") == goodSide && e.bytes == "ping") {
                    const int32_t answer = BufferOf("pong");
                    Real("network_send_raw", {R(goodSide), R(answer), R(4)});
                    Buffer_Free(answer);
                    pingOut = false;
                }
            }
            mostInAStep = std::max(mostInAStep, fromFlood);
            if (good != nullptr) {
                if (pingOut) mostStepsForAPing = std::max(mostStepsForAPing, ++stepsForAPing);
                char chunk[64];
                const int64_t r = net::Receive(good->load(), chunk, sizeof chunk);
                if (r > 0) pong.append(chunk, static_cast<size_t>(r));
                for (size_t at = pong.find("pong"); at != std::string::npos; at = pong.find("pong")) {
                    ++pingsAnswered;
                    pong.erase(0, at + 4);
                }
            }
        }
        dog.Done();
        EXPECT_FALSE(dog.Fired()) << "the flood was not taken in time";
        EXPECT_TRUE(sender.Done());
        EXPECT_LE(mostInAStep, limits.pollPackets) << "one step took more of the flood than the bound";
        EXPECT_GT(steps, kFloodPackets / limits.pollPackets) << "the flood came in fewer steps than the bound allows";
        EXPECT_LE(mostHeld, static_cast<int64_t>(limits.maxEventBytes) + NET_EVENT_OVERHEAD + 1);
        ASSERT_EQ(flood.size(), static_cast<size_t>(kFloodPackets)) << "the flood did not arrive whole";
        for (int i = 0; i < kFloodPackets; ++i)
            ASSERT_EQ(static_cast<uint8_t>(flood[static_cast<size_t>(i)]), i & 0xFF) << "packet " << i << " in order";
        if (good != nullptr) {
            EXPECT_LE(mostStepsForAPing, 1) << "the good client's packet waited behind the flood";
            EXPECT_GE(pingsAnswered, steps / 4) << "the good client was not answered as it asked";
            EXPECT_EQ(Disconnects(events, goodSide), 0u);
        }
        Call("network_destroy", {R(server >= 0 ? server : floodSide)});
    }
}

// Many clients that never read, each sent 64 KB a step, beside a good client that reads: the bytes waiting for
// all of the server's clients never pass the server's bound, although no one connection comes near its own; the
// send that would pass it returns -1 and its client is dropped with its disconnect event in that step; the good
// client is served throughout.
TEST_F(NetworkFlood, TheBytesWaitingForAllOfAServersClientsStayWithinTheServersBound)
{
    Net_Limits().maxQueuedBytes = uint64_t(64) << 20;
    Net_Limits().maxServerQueuedBytes = uint64_t(2) << 20;
    constexpr int kSilent = 6;
    constexpr int32_t kPacket = 65536;
    const int32_t load = Buffer_Create(kPacket, BUFFER_FIXED, 1);
    std::vector<NetEvent> events;
    const int32_t server = static_cast<int32_t>(Real("network_create_server_raw", {R(SOCKET_TCP), R(0), R(16)}));
    ASSERT_GE(server, 0);
    std::atomic<Handle>& good = KeepPeer(RawConnect(PortOf(server)));
    const int32_t goodSide = JoinRawServer(SOCKET_TCP, good, events);
    std::vector<int32_t> silent;
    for (int i = 0; i < kSilent; ++i)
        silent.push_back(JoinRawServer(SOCKET_TCP, KeepPeer(RawConnect(PortOf(server))), events));
    PeerWatchdog dog(good, kPeerBound);
    zbServer* const s = Socket_Entry(server)->server;

    uint64_t mostWaiting = 0;
    int refused = 0, dropped = 0, served = 0;
    for (int turn = 0; turn < 3000 && dropped < kSilent - 1 && !dog.Fired(); ++turn) {
        for (int32_t side : silent) {
            SocketTableEntry* entry = Socket_Entry(side);
            if (!entry->inUse || !entry->isServerClient) continue;
            const double r = Real("network_send_packet", {R(side), R(load), R(kPacket)});
            if (r == -1) ++refused;
            uint64_t waiting = 0;
            for (size_t slot = 0; slot < s->clients.end; ++slot)
                if (zbSocket* client = s->clients.clients[slot]) waiting += client->QueuedBytes();
            EXPECT_EQ(waiting, s->queuedBytes) << "the server's count follows its clients' queues";
            mostWaiting = std::max(mostWaiting, waiting);
        }
        for (NetEvent& e : Step())
            events.push_back(std::move(e));
        dropped = 0;
        for (int32_t side : silent)
            dropped += Disconnects(events, side) > 0;
        if (turn % 8 == 0) {
            const int32_t pong = BufferOf("pong");
            served += Real("network_send_raw", {R(goodSide), R(pong), R(4)}) == 4;
            Buffer_Free(pong);
            EXPECT_EQ(RawRead(good, 4), "pong");
        }
    }
    dog.Done();
    EXPECT_FALSE(dog.Fired());
    EXPECT_LE(mostWaiting, Net_Limits().maxServerQueuedBytes);
    EXPECT_GT(mostWaiting, Net_Limits().maxServerQueuedBytes / 2) << "the queues never came near the bound";
    EXPECT_GE(dropped, kSilent - 1) << "clients were not dropped at the server's bound";
    EXPECT_EQ(refused, dropped) << "each dropped client was refused one send, in the step it was dropped";
    EXPECT_GT(served, 0);
    EXPECT_EQ(Disconnects(events, goodSide), 0u);
    EXPECT_TRUE(Socket_Entry(goodSide)->inUse);
    Buffer_Free(load);
    Call("network_destroy", {R(server)});
}

// A logged-in client that reads nothing, sent less than the kernel takes at once: nothing waits in the game's own
// queue, all of it in the kernel, and the client is still dropped (with its disconnect event) once it has taken
// nothing for the stall time; not before. Its connection is reset: a second after the drop the kernel keeps no
// socket of it (none left trying to deliver the bytes to a peer that keeps its window shut), and the peer reads
// a reset, not an end.
TEST_F(NetworkFlood, AClientThatTakesNothingOfWhatTheKernelHoldsIsDroppedAfterTheStallTime)
{
    Net_Limits().sendStallMicros = 400000;
    std::vector<NetEvent> events;
    const int32_t server = static_cast<int32_t>(Real("network_create_server_raw", {R(SOCKET_TCP), R(0), R(8)}));
    std::atomic<Handle>& staller = KeepPeer(RawConnect(PortOf(server)));
    const int32_t side = JoinRawServer(SOCKET_TCP, staller, events);
    zbSocket* const socket = Socket_Entry(side)->socket;
    constexpr int32_t kPacket = 4096;
    const int32_t load = Buffer_Create(kPacket, BUFFER_FIXED, 1);
    // Small packets, one a millisecond, until the kernel holds bytes the peer has not taken and still holds them
    // a while later (its receive window is full, not only a send in flight); never so many that the game's own
    // queue holds any.
    auto held = [&] { return net::BytesUnsent(socket->handle) >= kPacket; };
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(Real("network_send_packet", {R(side), R(load), R(kPacket)}), kPacket + 12.0);
        ASSERT_EQ(socket->QueuedBytes(), 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (held()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            if (held()) break;
        }
    }
    ASSERT_TRUE(held());
    ASSERT_EQ(socket->QueuedBytes(), 0u);
    ASSERT_EQ(KernelSocketState(PortOf(server), net::LocalPort(staller)), 1) << "not the connection looked for";
    const auto start = std::chrono::steady_clock::now();
    bool early = false;
    EXPECT_TRUE(PollUntil(events, [&] {
        if (Disconnects(events, side) == 0) return false;
        early = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300);
        return true;
    })) << "the client that takes nothing was never dropped";
    EXPECT_FALSE(early) << "dropped before the stall time";
    EXPECT_FALSE(Socket_Entry(side)->inUse);
    const int serverPort = PortOf(server);
    const int peerPort = net::LocalPort(staller);
    EXPECT_TRUE(KernelForgetsWithinASecond(serverPort, peerPort))
        << "the kernel still holds the dropped connection, in state " << KernelSocketState(serverPort, peerPort);
    char chunk[65536];
    int64_t r = 0;
    WaitFor([&] {
        while ((r = net::Receive(staller, chunk, sizeof chunk)) > 0) {
        }
        return r == 0 || (r < 0 && !net::WouldBlock(net::LastError()));
    });
    EXPECT_LT(r, 0) << "the connection ended in order, not reset";
    Buffer_Free(load);
    Call("network_destroy", {R(server)});
}

// A server destroyed while its client is connected leaves the connection waiting out its close on the server's
// port; a new server (TCP and WebSocket) listens on that port at once, and a client connects to it.
TEST_F(NetworkFlood, AServersPortCanBeListenedOnAgainAtOnceAfterItCloses)
{
    for (int kind : {SOCKET_TCP, SOCKET_WEBSOCKET}) {
        SCOPED_TRACE(kind);
        std::vector<NetEvent> events;
        const int32_t first = static_cast<int32_t>(Real("network_create_server_raw", {R(kind), R(0), R(8)}));
        ASSERT_GE(first, 0);
        const int32_t port = PortOf(first);
        std::atomic<Handle>& peer = KeepPeer(RawConnect(port));
        JoinRawServer(kind, peer, events);
        Call("network_destroy", {R(first)}); // the server's side closes first
        EXPECT_EQ(RawRead(peer, 1), "") << "the peer sees the connection end";
        net::Close(peer.exchange(net::kInvalidHandle));
        const int32_t again = static_cast<int32_t>(Real("network_create_server_raw", {R(kind), R(port), R(8)}));
        ASSERT_GE(again, 0) << "the port could not be listened on again";
        EXPECT_EQ(PortOf(again), port);
        std::atomic<Handle>& next = KeepPeer(RawConnect(port));
        ASSERT_NE(next.load(), net::kInvalidHandle);
        JoinRawServer(kind, next, events);
        Call("network_destroy", {R(again)});
    }
}

} // namespace
