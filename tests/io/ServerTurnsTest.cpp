// How a server shares one poll among its peers when they send more than the step's room for undelivered events
// holds: new peers are accepted and logged in first, and the room is divided among the clients with data, so that
// no peer waits for a round over all the others to come back to it. Everything is counted in polls (one network
// poll and one drain of the events is a game's step), on loopback, with the room made a few events small.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "io/NetworkFixture.h"

namespace {

using platform::net::Handle;
namespace net = platform::net;

std::string Words(std::initializer_list<uint32_t> words)
{
    std::string out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(w >> (8 * i)));
    return out;
}

class ServerTurns : public NetworkFixture
{
protected:
    // The client's answer to the greeting, as a WebSocket server's client sends it (in a masked frame) or a plain
    // one (as it is).
    static std::string Answer(int kind)
    {
        const std::string words = Words({NET_CLIENT_WORD_1, NET_CLIENT_WORD_2, 16});
        return kind == SOCKET_WEBSOCKET ? BrowserFrame(words) : words;
    }

    // Reads what has reached a plain peer until `text` is among it or the bound passes; never polls the network,
    // so that the polls a test counts are its own.
    static bool ReceivedText(Handle peer, std::string& got, const std::string& text)
    {
        return WaitFor(
            [&] {
                char chunk[4096];
                int64_t r;
                while ((r = net::Receive(peer, chunk, sizeof chunk)) > 0)
                    got.append(chunk, static_cast<size_t>(r));
                return got.find(text) != std::string::npos;
            },
            std::chrono::milliseconds(2000));
    }

    // A plain peer logs in to a server of the kind (WebSocket: after its opening request): the index of its
    // side, from the connect event.
    int32_t LogIn(int kind, Handle peer, std::vector<NetEvent>& events)
    {
        const size_t before = CountOfType(events, NETWORK_TYPE_CONNECT);
        if (kind == SOCKET_WEBSOCKET) RawSend(peer, kOpeningRequest);
        std::string got;
        EXPECT_TRUE(WaitFor([&] {
            Network_Poll();
            char chunk[512];
            int64_t r;
            while ((r = net::Receive(peer, chunk, sizeof chunk)) > 0)
                got.append(chunk, static_cast<size_t>(r));
            return got.find(NET_GREETING) != std::string::npos;
        })) << "no greeting";
        RawSend(peer, Answer(kind));
        EXPECT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_CONNECT) == before + 1; }));
        return static_cast<int32_t>(events.back().Real("socket"));
    }

    // The server's client still in its handshake (the one new peer of the test), or null.
    static zbSocket* ClientInHandshake(int32_t server)
    {
        zbServer* s = Socket_Entry(server)->server;
        for (size_t slot = 0; slot < s->clients.end; ++slot) {
            zbSocket* c = s->clients.clients[slot];
            if (c != nullptr && c != s->listener &&
                (c->clientState == CLIENT_AWAIT_ANSWER || c->clientState == CLIENT_AWAIT_UPGRADE))
                return c;
        }
        return nullptr;
    }
};

