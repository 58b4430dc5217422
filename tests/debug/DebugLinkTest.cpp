// The debugger link's runtime side: the poll without a server, the message queue and console-text limits, the
// UDP ping on the fake clock, and one bounded loopback session: the debug server (started here as the command
// line would), the engine handshake, a status request and its reply, and the disconnection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/CommandLine.h"
#include "core/Console.h"
#include "datafile/GeneralInfo.h"
#include "debug/DebugLink.h"
#include "input/Dialogs.h"
#include "debug/DebugLinkState.h"
#include "debug/DebugProtocol.h"
#include "debug/DebugWire.h"
#include "io/BufferTable.h"
#include "io/NetServer.h"
#include "io/NetSocket.h"
#include "io/SocketTable.h"
#include "library/LibraryServices.h"
#include "platform/net/Sockets.h"
#include "runner/FrameLoop.h"
#include "runner/RunState.h"
#include "runner/Profiler.h"
#include "script/CodeTable.h"
#include "script/Interpreter.h"
#include "script/VMBuffer.h"
#include "debug/DebugSourceLines.h"
#include "support/BytecodeAssembler.h"
#include "support/FakeClock.h"
#include "support/PeerWatchdog.h"
#include "support/WaitFor.h"

namespace {

namespace net = platform::net;

// The link keeps its state in globals, so each test starts and ends with a reset. SetUp also saves
// the newerTool flag and turns it on; TearDown puts the saved value back.
class DebugLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Debug_ResetLinkState();
        m_newer = GeneralInfo_Get().newerTool;
        GeneralInfo_Mutable().newerTool = true;
    }
    void TearDown() override
    {
        // The link is shut down while its state still describes the server and its connections;
        // the reset comes after that.
        Debug_ShutdownRemoteInterface();
        Debug_ResetLinkState();
        GeneralInfo_Mutable().newerTool = m_newer;
        Run_FrameSettings().pacingEnabled = true;
    }

    // The status reply's message count.
    static uint16_t StatusMessageCount()
    {
        // The request is built by hand and given straight to the packet handler, so no server or
        // connection is needed. Its third word is the total length: six words of 4 bytes make 24.
        // Asking is not free of effects, since a status reply empties the message queue and the
        // console text.
        std::vector<uint8_t> request;
        DebugWriter out(request);
        out.U32(DEBUG_PACKET_MAGIC);
        out.U32(DEBUG_PACKET_HEADER_WORD);
        out.U32(24);
        out.U32(DEBUG_CMD_STATUS);
        out.U32(0);
        out.S32(0);
        std::vector<uint8_t> reply;
        Debug_HandlePacket(request.data(), static_cast<int32_t>(request.size()), &reply);
        DebugReader in(reply.data(), reply.size());
        in.Skip(12 + 8);                 // header, paused, echo
        // The first word read is the number of samples, each 4 bytes, followed by a 4-byte rate.
        // With 3 samples, 4 * 3 + 4 = 16 bytes are skipped.
        in.Skip(4 * in.U32() + 4);       // samples and fps
        in.Skip(4 + 8);                  // memory figures
        const uint8_t* count = in.Take(2);
        // The count is a little-endian 16-bit number. A reply too short to hold it gives 0xFFFF,
        // which no test here expects as a count.
        return count != nullptr ? static_cast<uint16_t>(count[0] | count[1] << 8) : 0xFFFF;
    }

    // As a member the clock exists before SetUp runs and outlives TearDown, so the link sees fake
    // time through its whole life in a test.
    FakeClock clock;
    bool m_newer = false;
};

TEST_F(DebugLinkTest, WithoutAServerTheTickChangesNothing)
{
    ASSERT_FALSE(Debug_HasServer());
    const DebugLinkState& s = Debug_State();
    const int64_t lastPoll = s.lastPoll;
    for (int i = 0; i < 3; ++i) {
        // Each step is longer than the ping interval of 500000 microseconds, so it is the absence
        // of a server, not the timing, that keeps the tick idle.
        clock.Advance(600000);
        TickDebugger();
    }
    EXPECT_TRUE(s.rateSamples.empty()) << "no sample";
    EXPECT_EQ(s.rateCount, 0);
    EXPECT_EQ(s.lastPoll, lastPoll);
    EXPECT_EQ(s.pickedInstance, -1) << "no pick";
    EXPECT_FALSE(s.pingActive) << "no ping";
}

TEST_F(DebugLinkTest, The4097thMessageIsDroppedAndTheRestGoWithTheNextStatus)
{
    // The loop fills the queue exactly, with messages 0 to 4095. A full queue does not count as
    // overflowed yet; the flag is set by the first message that finds no room.
    for (int32_t i = 0; i < DEBUG_MAX_MESSAGES; ++i)
        Debug_AddMessage(DEBUG_MESSAGE_SCRIPT, "message %d", i);
    EXPECT_FALSE(Debug_State().messagesOverflowed);
    Debug_AddMessage(DEBUG_MESSAGE_SCRIPT, "one too many");
    EXPECT_TRUE(Debug_State().messagesOverflowed);
    EXPECT_EQ(Debug_State().messages.size(), static_cast<size_t>(DEBUG_MAX_MESSAGES));
    // The last entry is still the one from the loop, so a full queue refuses the new message and
    // does not push out an old one.
    EXPECT_EQ(Debug_State().messages.back().text, "message 4095");
    EXPECT_EQ(StatusMessageCount(), DEBUG_MAX_MESSAGES);
    EXPECT_FALSE(Debug_State().messagesOverflowed) << "cleared by the status";
    EXPECT_EQ(StatusMessageCount(), 0);
}

