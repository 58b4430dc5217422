// Servers and sockets against peers that lie about lengths, stall or never stop: each attack runs while a
// well-behaved client keeps talking to the same server, and must leave that client served, the attacker dropped
// (with the disconnect event a lost client gets once it has logged in) and the bytes held for peers within the
// limits. Everything runs on loopback with limits made small for the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/NetworkFixture.h"

namespace {

using platform::net::Handle;

std::string LittleWord(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

std::string EngineHeader(uint32_t payloadSize)
{
    return LittleWord(NET_PACKET_MAGIC) + LittleWord(NET_PACKET_HEADER_SIZE) + LittleWord(payloadSize);
}

// A masked client frame header for a payload of any length (the payload itself follows unmasked by the caller's
// choice of key 0).
std::string FrameHeader(int opcode, bool fin, uint64_t length)
{
    std::string f;
    f.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
    if (length <= 125) {
        f.push_back(static_cast<char>(0x80 | length));
    } else if (length <= 0xFFFF) {
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>(length >> 8));
        f.push_back(static_cast<char>(length & 0xFF));
    } else {
        f.push_back(static_cast<char>(0x80 | 127));
        for (int i = 7; i >= 0; --i)
            f.push_back(static_cast<char>(length >> (8 * i)));
    }
    f.append(4, '\0'); // a zero mask key leaves the payload as it is
    return f;
}

class HostilePeers : public NetworkFixture
{
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        Net_Limits().maxPacketBytes = 1u << 20;
        Net_Limits().maxBufferedBytes = 3u << 20;
        Net_Limits().handshakeTimeoutMicros = 300000;
    }
    Handle Peer(int32_t port) { return KeepPeer(RawConnect(port)).load(); }

    // A raw server with a well-behaved client connected: the client's server-side index through *goodSide.
    int32_t RawServerWithGoodClient(Handle* good, int32_t* goodSide, std::vector<NetEvent>& events, int kind = 0)
    {
        int32_t server = static_cast<int32_t>(Real("network_create_server_raw", {R(kind), R(0), R(8)}));
        EXPECT_GE(server, 0);
        *good = Peer(PortOf(server));
        EXPECT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_CONNECT) == 1; }));
        *goodSide = static_cast<int32_t>(events.back().Real("socket"));
        return server;
    }

    // The good client sends one packet and the server must report it, while the attack goes on.
    void ExpectServed(Handle good, int32_t goodSide, std::vector<NetEvent>& events, const std::string& text)
    {
        RawSend(good, EngineHeader(static_cast<uint32_t>(text.size())) + text);
        bool seen = false;
        EXPECT_TRUE(PollUntil(events, [&] {
            for (const NetEvent& e : events)
                if (e.Real("type") == double(NETWORK_TYPE_DATA) && e.Real("id") == goodSide && e.bytes == text)
                    seen = true;
            return seen;
        })) << "the good client's packet \"" << text << "\" never arrived";
    }

};

// A logged-in client announces a packet far past the limit and streams: it is dropped as a lost client at once,
// nothing of the announced size is held, and the good client is served before, during and after.
TEST_F(HostilePeers, AClaimPastThePacketLimitDropsALoggedInClientAndTheGoodOneIsServed)
{
    std::vector<NetEvent> events;
    Handle good;
    int32_t goodSide = -1;
    int32_t server = RawServerWithGoodClient(&good, &goodSide, events);
    ExpectServed(good, goodSide, events, "before");
    Handle attacker = Peer(PortOf(server));
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_CONNECT) == 2; }));
    const int32_t attackerSide = static_cast<int32_t>(events.back().Real("socket"));
    RawSend(attacker, EngineHeader(0x40000000u) + std::string(200000, 'x'));
    ExpectServed(good, goodSide, events, "during");
    ASSERT_TRUE(PollUntil(events, [&] { return Disconnects(events, attackerSide) == 1; }));
    EXPECT_EQ(Net_BufferedBytes(), 0u);
    EXPECT_FALSE(Socket_Entry(attackerSide)->inUse);
    EXPECT_EQ(Socket_Entry(server)->server->clientCount, 1);
    ExpectServed(good, goodSide, events, "after");
    EXPECT_EQ(Disconnects(events, goodSide), 0u);
}

