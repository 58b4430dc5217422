/*
 * Drives the networking built-ins by name over loopback and checks the events they post, the bytes
 * a plain peer receives and the state of the socket table. A typical test creates a server, gets
 * its port from PortOf, connects a second built-in socket or a RawConnect peer, and polls until a
 * count of events is reached. A client accepted by a server is known by the index in the "socket"
 * field of its connect event, and its data events carry that index as "id". Polling appends to the
 * event vector, so a test clears it before counting afresh.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/NetworkFixture.h"
#include "support/ConsoleCapture.h"

namespace {

using platform::net::Handle;

// Keeps no list of handles, so a test that opens a plain peer closes it itself.
class NetworkTest : public NetworkFixture
{
};

TEST_F(NetworkTest, ClientAndServerShakeHandsThenExchangeFramedPacketsBothWays)
{
    // Port 0 lets the system choose a free port, read back through PortOf; the last argument is
    // the client limit.
    int32_t server = static_cast<int32_t>(Real("network_create_server", {R(0), R(0), R(4)}));
    ASSERT_GE(server, 0);
    int32_t port = PortOf(server);
    int32_t client = static_cast<int32_t>(Real("network_create_socket", {R(0)}));
    ASSERT_GE(client, 0);
    // The synchronous connect polls the servers of this process while it waits, so the handshake completes.
    EXPECT_EQ(Real("network_connect", {R(client), S("localhost"), R(port)}), 0.0);
    // The socket keeps the resolved address, not the name it was given.
    EXPECT_STREQ(Socket_Entry(client)->socket->peerAddress, "127.0.0.1");

    std::vector<NetEvent> events;
    // The connect event was queued while network_connect polled the server, so draining is enough
    // here.
    for (NetEvent& e : Drain())
        events.push_back(e);
    ASSERT_EQ(CountOfType(events, NETWORK_TYPE_CONNECT), 1u);
    const NetEvent& connect = events[0];
    EXPECT_EQ(connect.number, 68);
    EXPECT_EQ(connect.Real("id"), server);
    // "id" names the listening server and "socket" the new entry for this client. That entry is
    // what the server sends through, and what the client's data is reported under.
    int32_t serverSide = static_cast<int32_t>(connect.Real("socket"));
    EXPECT_EQ(connect.Real("port"), port);
    EXPECT_EQ(connect.Text("ip"), "127.0.0.1");

    int32_t hello = BufferOf("hello");
    // The result counts the 12-byte packet header: 5 + 12 = 17, and 6 + 12 = 18 for the reply
    // below.
    EXPECT_EQ(Real("network_send_packet", {R(client), R(hello), R(5)}), 17.0);
    // This ends the life of the `connect` reference, so the index needed later was copied out
    // first. It also makes events[0] the data event.
    events.clear();
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_DATA) == 1; }));
    EXPECT_EQ(events[0].Real("id"), serverSide);
    EXPECT_EQ(events[0].Real("size"), 5.0);
    EXPECT_EQ(events[0].bytes, "hello");

    int32_t back = BufferOf("back!!");
    EXPECT_EQ(Real("network_send_packet", {R(serverSide), R(back), R(6)}), 18.0);
    events.clear();
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_DATA) == 1; }));
    EXPECT_EQ(events[0].Real("id"), client);
    EXPECT_EQ(events[0].bytes, "back!!");
    // The event's buffer is freed once the event has been delivered.
    EXPECT_EQ(Buffer_Get(static_cast<int32_t>(events[0].Real("buffer"))), nullptr);
}

// Bytes arriving at a raw server in the pieces given, and the data events they must produce.
struct StreamCase
{
    const char* name;
    // Sent one by one with polling in between, so that a piece boundary is also a read boundary.
    std::vector<std::string> pieces;
    // One entry for each data event, in order: a framed packet gives its payload without the
    // header, raw bytes come as they are.
    std::vector<std::string> expected;
};

// Takes ints so that values above 127, such as 0x8A, need no casts in the braces, and keeps zero
// bytes, at which a plain C string would end.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// Four bytes, lowest first: Word(44) gives 2C 00 00 00.
std::string Word(uint32_t v)
{
    return Bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24 & 0xFF)});
}

TEST_F(NetworkTest, StreamReaderSplitsJoinsAndPassesRawBytes)
{
    std::string packetA = Framed("abcdef");
    std::string packetB = Framed("xyz");
    // packetA is 12 header bytes and 6 of payload, 18 in all: a cut at 5 falls inside the header,
    // a cut at 14 after "ab". The start of a header must be held until the rest comes, while
    // "pqr", though shorter than a header, must be delivered at once.
    std::vector<StreamCase> cases = {
        {"split inside the header", {packetA.substr(0, 5), packetA.substr(5)}, {"abcdef"}},
        {"split inside the payload", {packetA.substr(0, 14), packetA.substr(14)}, {"abcdef"}},
        {"two packets in one read", {packetA + packetB}, {"abcdef", "xyz"}},
        {"three raw bytes", {"pqr"}, {"pqr"}},
        {"empty payload", {Framed("")}, {""}},
        // A debugger packet whose size is below its header would make no progress: it is raw bytes.
        {"debugger packet shorter than a header", {Word(NET_DEBUG_MAGIC) + Word(44) + Word(0) + "q"},
         {Word(NET_DEBUG_MAGIC) + Word(44) + Word(0) + "q"}},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and peer for each case, so no held bytes pass from one case to the next.
        int32_t server = static_cast<int32_t>(Real("network_create_server_raw", {R(0), R(0), R(4)}));
        ASSERT_GE(server, 0);
        Handle peer = RawConnect(PortOf(server));
        ASSERT_NE(peer, platform::net::kInvalidHandle);
        std::vector<NetEvent> events;
        ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_CONNECT) == 1; }));
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            RawSend(peer, c.pieces[i]);
            // Each piece is read on its own before the next one is sent.
            if (i + 1 < c.pieces.size()) PollFor(events, 30);
        }
        // The result is not asserted: if events are missing, the comparison below shows which
        // payloads did arrive.
        PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_DATA) >= c.expected.size(); });
        std::vector<std::string> got;
        for (const NetEvent& e : events)
            if (e.Real("type") == double(NETWORK_TYPE_DATA)) got.push_back(e.bytes);
        EXPECT_EQ(got, c.expected);
        platform::net::Close(peer);
        Call("network_destroy", {R(server)});
    }
}

TEST_F(NetworkTest, ServerAtItsLimitRefusesWithByeAndAdmitsAfterTheFirstHasGone)
{
    int32_t server = static_cast<int32_t>(Real("network_create_server", {R(0), R(0), R(1)}));
    int32_t port = PortOf(server);
    Handle first = RawConnect(port);
    // The first client is greeted.
    std::string greeting = RawRead(first, 18);
    EXPECT_EQ(greeting, std::string(NET_GREETING, 18));
    // The first client has not answered its greeting but already counts towards the limit of 1, so
    // the second gets the six-byte refusal in place of a greeting.
    Handle second = RawConnect(port);
    EXPECT_EQ(RawRead(second, 6), "QM:BYE");
    platform::net::Close(second);
    platform::net::Close(first);
    std::vector<NetEvent> events;
    // The first never answered the greeting: it goes without a disconnect event.
    PollUntil(events, [&] { return Socket_Entry(server)->server->clientCount == 0; });
    EXPECT_EQ(Socket_Entry(server)->server->clientCount, 0);
    EXPECT_EQ(CountOfType(events, NETWORK_TYPE_DISCONNECT), 0u);
    // A greeting instead of the refusal shows that the only slot can be used again.
    Handle third = RawConnect(port);
    EXPECT_EQ(RawRead(third, 18), std::string(NET_GREETING, 18));
    platform::net::Close(third);
}

TEST_F(NetworkTest, WrongHandshakeAnswerFreesTheClient)
{
    int32_t server = static_cast<int32_t>(Real("network_create_server", {R(0), R(0), R(4)}));
    Handle peer = RawConnect(PortOf(server));
    // Takes the whole greeting first, so the bytes sent next are the answer to it.
    ASSERT_EQ(RawRead(peer, 18).size(), 18u);
    RawSend(peer, Word(1) + Word(2) + Word(16) + Word(0));
    std::vector<NetEvent> events;
    EXPECT_TRUE(PollUntil(events, [&] { return Socket_Entry(server)->server->clientCount == 0; }));
    // A connect event is posted only after a completed handshake, so a script never hears of this
    // client.
    EXPECT_EQ(CountOfType(events, NETWORK_TYPE_CONNECT), 0u);
    // The refused client's table entry is free again.
    int32_t next = static_cast<int32_t>(Real("network_create_socket", {R(0)}));
    // Entries are given out lowest first: the refused client had held the one just after the
    // server's.
    EXPECT_EQ(next, server + 1);
    platform::net::Close(peer);
}

TEST_F(NetworkTest, DisconnectOfAConnectedClientPostsTheEventAndFreesItsIndex)
{
    // A raw server has no greeting to answer, so connecting alone brings the connect event.
    int32_t server = static_cast<int32_t>(Real("network_create_server_raw", {R(0), R(0), R(4)}));
    Handle peer = RawConnect(PortOf(server));
    std::vector<NetEvent> events;
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_CONNECT) == 1; }));
    int32_t clientIndex = static_cast<int32_t>(events[0].Real("socket"));
    platform::net::Close(peer);
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_DISCONNECT) == 1; }));
    EXPECT_EQ(events.back().Real("socket"), clientIndex);
    // The entry can still be looked up by its index; only its inUse mark is gone.
    EXPECT_FALSE(Socket_Entry(clientIndex)->inUse);
}

TEST_F(NetworkTest, WebSocketAcceptValueOfTheSampleKey)
{
    // The example pair of RFC 6455. The opening request in the next test sends the same key and so
    // expects the same value.
    EXPECT_EQ(WebSocket_AcceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// A masked client frame.
std::string ClientFrame(int opcode, bool fin, const std::string& payload)
{
    std::string f;
    // The top bit marks the last frame of a message: opcode 2 without it gives 0x02, a whole Ping
    // 0x89.
    f.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
    // The key travels in the frame, so a fixed one serves.
    uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    if (payload.size() <= 125) {
        f.push_back(static_cast<char>(0x80 | payload.size()));
    } else {
        // 126 announces a 16-bit length, high byte first: 130 bytes give FE 00 82. The 64-bit form
        // is not built here, so a payload must stay below 65536 bytes.
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>(payload.size() >> 8));
        f.push_back(static_cast<char>(payload.size() & 0xFF));
    }
    for (uint8_t k : key)
        f.push_back(static_cast<char>(k));
    // The four key bytes repeat, so payload byte 4 uses key[0] again.
    for (size_t i = 0; i < payload.size(); ++i)
        f.push_back(static_cast<char>(payload[i] ^ key[i & 3]));
    return f;
}

TEST_F(NetworkTest, WebSocketServerJoinsFragmentsAndAnswersAPingInBetween)
{
    int32_t server = static_cast<int32_t>(Real("network_create_server_raw", {R(6), R(0), R(4)}));
    Handle browser = RawConnect(PortOf(server));
    RawSend(browser, "GET / HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, Upgrade\r\nUpgrade: websocket\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    std::vector<NetEvent> events;
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_CONNECT) == 1; }));
    // 129 is the length of the whole answer: 34 bytes of status line, 54 for the accept header
    // with its blank line, and 41 for the headers between. Reading exactly that many leaves the
    // Pong as the next bytes on the connection.
    std::string answer = RawRead(browser, 129);
    EXPECT_EQ(answer.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u);
    EXPECT_NE(answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"), std::string::npos);

    // Opcode 2 opens the message and opcode 0 continues it. A control frame may come between the
    // fragments and must neither end the message nor add to it.
    std::string frames = ClientFrame(2, false, "one-") + ClientFrame(9, true, "ping!") + ClientFrame(0, false, "two-");
    // The last frame arrives split across two reads.
    std::string last = ClientFrame(0, true, std::string(130, 'z'));
    // The last frame has a 4-byte head, 4 key bytes and 130 of payload. Three bytes of it end
    // between the two length bytes, so the reader must wait before it can even know the size.
    RawSend(browser, frames + last.substr(0, 3));
    PollFor(events, 30);
    RawSend(browser, last.substr(3));
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_DATA) == 1; }));
    EXPECT_EQ(events.back().bytes, "one-two-" + std::string(130, 'z'));
    // The Pong: an unmasked frame with opcode 10 carrying the Ping's payload.
    EXPECT_EQ(RawRead(browser, 7), Bytes({0x8A, 5}) + "ping!");
    platform::net::Close(browser);
}

TEST_F(NetworkTest, WebSocketOpeningRequestWithoutItsUpgradeHeaderIsRefused)
{
    int32_t server = static_cast<int32_t>(Real("network_create_server_raw", {R(6), R(0), R(4)}));
    Handle browser = RawConnect(PortOf(server));
    // A lower-case header name is not recognised; a value cut short after its colon reads as empty.
    RawSend(browser, "GET / HTTP/1.1\r\nupgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key:\r\n\r\n");
    std::vector<NetEvent> events;
    // The blank line completes the request, so it is refused rather than waited on.
    EXPECT_TRUE(PollUntil(events, [&] { return Socket_Entry(server)->server->clientCount == 0; }));
    EXPECT_EQ(CountOfType(events, NETWORK_TYPE_CONNECT), 0u);
    platform::net::Close(browser);
}

TEST_F(NetworkTest, WebSocketClientAndServerOfThisSystemShakeHandsAndExchangePackets)
{
    int32_t server = static_cast<int32_t>(Real("network_create_server", {R(6), R(0), R(4)}));
    int32_t client = static_cast<int32_t>(Real("network_create_socket", {R(6)}));
    ASSERT_EQ(Real("network_connect", {R(client), S("127.0.0.1"), R(PortOf(server))}), 0.0);
    std::vector<NetEvent> events = Drain();
    ASSERT_EQ(CountOfType(events, NETWORK_TYPE_CONNECT), 1u);
    int32_t serverSide = static_cast<int32_t>(events[0].Real("socket"));
    // More than 65535, the most a 16-bit length can state.
    std::string big(70000, 'w');
    int32_t buffer = BufferOf(big);
    // 64-bit length form, masked client side.
    EXPECT_GT(Real("network_send_packet", {R(client), R(buffer), R(70000)}), 70000.0);
    events.clear();
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_DATA) == 1; }));
    EXPECT_EQ(events[0].Real("id"), serverSide);
    EXPECT_EQ(events[0].bytes.size(), 70000u);
    EXPECT_EQ(events[0].bytes, big);
    int32_t small = BufferOf("pong");
    Real("network_send_packet", {R(serverSide), R(small), R(4)});
    events.clear();
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_DATA) == 1; }));
    EXPECT_EQ(events[0].bytes, "pong");
}

TEST_F(NetworkTest, NonBlockingConnectPostsItsResultAfterTheHandshake)
{
    int32_t server = static_cast<int32_t>(Real("network_create_server", {R(0), R(0), R(4)}));
    Real("network_set_config", {R(1), R(1)});
    int32_t client = static_cast<int32_t>(Real("network_create_socket", {R(0)}));
    // The immediate result is the socket's index, not 0 as from the blocking call; success or
    // failure comes only in the event.
    EXPECT_EQ(Real("network_connect_async", {R(client), S("127.0.0.1"), R(PortOf(server))}), client);
    std::vector<NetEvent> events;
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_NONBLOCKING_CONNECT) == 1; }));
    // Looked up by type, because the server's connect event is in the same list and its place is
    // not assumed.
    for (const NetEvent& e : events)
        if (e.Real("type") == double(NETWORK_TYPE_NONBLOCKING_CONNECT)) {
            EXPECT_EQ(e.Real("succeeded"), 1.0);
            EXPECT_EQ(e.Real("socket"), client);
        }
    EXPECT_EQ(CountOfType(events, NETWORK_TYPE_CONNECT), 1u);
}

TEST_F(NetworkTest, ConnectToAClosedPortFails)
{
    // A port that was just free: bind, read it, close.
    Handle probe = platform::net::CreateStream();
    platform::net::BindAny(probe, 0);
    int32_t port = platform::net::LocalPort(probe);
    platform::net::Close(probe);
    int32_t client = static_cast<int32_t>(Real("network_create_socket", {R(0)}));
    EXPECT_LT(Real("network_connect_raw", {R(client), S("127.0.0.1"), R(port)}), 0.0);
    Real("network_set_config", {R(1), R(1)});
    // The socket whose blocking connect failed is used again. The call still returns its index,
    // and the refusal shows only as "succeeded" 0 in the event.
    EXPECT_EQ(Real("network_connect_raw_async", {R(client), S("127.0.0.1"), R(port)}), client);
    std::vector<NetEvent> events;
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_NONBLOCKING_CONNECT) == 1; }));
    EXPECT_EQ(events.back().Real("succeeded"), 0.0);
}

TEST_F(NetworkTest, DatagramServerReportsEachDatagramWithItsIndexAndSender)
{
    int32_t server = static_cast<int32_t>(Real("network_create_server", {R(1), R(0), R(4)}));
    // Bound to a free port of its own, so the sender's port can be compared at the end.
    int32_t sender = static_cast<int32_t>(Real("network_create_socket_ext", {R(1), R(0)}));
    ASSERT_GE(sender, 0);
    int32_t buffer = BufferOf("datagram");
    // An empty datagram first: it is reported, and does not block the ones behind it.
    EXPECT_EQ(Real("network_send_udp_raw", {R(sender), S("127.0.0.1"), R(PortOf(server)), R(buffer), R(0)}), 0.0);
    // 8 bytes and the 12-byte header; the event below carries the payload alone.
    EXPECT_EQ(Real("network_send_udp", {R(sender), S("127.0.0.1"), R(PortOf(server)), R(buffer), R(8)}), 20.0);
    std::vector<NetEvent> events;
    ASSERT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_DATA) == 2; }));
    EXPECT_EQ(events[0].bytes, "");
    // Datagrams have no accepted client, so the event names the server itself.
    EXPECT_EQ(events[1].Real("id"), server);
    EXPECT_EQ(events[1].bytes, "datagram");
    EXPECT_EQ(events[1].Text("ip"), "127.0.0.1");
    // The sender's port, to which a script could reply, not the server's own.
    EXPECT_EQ(events[1].Real("port"), PortOf(sender));
}

TEST_F(NetworkTest, SendsRefuseSizesBeyondTheBuffer)
{
    int32_t sender = static_cast<int32_t>(Real("network_create_socket_ext", {R(1), R(0)}));
    int32_t buffer = BufferOf("four");
    // The buffer holds 4 bytes and the sizes tried lie outside 0 to 4, the last just one past the
    // end. Nothing needs to listen on port 9, since the call is refused.
    EXPECT_EQ(Real("network_send_udp_raw", {R(sender), S("127.0.0.1"), R(9), R(buffer), R(5000)}), -1.0);
    EXPECT_EQ(Real("network_send_udp_raw", {R(sender), S("127.0.0.1"), R(9), R(buffer), R(-1)}), -1.0);
    EXPECT_EQ(Real("network_send_raw", {R(sender), R(buffer), R(1000000)}), -1.0);
    EXPECT_EQ(Real("network_send_packet", {R(sender), R(buffer), R(5)}), -1.0);
}

TEST_F(NetworkTest, TableAndServerErrors)
{
    EXPECT_EQ(ErrorOf("network_create_server", {R(0), R(0), R(1015)}),
              "Maximum number of clients for server must be less than 1014 on this platform");
    EXPECT_EQ(ErrorOf("network_create_server", {R(0), R(0), R(0)}),
              "Maximum number of clients for server cannot be less than 1");
    EXPECT_EQ(ErrorOf("network_create_socket", {R(2)}), "Error: Bluetooth not yet implemented");
    EXPECT_EQ(ErrorOf("network_connect", {R(-1), S("x"), R(1)}), "Illegal socket index");
    EXPECT_EQ(ErrorOf("network_set_config", {R(9), R(0)}), "network_set_config : unknown parameter");
    // Counting from 0 needs an empty table, so this also shows that the failed calls above left no
    // entry taken.
    for (int i = 0; i < NET_SOCKET_TABLE_SIZE; ++i)
        ASSERT_EQ(Real("network_create_socket", {R(0)}), i);
    // The two built-ins word this error differently, and the texts are compared exactly.
    EXPECT_EQ(ErrorOf("network_create_socket", {R(0)}), "Cannot allocate any more sockets");
    EXPECT_EQ(ErrorOf("network_create_server", {R(0), R(0), R(4)}), "Cannot allocate anymore sockets");
    // With the table full, this is the only free entry, so the next socket must get its index.
    Call("network_destroy", {R(17)});
    EXPECT_EQ(Real("network_create_socket", {R(0)}), 17.0);
}

TEST_F(NetworkTest, ResolveGivesDottedTextOrEmpty)
{
    EXPECT_EQ(Text("network_resolve", {S("localhost")}), "127.0.0.1");
    EXPECT_EQ(Text("network_resolve", {S("10.1.2.3")}), "10.1.2.3");
    // The .invalid domain is reserved never to resolve, so the lookup fails on any network.
    EXPECT_EQ(Text("network_resolve", {S("no-such-host.invalid")}), "");
}

TEST_F(NetworkTest, HexDumpLines)
{
    ConsoleCapture capture;
    // 18 bytes, so one full line of 16 and a short one. The c's are added separately because c is
    // a hex digit and would be read as part of the \x01 escape.
    std::string bytes = "AB .\x01" + std::string(13, 'c');
    Socket_HexDump(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    // The offset is in hex, so the second line starts at 10. In the text column the space and the
    // 0x01 byte print as dots, like the real dot between them, and the short line is not padded.
    EXPECT_EQ(capture.text, "00000000 ::  41 42 20 2e 01 63 63 63 63 63 63 63 63 63 63 63\t A B . . . c c c c c c c c c c c\n"
                            "00000010 ::  63 63\t c c\n");
}

} // namespace