TEST_F(DebugLinkTest, AMessageKeepsAtMost511Bytes)
{
    // An overlong message is cut to its first 511 characters, unlike console text, which is
    // refused as a whole when it does not fit.
    const std::string long_(700, 'm');
    Debug_AddMessage(DEBUG_MESSAGE_GRAPHICS, "%s", long_.c_str());
    ASSERT_EQ(Debug_State().messages.size(), 1u);
    EXPECT_EQ(Debug_State().messages[0].text, std::string(511, 'm'));
    EXPECT_EQ(Debug_State().messages[0].category, DEBUG_MESSAGE_GRAPHICS);
}

TEST_F(DebugLinkTest, ConsoleTextPastTheLimitIsDroppedWhole)
{
    const std::string huge(40000, 'x');
    Debug_AddConsoleOutput(huge.c_str());
    EXPECT_EQ(Debug_State().consoleLength, 0) << "never added, not cut";
    const std::string first(32700, 'a');
    Debug_AddConsoleOutput(first.c_str());
    const std::string hundred(100, 'b');
    Debug_AddConsoleOutput(hundred.c_str());
    EXPECT_EQ(Debug_State().consoleLength, 32700) << "32800 bytes would pass 32766";
    const std::string fits(66, 'c');
    // The refused 100 bytes must leave no trace: the length is still 32700, and 32700 + 66 = 32766
    // is accepted.
    Debug_AddConsoleOutput(fits.c_str());
    EXPECT_EQ(Debug_State().consoleLength, 32766) << "exactly the limit fits";
    StatusMessageCount(); // a status reply takes the text
    EXPECT_EQ(Debug_State().consoleLength, 0);
    Debug_AddConsoleOutput(hundred.c_str());
    EXPECT_EQ(Debug_State().consoleLength, 100);
    // The string is built from the pointer alone, so this also checks that a terminator follows
    // the 100 bytes, although the buffer held much longer text before.
    EXPECT_EQ(std::string(Debug_State().consoleText.data()), hundred);
}

// A UDP socket of the test that counts the pings it receives.
class PingReceiver
{
public:
    PingReceiver() : m_handle(net::CreateDatagram())
    {
        // Port 0 lets the system choose a free port, which is then read back for the link's
        // options, so parallel runs do not compete for a fixed number.
        net::BindAny(m_handle, 0);
        port = net::LocalPort(m_handle);
    }
    ~PingReceiver() { net::Close(m_handle); }
    // The pings received: waits for the first one to arrive, then counts those that follow it closely.
    int Count()
    {
        int n = 0;
        WaitFor([&] {
            // Until the first ping has arrived the socket is just glanced at and WaitFor does the
            // waiting. After that a short wait per datagram catches a second ping sent too early,
            // which would make the count 2.
            while (net::WaitReadable(m_handle, n == 0 ? 0 : 20) == 1) {
                char bytes[32] = {};
                const int64_t got = net::Receive(m_handle, bytes, sizeof bytes);
                // The payload is exactly 8 bytes without a terminator; a datagram of another
                // length or content is read but not counted.
                if (got == 8 && std::memcmp(bytes, "QMS:Ping", 8) == 0) ++n;
            }
            return n > 0;
        });
        return n;
    }
    // The datagrams that arrive within a short wait: for checking that none comes.
    int Quiet()
    {
        // Every datagram counts here, whatever its content, so a malformed ping would also be
        // noticed.
        int n = 0;
        while (net::WaitReadable(m_handle, 20) == 1) {
            char bytes[32];
            net::Receive(m_handle, bytes, sizeof bytes);
            ++n;
        }
        return n;
    }
    int32_t port = 0;

private:
    net::Handle m_handle;
};

TEST_F(DebugLinkTest, ThePingGoesAtMostEveryHalfSecond)
{
    PingReceiver receiver;
    DebugLinkOptions options;
    options.pingPort = receiver.port;
    ASSERT_TRUE(Debug_InitRemoteInterface(options));
    // The first tick pings at once. The next two bring the time since that ping to 250000 and then
    // exactly 500000 microseconds, and both stay silent; one microsecond more lets the second ping
    // out.
    TickDebugger();
    EXPECT_EQ(receiver.Count(), 1);
    clock.Advance(250000);
    TickDebugger();
    clock.Advance(250000);
    TickDebugger(); // exactly 500 000 microseconds: not more than the interval
    EXPECT_EQ(receiver.Quiet(), 0);
    clock.Advance(1);
    TickDebugger();
    EXPECT_EQ(receiver.Count(), 1);
    // Four ticks have run so far, two of which sent a ping, so sampling does not depend on
    // pinging.
    EXPECT_EQ(Debug_State().rateSamples.size(), 4u) << "a frame-rate sample per poll while running";
    DebuggerDestroyIPSocket();
    // Two seconds are well past the interval, so a ping would be due if the socket still existed.
    clock.Advance(2000000);
    TickDebugger();
    EXPECT_EQ(receiver.Quiet(), 0) << "no ping once the socket is gone";
}

