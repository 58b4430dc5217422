/*
 * Tests the reliable layer over UDP with real loopback datagrams, exchanged between reliable
 * sockets of the network table and plain sockets whose bytes the tests build and inspect
 * themselves. Rely makes a datagram, SendPlain delivers it, and polling turns what the layer
 * accepts into events. In the other direction, ReceivePlain shows what the layer sent, and
 * Rely_PendingResends how many datagrams still await acknowledgement. The tests that depend on
 * delays create a FakeClock before sending, so that seconds pass by advancing it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Crc32.h"
#include "io/NetworkFixture.h"
#include "support/FakeClock.h"

namespace {

using platform::net::Handle;

class ReliableUdpTest : public NetworkFixture
{
protected:
    void TearDown() override
    {
        // These handles are not in the network table, so the fixture has to close them itself.
        for (Handle h : m_plain)
            platform::net::Close(h);
        NetworkFixture::TearDown();
    }

    // A reliable UDP socket of the table bound to a free port.
    int32_t ReliableSocket()
    {
        int32_t s = static_cast<int32_t>(Real("network_create_socket_ext", {R(1), R(0)}));
        Call("network_set_config", {R(2), R(s)});
        return s;
    }

    // A plain datagram socket outside the table, bound to a free port.
    Handle Plain()
    {
        Handle h = platform::net::CreateDatagram();
        platform::net::BindAny(h, 0);
        m_plain.push_back(h);
        return h;
    }

    static void SendPlain(Handle from, int32_t port, const std::string& bytes)
    {
        uint32_t loopback = 0;
        platform::net::ParseDotted("127.0.0.1", &loopback);
        platform::net::SendTo(from, bytes.data(), bytes.size(), loopback, static_cast<uint16_t>(port));
    }

    // Returns one string per waiting datagram, in order of arrival. The loop ends when a receive
    // gives nothing, so it relies on the socket not blocking; an empty datagram would end it as
    // well.
    static std::vector<std::string> ReceivePlain(Handle h)
    {
        std::vector<std::string> out;
        char data[2048];
        int64_t r;
        while ((r = platform::net::ReceiveFrom(h, data, sizeof data, nullptr, nullptr)) > 0)
            out.emplace_back(data, static_cast<size_t>(r));
        return out;
    }

    // Lowest byte first: 0x01020304 becomes 04 03 02 01.
    static std::string U32(uint32_t v)
    {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
        return s;
    }

    // A datagram of the layer with a correct checksum.
    static std::string Rely(uint8_t type, uint32_t sequence, const std::string& body)
    {
        // Layout: checksum in bytes 0 to 3, type in 4, zeros in 5 to 7, sequence in 8 to 11, body
        // from 12. The checksum covers everything from offset 4, so its own field starts as zeros
        // and is replaced afterwards.
        std::string d = U32(0) + std::string(1, static_cast<char>(type)) + std::string(3, '\0') + U32(sequence) + body;
        std::string crc = U32(CRC32_Buffer(d.data() + 4, d.size() - 4));
        return crc + d.substr(4);
    }

    std::vector<Handle> m_plain;
};

TEST_F(ReliableUdpTest, DataArrivesOnceAndRepeatsAreDropped)
{
    int32_t receiver = ReliableSocket();
    Handle peer = Plain();
    std::string datagram = Rely(RELY_DATA, 7, "payload");
    SendPlain(peer, PortOf(receiver), datagram);
    // The same sequence, 7, a second time: it must not raise a second event.
    SendPlain(peer, PortOf(receiver), datagram);
    // A plain datagram of the layer carries its payload from offset 8.
    std::string plain = std::string(8, '\0') + "plain";
    plain.replace(0, 4, U32(CRC32_Buffer(plain.data() + 4, plain.size() - 4)));
    SendPlain(peer, PortOf(receiver), plain);
    std::vector<NetEvent> events;
    PollFor(events, 50);
    std::vector<std::string> got;
    for (const NetEvent& e : events)
        got.push_back(e.bytes);
    EXPECT_EQ(got, (std::vector<std::string>{"payload", "plain"}));
}

TEST_F(ReliableUdpTest, DamagedAndShortDatagramsAreDroppedWithoutReadingPastThem)
{
    int32_t receiver = ReliableSocket();
    Handle peer = Plain();
    std::string good = Rely(RELY_DATA, 9, "x");
    std::string damaged = good;
    // Offset 12 is the first body byte, so the checksum made for "x" no longer fits.
    damaged[12] = 'y';
    // The first four are shorter than the 8-byte plain header, and the 11-byte one loses the last
    // byte of its sequence. The type 5 datagram has a correct checksum, so it must be dropped for
    // its type.
    std::vector<std::string> bad = {"", "a", "abc", "abcdefg", damaged, Rely(RELY_DATA, 3, "").substr(0, 11),
                                    Rely(5, 4, "zz")};
    // Short ones whose checksum happens to match what they hold.
    std::string shortAck = Rely(RELY_ACK, 0, "").substr(0, 8);
    // Eight bytes hold only checksum, type and zeros, with no sequence and no acknowledged number.
    // As the checksum fits, only a length check can reject it.
    shortAck.replace(0, 4, U32(CRC32_Buffer(shortAck.data() + 4, 4)));
    bad.push_back(shortAck);
    for (const std::string& b : bad)
        SendPlain(peer, PortOf(receiver), b);
    std::vector<NetEvent> events;
    PollFor(events, 50);
    EXPECT_TRUE(events.empty()) << events.size() << " first: " << (events.empty() ? "" : events[0].bytes);
    // Sequence 9 was also that of the damaged copy, so its arrival shows that a rejected datagram
    // does not mark its sequence as seen.
    SendPlain(peer, PortOf(receiver), good);
    ASSERT_TRUE(PollUntil(events, [&] { return events.size() == 1; }));
    EXPECT_EQ(events[0].bytes, "x");
}

TEST_F(ReliableUdpTest, UnacknowledgedDataIsResentAfterThreeSecondsAndAcksOnlyCountFromItsPeer)
{
    FakeClock clock;
    int32_t sender = ReliableSocket();
    Handle sink = Plain();
    int32_t sinkPort = platform::net::LocalPort(sink);
    int32_t buffer = BufferOf("hello");
    // The result counts the 5 payload bytes, without the 12-byte header that goes before them.
    EXPECT_EQ(Real("network_send_udp", {R(sender), S("localhost"), R(sinkPort), R(buffer), R(5)}), 5.0);
    std::vector<NetEvent> events;
    PollFor(events, 20);
    std::vector<std::string> first = ReceivePlain(sink);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].substr(12), "hello");
    EXPECT_EQ(Rely_PendingResends(), 1);

    // The clock counts microseconds: 2.9 seconds is too early for a resend, and the further 0.2
    // makes 3.1, past the limit.
    clock.Advance(2900000);
    PollFor(events, 20);
    EXPECT_TRUE(ReceivePlain(sink).empty());
    clock.Advance(200000);
    PollFor(events, 20);
    std::vector<std::string> again = ReceivePlain(sink);
    ASSERT_EQ(again.size(), 1u);
    // The resend is identical to the byte, sequence included, which is what lets a receiver
    // recognise it as a repeat.
    EXPECT_EQ(again[0], first[0]);

    // Takes the low two bytes of the sequence, which is enough while it stays below 65536. The
    // acknowledgements below carry it as their body; 100 and 101 are their own sequences.
    uint32_t sequence = static_cast<uint8_t>(first[0][8]) | static_cast<uint8_t>(first[0][9]) << 8;
    // An acknowledgement from another sender does not remove the entry.
    Handle stranger = Plain();
    SendPlain(stranger, PortOf(sender), Rely(RELY_ACK, 100, U32(sequence)));
    PollFor(events, 20);
    EXPECT_EQ(Rely_PendingResends(), 1);
    // From the peer it was sent to, it does.
    SendPlain(sink, PortOf(sender), Rely(RELY_ACK, 101, U32(sequence)));
    PollFor(events, 20);
    EXPECT_EQ(Rely_PendingResends(), 0);
    // Acknowledgements are used up by the layer and never reach the game as events.
    EXPECT_TRUE(events.empty());
}

TEST_F(ReliableUdpTest, TwoReliableSocketsDeliverAndAcknowledgeEachOther)
{
    FakeClock clock;
    int32_t a = ReliableSocket();
    int32_t b = ReliableSocket();
    int32_t buffer = BufferOf("over");
    Real("network_send_udp", {R(a), S("127.0.0.1"), R(PortOf(b)), R(buffer), R(4)});
    std::vector<NetEvent> events;
    ASSERT_TRUE(PollUntil(events, [&] { return events.size() == 1; }));
    EXPECT_EQ(events[0].Real("id"), b);
    EXPECT_EQ(events[0].bytes, "over");
    EXPECT_EQ(Rely_PendingResends(), 1);
    // After a second, b acknowledges a's data (its acknowledgement waits for its own), and a's entry goes.
    clock.Advance(1100000);
    PollFor(events, 30);
    // The count spans both sockets. Before, the one entry was a's data; now it is b's
    // acknowledgement. At 1.1 seconds no resend is due yet.
    EXPECT_EQ(Rely_PendingResends(), 1);
    EXPECT_EQ(events.size(), 1u);
}

} // namespace
