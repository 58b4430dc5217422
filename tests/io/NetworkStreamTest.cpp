// What a script receives from a TCP stream through the networking built-ins: the bytes, their order, the sizes
// and the fields of each data event, for raw and framed sockets, when sends are larger than one read, when a
// framed packet arrives in pieces and when the peer closes in the middle of a packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "io/NetworkFixture.h"

namespace {

using platform::net::Handle;

// Bytes that show any loss, repetition or reordering: position i holds a byte of a hash of i.
std::string Pattern(size_t size, uint32_t seed)
{
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

class NetworkStream : public NetworkFixture
{
protected:
    void TearDown() override
    {
        for (Handle h : m_handles)
            platform::net::Close(h);
        NetworkFixture::TearDown();
    }

    Handle Keep(Handle h)
    {
        m_handles.push_back(h);
        return h;
    }

    // A plain loopback listener on a free port (its port through *port).
    Handle Listener(int32_t* port)
    {
        Handle h = Keep(platform::net::CreateStream());
        platform::net::BindAny(h, 0);
        platform::net::Listen(h, 4);
        *port = platform::net::LocalPort(h);
        return h;
    }

    // Closes a peer kept by the fixture.
    void CloseKept(Handle h)
    {
        platform::net::Close(h);
        m_handles.erase(std::remove(m_handles.begin(), m_handles.end(), h), m_handles.end());
    }

    // Sends all of `bytes` from a non-blocking plain peer while the game polls, collecting the events, until all
    // are sent and `done` holds.
    void SendWhilePolling(Handle peer, const std::string& bytes, std::vector<NetEvent>& events,
                          const std::function<bool()>& done)
    {
        platform::net::SetNonBlocking(peer, true);
        size_t sent = 0;
        ASSERT_TRUE(PollUntil(events, [&] {
            while (sent < bytes.size()) {
                const int64_t r = platform::net::Send(peer, bytes.data() + sent, bytes.size() - sent);
                if (r <= 0) break;
                sent += static_cast<size_t>(r);
            }
            return sent == bytes.size() && done();
        }));
    }

    // The same until the data events carry `expected` bytes in all.
    void PumpUntilDelivered(Handle peer, const std::string& bytes, size_t expected, std::vector<NetEvent>& events)
    {
        SendWhilePolling(peer, bytes, events, [&] { return DataBytes(events).size() >= expected; });
    }

    static std::vector<const NetEvent*> DataEvents(const std::vector<NetEvent>& events)
    {
        std::vector<const NetEvent*> out;
        for (const NetEvent& e : events)
            if (e.Real("type") == double(NETWORK_TYPE_DATA)) out.push_back(&e);
        return out;
    }

    static std::string DataBytes(const std::vector<NetEvent>& events)
    {
        std::string all;
        for (const NetEvent* e : DataEvents(events))
            all += e->bytes;
        return all;
    }

    // Every data event: from the socket, with the peer's address and the socket's port, its size that of its
    // buffer's bytes.
    static void ExpectDataFields(const std::vector<NetEvent>& events, int32_t socket, int32_t port)
    {
        for (const NetEvent* e : DataEvents(events)) {
            EXPECT_EQ(e->number, 68);
            EXPECT_EQ(e->Real("id"), socket);
            EXPECT_EQ(e->Text("ip"), "127.0.0.1");
            EXPECT_EQ(e->Real("port"), port);
            EXPECT_EQ(e->Real("size"), static_cast<double>(e->bytes.size()));
            EXPECT_EQ(e->fields.size(), 6u) << "type, id, buffer, size, ip and port";
        }
    }

    // A raw server with one plain peer connected: the server-side index of the peer through *side.
    int32_t RawServer(Handle* peer, int32_t* side, std::vector<NetEvent>& events)
    {
        const int32_t server = static_cast<int32_t>(Real("network_create_server_raw", {R(0), R(0), R(4)}));
        EXPECT_GE(server, 0);
        *peer = Keep(RawConnect(PortOf(server)));
        EXPECT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_CONNECT) == 1; }));
        *side = static_cast<int32_t>(events.back().Real("socket"));
        events.clear();
        return server;
    }

    std::vector<Handle> m_handles;
};