// The debugger's side of one connection, with bounded waits.
class DebuggerPeer
{
public:
    explicit DebuggerPeer(int32_t port) : m_handle(net::CreateStream())
    {
        uint32_t loopback = 0;
        net::ParseDotted("127.0.0.1", &loopback);
        // A failed connection does not throw; it leaves connected false, which the callers have to
        // check before using the peer.
        connected = net::Connect(m_handle, loopback, static_cast<uint16_t>(port)) == 0;
    }
    ~DebuggerPeer() { Close(); }
    void Close()
    {
        // Resetting the handle makes a second Close harmless. The destructor can therefore run
        // after an explicit Close or after Release without closing a handle it no longer owns.
        if (m_handle != net::kInvalidHandle) net::Close(m_handle);
        m_handle = net::kInvalidHandle;
    }
    void Send(const std::vector<uint8_t>& bytes) { net::Send(m_handle, bytes.data(), bytes.size()); }
    // Hands the connection over to the caller, who closes it.
    net::Handle Release()
    {
        const net::Handle h = m_handle;
        m_handle = net::kInvalidHandle;
        return h;
    }
    // Polls the link (unless another thread does) until n bytes have arrived or the link closed the connection.
    std::vector<uint8_t> Receive(size_t n, bool poll = true)
    {
        std::vector<uint8_t> bytes;
        bool ended = false;
        WaitFor([&] {
            // The link runs on the same thread as most tests, so it has to be ticked between reads
            // or it would never write the bytes waited for. Callers pass poll as false when the
            // link is driven by the debugger thread or by a main thread held in the break loop.
            if (poll) TickDebugger();
            while (!ended && bytes.size() < n && net::WaitReadable(m_handle, 5) == 1) {
                uint8_t chunk[4096];
                // The read is capped at the bytes still wanted, so those of a following part stay
                // in the socket for the next call. The status test depends on this when it reads 8
                // bytes first and the rest afterwards.
                const int64_t got = net::Receive(m_handle, chunk, std::min(sizeof chunk, n - bytes.size()));
                if (got <= 0) {
                    ended = true;
                    break;
                }
                bytes.insert(bytes.end(), chunk, chunk + got);
            }
            return ended || bytes.size() >= n;
        });
        // The result may be shorter than n, after a close or when the wait runs out, so callers
        // compare the size before they use the bytes.
        return bytes;
    }
    // Polls the link until it has closed this connection (the peer reads its end), discarding what arrives.
    bool ClosedByTheLink()
    {
        bool ended = false;
        WaitFor([&] {
            TickDebugger();
            while (!ended && net::WaitReadable(m_handle, 5) == 1) {
                uint8_t chunk[256];
                // A result of zero or less is the end of the connection. Data that arrives before
                // it is read and dropped, otherwise the end behind it would not be seen.
                ended = net::Receive(m_handle, chunk, sizeof chunk) <= 0;
            }
            return ended;
        });
        return ended;
    }
    bool connected = false;

private:
    net::Handle m_handle;
};

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    // The words are copied in the machine's own byte order. On a little-endian machine the single
    // word 16 becomes the bytes 10 00 00 00 in hexadecimal.
    std::memcpy(bytes.data(), words.begin(), bytes.size());
    return bytes;
}

template <typename Fn> bool PollUntil(Fn&& done)
{
    return WaitFor([&] {
        // The tick comes before the check, so a condition that needs one more poll of the link is
        // seen in the same turn.
        TickDebugger();
        return done();
    });
}

TEST_F(DebugLinkTest, ALoopbackDebuggerConnectsAndGetsItsStatus)
{
    PingReceiver receiver;
    DebugLinkOptions options;
    // The ping is sent to a port this test owns, so nothing else on the machine receives it.
    options.pingPort = receiver.port;
    ASSERT_TRUE(Debug_InitRemoteInterface(options));
    ASSERT_GT(Debug_ServerPort(), 0);
    DebuggerPeer peer(Debug_ServerPort());
    ASSERT_TRUE(peer.connected);

    const std::vector<uint8_t> greeting = peer.Receive(NET_GREETING_SIZE);
    ASSERT_EQ(greeting.size(), static_cast<size_t>(NET_GREETING_SIZE));
    EXPECT_EQ(std::memcmp(greeting.data(), NET_GREETING, NET_GREETING_SIZE), 0);
    EXPECT_FALSE(Debug_IsConnected()) << "not before the answer";
    peer.Send(Words({NET_CLIENT_WORD_1, NET_CLIENT_WORD_2, 16}));
    const std::vector<uint8_t> confirmation = peer.Receive(12);
    ASSERT_EQ(confirmation, Words({NET_SERVER_WORD_1, NET_SERVER_WORD_2, 12}));
    ASSERT_TRUE(PollUntil([] { return Debug_IsConnected(); }));
    EXPECT_FALSE(Debug_State().pingActive) << "the ping stops once a debugger is connected";

    OutputConsole.Output("console line for the debugger\n");
    // The third word is the packet's total length, 6 * 4 = 24 bytes. The fifth is an arbitrary
    // value that the reply has to carry back.
    peer.Send(Words({DEBUG_PACKET_MAGIC, DEBUG_PACKET_HEADER_WORD, 24, DEBUG_CMD_STATUS, 0xABCD, 0}));
    // The first two words are read on their own because the second holds the reply's length, which
    // decides how much to read next.
    const std::vector<uint8_t> head = peer.Receive(8);
    ASSERT_EQ(head.size(), 8u);
    uint32_t words[2];
    std::memcpy(words, head.data(), 8);
    EXPECT_EQ(words[0], DEBUG_PACKET_MAGIC);
    // Both bounds are checked before the length is used. A value below 8 would wrap around in the
    // subtraction below, and a huge one would make Receive wait for bytes that never come.
    ASSERT_GE(words[1], 24u);
    ASSERT_LT(words[1], 1u << 20);
    std::vector<uint8_t> reply = head;
    const std::vector<uint8_t> rest = peer.Receive(words[1] - 8);
    reply.insert(reply.end(), rest.begin(), rest.end());
    ASSERT_EQ(reply.size(), words[1]) << "the length word is the number of bytes sent";
    DebugReader in(reply.data(), reply.size());
    in.Skip(8);
    EXPECT_EQ(in.U32(), DEBUG_CMD_STATUS);
    EXPECT_EQ(in.U32(), 0u) << "running";
    EXPECT_EQ(in.U32(), 0xABCDu) << "the echo word";
    // The reply is binary and contains zero bytes, so the string is given an explicit length;
    // built from the pointer alone it would end at the first zero.
    const std::string text(reinterpret_cast<const char*>(reply.data()), reply.size());
    EXPECT_NE(text.find("console line for the debugger\n"), std::string::npos)
        << "console output goes to a connected debugger";

    peer.Close();
    // The link notices the closed connection only when it polls, hence the loop rather than a
    // direct check.
    ASSERT_TRUE(PollUntil([] { return !Debug_IsConnected(); }));
    EXPECT_EQ(VM_BreakpointCount(), 0);
}