// A packet under the limit that arrives in many small reads is joined whole, and one just past it is refused.
TEST_F(HostilePeers, APacketUpToTheLimitIsJoinedFromManyReadsAndOneByteMoreIsRefused)
{
    std::vector<NetEvent> events;
    Handle good;
    int32_t goodSide = -1;
    int32_t server = RawServerWithGoodClient(&good, &goodSide, events);
    const std::string payload(Net_Limits().maxPacketBytes, 'p');
    const std::string packet = EngineHeader(static_cast<uint32_t>(payload.size())) + payload;
    for (size_t at = 0; at < packet.size(); at += 65536) {
        RawSend(good, packet.substr(at, 65536));
        PollFor(events, 2);
    }
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_DATA) == 1; }));
    EXPECT_EQ(events.back().bytes.size(), payload.size());
    EXPECT_TRUE(events.back().bytes == payload);
    EXPECT_EQ(Net_BufferedBytes(), 0u);
    RawSend(good, EngineHeader(Net_Limits().maxPacketBytes + 1) + "q");
    EXPECT_TRUE(PollUntil(events, [&] { return Disconnects(events, goodSide) == 1; }));
    (void)server;
}

// Before the handshake only the answer to the greeting counts: a header announcing a huge packet is not framed
// or buffered, the client is dropped without an event, and a client that logs in properly is admitted.
TEST_F(HostilePeers, BeforeTheHandshakeAFramedClaimIsNotBufferedAndTheClientIsDropped)
{
    int32_t server = static_cast<int32_t>(Real("network_create_server", {R(0), R(0), R(4)}));
    Handle attacker = Peer(PortOf(server));
    ASSERT_EQ(RawRead(attacker, NET_GREETING_SIZE).size(), size_t(NET_GREETING_SIZE));
    RawSend(attacker, EngineHeader(0x40000000u) + std::string(100000, 'x'));
    std::vector<NetEvent> events;
    EXPECT_TRUE(PollUntil(events, [&] { return Socket_Entry(server)->server->clientCount == 0; }));
    EXPECT_EQ(Net_BufferedBytes(), 0u);
    EXPECT_EQ(CountOfType(events, NETWORK_TYPE_CONNECT), 0u);
    EXPECT_EQ(CountOfType(events, NETWORK_TYPE_DISCONNECT), 0u);
    int32_t client = static_cast<int32_t>(Real("network_create_socket", {R(0)}));
    EXPECT_EQ(Real("network_connect", {R(client), S("127.0.0.1"), R(PortOf(server))}), 0.0);
}

// Clients that never answer the greeting (or trickle a byte now and then) take every place of a server only for
// the handshake's time: then they are dropped without an event and a new client is greeted, not refused.
TEST_F(HostilePeers, ClientsThatNeverFinishTheHandshakeGiveTheirPlacesBack)
{
    int32_t server = static_cast<int32_t>(Real("network_create_server", {R(0), R(0), R(3)}));
    const int32_t port = PortOf(server);
    std::vector<Handle> stallers;
    for (int i = 0; i < 3; ++i) {
        stallers.push_back(Peer(port));
        ASSERT_EQ(RawRead(stallers.back(), NET_GREETING_SIZE).size(), size_t(NET_GREETING_SIZE));
    }
    RawSend(stallers[0], "K"); // a trickle: one byte of an answer
    Handle refused = Peer(port);
    EXPECT_EQ(RawRead(refused, 6), "QM:BYE") << "the server was not full";
    std::vector<NetEvent> events;
    EXPECT_TRUE(PollUntil(events, [&] { return Socket_Entry(server)->server->clientCount == 0; }));
    EXPECT_EQ(CountOfType(events, NETWORK_TYPE_DISCONNECT), 0u);
    int32_t client = static_cast<int32_t>(Real("network_create_socket", {R(0)}));
    EXPECT_EQ(Real("network_connect", {R(client), S("127.0.0.1"), R(port)}), 0.0);
    events = Drain();
    EXPECT_EQ(CountOfType(events, NETWORK_TYPE_CONNECT), 1u);
}