// The buffer a data event handed over, read while the event is delivered: its size, used size and position.
struct EventBuffer
{
    int32_t size = -1, used = -1, position = -1, kind = -1;
};

TEST_F(NetworkStream, RawClientSocketReceivesALargeStreamWholeAndInOrder)
{
    int32_t port = 0;
    Handle listener = Listener(&port);
    const int32_t socket = static_cast<int32_t>(Real("network_create_socket", {R(0)}));
    ASSERT_EQ(Real("network_connect_raw", {R(socket), S("127.0.0.1"), R(port)}), 0.0);
    Handle peer = Keep(platform::net::Accept(listener, nullptr, nullptr));
    ASSERT_NE(peer, platform::net::kInvalidHandle);

    // Far more than one read takes, sent in pieces of every size around the reads'.
    const std::string bytes = Pattern(3u << 20, 1);
    std::vector<NetEvent> events;
    PumpUntilDelivered(peer, bytes, bytes.size(), events);
    const std::string got = DataBytes(events);
    ASSERT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes) << "the bytes differ or are out of order";
    EXPECT_GT(DataEvents(events).size(), 1u);
    ExpectDataFields(events, socket, port);
    // Each event's buffer went when its event had been delivered.
    for (const NetEvent* e : DataEvents(events))
        EXPECT_EQ(Buffer_Get(static_cast<int32_t>(e->Real("buffer"))), nullptr);
}

TEST_F(NetworkStream, RawServerDeliversEachReadAsAFixedBufferOfExactlyItsBytes)
{
    std::vector<NetEvent> events;
    Handle peer;
    int32_t side;
    const int32_t server = RawServer(&peer, &side, events);

    // The event's buffer as the script sees it inside the event.
    class Inspect final : public AsyncReceiver
    {
    public:
        void Finished(HTTP_REQ_CONTEXT&, int32_t, int32_t map) override
        {
            std::map<std::string, std::string> f = MapFields(map);
            if (f.count("buffer") == 0) return;
            IBuffer* b = Buffer_Get(static_cast<int32_t>(std::stod(f["buffer"])));
            if (b == nullptr) return;
            seen.push_back({b->Size(), b->UsedSize(), b->Position(), b->Kind()});
            bytes.append(reinterpret_cast<const char*>(b->Data()), static_cast<size_t>(b->UsedSize()));
            // The script may write into it and resize it: it is a buffer as any other.
            RValue v = RValue_MakeReal(255);
            b->Poke(0, BUFFER_U8, &v);
            b->Resize(b->Size() + 100);
        }
        std::vector<EventBuffer> seen;
        std::string bytes;
    } inspect;

    const std::string text = Pattern(200000, 2);
    RawSend(peer, text);
    ASSERT_TRUE(WaitFor([&] {
        Network_Poll();
        AsyncRequest_Drain(inspect);
        return inspect.bytes.size() >= text.size();
    }));
    EXPECT_TRUE(inspect.bytes == text);
    for (const EventBuffer& b : inspect.seen) {
        EXPECT_GT(b.size, 0);
        EXPECT_EQ(b.used, b.size);
        EXPECT_EQ(b.position, 0);
        EXPECT_EQ(b.kind, BUFFER_FIXED);
    }
    Call("network_destroy", {R(server)});
}