TEST_F(DebugLinkTest, ThePeersOwnBytesDoNotReachTheLinkBeforeTheHandshake)
{
    ASSERT_TRUE(Debug_InitRemoteInterface(DebugLinkOptions{}));
    DebuggerPeer peer(Debug_ServerPort());
    ASSERT_TRUE(peer.connected);
    ASSERT_EQ(peer.Receive(NET_GREETING_SIZE).size(), static_cast<size_t>(NET_GREETING_SIZE));
    // A debugger packet in place of the answer: the login fails and nothing is processed.
    peer.Send(Words({DEBUG_PACKET_MAGIC, DEBUG_PACKET_HEADER_WORD, 16, DEBUG_CMD_PAUSE}));
    ASSERT_TRUE(peer.ClosedByTheLink()) << "a wrong answer ends the connection";
    // The rejected packet was a pause command, so its having been processed would show in this
    // flag.
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_FALSE(Debug_IsConnected());
}

// A debugger connected through the handshake.
// A debugger on the loopback that has gone through the handshake with the link's server.
void ConnectDebugger(std::unique_ptr<DebuggerPeer>& peer)
{
    // The assertions below return from this helper only, not from the test that called it. Callers
    // therefore check HasFatalFailure before they go on with the peer. The peer is handed back
    // through a parameter because such assertions need a function returning void.
    peer = std::make_unique<DebuggerPeer>(Debug_ServerPort());
    ASSERT_TRUE(peer->connected);
    ASSERT_EQ(peer->Receive(NET_GREETING_SIZE).size(), static_cast<size_t>(NET_GREETING_SIZE));
    peer->Send(Words({NET_CLIENT_WORD_1, NET_CLIENT_WORD_2, 16}));
    ASSERT_EQ(peer->Receive(12).size(), 12u);
    ASSERT_TRUE(PollUntil([] { return Debug_IsConnected(); }));
}

// Each test starts with a debugger past the handshake and the game marked as running. The packets
// of the tests then go through the real loopback connection instead of straight to the packet
// handler.
class ConnectedDebugLinkTest : public DebugLinkTest
{
protected:
    void SetUp() override
    {
        DebugLinkTest::SetUp();
        ASSERT_TRUE(Debug_InitRemoteInterface(DebugLinkOptions{}));
        ConnectDebugger(peer);
        if (HasFatalFailure()) return;
        m_running = g_RunState.running;
        g_RunState.running = true;
    }
    void TearDown() override
    {
        g_RunState.running = m_running;
        // The debugger's socket is closed before the base class shuts the link down and resets its
        // state.
        peer.reset();
        DebugLinkTest::TearDown();
    }
    // Waits (on another thread) until the main thread's break loop has found nothing to do and slept once more
    // than `waits` timer waits, so what is sent next reaches a loop that is already waiting.
    bool InsideTheBreakLoop(size_t waits)
    {
        return WaitFor([&] { return clock.TimerWaits().size() > waits; });
    }
    // Sends a packet from another thread once the main thread is inside the break loop.
    std::thread SendLater(std::vector<uint8_t> packet)
    {
        // The count is taken on the calling thread before the new one starts. Taken inside the
        // thread, it could already include the loop's first waits, and the thread would then wait
        // for more than it needs.
        const size_t waits = clock.TimerWaits().size();
        // The packet and the count are copied into the thread, but the fixture is captured by
        // pointer, so the caller must join the thread before the test ends.
        return std::thread([this, packet, waits] {
            EXPECT_TRUE(InsideTheBreakLoop(waits));
            peer->Send(packet); // sent either way, so that a failing wait cannot hold the loop forever
        });
    }

    std::unique_ptr<DebuggerPeer> peer;
    bool m_running = false;
};

TEST_F(ConnectedDebugLinkTest, TheDebuggerIsADebugClientWithItsOwnReplyBufferAndNoTableEntry)
{
    const zbServer* server = Debug_State().server;
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->listener->isDebugClient);
    int clients = 0;
    for (const zbSocket* c : server->clients.clients) {
        // The list of clients can hold empty slots and the listener itself; neither is a
        // connection to be counted.
        if (c == nullptr || c == server->listener) continue;
        ++clients;
        EXPECT_TRUE(c->isDebugClient);
        EXPECT_GE(c->debugBuffer.capacity(), static_cast<size_t>(server->clientBufferSize));
        EXPECT_EQ(c->id, 0xFFFFFFFFu) << "scripts never see the debugger's socket";
        // The whole script socket table is searched, because an entry in use that pointed at this
        // socket would let scripts reach it by index.
        for (int32_t i = 0; i < NET_SOCKET_TABLE_SIZE; ++i) {
            const SocketTableEntry* entry = Socket_Entry(i);
            ASSERT_TRUE(entry == nullptr || !entry->inUse || entry->socket != c);
        }
    }
    EXPECT_EQ(clients, 1);
}