// Twenty logged-in peers each keep 200 one-byte packets waiting while the step's room holds four events. A peer
// that connects during the flood is greeted (over WebSocket: its opening request answered) by the first poll that
// can read it and is connected by the next, and every flooder is served at least once in each run of polls the
// room needs for one packet of each (a round of 20 / 4 polls, and one more), its packets whole and in order.
TEST_F(ServerTurns, ANewPeerLogsInAtOnceAndEveryFlooderIsServedEachRoundWhileTheRoomIsFull)
{
    struct Case
    {
        const char* name;
        int kind;
        int greetedAtPoll;   // the poll after the connect by which the greeting has been sent
        int connectedAtPoll; // the poll whose events hold the new peer's connect event
    };
    // A WebSocket server's new client is accepted by the first poll and its opening request read by the next.
    const Case cases[] = {
        {"TCP", SOCKET_TCP, 1, 2},
        {"WebSocket", SOCKET_WEBSOCKET, 2, 3},
    };
    constexpr int kPeers = 20;
    constexpr int kPackets = 200;
    constexpr int kRoomEvents = 4;
    constexpr int kRoundPolls = (kPeers + kRoomEvents - 1) / kRoomEvents + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NetEvent> events;
        const int32_t server = static_cast<int32_t>(Real("network_create_server", {R(c.kind), R(0), R(64)}));
        ASSERT_GE(server, 0);
        std::vector<int32_t> sides;
        std::vector<Handle> peers;
        std::map<int32_t, int> peerOf; // a side's index: the number of its peer
        for (int k = 0; k < kPeers; ++k) {
            peers.push_back(KeepPeer(RawConnect(PortOf(server))));
            ASSERT_NE(peers.back(), net::kInvalidHandle);
            sides.push_back(LogIn(c.kind, peers.back(), events));
            peerOf[sides.back()] = k;
        }
        // The floods are sent once every peer has logged in (the polls of a login would read them).
        for (int k = 0; k < kPeers; ++k) {
            std::string flood;
            for (int i = 0; i < kPackets; ++i) {
                const std::string packet = Framed(std::string(1, static_cast<char>((k * 7 + i) & 0xFF)));
                flood += c.kind == SOCKET_WEBSOCKET ? BrowserFrame(packet) : packet;
            }
            RawSend(peers[static_cast<size_t>(k)], flood);
        }
        ASSERT_EQ(peerOf.size(), static_cast<size_t>(kPeers));
        // Every flooder's bytes are in the server's hands before the first counted poll.
        const int32_t floodSize =
            kPackets *
            static_cast<int32_t>(c.kind == SOCKET_WEBSOCKET ? BrowserFrame(Framed("x")).size() : Framed("x").size());
        ASSERT_TRUE(WaitFor([&] {
            for (int32_t side : sides)
                if (Socket_Entry(side)->socket->BytesPending() < floodSize) return false;
            return true;
        }));
        Net_Limits().maxEventBytes = kRoomEvents * (1 + NET_EVENT_OVERHEAD);

        std::vector<std::string> got(kPeers);
        std::vector<int> lastServed(kPeers, 0), longestWait(kPeers, 0);
        int poll = 0;
        int64_t mostHeld = 0;
        std::vector<NetEvent> stepEvents;
        auto step = [&] {
            ++poll;
            Network_Poll();
            mostHeld = std::max(mostHeld, Net_EventBytes().load());
            stepEvents = Drain();
            for (const NetEvent& e : stepEvents) {
                events.push_back(e);
                if (e.Real("type") != double(NETWORK_TYPE_DATA)) continue;
                auto it = peerOf.find(static_cast<int32_t>(e.Real("id")));
                if (it == peerOf.end()) continue;
                const int k = it->second;
                got[static_cast<size_t>(k)] += e.bytes;
                longestWait[static_cast<size_t>(k)] =
                    std::max(longestWait[static_cast<size_t>(k)], poll - lastServed[static_cast<size_t>(k)]);
                lastServed[static_cast<size_t>(k)] = poll;
            }
        };
        // The flood is under way (the server's round is somewhere among the flooders) when the new peer comes.
        for (int i = 0; i < 3; ++i)
            step();
        std::atomic<Handle>& newcomer = KeepPeer(RawConnect(PortOf(server)));
        ASSERT_NE(newcomer.load(), net::kInvalidHandle);
        if (c.kind == SOCKET_WEBSOCKET) RawSend(newcomer, kOpeningRequest);
        // The connection waits in the listener's queue before the first poll after it (a loaded machine may take
        // a while to hand it over); over WebSocket, its request has reached the accepted client before the second.
        ASSERT_EQ(net::WaitReadable(Socket_Entry(server)->server->listener->handle, 2000), 1);
        const int connectedAt = poll;
        std::string received;
        step();
        if (c.kind == SOCKET_WEBSOCKET) {
            ASSERT_NE(ClientInHandshake(server), nullptr) << "not accepted by the first poll";
            ASSERT_EQ(net::WaitReadable(ClientInHandshake(server)->handle, 2000), 1);
        }
        while (poll < connectedAt + c.greetedAtPoll)
            step();
        ASSERT_TRUE(ReceivedText(newcomer, received, NET_GREETING))
            << "not greeted by poll " << c.greetedAtPoll << " after the connect";
        if (c.kind == SOCKET_WEBSOCKET) {
            EXPECT_EQ(received.rfind("HTTP/1.1 101", 0), 0u) << received;
        }
        zbSocket* answering = ClientInHandshake(server);
        ASSERT_NE(answering, nullptr);
        RawSend(newcomer, Answer(c.kind));
        // The answer has reached the server's side before the poll that must read it.
        ASSERT_EQ(net::WaitReadable(answering->handle, 2000), 1);
        while (poll < connectedAt + c.connectedAtPoll)
            step();
        EXPECT_EQ(CountOfType(stepEvents, NETWORK_TYPE_CONNECT), 1u)
            << "not connected by poll " << c.connectedAtPoll << " after the connect";
        EXPECT_EQ(ClientInHandshake(server), nullptr);
        size_t delivered = 0;
        for (const std::string& g : got)
            delivered += g.size();
        EXPECT_LT(delivered, static_cast<size_t>(kPeers * kPackets / 4)) << "the flood was over before the login";

        while (poll < 4 * kPeers * kPackets / kRoomEvents) {
            bool whole = true;
            for (const std::string& g : got)
                whole = whole && g.size() == static_cast<size_t>(kPackets);
            if (whole) break;
            step();
        }
        EXPECT_LE(mostHeld, static_cast<int64_t>(Net_Limits().maxEventBytes) + NET_EVENT_OVERHEAD + 1);
        for (int k = 0; k < kPeers; ++k) {
            SCOPED_TRACE(k);
            const std::string& g = got[static_cast<size_t>(k)];
            ASSERT_EQ(g.size(), static_cast<size_t>(kPackets)) << "the flood did not arrive whole";
            for (int i = 0; i < kPackets; ++i)
                ASSERT_EQ(static_cast<uint8_t>(g[static_cast<size_t>(i)]), (k * 7 + i) & 0xFF) << "packet " << i;
            EXPECT_LE(longestWait[static_cast<size_t>(k)], kRoundPolls) << "a flooder waited past a round";
        }
        EXPECT_EQ(CountOfType(events, NETWORK_TYPE_DISCONNECT), 0u);
        Call("network_destroy", {R(server)});
    }
}

} // namespace