TEST_F(NetworkStream, AFramedStreamOfPacketsLargerThanAReadGivesOneEventAPacket)
{
    const std::vector<size_t> sizes = {1u << 20, 65536, 65537, 0, 3, 300000, 1};
    std::vector<std::string> payloads;
    std::string stream;
    for (size_t i = 0; i < sizes.size(); ++i) {
        payloads.push_back(Pattern(sizes[i], static_cast<uint32_t>(10 + i)));
        stream += Framed(payloads.back());
    }
    for (bool serverSide : {true, false}) {
        SCOPED_TRACE(serverSide ? "a raw server's client" : "a raw client socket");
        std::vector<NetEvent> events;
        Handle peer;
        int32_t receiver, port;
        if (serverSide) {
            const int32_t server = RawServer(&peer, &receiver, events);
            port = PortOf(server);
        } else {
            Handle listener = Listener(&port);
            receiver = static_cast<int32_t>(Real("network_create_socket", {R(0)}));
            ASSERT_EQ(Real("network_connect_raw", {R(receiver), S("127.0.0.1"), R(port)}), 0.0);
            peer = Keep(platform::net::Accept(listener, nullptr, nullptr));
        }
        size_t payloadBytes = 0;
        for (size_t n : sizes)
            payloadBytes += n;
        PumpUntilDelivered(peer, stream, payloadBytes, events);
        PollFor(events, 20);
        const std::vector<const NetEvent*> data = DataEvents(events);
        ASSERT_EQ(data.size(), payloads.size());
        for (size_t i = 0; i < payloads.size(); ++i) {
            EXPECT_EQ(data[i]->Real("size"), static_cast<double>(sizes[i])) << "packet " << i;
            EXPECT_TRUE(data[i]->bytes == payloads[i]) << "packet " << i;
        }
        ExpectDataFields(events, receiver, port);
        Call("network_destroy", {R(receiver)});
    }
}

TEST_F(NetworkStream, FramedSendsThroughTheBuiltInsArriveWithTheirSizes)
{
    const int32_t server = static_cast<int32_t>(Real("network_create_server", {R(0), R(0), R(4)}));
    const int32_t port = PortOf(server);
    const int32_t client = static_cast<int32_t>(Real("network_create_socket", {R(0)}));
    ASSERT_EQ(Real("network_connect", {R(client), S("127.0.0.1"), R(port)}), 0.0);
    std::vector<NetEvent> events;
    for (NetEvent& e : Drain())
        events.push_back(e);
    ASSERT_EQ(CountOfType(events, NETWORK_TYPE_CONNECT), 1u);
    const int32_t side = static_cast<int32_t>(events[0].Real("socket"));
    events.clear();

    // Sizes the loopback queues take whole while nothing reads (the send blocks on a full queue, and the reader
    // is this thread).
    const std::vector<size_t> sizes = {1, 65535, 65536, 65537, 0, 12};
    std::vector<std::string> payloads;
    for (size_t i = 0; i < sizes.size(); ++i) {
        payloads.push_back(Pattern(sizes[i], static_cast<uint32_t>(30 + i)));
        const int32_t buffer = BufferOf(payloads.back());
        EXPECT_EQ(Real("network_send_packet", {R(client), R(buffer), R(static_cast<double>(sizes[i]))}),
                  static_cast<double>(sizes[i] + NET_PACKET_HEADER_SIZE));
        ASSERT_TRUE(PollUntil(events, [&] { return DataEvents(events).size() == i + 1; }));
    }
    // Packets the other way, sent back to back before the client reads: one read may hold several.
    const std::vector<size_t> back = {1, 0, 40000, 12};
    for (size_t i = 0; i < back.size(); ++i) {
        payloads.push_back(Pattern(back[i], static_cast<uint32_t>(50 + i)));
        const int32_t buffer = BufferOf(payloads.back());
        EXPECT_EQ(Real("network_send_packet", {R(side), R(buffer), R(static_cast<double>(back[i]))}),
                  static_cast<double>(back[i] + NET_PACKET_HEADER_SIZE));
    }
    ASSERT_TRUE(PollUntil(events, [&] { return DataEvents(events).size() == payloads.size(); }));
    PollFor(events, 20);
    const std::vector<const NetEvent*> data = DataEvents(events);
    ASSERT_EQ(data.size(), payloads.size());
    for (size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(data[i]->Real("id"), i < sizes.size() ? side : client) << "packet " << i;
        EXPECT_EQ(data[i]->Real("size"), static_cast<double>(payloads[i].size())) << "packet " << i;
        EXPECT_TRUE(data[i]->bytes == payloads[i]) << "packet " << i;
    }
}