TEST_F(DebugLinkTest, ADatagramServerGetsTheGrowableBufferToo)
{
    zbServer server(false);
    {
        // The lock is held just for the start and released at the closing brace, before the
        // checks.
        SocketTableLock lock;
        ASSERT_EQ(server.Start(SOCKET_UDP, 0, 4, false), 0);
    }
    // 131072 bytes is 128 KB, the size the listener's own buffer must at least have, even though
    // this server is not a debug one.
    EXPECT_EQ(server.clientBufferSize, 131072u);
    EXPECT_GE(server.listener->debugBuffer.capacity(), 131072u);
    EXPECT_FALSE(server.listener->isDebugClient);
}

TEST_F(ConnectedDebugLinkTest, TheBreakLoopWaitsBetweenPollsAndEndsOnResume)
{
    std::thread sender = SendLater(Words({DEBUG_PACKET_MAGIC, DEBUG_PACKET_HEADER_WORD, 16, DEBUG_CMD_RESUME}));
    const size_t waitsBefore = clock.TimerWaits().size();
    // The main thread stays in this call until the packet from the other thread arrives. The
    // return value is 0 after a resume and the requested mode after a step.
    EXPECT_EQ(Debug_BreakLoop(), 0) << "resumed, not stepping";
    sender.join();
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_FALSE(g_RunState.debuggerPaused);
    EXPECT_GT(clock.TimerWaits().size(), waitsBefore) << "the loop sleeps while nothing is asked of it";
}

TEST_F(ConnectedDebugLinkTest, ARunTimeErrorHoldsTheGameForTheDebuggerInPlaceOfTheDialog)
{
    // While held, the debugger reads the error with the status details (the whole reply), then resumes.
    std::vector<uint8_t> reply, rest;
    const size_t waits = clock.TimerWaits().size();
    // The main thread will be held inside Debug_BreakOnError, so the debugger's side runs on its
    // own thread. It receives without ticking, since the held main thread is the one polling the
    // link.
    std::thread debugger([&] {
        EXPECT_TRUE(InsideTheBreakLoop(waits));
        peer->Send(Words({DEBUG_PACKET_MAGIC, DEBUG_PACKET_HEADER_WORD, 20, DEBUG_CMD_STATUS_DETAILS, 0}));
        reply = peer->Receive(12, false);
        if (reply.size() == 12) {
            uint32_t length = 0;
            std::memcpy(&length, reply.data() + 4, 4);
            // The 12 bytes already read are the magic word, the length and the command. The length
            // is checked before 12 is taken from it, so a bad value asks for no further bytes.
            if (length > 12 && length < (1u << 20)) rest = peer->Receive(length - 12, false);
        }
        // The resume is sent whether or not the reply was complete; without it the main thread
        // would stay in the break loop and the join would never be reached.
        peer->Send(Words({DEBUG_PACKET_MAGIC, DEBUG_PACKET_HEADER_WORD, 16, DEBUG_CMD_RESUME}));
    });
    // Stepping is switched on first, so that the -1 found afterwards shows that the break itself
    // cancelled it.
    g_VMDebugger.stepMode = 0;
    EXPECT_TRUE(Debug_BreakOnError("ERROR in action number 1\nDivision by zero."));
    // The join comes before reply and rest are looked at, because the other thread writes both.
    debugger.join();
    EXPECT_EQ(g_VMDebugger.stepMode, -1) << "stepping was cancelled";
    EXPECT_TRUE(Debug_State().lastError.empty());
    ASSERT_EQ(reply.size(), 12u);
    uint32_t words[3];
    std::memcpy(words, reply.data(), 12);
    EXPECT_EQ(words[2], DEBUG_CMD_STATUS_DETAILS);
    const std::string text(reinterpret_cast<const char*>(rest.data()), rest.size());
    EXPECT_NE(text.find("Division by zero."), std::string::npos) << "the error text went with the details";
}

TEST_F(DebugLinkTest, WithoutADebuggerAnErrorIsLeftToTheDialog)
{
    // A result of false tells the caller that nobody took the error, and the text is not kept for
    // a debugger that might connect later.
    EXPECT_FALSE(Debug_BreakOnError("ERROR"));
    EXPECT_TRUE(Debug_State().lastError.empty());
}

TEST_F(ConnectedDebugLinkTest, AStepRequestLeavesTheBreakLoopWithItsMode)
{
    std::thread sender = SendLater(Words({DEBUG_PACKET_MAGIC, DEBUG_PACKET_HEADER_WORD, 20, DEBUG_CMD_STEP, 1}));
    // The last word of the packet is the step mode, 1. It comes back as the return value and is
    // stored in the link's state and in the interpreter's.
    EXPECT_EQ(Debug_BreakLoop(), 1);
    sender.join();
    EXPECT_EQ(Debug_State().stepMode, 1);
    EXPECT_EQ(g_VMDebugger.stepMode, 1) << "the interpreter's step check sees the mode";
    EXPECT_FALSE(Debug_IsPaused());
    // The interpreter's debugger state is global, so the step mode is set back to -1, its value
    // when not stepping, before other tests run code.
    g_VMDebugger.stepMode = -1;
}

TEST_F(ConnectedDebugLinkTest, APauseHoldsTheFrameUntilResumed)
{
    // A pause carries no arguments: the packet is just its four header words, 16 bytes.
    peer->Send(Words({DEBUG_PACKET_MAGIC, DEBUG_PACKET_HEADER_WORD, 16, DEBUG_CMD_PAUSE}));
    ASSERT_TRUE(PollUntil([] { return Debug_IsPaused(); }));
    EXPECT_TRUE(g_RunState.debuggerPaused) << "the frame loop only polls the link while paused";
    // The debugger goes away: the game runs on.
    peer->Close();
    ASSERT_TRUE(PollUntil([] { return !Debug_IsConnected(); }));
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_FALSE(g_RunState.debuggerPaused);
}