// Several clients each hold an incomplete packet under the per-packet limit: the one whose bytes would pass the
// limit of all peers together is dropped, the others keep theirs, and the good client is served.
TEST_F(HostilePeers, TheBytesHeldForAllPeersAreBounded)
{
    std::vector<NetEvent> events;
    Handle good;
    int32_t goodSide = -1;
    int32_t server = RawServerWithGoodClient(&good, &goodSide, events);
    Net_Limits().maxBufferedBytes = (5u << 20) / 2;
    const uint32_t claim = Net_Limits().maxPacketBytes;
    for (int i = 0; i < 4; ++i) {
        Handle attacker = Peer(PortOf(server));
        ASSERT_TRUE(PollUntil(events, [&] {
            return CountOfType(events, NETWORK_TYPE_CONNECT) == size_t(2 + i);
        }));
        RawSend(attacker, EngineHeader(claim) + std::string(claim - 1000, 'h'));
        PollFor(events, 100);
        EXPECT_LE(Net_BufferedBytes(), Net_Limits().maxBufferedBytes);
    }
    // A dropped attacker's index is taken by the next one: the events are counted, not the indices.
    EXPECT_EQ(CountOfType(events, NETWORK_TYPE_DISCONNECT), 2u)
        << "two and a half megabytes hold two of the four incomplete packets";
    ExpectServed(good, goodSide, events, "still here");
}

// WebSocket: one frame announced past the limit, or non-final fragments that add up past it, drop the browser;
// the memory its frames took is given back.
TEST_F(HostilePeers, WebSocketFramesAndMessagesPastTheLimitDropTheBrowser)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> sends;
    };
    const std::string fragment(400000, 'f');
    const Case cases[] = {
        {"one huge frame", {FrameHeader(2, true, 300u << 20) + std::string(100000, 'z')}},
        {"endless fragments",
         {FrameHeader(2, false, fragment.size()) + fragment, FrameHeader(0, false, fragment.size()) + fragment,
          FrameHeader(0, false, fragment.size()) + fragment}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t server = static_cast<int32_t>(Real("network_create_server_raw", {R(6), R(0), R(4)}));
        Handle browser = Peer(PortOf(server));
        RawSend(browser, "GET / HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        std::vector<NetEvent> events;
        ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_CONNECT) == 1; }));
        const int32_t side = static_cast<int32_t>(events.back().Real("socket"));
        for (const std::string& bytes : c.sends) {
            RawSend(browser, bytes);
            PollFor(events, 50);
        }
        EXPECT_TRUE(PollUntil(events, [&] { return Disconnects(events, side) == 1; }));
        EXPECT_EQ(CountOfType(events, NETWORK_TYPE_DATA), 0u);
        EXPECT_EQ(Net_BufferedBytes(), 0u);
        Call("network_destroy", {R(server)});
    }
}

// Reliable UDP remembers a bounded number of peers, and forgets the ones it has not heard from for a while
// together with the acknowledgements still waiting for them.
TEST_F(HostilePeers, ReliableUdpPeersAreBoundedAndExpire)
{
    Net_Limits().udpMaxPeers = 16;
    int32_t socket = static_cast<int32_t>(Real("network_create_socket", {R(1)}));
    for (int32_t port = 20000; port < 23000; ++port)
        Rely_RecordReceived(socket, "127.0.0.1", port, 7);
    EXPECT_EQ(Rely_PeerCount(), 16);
    // The newest are kept: the last port's second copy of the packet is known.
    EXPECT_FALSE(Rely_RecordReceived(socket, "127.0.0.1", 22999, 7));
    EXPECT_TRUE(Rely_RecordReceived(socket, "127.0.0.1", 20000, 7));
    EXPECT_EQ(Rely_PeerCount(), 16);
    // Each remembered peer is sent its acknowledgement list, which waits for the peer's own acknowledgement.
    const float interval = g_rely_ack_interval;
    g_rely_ack_interval = -1.0f;
    Rely_Update();
    g_rely_ack_interval = interval;
    EXPECT_EQ(Rely_PendingResends(), 16);
    Net_Limits().udpPeerExpiryMicros = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Rely_Update();
    EXPECT_EQ(Rely_PeerCount(), 0);
    EXPECT_EQ(Rely_PendingResends(), 0);
}

} // namespace