TEST_F(NetworkStream, FramedPacketsInPiecesAndSeveralInOneReadKeepTheirBoundaries)
{
    std::vector<NetEvent> events;
    Handle peer;
    int32_t side;
    const int32_t server = RawServer(&peer, &side, events);

    const std::string a = Pattern(150000, 3), b = Pattern(7, 4), c = Pattern(90000, 5);
    const std::string stream = Framed(a) + Framed(b) + Framed(c);
    // Cut inside a's header, inside a's payload, just after b's header and inside c: each piece is read before
    // the next one is sent.
    const std::vector<size_t> cuts = {5, 70000, Framed(a).size() + 12, Framed(a).size() + Framed(b).size() + 40000,
                                      stream.size()};
    size_t at = 0;
    for (size_t cut : cuts) {
        RawSend(peer, stream.substr(at, cut - at));
        at = cut;
        PollFor(events, 30);
    }
    ASSERT_TRUE(PollUntil(events, [&] { return DataEvents(events).size() >= 3; }));
    std::vector<const NetEvent*> data = DataEvents(events);
    ASSERT_EQ(data.size(), 3u);
    EXPECT_TRUE(data[0]->bytes == a);
    EXPECT_TRUE(data[1]->bytes == b);
    EXPECT_TRUE(data[2]->bytes == c);
    ExpectDataFields(events, side, PortOf(server));

    // Three whole packets in one send; raw bytes on their own; a debugger-marked packet on its own, which keeps
    // its header.
    events.clear();
    RawSend(peer, Framed("one") + Framed("") + Framed("three"));
    ASSERT_TRUE(PollUntil(events, [&] { return DataEvents(events).size() >= 3; }));
    PollFor(events, 20);
    RawSend(peer, "plain bytes");
    ASSERT_TRUE(PollUntil(events, [&] { return DataEvents(events).size() >= 4; }));
    PollFor(events, 20);
    std::string debug(16, '\0');
    const uint32_t words[3] = {NET_DEBUG_MAGIC, NET_DEBUG_HEADER_SIZE, 16};
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 4; ++i)
            debug[static_cast<size_t>(w * 4 + i)] = static_cast<char>(words[w] >> (8 * i));
    debug.replace(12, 4, "dbg!");
    RawSend(peer, debug);
    ASSERT_TRUE(PollUntil(events, [&] { return DataEvents(events).size() >= 5; }));
    std::vector<std::string> got;
    for (const NetEvent* e : DataEvents(events))
        got.push_back(e->bytes);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "", "three", "plain bytes", debug}));
    ExpectDataFields(events, side, PortOf(server));
}

TEST_F(NetworkStream, APeerClosingInsideAPacketGivesNoPartialPacketAndReleasesItsBytes)
{
    std::vector<NetEvent> events;
    Handle peer;
    int32_t side;
    RawServer(&peer, &side, events);
    const uint64_t heldBefore = Net_BufferedBytes();

    const std::string whole = Pattern(5000, 6);
    const std::string cut = Framed(Pattern(100000, 7)).substr(0, 60000);
    RawSend(peer, Framed(whole) + cut);
    ASSERT_TRUE(PollUntil(events, [&] { return DataEvents(events).size() == 1 && Net_BufferedBytes() > heldBefore; }));
    CloseKept(peer);
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_DISCONNECT) == 1; }));
    // The whole packet, then the disconnect; nothing of the cut one.
    const std::vector<const NetEvent*> data = DataEvents(events);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_TRUE(data[0]->bytes == whole);
    EXPECT_EQ(events.back().Real("type"), double(NETWORK_TYPE_DISCONNECT));
    EXPECT_EQ(events.back().Real("socket"), side);
    EXPECT_EQ(Net_BufferedBytes(), heldBefore);
}

TEST_F(NetworkStream, ARawPeerClosingAfterItsBytesHasThemDeliveredBeforeTheDisconnect)
{
    std::vector<NetEvent> events;
    Handle peer;
    int32_t side;
    RawServer(&peer, &side, events);
    const std::string bytes = Pattern(250000, 8);
    SendWhilePolling(peer, bytes, events, [] { return true; });
    CloseKept(peer);
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_DISCONNECT) == 1; }));
    EXPECT_TRUE(DataBytes(events) == bytes);
    EXPECT_EQ(events.back().Real("type"), double(NETWORK_TYPE_DISCONNECT));
}