TEST_F(ConnectedDebugLinkTest, TheDebuggerThreadAnswersWhileTheMainThreadIsBlocked)
{
    Debug_StartThread();
    ASSERT_TRUE(Debug_ThreadRunning());
    peer->Send(Words({DEBUG_PACKET_MAGIC, DEBUG_PACKET_HEADER_WORD, 20, DEBUG_CMD_BATCH, 0}));
    // The main thread does not tick the link at all here, so an answer can come only from the
    // debugger thread.
    const std::vector<uint8_t> reply = peer->Receive(16, false);
    Debug_StopThread();
    EXPECT_FALSE(Debug_ThreadRunning());
    // In a reply the length is the second word, while in a request it is the third. An empty batch
    // is answered with four words, 16 bytes.
    EXPECT_EQ(reply, Words({DEBUG_PACKET_MAGIC, 16, DEBUG_CMD_BATCH, 0}));
}

// The connection is made by Connect rather than by SetUp, because each test chooses the limit of
// the wait before the link starts.
class StartUpWaitTest : public DebugLinkTest
{
protected:
    // A link that asks script preparation to wait, with a debugger connected through the handshake.
    void Connect(int64_t limit)
    {
        DebugLinkOptions options;
        options.waitForBreakpoints = true;
        options.waitLimitMicros = limit;
        ASSERT_TRUE(Debug_InitRemoteInterface(options));
        // The link offers its wait as a hook that script preparation calls. It is there only if
        // the options ask for the wait.
        ASSERT_NE(g_VMDebugger.startUpWait, nullptr);
        ConnectDebugger(peer);
    }
    void TearDown() override
    {
        peer.reset();
        DebugLinkTest::TearDown();
    }
    std::unique_ptr<DebuggerPeer> peer;
};

TEST_F(StartUpWaitTest, TheWaitEndsWithTheFirstBreakpointPacket)
{
    constexpr int64_t kHour = 3600ll * 1000000;
    Connect(kHour);
    // A failed assertion inside Connect ends just that function, so the test has to stop itself
    // before it uses a peer that may be null.
    if (HasFatalFailure()) return;
    peer->Send(Words({DEBUG_PACKET_MAGIC, DEBUG_PACKET_HEADER_WORD, 20, DEBUG_CMD_BREAKPOINTS, 0}));
    const int64_t before = clock.Now();
    // The packet was sent before the wait began and lies in the connection until the wait polls
    // the link. The hook clears itself when done, so script preparation cannot be held a second
    // time.
    g_VMDebugger.startUpWait();
    EXPECT_TRUE(Debug_State().firstBreakpointPacket);
    EXPECT_LT(clock.Now() - before, kHour) << "ended by the packet, not the limit";
    EXPECT_EQ(g_VMDebugger.startUpWait, nullptr) << "once";
}

TEST_F(StartUpWaitTest, ADebuggerThatGoesAwayEndsTheWait)
{
    constexpr int64_t kHour = 3600ll * 1000000;
    Connect(kHour);
    if (HasFatalFailure()) return;
    peer->Close();
    const int64_t before = clock.Now();
    // The connection was closed beforehand, but the link learns of it only by polling inside the
    // wait. The wait must then end at once instead of running through the hour of fake time.
    g_VMDebugger.startUpWait();
    EXPECT_FALSE(Debug_State().firstBreakpointPacket);
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_LT(clock.Now() - before, kHour);
}

TEST_F(DebugLinkTest, WithoutADebuggerTheStartUpWaitEndsAtItsLimit)
{
    DebugLinkOptions options;
    options.waitForBreakpoints = true;
    options.waitLimitMicros = 40000;
    ASSERT_TRUE(Debug_InitRemoteInterface(options));
    const int64_t before = clock.Now();
    // No debugger ever connects here. That does not end the wait early, as losing a connected one
    // does, so it runs to its limit of 40000 microseconds, about 40 turns of 1 ms, with 5000
    // microseconds allowed on top.
    g_VMDebugger.startUpWait();
    EXPECT_GE(clock.Now() - before, 40000);
    EXPECT_LT(clock.Now() - before, 45000) << "it waits 1 ms a turn";
    EXPECT_FALSE(Debug_State().firstBreakpointPacket);
    Debug_ShutdownRemoteInterface();
    // A link started again with default options must not inherit the wait from the one before it.
    ASSERT_TRUE(Debug_InitRemoteInterface(DebugLinkOptions{}));
    EXPECT_EQ(g_VMDebugger.startUpWait, nullptr) << "no wait unless asked";
}

// A dialog provider whose modal question is answered by the test: while it "shows", the debugger sends a
// request that only the debugger thread can answer, since the main thread is inside the dialog.
class DebuggerAskingDialogs final : public DialogProvider
{
public:
    // The peer is borrowed, not owned. A null peer means that the dialog just records whether the
    // thread was running and sends nothing.
    explicit DebuggerAskingDialogs(DebuggerPeer* peer) : m_peer(peer) {}
    bool Input(const std::string&, const std::string&, const std::string&, std::string*) override { return false; }
    int Question(const std::string&, const std::string&) override
    {
        threadWhileShown = Debug_ThreadRunning();
        if (m_peer != nullptr) {
            m_peer->Send(Words({DEBUG_PACKET_MAGIC, DEBUG_PACKET_HEADER_WORD, 20, DEBUG_CMD_BATCH, 0}));
            // Receiving with polling would tick the link from the main thread and could produce
            // the answer itself, which would hide a debugger thread that does not work.
            reply = m_peer->Receive(16, false);
        }
        // The result 1 is what Question_Modal reports as true to its caller.
        return 1;
    }
    void Message(const std::string&, const std::string&) override { threadWhileShown = Debug_ThreadRunning(); }
    bool Login(const std::string&, const std::string&, std::string*, std::string*) override { return false; }
    bool OpenFile(const FileDialogRequest&, std::string*) override { return false; }
    bool SaveFile(const FileDialogRequest&, std::string*) override { return false; }

