// Peers that stop reading: a server's client (TCP and WebSocket) and a server against a game's client. The game
// keeps sending through the built-ins, one send and one network poll a step, as a game answers what it is sent.
// No send may wait for the peer: a watchdog resets the peer's connection if the game is still sending after a
// bound, which only a send blocked in the kernel would need, and the test fails then. Each send reports the
// whole packet or -1, never a cut one; the peer is dropped once the bytes waiting for it pass the queue's bound
// (or stall), with the disconnect event of a lost client; a well-behaved client of the same server is served
// throughout. Everything runs on loopback with the limits made small.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/NetworkFixture.h"
#include "support/PeerWatchdog.h"

namespace {

using platform::net::Handle;
namespace net = platform::net;

std::string LittleWord(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

uint32_t ReadWord(const std::string& s, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

constexpr std::chrono::milliseconds kSendBound{5000};

class StalledPeers : public NetworkFixture
{
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        Net_Limits().maxQueuedBytes = 512u << 10;
        m_buffer = Buffer_Create(kPacket, BUFFER_FIXED, 1);
        for (int32_t i = 0; i < kPacket; ++i)
            Buffer_Get(m_buffer)->Data()[i] = static_cast<uint8_t>(i * 13);
    }
    std::atomic<Handle>& Peer(int32_t port) { return KeepPeer(RawConnect(port)); }

    // The good client sends a packet, the server reports it and answers "pong", and the client reads the answer.
    bool RoundTrip(int kind, Handle good, int32_t goodSide, std::vector<NetEvent>& events, int turn)
    {
        const std::string text = "ping " + std::to_string(turn);
        const std::string framed = LittleWord(NET_PACKET_MAGIC) + LittleWord(NET_PACKET_HEADER_SIZE) +
                                   LittleWord(static_cast<uint32_t>(text.size())) + text;
        RawSend(good, kind == SOCKET_WEBSOCKET ? BrowserFrame(framed) : framed);
        bool seen = false;
        if (!PollUntil(events, [&] {
                for (const NetEvent& e : events)
                    seen = seen ||
                           (e.Real("type") == double(NETWORK_TYPE_DATA) && e.Real("id") == goodSide && e.bytes == text);
                return seen;
            }))
            return false;
        const int32_t pong = BufferOf("pong");
        const double sent = Real("network_send_raw", {R(goodSide), R(pong), R(4)});
        Buffer_Free(pong);
        const size_t want = kind == SOCKET_WEBSOCKET ? 6 : 4;
        if (sent != double(want)) return false;
        const std::string answer = RawRead(good, want);
        return answer.size() == want && answer.substr(want - 4) == "pong";
    }

    static constexpr int32_t kPacket = 65536;
    int32_t m_buffer = -1;
};

// A logged-in client that never reads what the server sends it (its receive window fills) while the game sends
// it a 64 KB packet every step: every send returns at once with the whole packet or -1, the bytes waiting for it
// never pass the bound, the send that would pass it drops the client (its disconnect event comes with the same
// step's poll), and a second client is served before, during and after. Plain TCP and WebSocket.
TEST_F(StalledPeers, AClientThatNeverReadsIsDroppedAtItsBoundWhileAGoodOneIsServed)
{
    struct Case
    {
        const char* name;
        int kind;
        double whole; // what network_send_packet reports for the whole 64 KB packet
    };
    const Case cases[] = {
        {"TCP", SOCKET_TCP, kPacket + 12.0},
        {"WebSocket", SOCKET_WEBSOCKET, kPacket + 12.0 + 10.0}, // a frame with a 64-bit length, not masked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NetEvent> events;
        const int32_t server = static_cast<int32_t>(Real("network_create_server_raw", {R(c.kind), R(0), R(8)}));
        ASSERT_GE(server, 0);
        std::atomic<Handle>& good = Peer(PortOf(server));
        const int32_t goodSide = JoinRawServer(c.kind, good, events);
        std::atomic<Handle>& attacker = Peer(PortOf(server));
        const int32_t attackerSide = JoinRawServer(c.kind, attacker, events);
        ASSERT_TRUE(RoundTrip(c.kind, good, goodSide, events, -1));

        PeerWatchdog dog(attacker, kSendBound);
        int partial = 0, refused = 0, turn = 0, firstRefusal = -1, dropTurn = -1;
        size_t mostQueued = 0;
        bool served = true;
        zbSocket* const attackerSocket = Socket_Entry(attackerSide)->socket;
        for (; turn < 4000 && dropTurn < 0 && !dog.Fired(); ++turn) {
            const double r = Real("network_send_packet", {R(attackerSide), R(m_buffer), R(kPacket)});
            if (r == -1) {
                ++refused;
                if (firstRefusal < 0) firstRefusal = turn;
            } else if (r != c.whole) {
                ++partial;
            }
            if (Socket_Entry(attackerSide)->inUse && Socket_Entry(attackerSide)->socket == attackerSocket)
                mostQueued = std::max(mostQueued, attackerSocket->QueuedBytes());
            Network_Poll();
            for (NetEvent& e : Drain())
                events.push_back(std::move(e));
            if (Disconnects(events, attackerSide) > 0) dropTurn = turn;
            if (turn % 16 == 0) served = served && RoundTrip(c.kind, good, goodSide, events, turn);
        }
        dog.Done();
        EXPECT_FALSE(dog.Fired()) << "a send waited for the peer that does not read";
        EXPECT_EQ(partial, 0) << "a send reported a cut packet";
        EXPECT_TRUE(served) << "the good client was not served during the attack";
        ASSERT_GE(dropTurn, 0) << "the client that never reads was not dropped";
        EXPECT_EQ(firstRefusal, dropTurn) << "refused by the send that passed the bound, dropped by that step's poll";
        EXPECT_EQ(refused, 1);
        EXPECT_LE(mostQueued, Net_Limits().maxQueuedBytes);
        EXPECT_GT(mostQueued, 0u) << "the sends went on after the kernel's buffers were full";
        EXPECT_FALSE(Socket_Entry(attackerSide)->inUse);
        EXPECT_EQ(Socket_Entry(server)->server->clientCount, 1);
        EXPECT_TRUE(RoundTrip(c.kind, good, goodSide, events, turn)) << "after the drop";
        EXPECT_EQ(Disconnects(events, goodSide), 0u);
        Call("network_destroy", {R(server)});
    }
}

// A logged-in client that stops reading while fewer bytes than the bound wait for it is dropped once they have
// gone untaken for the stall limit, with its disconnect event; not before.
TEST_F(StalledPeers, BytesThatGoUntakenForTheStallLimitDropTheClient)
{
    Net_Limits().maxQueuedBytes = 64u << 20;
    Net_Limits().sendStallMicros = 300000;
    std::vector<NetEvent> events;
    const int32_t server = static_cast<int32_t>(Real("network_create_server_raw", {R(0), R(0), R(8)}));
    std::atomic<Handle>& staller = Peer(PortOf(server));
    const int32_t side = JoinRawServer(SOCKET_TCP, staller, events);
    PeerWatchdog dog(staller, kSendBound);
    zbSocket* const socket = Socket_Entry(side)->socket;
    // A megabyte waiting: more than the kernel's buffers, full by then, will take.
    for (int i = 0; i < 4000 && socket->QueuedBytes() < (1u << 20) && !dog.Fired(); ++i)
        ASSERT_EQ(Real("network_send_packet", {R(side), R(m_buffer), R(kPacket)}), kPacket + 12.0);
    dog.Done();
    ASSERT_FALSE(dog.Fired());
    ASSERT_GE(socket->QueuedBytes(), 1u << 20);
    Network_Poll();
    for (NetEvent& e : Drain())
        events.push_back(std::move(e));
    EXPECT_EQ(Disconnects(events, side), 0u) << "not before the stall limit";
    EXPECT_TRUE(PollUntil(events, [&] { return Disconnects(events, side) == 1; }));
    EXPECT_FALSE(Socket_Entry(side)->inUse);
}

// A server outside the game that greets, checks the answer and confirms as the engine's servers do, then reads
// nothing until told to start; from then on it keeps every byte it reads.
class SilentServer
{
public:
    SilentServer()
    {
        m_listener = net::CreateStream();
        net::BindAny(m_listener, 0);
        net::Listen(m_listener, 1);
        net::SetNonBlocking(m_listener, true);
        port = net::LocalPort(m_listener);
        m_thread = std::thread([this] { Serve(); });
    }
    ~SilentServer()
    {
        m_stop = true;
        m_thread.join();
        net::Close(m_listener);
    }
    void StartReading() { m_reading = true; }
    // The bytes read so far, once at least `want` of them have come or the connection has ended.
    std::string Received(size_t want)
    {
        std::string out;
        WaitFor([&] {
            std::lock_guard<std::mutex> lock(m_mutex);
            out = m_received;
            return out.size() >= want || m_ended;
        });
        return out;
    }
    bool Ended()
    {
        return WaitFor([&] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_ended;
        });
    }
    int32_t port = 0;

private:
    // Reads exactly n bytes (false when the connection ends or the test stops first).
    bool ReadExactly(Handle h, size_t n, std::string* out)
    {
        while (out->size() < n && !m_stop) {
            char chunk[64];
            const int64_t r = net::Receive(h, chunk, std::min(sizeof chunk, n - out->size()));
            if (r == 0) return false;
            if (r > 0)
                out->append(chunk, static_cast<size_t>(r));
            else
                net::WaitReadable(h, 5);
        }
        return out->size() == n;
    }
    void Serve()
    {
        Handle h = net::kInvalidHandle;
        while (h == net::kInvalidHandle && !m_stop) {
            h = net::Accept(m_listener, nullptr, nullptr);
            if (h == net::kInvalidHandle) net::WaitReadable(m_listener, 5);
        }
        if (h == net::kInvalidHandle) return;
        net::SetNonBlocking(h, true);
        net::Send(h, NET_GREETING, NET_GREETING_SIZE);
        std::string answer;
        if (ReadExactly(h, 16, &answer)) {
            const std::string reply = LittleWord(NET_SERVER_WORD_1) + LittleWord(NET_SERVER_WORD_2) + LittleWord(12);
            net::Send(h, reply.data(), reply.size());
        }
        while (!m_stop && !m_reading)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (!m_stop) {
            char chunk[65536];
            const int64_t r = net::Receive(h, chunk, sizeof chunk);
            if (r > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.append(chunk, static_cast<size_t>(r));
            } else if (r == 0 || !net::WouldBlock(net::LastError())) {
                break;
            } else {
                net::WaitReadable(h, 5);
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        }
        net::Close(h);
    }

    Handle m_listener;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_reading{false};
    std::mutex m_mutex;
    std::string m_received;
    bool m_ended = false;
};

// A game's client (network_connect with the handshake, its time-outs set as a game may) against a server that
// stops reading: every send reports the whole packet or -1. A server that never reads again gets
// its connection closed once the waiting bytes pass the bound (sends fail from then on); one that reads late
// gets every packet whole and in order.
TEST_F(StalledPeers, AGameClientsSendsAreWholeOrRefusedAgainstAServerThatStopsReading)
{
    constexpr int32_t kSize = 60000;
    constexpr double kWhole = kSize + 12.0;
    struct Case
    {
        const char* name;
        bool readsLate;
        uint64_t queueBound;
    };
    const Case cases[] = {
        {"never reads", false, 512u << 10},
        {"reads late", true, 64u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Net_Limits().maxQueuedBytes = c.queueBound;
        SilentServer peer;
        const int32_t client = static_cast<int32_t>(Real("network_create_socket", {R(SOCKET_TCP)}));
        ASSERT_EQ(Real("network_connect", {R(client), S("127.0.0.1"), R(peer.port)}), 0.0);
        Real("network_set_timeout", {R(client), R(100), R(100)});
        zbSocket* const socket = Socket_Entry(client)->socket;

        // Each packet carries its number, so that the stream shows any cut, repeat or reordering.
        int partial = 0, refused = 0, sent = 0;
        size_t mostQueued = 0;
        const int packets = c.readsLate ? 120 : 4000;
        // The loop ends at the first cut packet (the fault is shown) or, for the server that never reads, the
        // first refusal.
        for (int i = 0; i < packets && partial == 0 && !(refused > 0 && !c.readsLate); ++i) {
            std::memcpy(Buffer_Get(m_buffer)->Data(), &i, sizeof i);
            const double r = Real("network_send_packet", {R(client), R(m_buffer), R(kSize)});
            if (r == kWhole)
                ++sent;
            else if (r == -1)
                ++refused;
            else
                ++partial;
            mostQueued = std::max(mostQueued, socket->QueuedBytes());
            Network_Poll();
            Drain();
        }
        EXPECT_EQ(partial, 0) << "a send reported a cut packet";
        EXPECT_LE(mostQueued, c.queueBound);
        EXPECT_GT(mostQueued, 0u) << "the sends went on after the kernel's buffers were full";
        if (!c.readsLate) {
            EXPECT_EQ(refused, 1);
            Network_Poll();
            EXPECT_EQ(socket->handle, net::kInvalidHandle) << "the connection is closed by the next poll";
            EXPECT_EQ(Real("network_send_packet", {R(client), R(m_buffer), R(kSize)}), -1.0) << "and sends fail";
            peer.StartReading();
            EXPECT_TRUE(peer.Ended()) << "the server sees the connection end";
        } else {
            EXPECT_EQ(refused, 0);
            EXPECT_EQ(sent, packets);
            peer.StartReading();
            std::vector<NetEvent> events;
            EXPECT_TRUE(PollUntil(events, [&] { return socket->QueuedBytes() == 0; }));
            const size_t total = static_cast<size_t>(packets) * static_cast<size_t>(kWhole);
            const std::string stream = peer.Received(total);
            ASSERT_EQ(stream.size(), total);
            for (int i = 0; i < packets; ++i) {
                const size_t at = static_cast<size_t>(i) * static_cast<size_t>(kWhole);
                ASSERT_EQ(ReadWord(stream, at), NET_PACKET_MAGIC) << "packet " << i;
                ASSERT_EQ(ReadWord(stream, at + 4), NET_PACKET_HEADER_SIZE);
                ASSERT_EQ(ReadWord(stream, at + 8), static_cast<uint32_t>(kSize));
                ASSERT_EQ(ReadWord(stream, at + 12), static_cast<uint32_t>(i)) << "in order";
                ASSERT_EQ(std::memcmp(stream.data() + at + 16, Buffer_Get(m_buffer)->Data() + 4, kSize - 4), 0);
            }
        }
        Call("network_destroy", {R(client)});
    }
}

} // namespace