// The per-step poll passes stop after the last entry and the last client slot in use: entries and slots freed
// below, above or between others must never hide one still in use, and slots taken again are read again.
TEST_F(NetworkStream, EntriesAndClientSlotsInUseArePolledWhateverWasFreedAroundThem)
{
    int32_t port = 0;
    Handle listener = Listener(&port);
    std::vector<int32_t> sockets;
    std::vector<Handle> peers;
    for (int i = 0; i < 4; ++i) {
        sockets.push_back(static_cast<int32_t>(Real("network_create_socket", {R(0)})));
        ASSERT_EQ(Real("network_connect_raw", {R(sockets.back()), S("127.0.0.1"), R(port)}), 0.0);
        peers.push_back(Keep(platform::net::Accept(listener, nullptr, nullptr)));
    }
    // The lowest and the highest go; the two between must still be read.
    Call("network_destroy", {R(sockets[0])});
    Call("network_destroy", {R(sockets[3])});
    std::vector<NetEvent> events;
    RawSend(peers[1], "second");
    RawSend(peers[2], "third");
    ASSERT_TRUE(PollUntil(events, [&] { return DataEvents(events).size() == 2; }));
    std::map<double, std::string> byId;
    for (const NetEvent* e : DataEvents(events))
        byId[e->Real("id")] = e->bytes;
    EXPECT_EQ(byId[sockets[1]], "second");
    EXPECT_EQ(byId[sockets[2]], "third");

    // A raw server on the freed lowest entry; its clients take the entries above and its slots in turn.
    events.clear();
    const int32_t server = static_cast<int32_t>(Real("network_create_server_raw", {R(0), R(0), R(8)}));
    EXPECT_EQ(server, sockets[0]);
    std::vector<Handle> clients;
    std::vector<int32_t> sides;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(Keep(RawConnect(PortOf(server))));
        ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_CONNECT) == sides.size() + 1; }));
        sides.push_back(static_cast<int32_t>(events.back().Real("socket")));
    }
    // The middle client and then the last one go: the first is still read, and a newcomer takes a freed slot.
    platform::net::Close(clients[1]);
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_DISCONNECT) == 1; }));
    platform::net::Close(clients[2]);
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_DISCONNECT) == 2; }));
    Handle late = Keep(RawConnect(PortOf(server)));
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_CONNECT) == 4; }));
    const int32_t lateSide = static_cast<int32_t>(events.back().Real("socket"));
    events.clear();
    RawSend(clients[0], "first client");
    RawSend(late, "late client");
    ASSERT_TRUE(PollUntil(events, [&] { return DataEvents(events).size() == 2; }));
    byId.clear();
    for (const NetEvent* e : DataEvents(events))
        byId[e->Real("id")] = e->bytes;
    EXPECT_EQ(byId[sides[0]], "first client");
    EXPECT_EQ(byId[lateSide], "late client");
}

TEST_F(NetworkStream, AServerReadsEveryOneOfManyClients)
{
    // More clients than the poll asks about without allocating.
    constexpr int kClients = 80;
    const int32_t server = static_cast<int32_t>(Real("network_create_server_raw", {R(0), R(0), R(kClients)}));
    std::vector<NetEvent> events;
    std::vector<Handle> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(Keep(RawConnect(PortOf(server))));
        ASSERT_NE(clients.back(), platform::net::kInvalidHandle);
        // The listener takes a few at a time (its backlog is short).
        ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_CONNECT) == clients.size(); }));
    }
    std::map<double, std::string> expected;
    size_t at = 0;
    for (const NetEvent& e : events)
        if (e.Real("type") == double(NETWORK_TYPE_CONNECT)) expected[e.Real("socket")] = "client " + std::to_string(at++);
    events.clear();
    at = 0;
    for (auto& [side, text] : expected) {
        (void)side;
        RawSend(clients[at++], text);
    }
    ASSERT_TRUE(PollUntil(events, [&] { return DataEvents(events).size() == expected.size(); }));
    std::map<double, std::string> got;
    for (const NetEvent* e : DataEvents(events))
        got[e->Real("id")] = e->bytes;
    EXPECT_EQ(got, expected);
}

} // namespace
