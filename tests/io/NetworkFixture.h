// Fixture of the networking tests: the library fixture with the networking built-ins registered, loopback
// sockets and servers on ephemeral ports, and a drain of the async queue that reads each networking event's map
// (and the bytes of its buffer) before the map and the buffer are freed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "io/AsyncRequests.h"
#include "io/BufferTable.h"
#include "io/NetServer.h"
#include "io/NetSocket.h"
#include "io/NetworkBuiltins.h"
#include "io/ReliableUdp.h"
#include "io/SocketTable.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "library/LibraryFixture.h"
#include "platform/net/Sockets.h"
#include "support/WaitFor.h"

struct NetEvent
{
    int32_t number = 0;
    std::map<std::string, std::string> fields;
    std::string bytes;                          // the payload of a data event
    std::map<std::string, std::string> headers; // the map named by "response_headers"
    bool progress = false;                      // a progress event of a request still receiving

    double Real(const char* key) const
    {
        auto it = fields.find(key);
        return it == fields.end() ? -999.0 : std::stod(it->second);
    }
    std::string Text(const char* key) const
    {
        auto it = fields.find(key);
        return it == fields.end() ? "<none>" : it->second;
    }
};

class NetworkFixture : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        InitNetworkFunctions();
        g_network_async_connect = false;
        g_network_connect_timeout = 3000;
        m_savedLimits = Net_Limits();
    }
    void TearDown() override
    {
        for (std::atomic<platform::net::Handle>& h : m_peers) {
            const platform::net::Handle handle = h.exchange(platform::net::kInvalidHandle);
            if (handle != platform::net::kInvalidHandle) platform::net::Close(handle);
        }
        m_peers.clear();
        Network_Shutdown();
        AsyncRequest_FreeAll();
        Buffer_FreeAll();
        DS_FreeAll();
        g_network_async_connect = false;
        g_network_connect_timeout = 50000;
        Net_Limits() = m_savedLimits;
        LibraryFixture::TearDown();
    }

    // A peer socket of the test's own, closed when the test ends unless a thread of the test has taken it (and
    // left the invalid handle) first.
    std::atomic<platform::net::Handle>& KeepPeer(platform::net::Handle h)
    {
        m_peers.emplace_back(h);
        return m_peers.back();
    }

    // The disconnect events of one socket.
    static size_t Disconnects(const std::vector<NetEvent>& events, int32_t socket)
    {
        size_t n = 0;
        for (const NetEvent& e : events)
            n += e.Real("type") == double(NETWORK_TYPE_DISCONNECT) && e.Real("socket") == socket;
        return n;
    }

    static std::map<std::string, std::string> MapFields(int32_t map)
    {
        std::map<std::string, std::string> fields;
        DS_Lock ds;
        CDS_Map* m = DsMap_Get(map);
        if (m == nullptr) return fields;
        for (const RValue* key = m->FindFirst(); key != nullptr; key = m->FindNext(key)) {
            const DsMapEntry* entry = m->Find(key);
            std::string k = key->str != nullptr ? key->str->Text() : "";
            const RValue& v = entry->value;
            if (RValue_Kind(&v) == KIND_STRING)
                fields[k] = v.str != nullptr ? v.str->Text() : "";
            else
                fields[k] = std::to_string(v.real);
        }
        return fields;
    }

    // Takes every event off the queue in delivery order, through the runner's drain: progress events of requests
    // still receiving, then complete ones.
    std::vector<NetEvent> Drain()
    {
        class Collect final : public AsyncReceiver
        {
        public:
            void Receiving(HTTP_REQ_CONTEXT& r) override
            {
                NetEvent e;
                e.progress = true;
                e.number = 62;
                e.fields["id"] = std::to_string(static_cast<double>(r.id));
                e.fields["url"] = r.url;
                e.fields["contentLength"] = std::to_string(r.contentLength);
                e.fields["sizeDownloaded"] = std::to_string(r.sizeDownloaded);
                out.push_back(e);
            }
            void Finished(HTTP_REQ_CONTEXT&, int32_t number, int32_t map) override
            {
                NetEvent e;
                e.number = number;
                if (map >= 0) {
                    e.fields = MapFields(map);
                    if (e.fields.count("response_headers") != 0)
                        e.headers = MapFields(static_cast<int32_t>(e.Real("response_headers")));
                }
                if (e.fields.count("buffer") != 0) {
                    IBuffer* b = Buffer_Get(static_cast<int32_t>(e.Real("buffer")));
                    if (b != nullptr)
                        e.bytes.assign(reinterpret_cast<const char*>(b->Data()), static_cast<size_t>(b->UsedSize()));
                }
                out.push_back(std::move(e));
            }
            std::vector<NetEvent> out;
        } collect;
        AsyncRequest_Drain(collect);
        return std::move(collect.out);
    }

    // Polls the network (and drains events into `events`) until `done` holds or the bound passes.
    bool PollUntil(std::vector<NetEvent>& events, const std::function<bool()>& done,
                   std::chrono::milliseconds bound = kWaitForBound)
    {
        return WaitFor(
            [&] {
                Network_Poll();
                for (NetEvent& e : Drain())
                    events.push_back(std::move(e));
                return done();
            },
            bound);
    }

    // Polls for a short while, for bytes that must not produce an event yet.
    void PollFor(std::vector<NetEvent>& events, int milliseconds)
    {
        PollUntil(
            events, [] { return false; }, std::chrono::milliseconds(milliseconds));
    }

    static size_t CountOfType(const std::vector<NetEvent>& events, int type)
    {
        size_t n = 0;
        for (const NetEvent& e : events)
            if (e.Real("type") == type) ++n;
        return n;
    }

    // A buffer holding the bytes (its used size is their count).
    static int32_t BufferOf(const std::string& bytes)
    {
        int32_t index = Buffer_Create(static_cast<int32_t>(bytes.size()), BUFFER_GROW, 1);
        IBuffer* b = Buffer_Get(index);
        if (!bytes.empty()) std::memcpy(b->Data(), bytes.data(), bytes.size());
        b->MarkUsed(static_cast<int32_t>(bytes.size()));
        return index;
    }

    // The port a server (or a socket bound by the table) listens on.
    static int32_t PortOf(int32_t index)
    {
        SocketTableEntry* e = Socket_Entry(index);
        if (e == nullptr) return 0;
        if (e->server != nullptr) return e->server->listener->port;
        return platform::net::LocalPort(e->socket->handle);
    }

    // A plain loopback stream connected to a port (a peer outside the socket table).
    static platform::net::Handle RawConnect(int32_t port)
    {
        platform::net::Handle h = platform::net::CreateStream();
        uint32_t loopback = 0;
        platform::net::ParseDotted("127.0.0.1", &loopback);
        if (platform::net::Connect(h, loopback, static_cast<uint16_t>(port)) != 0) {
            platform::net::Close(h);
            return platform::net::kInvalidHandle;
        }
        return h;
    }

    static void RawSend(platform::net::Handle h, const std::string& bytes)
    {
        platform::net::Send(h, bytes.data(), bytes.size());
    }

    // Reads what a plain peer receives until `want` bytes have come, the peer has closed, or the bound passed.
    static std::string RawRead(platform::net::Handle h, size_t want)
    {
        std::string out;
        WaitFor([&] {
            char chunk[4096];
            int64_t r = -1;
            while (out.size() < want && (r = platform::net::Receive(h, chunk, sizeof chunk)) > 0)
                out.append(chunk, static_cast<size_t>(r));
            if (out.size() >= want || r == 0) return true;
            Network_Poll();
            return false;
        });
        return out;
    }

    // A masked browser frame (key 0 leaves the payload as it is) of a short binary message.
    static std::string BrowserFrame(const std::string& payload)
    {
        std::string f;
        f.push_back(static_cast<char>(0x82));
        f.push_back(static_cast<char>(0x80 | payload.size()));
        f.append(4, '\0');
        return f + payload;
    }

    static constexpr char kOpeningRequest[] =
        "GET / HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

    // A plain peer joins a raw server of the kind (WebSocket: after its opening request and the server's
    // answer): the index of its side, from the connect event.
    int32_t JoinRawServer(int kind, platform::net::Handle peer, std::vector<NetEvent>& events)
    {
        const size_t before = CountOfType(events, NETWORK_TYPE_CONNECT);
        if (kind == SOCKET_WEBSOCKET) {
            RawSend(peer, kOpeningRequest);
            std::string answer;
            EXPECT_TRUE(WaitFor([&] {
                Network_Poll();
                char chunk[512];
                const int64_t r = platform::net::Receive(peer, chunk, sizeof chunk);
                if (r > 0) answer.append(chunk, static_cast<size_t>(r));
                return answer.find("\r\n\r\n") != std::string::npos;
            }));
        }
        EXPECT_TRUE(PollUntil(events, [&] { return CountOfType(events, NETWORK_TYPE_CONNECT) == before + 1; }));
        return static_cast<int32_t>(events.back().Real("socket"));
    }

    // The state (the kernel's number: 1 established, 4 waiting for its close to be taken, ...) of the IPv4 TCP
    // socket between two local ports, seen from the one on `localPort`; 0 when the kernel holds none.
    static int KernelSocketState(int localPort, int remotePort)
    {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line); // the heading
        while (std::getline(table, line)) {
            unsigned local = 0, remote = 0, state = 0;
            char localAddress[16] = {}, remoteAddress[16] = {};
            if (std::sscanf(line.c_str(), " %*d: %8[0-9A-Fa-f]:%x %8[0-9A-Fa-f]:%x %x", localAddress, &local,
                            remoteAddress, &remote, &state) != 5)
                continue;
            if (static_cast<int>(local) == localPort && static_cast<int>(remote) == remotePort)
                return static_cast<int>(state);
        }
        return 0;
    }

    // Whether the kernel lets go of that socket within a second (looked at again and again, so that a slow
    // machine is not misread).
    static bool KernelForgetsWithinASecond(int localPort, int remotePort)
    {
        return WaitFor([&] { return KernelSocketState(localPort, remotePort) == 0; }, std::chrono::seconds(1));
    }

    static std::string Framed(const std::string& payload)
    {
        std::string out(12, '\0');
        uint32_t words[3] = {NET_PACKET_MAGIC, NET_PACKET_HEADER_SIZE, static_cast<uint32_t>(payload.size())};
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < 4; ++i)
                out[static_cast<size_t>(w * 4 + i)] = static_cast<char>(words[w] >> (8 * i));
        return out + payload;
    }

private:
    NetLimits m_savedLimits; // the limits as the test found them: a test may change any of them
    std::deque<std::atomic<platform::net::Handle>> m_peers;
};