    bool threadWhileShown = false;
    std::vector<uint8_t> reply;

private:
    DebuggerPeer* m_peer;
};

TEST_F(ConnectedDebugLinkTest, AModalDialogHandsTheLinkToTheDebuggerThreadWhileItIsShown)
{
    DebuggerAskingDialogs dialogs(peer.get());
    Dialog_SetProvider(&dialogs);
    EXPECT_TRUE(Question_Modal("Tavrine", "Quit the game?"));
    // The provider is a local object registered by address, so it is withdrawn before it goes out
    // of scope.
    Dialog_SetProvider(nullptr);
    EXPECT_TRUE(dialogs.threadWhileShown);
    EXPECT_EQ(dialogs.reply, Words({DEBUG_PACKET_MAGIC, 16, DEBUG_CMD_BATCH, 0})) << "answered by the thread";
    EXPECT_FALSE(Debug_ThreadRunning()) << "stopped once the dialog closed";
}

TEST_F(DebugLinkTest, WithoutAConnectedDebuggerAModalDialogStartsNoThread)
{
    // The link does have a server here. The thread depends on a connected debugger, not on a
    // listening server.
    ASSERT_TRUE(Debug_InitRemoteInterface(DebugLinkOptions{}));
    DebuggerAskingDialogs dialogs(nullptr);
    Dialog_SetProvider(&dialogs);
    Question_Modal("Tavrine", "Quit the game?");
    Dialog_SetProvider(nullptr);
    EXPECT_FALSE(dialogs.threadWhileShown);
    EXPECT_FALSE(Debug_ThreadRunning());
}

// The debug server controls the game: it listens on the loopback address only, not on every interface.
TEST_F(DebugLinkTest, TheDebugServerListensOnTheLoopbackAddressOnly)
{
    ASSERT_TRUE(Debug_InitRemoteInterface(DebugLinkOptions{}));
    uint32_t address = 0;
    uint16_t port = 0;
    // The address is read back from the socket itself, so this checks what the system bound and
    // not what the link meant to bind.
    ASSERT_TRUE(net::LocalName(Debug_State().server->listener->handle, &address, &port));
    EXPECT_EQ(address, net::LoopbackAddress());
    EXPECT_EQ(port, Debug_ServerPort());
}

// A debugger that keeps asking and never reads its replies: the link's poll never waits for it (the watchdog
// resets the debugger's connection if the frame is still at it after the bound), the replies wait in its
// connection's bounded queue, and once that passes its bound the debugger is dropped as a lost one.
TEST_F(DebugLinkTest, ADebuggerThatNeverReadsItsRepliesIsDroppedAndTheFrameGoesOn)
{
    const NetLimits savedLimits = Net_Limits();
    const uint64_t savedBudget = Debug_ReplyBudget();
    // Both bounds become 65536 bytes for this test. One reply of about 62 KB fits under that and
    // two do not, so the bound is passed soon after the system's own socket buffers stop taking
    // data.
    Net_Limits().maxQueuedBytes = 64u << 10;
    Debug_ReplyBudget() = 64u << 10;
    const bool started = Debug_InitRemoteInterface(DebugLinkOptions{});
    std::unique_ptr<DebuggerPeer> connecting;
    if (started) ConnectDebugger(connecting);
    // The saved bounds are put back before the first assertion, so a failed start cannot leave
    // them lowered for later tests.
    Net_Limits() = savedLimits;
    Debug_ReplyBudget() = savedBudget;
    ASSERT_TRUE(started);
    if (HasFatalFailure()) return;
    // The handle is atomic because the watchdog works on another thread and may act on this
    // connection while the loop below is using it.
    std::atomic<net::Handle> peer{connecting->Release()};

    // Sixty pages of a 64 KB buffer: a reply of about 62 KB for a request of 500 bytes.
    const int32_t buffer = Buffer_Create(64 << 10, BUFFER_FIXED, 1);
    std::vector<uint8_t> request = Words({DEBUG_PACKET_MAGIC, DEBUG_PACKET_HEADER_WORD, 0, DEBUG_CMD_BUFFERS, 60});
    for (uint32_t page = 0; page < 60; ++page) {
        // Each entry is a buffer and a page, 8 bytes. With the five words in front, the request
        // comes to 20 + 60 * 8 = 500 bytes.
        const std::vector<uint8_t> entry = Words({static_cast<uint32_t>(buffer), page});
        request.insert(request.end(), entry.begin(), entry.end());
    }
    const uint32_t length = static_cast<uint32_t>(request.size());
    // The length word was left at 0 until the entries were added. It is the third word, hence the
    // offset of 8 bytes.
    std::memcpy(request.data() + 8, &length, 4);

    PeerWatchdog dog(peer, std::chrono::milliseconds(5000));
    int turns = 0;
    // The loop ends when the link drops the debugger, when the watchdog fires or after 4000 turns,
    // so a link that does neither still lets the test finish and fail.
    for (; turns < 4000 && Debug_IsConnected() && !dog.Fired(); ++turns) {
        const net::Handle h = peer.load();
        if (h != net::kInvalidHandle) net::Send(h, request.data(), request.size());
        TickDebugger();
    }
    dog.Done();
    EXPECT_FALSE(dog.Fired()) << "a reply waited for the debugger that does not read";
    EXPECT_FALSE(Debug_IsConnected()) << "dropped once its replies passed the bound";
    // More than one turn must pass, since a single reply is still within the bound and is no
    // reason to drop the debugger.
    EXPECT_GT(turns, 1);
    EXPECT_EQ(Debug_State().server->clientCount, 0);
    // The exchange takes the handle and leaves an invalid one behind, so the connection cannot be
    // closed twice through it.
    const net::Handle h = peer.exchange(net::kInvalidHandle);
    if (h != net::kInvalidHandle) net::Close(h);
    Buffer_FreeAll();
}

TEST_F(DebugLinkTest, TheStartUpStepStartsTheLinkOnlyWhenTheCommandLineAsks)
{
    const CommandLineSwitches saved = g_CommandLine;
    // The switches are global and are reset before each parse, so neither the test program's own
    // command line nor the first parse affects the result.
    g_CommandLine = CommandLineSwitches{};
    CommandLine_Parse("prog");
    Debug_StartUp();
    EXPECT_FALSE(Debug_HasServer());
    // The other areas' event messages are queued either way.
    ASSERT_NE(Library_Services().Debug_AddMessage, nullptr);
    // The message goes through the library's service table, the way code outside the link sends
    // it, and is queued although no server was started.
    Library_Services().Debug_AddMessage(DEBUG_MESSAGE_FLOW, "Game restarted");
    ASSERT_EQ(Debug_State().messages.size(), 1u);
    EXPECT_EQ(Debug_State().messages[0].text, "Game restarted");

    g_CommandLine = CommandLineSwitches{};
    CommandLine_Parse("prog -debugger 0 -debuggerping 6510");
    EXPECT_TRUE(g_CommandLine.debuggerLink);
    EXPECT_EQ(g_CommandLine.debuggerPingPort, 6510);
    Debug_StartUp();
    EXPECT_TRUE(Debug_HasServer());
    EXPECT_GT(Debug_ServerPort(), 0);
    EXPECT_NE(g_VMDebugger.startUpWait, nullptr) << "script preparation waits for the launching debugger";
    // The link is shut down before the saved switches come back, so the server does not outlive
    // the command line that asked for it.
    Debug_ShutDown();
    EXPECT_FALSE(Debug_HasServer());
    g_CommandLine = saved;
}

} // namespace

namespace {

// The link's hooks in the interpreter: stepping into interpreted code stops at the first instruction of another
// line (through the code's line table and source text), and a stop suspends the profiler.
TEST_F(ConnectedDebugLinkTest, SteppingInInterpretedCodeStopsOnTheNextLineAndSuspendsTheProfiler)
{
    // Both hooks are set by starting the link; the interpreter reaches the line table and the
    // profiler through them.
    ASSERT_NE(g_VMDebugger.sourceLine, nullptr);
    ASSERT_NE(g_VMDebugger.suspendProfiler, nullptr);
    BytecodeAssembler a;
    a.PushI(1).Popz(BytecodeAssembler::T_I).PushI(2).Popz(BytecodeAssembler::T_I).Exit();
    std::vector<uint8_t> bytes = a.Finish();
    // Instructions 0..15 lie on line 1, from 16 on (the exit) on line 2.
    static const char kSource[] = "a = 1;\nb = 2;\n";
    const DebugLineEntry lines[] = {{0, 0}, {16, 8}};
    VMBuffer table(reinterpret_cast<const uint8_t*>(lines), static_cast<int32_t>(sizeof lines), false);
    CCode code(0, CODE_KIND_CODE);
    // The code refers to bytes and table without copying them here. All three are locals destroyed
    // in reverse order, so the storage outlives the code object.
    code.m_bytecode = bytes.data();
    code.m_bytecodeLength = static_cast<int32_t>(bytes.size());
    code.m_lineTable = &table;
    code.m_source = kSource;
    code.m_name = "step_code";

    // The hook below captures nothing, so it can reach these locals only because they are static.
    // Statics are initialised just once, hence the assignments that follow.
    static int32_t stops;
    static int32_t stopLine;
    stops = 0;
    stopLine = -1;
    g_VMDebugger.breakLoop = [] {
        ++stops;
        const char* source = nullptr;
        stopLine = g_VMDebugger.sourceLine(VM_CurrentExec(), &source);
    };
    // The flag is cleared first, so finding it set afterwards can be put down to the stop.
    Profiler::SetSuspended(false);
    g_VMDebugger.stepSource = kSource;
    g_VMDebugger.stepLine = 1;
    g_VMDebugger.stepDepth = 1;
    g_VMDebugger.stepMode = 0;
    ASSERT_TRUE(g_VMDebugger.connected);
    RValue result = RValue_MakeUndefined();
    VM_RunCode(&code, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    RValue_Free(&result);
    EXPECT_EQ(stops, 1) << "one stop, at the first instruction of line 2";
    EXPECT_EQ(stopLine, 2);
    // The stop ends the step, so the interpreter is back at -1 and further instructions would run
    // without stopping.
    EXPECT_EQ(g_VMDebugger.stepMode, -1);
    EXPECT_TRUE(Profiler::IsSuspended()) << "the stop suspended the profiler";
    // The profiler's flag is global too, and leaving it suspended would affect later tests.
    Profiler::SetSuspended(false);
}

} // namespace
