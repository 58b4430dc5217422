// Loopback networking: framed TCP messages per second from a client socket to a server of this process (sent,
// read, split and turned into data events); a well-behaved client's round trip through a raw server (its packet
// turned into a data event, the answer written back and read) while another peer keeps claiming a 1 GiB packet
// and streaming, and while the game keeps sending to a client that never reads; the round trip of one HTTP GET against
// a server on a thread of this process (worker start, transfer, reaping and the completion event); and the download of
// a 10 MB body through the HTTP client against the same download made with libcurl directly. And the throughput of 64
// KB sends from a socket of this process to a server of it through the script-visible built-ins, every byte taken off
// through the networking event's buffer, beside the same loop on two plain POSIX sockets in the same run.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ThreadCpuClock.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "io/AsyncRequests.h"
#include "io/BufferTable.h"
#include "io/HttpClient.h"
#include "io/NetServer.h"
#include "io/NetSocket.h"
#include "io/NetworkBuiltins.h"
#include "io/SocketTable.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "platform/net/Sockets.h"
#include "script/BuiltinFunctions.h"

namespace {

// Delivers every complete event (the maps and buffers are freed) and counts them.
int DrainEvents()
{
    AsyncReceiver discard;
    return AsyncRequest_Drain(discard);
}

// Starts the networking and a TCP server of the socket table on a free port; null (the benchmark skipped) when
// it cannot listen.
zbServer* StartServer(benchmark::State& state, bool raw, int32_t maxClients)
{
    Network_Init();
    const int32_t serverIndex = Socket_AllocSlot();
    auto* server = new zbServer(raw);
    Socket_Entry(serverIndex)->server = server;
    if (server->Start(SOCKET_TCP, 0, maxClients, false) != 0) {
        state.SkipWithError("no server");
        Network_Shutdown();
        return nullptr;
    }
    server->SetId(static_cast<uint32_t>(serverIndex));
    return server;
}

void TcpFramedMessages(benchmark::State& state)
{
    zbServer* server = StartServer(state, false, 4);
    if (server == nullptr) return;
    int32_t clientIndex = Socket_AllocSlot();
    auto* client = new zbSocket(SOCKET_TCP);
    Socket_Entry(clientIndex)->socket = client;
    client->id = static_cast<uint32_t>(clientIndex);
    client->AllocReceiveBuffer(65536);
    if (ConnectWrap(client, "127.0.0.1", server->listener->port, true) != 0) {
        state.SkipWithError("no connection");
        Network_Shutdown();
        return;
    }
    DrainEvents();
    const int batch = static_cast<int>(state.range(0));
    std::string payload(64, 'm');
    int64_t messages = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            client->WritePacket(payload.data(), static_cast<int32_t>(payload.size()));
        int received = 0;
        while (received < batch) {
            Network_Poll();
            received += DrainEvents();
        }
        messages += batch;
    }
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
    Network_Shutdown();
    AsyncRequest_FreeAll();
    DS_FreeAll();
}
BENCHMARK(TcpFramedMessages)->Arg(1)->Arg(100)->UseRealTime();

// The networking events delivered: the socket of each connect and the sender of each data event.
class NetEventsSeen final : public AsyncReceiver
{
public:
    void Finished(HTTP_REQ_CONTEXT&, int32_t, int32_t map) override
    {
        if (map < 0) return;
        DS_Lock ds;
        CDS_Map* m = DsMap_Get(map);
        if (m == nullptr) return;
        double type = -1, socket = -1, id = -1;
        for (const RValue* key = m->FindFirst(); key != nullptr; key = m->FindNext(key)) {
            const char* k = key->str != nullptr ? key->str->Text() : "";
            const double v = m->Find(key)->value.real;
            if (std::strcmp(k, "type") == 0) type = v;
            if (std::strcmp(k, "socket") == 0) socket = v;
            if (std::strcmp(k, "id") == 0) id = v;
        }
        if (type == double(NETWORK_TYPE_CONNECT)) lastConnect = static_cast<int32_t>(socket);
        if (type == double(NETWORK_TYPE_DATA)) lastDataFrom = static_cast<int32_t>(id);
    }
    int32_t lastConnect = -1;
    int32_t lastDataFrom = -1;
};

std::string LittleWords(std::initializer_list<uint32_t> words)
{
    std::string s;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>(w >> (8 * i)));
    return s;
}

platform::net::Handle LoopbackConnect(int32_t port)
{
    platform::net::Handle h = platform::net::CreateStream();
    uint32_t loopback = 0;
    platform::net::ParseDotted("127.0.0.1", &loopback);
    if (platform::net::Connect(h, loopback, static_cast<uint16_t>(port)) != 0) {
        platform::net::Close(h);
        return platform::net::kInvalidHandle;
    }
    platform::net::SetNoDelay(h, true);
    return h;
}

// Arg 0: no attack; 1: a peer that connects, announces a packet of 1 GiB and streams until it is dropped, then
// connects again, for the whole run.
void RoundTripUnderHugeLengthAttack(benchmark::State& state)
{
    zbServer* server = StartServer(state, true, 32);
    if (server == nullptr) return;
    const int32_t port = server->listener->port;
    NetEventsSeen seen;
    platform::net::Handle good = LoopbackConnect(port);
    while (seen.lastConnect < 0) {
        Network_Poll();
        AsyncRequest_Drain(seen);
    }
    const int32_t goodSide = seen.lastConnect;
    platform::net::SetNonBlocking(good, true);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> attacks{0};
    std::thread attacker;
    if (state.range(0) != 0) {
        attacker = std::thread([&] {
            const std::string claim = LittleWords({NET_PACKET_MAGIC, NET_PACKET_HEADER_SIZE, 0x40000000u});
            const std::string stream(65536, 'x');
            while (!stop) {
                platform::net::Handle h = LoopbackConnect(port);
                if (h == platform::net::kInvalidHandle) continue;
                ++attacks;
                platform::net::Send(h, claim.data(), claim.size());
                while (!stop && platform::net::Send(h, stream.data(), stream.size()) > 0) {
                }
                platform::net::Close(h);
            }
        });
    }

    const std::string ping = LittleWords({NET_PACKET_MAGIC, NET_PACKET_HEADER_SIZE, 8}) + "pingpong";
    std::vector<double> trips;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        platform::net::Send(good, ping.data(), ping.size());
        seen.lastDataFrom = -1;
        while (seen.lastDataFrom != goodSide) {
            Network_Poll();
            AsyncRequest_Drain(seen);
        }
        Socket_Entry(goodSide)->socket->Write("pong", 4);
        char answer[4];
        size_t got = 0;
        while (got < sizeof answer) {
            const int64_t r = platform::net::Receive(good, answer + got, sizeof answer - got);
            if (r > 0) got += static_cast<size_t>(r);
            Network_Poll(); // the game keeps stepping while the client waits
            AsyncRequest_Drain(seen);
        }
        trips.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    stop = true;
    if (attacker.joinable()) attacker.join();
    std::sort(trips.begin(), trips.end());
    if (!trips.empty()) {
        state.counters["median_us"] = trips[trips.size() / 2];
        state.counters["p99_us"] = trips[std::min(trips.size() - 1, trips.size() * 99 / 100)];
    }
    state.counters["attacks"] = static_cast<double>(attacks.load());
    platform::net::Close(good);
    Network_Shutdown();
    AsyncRequest_FreeAll();
    DS_FreeAll();
}
BENCHMARK(RoundTripUnderHugeLengthAttack)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A well-behaved client's round trip through a raw server while the game sends 64 KB every step to another
// client that never reads (its receive window full): the game's sends never wait for it, and once the bytes
// waiting for it pass the queue's bound it is dropped and a new one takes its place, for the whole run. The
// counters give the round trip's median and 99th percentile, the longest step (send, poll and drain) and the
// non-reading clients dropped.
void RoundTripBesideAClientThatNeverReads(benchmark::State& state)
{
    zbServer* server = StartServer(state, true, 32);
    if (server == nullptr) return;
    const int32_t port = server->listener->port;
    NetEventsSeen seen;
    auto join = [&] {
        seen.lastConnect = -1;
        const platform::net::Handle h = LoopbackConnect(port);
        while (seen.lastConnect < 0) {
            Network_Poll();
            AsyncRequest_Drain(seen);
        }
        return std::make_pair(h, seen.lastConnect);
    };
    auto [good, goodSide] = join();
    platform::net::SetNonBlocking(good, true);
    auto [silent, silentSide] = join();
    zbSocket* silentSocket = Socket_Entry(silentSide)->socket;
    const std::string load(65536, 'l');
    int64_t drops = 0;
    double longestStep = 0;
    // One game step: the load sent to the client that never reads, the poll and the events; a dropped client
    // is replaced.
    auto step = [&] {
        const auto start = std::chrono::steady_clock::now();
        SocketTableEntry* entry = Socket_Entry(silentSide);
        if (entry->inUse && entry->socket == silentSocket)
            silentSocket->WritePacket(load.data(), static_cast<int32_t>(load.size()));
        Network_Poll();
        AsyncRequest_Drain(seen);
        longestStep = std::max(
            longestStep, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        entry = Socket_Entry(silentSide);
        if (!entry->inUse || entry->socket != silentSocket) {
            ++drops;
            platform::net::Close(silent);
            std::tie(silent, silentSide) = join();
            silentSocket = Socket_Entry(silentSide)->socket;
        }
    };

    const std::string ping = LittleWords({NET_PACKET_MAGIC, NET_PACKET_HEADER_SIZE, 8}) + "pingpong";
    std::vector<double> trips;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        platform::net::Send(good, ping.data(), ping.size());
        seen.lastDataFrom = -1;
        while (seen.lastDataFrom != goodSide)
            step();
        Socket_Entry(goodSide)->socket->Write("pong", 4);
        char answer[4];
        size_t got = 0;
        while (got < sizeof answer) {
            const int64_t r = platform::net::Receive(good, answer + got, sizeof answer - got);
            if (r > 0) got += static_cast<size_t>(r);
            if (got < sizeof answer) step();
        }
        trips.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(trips.begin(), trips.end());
    if (!trips.empty()) {
        state.counters["median_us"] = trips[trips.size() / 2];
        state.counters["p99_us"] = trips[std::min(trips.size() - 1, trips.size() * 99 / 100)];
    }
    state.counters["longest_step_us"] = longestStep;
    state.counters["drops"] = static_cast<double>(drops);
    platform::net::Close(good);
    platform::net::Close(silent);
    Network_Shutdown();
    AsyncRequest_FreeAll();
    DS_FreeAll();
}
BENCHMARK(RoundTripBesideAClientThatNeverReads)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A server that answers every connection with a fixed response (a short text unless a body is given).
class TinyHttpServer
{
public:
    explicit TinyHttpServer(std::string body = "hello")
        : m_answer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body)
    {
        m_listener = platform::net::CreateStream();
        platform::net::SetReuseAddress(m_listener, true);
        platform::net::BindAny(m_listener, 0);
        platform::net::Listen(m_listener, 64);
        platform::net::SetNonBlocking(m_listener, true);
        port = platform::net::LocalPort(m_listener);
        m_thread = std::thread([this] { Loop(); });
    }
    ~TinyHttpServer()
    {
        m_stop = true;
        m_thread.join();
        platform::net::Close(m_listener);
    }
    int port = 0;

private:
    void Loop()
    {
        while (!m_stop) {
            platform::net::Handle h = platform::net::Accept(m_listener, nullptr, nullptr);
            if (h == platform::net::kInvalidHandle) {
                std::this_thread::yield();
                continue;
            }
            std::string in;
            char chunk[2048];
            while (in.find("\r\n\r\n") == std::string::npos && !m_stop) {
                int64_t r = platform::net::Receive(h, chunk, sizeof chunk);
                if (r > 0)
                    in.append(chunk, static_cast<size_t>(r));
                else if (r == 0)
                    break;
                else
                    std::this_thread::yield();
            }
            for (size_t at = 0; at < m_answer.size() && !m_stop;) {
                const int64_t r = platform::net::Send(h, m_answer.data() + at, m_answer.size() - at);
                if (r > 0)
                    at += static_cast<size_t>(r);
                else if (r == 0)
                    break;
                else
                    std::this_thread::yield();
            }
            platform::net::Close(h);
        }
    }
    const std::string m_answer;
    platform::net::Handle m_listener;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// One request through the HTTP client, up to its completion event.
void GetAndWait(const std::string& url)
{
    Http_Get(url.c_str(), Http_OnTextResult, nullptr, nullptr, HttpBody::Text);
    int done = 0;
    while (done == 0) {
        Http_ReapThreads();
        done = DrainEvents();
    }
}

void HttpRoundTrip(benchmark::State& state)
{
    TinyHttpServer server;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/";
    for (auto _ : state) {
        GetAndWait(url);
    }
    Http_Shutdown();
    AsyncRequest_FreeAll();
    DS_FreeAll();
}
BENCHMARK(HttpRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

constexpr size_t kDownloadBytes = 10u << 20;

// The HTTP client's download of a 10 MB body, up to its completion event with the body as its result text.
void HttpDownload10MB(benchmark::State& state)
{
    TinyHttpServer server(std::string(kDownloadBytes, 'd'));
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/";
    for (auto _ : state) {
        GetAndWait(url);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownloadBytes));
    Http_Shutdown();
    AsyncRequest_FreeAll();
    DS_FreeAll();
}
BENCHMARK(HttpDownload10MB)->UseRealTime()->Unit(benchmark::kMillisecond);

size_t AppendToString(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The same download with libcurl called directly: one easy handle per transfer (as the client's workers make),
// the body appended to a string reserved from the length.
void CurlDownload10MB(benchmark::State& state)
{
    TinyHttpServer server(std::string(kDownloadBytes, 'd'));
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/";
    for (auto _ : state) {
        std::string body;
        body.reserve(kDownloadBytes);
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToString);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(curl) != CURLE_OK || body.size() != kDownloadBytes)
            state.SkipWithError("download failed");
        curl_easy_cleanup(curl);
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownloadBytes));
}
BENCHMARK(CurlDownload10MB)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- throughput of 64 KB sends ----

constexpr int32_t kSendBytes = 64 * 1024;
constexpr int kSendsAPass = 16;

// A built-in called by its table index with real and text arguments, as compiled game code calls it.
class BuiltinCaller
{
public:
    explicit BuiltinCaller(const char* name) { Code_Function_Find(name, &m_index); }
    bool Found() const { return m_index >= 0; }
    double operator()(std::initializer_list<RValue> values)
    {
        RValue args[4];
        RValue* pointers[4];
        int32_t n = 0;
        for (const RValue& v : values) {
            args[n] = v;
            pointers[n] = &args[n];
            ++n;
        }
        RValue result = RValue_MakeUndefined();
        VM_CallBuiltin(nullptr, nullptr, &result, n, m_index, pointers);
        const double r = RValue_Kind(&result) == KIND_REAL ? result.real : -1;
        RValue_Free(&result);
        return r;
    }

private:
    int32_t m_index = -1;
};

// What a game's networking event sees of each data event: its fields looked up by key, as a script reads
// async_load, and the event's buffer (its first and last byte read, as a game reading the packet would touch it);
// connects give the server's side.
class DataEventsRead final : public AsyncReceiver
{
public:
    DataEventsRead()
    {
        for (RValue& key : m_keys)
            key = RValue_MakeUndefined();
        RValue_SetString(&m_keys[0], "type");
        RValue_SetString(&m_keys[1], "size");
        RValue_SetString(&m_keys[2], "buffer");
        RValue_SetString(&m_keys[3], "socket");
    }
    ~DataEventsRead() override
    {
        for (RValue& key : m_keys)
            RValue_Free(&key);
    }
    void Finished(HTTP_REQ_CONTEXT&, int32_t, int32_t map) override
    {
        if (map < 0) return;
        DS_Lock ds;
        CDS_Map* m = DsMap_Get(map);
        if (m == nullptr) return;
        const double type = Field(m, 0);
        if (type == double(NETWORK_TYPE_CONNECT)) serverSide = static_cast<int32_t>(Field(m, 3));
        if (type != double(NETWORK_TYPE_DATA)) return;
        const double size = Field(m, 1);
        IBuffer* b = Buffer_Get(static_cast<int32_t>(Field(m, 2)));
        if (b == nullptr || b->UsedSize() != static_cast<int32_t>(size)) {
            wrong = true;
            return;
        }
        if (size > 0) touched += b->Data()[0] + b->Data()[b->UsedSize() - 1];
        bytes += static_cast<int64_t>(size);
        ++dataEvents;
    }
    int64_t bytes = 0;
    int64_t dataEvents = 0;
    uint64_t touched = 0;
    int32_t serverSide = -1;
    bool wrong = false;

private:
    double Field(CDS_Map* m, int key) const
    {
        const DsMapEntry* entry = m->Find(&m_keys[key]);
        return entry != nullptr ? entry->value.real : -1;
    }
    RValue m_keys[4];
};

// A connected pair of plain loopback TCP sockets (no delay on both, as the networking layer sets it); -1s when
// the pair cannot be made.
struct PosixPair
{
    int sender = -1;
    int receiver = -1;

    PosixPair()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener >= 0) ::close(listener);
            return;
        }
        sender = ::socket(AF_INET, SOCK_STREAM, 0);
        if (sender < 0 || ::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(listener);
            return;
        }
        receiver = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        const int on = 1;
        ::setsockopt(sender, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (receiver >= 0) ::setsockopt(receiver, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~PosixPair()
    {
        if (sender >= 0) ::close(sender);
        if (receiver >= 0) ::close(receiver);
    }
    bool Ok() const { return sender >= 0 && receiver >= 0; }
};

// Arg 0: network_send_raw from a socket connected with network_connect_raw to a server of
// network_create_server_raw; arg 1: network_send_packet from a socket connected with network_connect (the
// handshake) to a server of network_create_server, each packet arriving whole in its own data event. Each pass
// sends 16 × 64 KB, one send then the game's poll and event drain until its bytes have all been delivered; then
// the same 16 sends and reads on the plain POSIX pair (one blocking send, then non-blocking reads into one
// buffer until its bytes are in). Counters: bytes a second of each and their ratio (ours ÷ POSIX; 1 is as fast),
// and the game's polls and data events a send.
void TcpThroughput64K(benchmark::State& state)
{
    const bool framed = state.range(0) != 0;
    MemoryManager_Init(); // small blocks from the pools, as the program sets it up
    Network_Init();
    if (Code_Function_Count() == 0 || !BuiltinCaller("network_send_raw").Found()) InitNetworkFunctions();
    BuiltinCaller createServer(framed ? "network_create_server" : "network_create_server_raw");
    BuiltinCaller createSocket("network_create_socket");
    BuiltinCaller connect(framed ? "network_connect" : "network_connect_raw");
    BuiltinCaller send(framed ? "network_send_packet" : "network_send_raw");

    const double server = createServer({RValue_MakeReal(SOCKET_TCP), RValue_MakeReal(0), RValue_MakeReal(4)});
    const double client = createSocket({RValue_MakeReal(SOCKET_TCP)});
    RValue address = RValue_MakeUndefined();
    RValue_SetString(&address, "127.0.0.1");
    SocketTableEntry* serverEntry = Socket_Entry(static_cast<int32_t>(server));
    const double port =
        serverEntry != nullptr && serverEntry->server != nullptr ? serverEntry->server->listener->port : 0;
    DataEventsRead events;
    if (server < 0 || client < 0 || connect({RValue_MakeReal(client), address, RValue_MakeReal(port)}) != 0) {
        state.SkipWithError("no connection");
    } else {
        while (events.serverSide < 0) {
            Network_Poll();
            AsyncRequest_Drain(events);
        }
    }
    RValue_Free(&address);
    PosixPair plain;
    if (!plain.Ok()) state.SkipWithError("no plain socket pair");

    const int32_t buffer = Buffer_Create(kSendBytes, BUFFER_FIXED, 1);
    for (int32_t i = 0; i < kSendBytes; ++i)
        Buffer_Get(buffer)->Data()[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> plainOut(Buffer_Get(buffer)->Data(), Buffer_Get(buffer)->Data() + kSendBytes);
    std::vector<uint8_t> plainIn(size_t{4} << 20);
    const double expected = framed ? kSendBytes + NET_PACKET_HEADER_SIZE : kSendBytes;

    double oursSeconds = 0, plainSeconds = 0;
    int64_t oursBytes = 0, plainBytes = 0, polls = 0;
    const int64_t eventsBefore = events.dataEvents;
    for (auto _ : state) {
        if (!plain.Ok() || events.serverSide < 0) break;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSendsAPass; ++i) {
            if (send({RValue_MakeReal(client), RValue_MakeReal(buffer), RValue_MakeReal(kSendBytes)}) != expected) {
                state.SkipWithError("short send");
                break;
            }
            oursBytes += kSendBytes;
            while (events.bytes < oursBytes) {
                Network_Poll();
                AsyncRequest_Drain(events);
                ++polls;
            }
        }
        auto middle = std::chrono::steady_clock::now();
        for (int i = 0; i < kSendsAPass; ++i) {
            if (::send(plain.sender, plainOut.data(), plainOut.size(), MSG_NOSIGNAL) != kSendBytes) {
                state.SkipWithError("short plain send");
                break;
            }
            int64_t got = 0;
            while (got < kSendBytes) {
                const ssize_t r = ::recv(plain.receiver, plainIn.data(), plainIn.size(), MSG_DONTWAIT);
                if (r > 0) got += r;
            }
            plainBytes += got;
            benchmark::DoNotOptimize(plainIn[0]);
        }
        auto end = std::chrono::steady_clock::now();
        oursSeconds += std::chrono::duration<double>(middle - start).count();
        plainSeconds += std::chrono::duration<double>(end - middle).count();
    }
    if (events.wrong) state.SkipWithError("a data event's size and buffer disagree");
    benchmark::DoNotOptimize(events.touched);
    if (oursSeconds > 0 && plainSeconds > 0) {
        const double ours = static_cast<double>(oursBytes) / oursSeconds;
        const double reference = static_cast<double>(plainBytes) / plainSeconds;
        state.counters["ours_GB/s"] = ours / 1e9;
        state.counters["posix_GB/s"] = reference / 1e9;
        state.counters["ratio"] = ours / reference;
        const double sends = static_cast<double>(oursBytes / kSendBytes);
        state.counters["polls/send"] = static_cast<double>(polls) / sends;
        state.counters["events/send"] = static_cast<double>(events.dataEvents - eventsBefore) / sends;
    }
    state.SetBytesProcessed(oursBytes + plainBytes);
    Buffer_Free(buffer);
    Network_Shutdown();
    AsyncRequest_FreeAll();
    DS_FreeAll();
}
BENCHMARK(TcpThroughput64K)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ---- many clients sending small packets ----

constexpr int kBurst = 100;   // packets a client sends between two of the server's steps
constexpr int32_t kSmall = 8; // payload bytes of a small packet
constexpr int32_t kSmallFramed = kSmall + 12;

// The process's resident memory in bytes.
double ResidentBytes()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(static_cast<double>(sorted.size()) * p))];
}

// A game that echoes every packet it gets: each data event's payload is sent back framed to its sender, as a game
// answers its clients from its networking event (fields looked up by key, as a script reads async_load).
class EchoingGame final : public AsyncReceiver
{
public:
    EchoingGame()
    {
        for (RValue& key : m_keys)
            key = RValue_MakeUndefined();
        RValue_SetString(&m_keys[0], "type");
        RValue_SetString(&m_keys[1], "id");
        RValue_SetString(&m_keys[2], "buffer");
        RValue_SetString(&m_keys[3], "size");
        RValue_SetString(&m_keys[4], "socket");
    }
    ~EchoingGame() override
    {
        for (RValue& key : m_keys)
            RValue_Free(&key);
    }
    void Finished(HTTP_REQ_CONTEXT&, int32_t, int32_t map) override
    {
        if (map < 0) return;
        CDS_Map* m = DsMap_Get(map);
        if (m == nullptr) return;
        const double type = Field(m, 0);
        if (type == double(NETWORK_TYPE_CONNECT)) {
            lastConnect = static_cast<int32_t>(Field(m, 4));
            return;
        }
        if (type != double(NETWORK_TYPE_DATA)) return;
        IBuffer* b = Buffer_Get(static_cast<int32_t>(Field(m, 2)));
        SocketTableEntry* entry = Socket_Entry(static_cast<int32_t>(Field(m, 1)));
        if (b == nullptr || entry == nullptr || entry->socket == nullptr) return;
        entry->socket->WritePacket(b->Data(), static_cast<int32_t>(Field(m, 3)));
        ++packets;
    }
    int32_t lastConnect = -1;
    int64_t packets = 0;

private:
    double Field(CDS_Map* m, int key) const
    {
        const DsMapEntry* entry = m->Find(&m_keys[key]);
        return entry != nullptr ? entry->value.real : -1;
    }
    RValue m_keys[5];
};

// The clients of a run: plain loopback sockets, each sending its burst in one send and reading its echoes.
struct BenchClients
{
    std::vector<int> fds;
    std::vector<size_t> pending; // echo bytes still expected this round
    std::string burst;

    BenchClients()
    {
        const std::string packet = LittleWords({NET_PACKET_MAGIC, NET_PACKET_HEADER_SIZE, kSmall}) + "smallpkt";
        for (int i = 0; i < kBurst; ++i)
            burst += packet;
    }
    ~BenchClients()
    {
        for (int fd : fds)
            ::close(fd);
    }
    bool Add(int32_t port)
    {
        const platform::net::Handle h = LoopbackConnect(port);
        if (h == platform::net::kInvalidHandle) return false;
        platform::net::SetNonBlocking(h, true);
        fds.push_back(static_cast<int>(h));
        pending.push_back(0);
        return true;
    }
    void SendBursts()
    {
        for (size_t i = 0; i < fds.size(); ++i) {
            if (::send(fds[i], burst.data(), burst.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(burst.size()))
                pending[i] += burst.size();
        }
    }
    // Reads what has come back; the clients whose echoes are now all in get the time since the round began.
    size_t ReadEchoes(std::chrono::steady_clock::time_point roundStart, std::vector<double>& trips)
    {
        char chunk[16384];
        size_t waiting = 0;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (pending[i] == 0) continue;
            ssize_t r;
            while (pending[i] > 0 && (r = ::recv(fds[i], chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
                pending[i] -= std::min(pending[i], static_cast<size_t>(r));
            if (pending[i] == 0)
                trips.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - roundStart).count());
            else
                ++waiting;
        }
        return waiting;
    }
};

// A plain epoll server stepped as the game is: each step takes what the ready connections hold, splits it into the
// framed packets and answers each packet with a send of its own, as the game answers each data event; the bytes of
// a packet cut by a read wait for the next. No events, maps or buffers: the floor a server written directly on
// the system's sockets reaches.
class PlainEpollServer
{
public:
    PlainEpollServer()
    {
        m_listener = static_cast<int>(platform::net::CreateStream());
        platform::net::BindAny(m_listener, 0);
        platform::net::Listen(m_listener, 1024);
        platform::net::SetNonBlocking(m_listener, true);
        port = platform::net::LocalPort(m_listener);
        m_epoll = ::epoll_create1(0);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = m_listener;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listener, &e);
        m_events.resize(1024);
        m_buffer.resize(1 << 16);
    }
    ~PlainEpollServer()
    {
        for (int fd : m_clients)
            ::close(fd);
        ::close(m_epoll);
        ::close(m_listener);
    }
    // One step: accepts, then reads and echoes every ready connection; the packets echoed.
    int64_t Step()
    {
        int64_t packets = 0;
        const int n = ::epoll_wait(m_epoll, m_events.data(), static_cast<int>(m_events.size()), 0);
        for (int i = 0; i < n; ++i) {
            const int fd = m_events[static_cast<size_t>(i)].data.fd;
            if (fd == m_listener) {
                int c;
                while ((c = ::accept(m_listener, nullptr, nullptr)) >= 0) {
                    const int on = 1;
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    platform::net::SetNonBlocking(c, true);
                    epoll_event e{};
                    e.events = EPOLLIN;
                    e.data.fd = c;
                    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, c, &e);
                    m_clients.push_back(c);
                }
                continue;
            }
            std::string& held = m_held[fd];
            const size_t had = held.size();
            held.resize(had + m_buffer.size());
            const ssize_t r = ::recv(fd, held.data() + had, m_buffer.size(), MSG_DONTWAIT);
            held.resize(had + static_cast<size_t>(std::max<ssize_t>(r, 0)));
            size_t at = 0;
            while (held.size() - at >= 12) {
                uint32_t payload = 0;
                std::memcpy(&payload, held.data() + at + 8, 4);
                const size_t length = 12 + payload;
                if (held.size() - at < length) break;
                ::send(fd, held.data() + at, length, MSG_NOSIGNAL);
                at += length;
                ++packets;
            }
            held.erase(0, at);
        }
        return packets;
    }
    int32_t port = 0;
    size_t Accepted() const { return m_clients.size(); }

private:
    int m_listener = -1;
    int m_epoll = -1;
    std::vector<int> m_clients;
    std::vector<epoll_event> m_events;
    std::vector<char> m_buffer;
    std::unordered_map<int, std::string> m_held; // bytes of a packet cut by a read, for each connection
};

// What one side of the comparison measured.
struct ServerFigures
{
    double stepCpuUs = 0; // the server's CPU in its steps
    double packets = 0;   // packets echoed
    double longestStepUs = 0;
    double longestStepCpuUs = 0;
    std::vector<double> trips; // microseconds from a round's start until a client had all its echoes
};

// Runs rounds: every client sends a burst, then the server steps (its CPU measured) until every echo is back.
template <typename StepFn> void RunRounds(BenchClients& clients, int rounds, StepFn step, ServerFigures& out)
{
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        clients.SendBursts();
        for (int guard = 0; guard < 100000; ++guard) {
            const double before = ThreadCpuMicroseconds();
            const auto wallBefore = std::chrono::steady_clock::now();
            out.packets += static_cast<double>(step());
            const double cpu = ThreadCpuMicroseconds() - before;
            out.stepCpuUs += cpu;
            out.longestStepCpuUs = std::max(out.longestStepCpuUs, cpu);
            out.longestStepUs = std::max(
                out.longestStepUs,
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wallBefore).count());
            if (clients.ReadEchoes(start, out.trips) == 0) break;
        }
    }
}

// Arg: the clients. Each round every client sends a burst of 100 small framed packets in one write; the game's
// steps (network poll, then the drain, whose networking event echoes each packet back) run until every echo is
// back. Then the same clients against a plain epoll echo server in the same run. Counters: the step's CPU per
// packet of each, their ratio of packets per CPU second (ours ÷ plain; 1 is as cheap), the round trip of a burst
// (median and 99th percentile) of each, the longest step (wall time and CPU), and the memory per connected client
// of each (the growth of the resident set while they connect; run one size a process for that figure).
void ServerManyClients(benchmark::State& state)
{
    const int clientsWanted = static_cast<int>(state.range(0));
    MemoryManager_Init();
    const double memoryBefore = ResidentBytes();
    zbServer* server = StartServer(state, true, NET_MAX_CLIENTS);
    if (server == nullptr) return;
    EchoingGame game;
    BenchClients ours;
    // The listener's backlog is short (5) and a poll accepts one client: each connect is followed by a step.
    for (int i = 0; i < clientsWanted; ++i) {
        if (!ours.Add(server->listener->port)) break;
        Network_Poll();
        AsyncRequest_Drain(game);
    }
    while (server->clientCount < static_cast<int32_t>(ours.fds.size())) {
        Network_Poll();
        AsyncRequest_Drain(game);
    }
    const double memoryOurs = (ResidentBytes() - memoryBefore) / static_cast<double>(clientsWanted);

    const double plainBefore = ResidentBytes();
    PlainEpollServer plain;
    BenchClients theirs;
    for (int i = 0; i < clientsWanted; ++i) {
        theirs.Add(plain.port);
        if (i % 16 == 15) plain.Step();
    }
    while (plain.Accepted() < theirs.fds.size())
        plain.Step();
    const double memoryPlain = (ResidentBytes() - plainBefore) / static_cast<double>(clientsWanted);

    ServerFigures oursFigures, plainFigures;
    const int rounds = clientsWanted >= 1000 ? 2 : clientsWanted >= 100 ? 10 : 50;
    for (auto _ : state) {
        RunRounds(
            ours, rounds,
            [&] {
                const int64_t before = game.packets;
                Network_Poll();
                AsyncRequest_Drain(game);
                return game.packets - before;
            },
            oursFigures);
        RunRounds(
            theirs, rounds, [&] { return plain.Step(); }, plainFigures);
    }
    std::sort(oursFigures.trips.begin(), oursFigures.trips.end());
    std::sort(plainFigures.trips.begin(), plainFigures.trips.end());
    if (oursFigures.packets > 0 && plainFigures.packets > 0) {
        const double oursPerPacket = oursFigures.stepCpuUs / oursFigures.packets;
        const double plainPerPacket = plainFigures.stepCpuUs / plainFigures.packets;
        state.counters["cpu_us/packet"] = oursPerPacket;
        state.counters["plain_cpu_us/packet"] = plainPerPacket;
        state.counters["ratio"] = plainPerPacket / oursPerPacket;
    }
    state.counters["rtt_median_us"] = Percentile(oursFigures.trips, 0.5);
    state.counters["rtt_p99_us"] = Percentile(oursFigures.trips, 0.99);
    state.counters["plain_rtt_median_us"] = Percentile(plainFigures.trips, 0.5);
    state.counters["plain_rtt_p99_us"] = Percentile(plainFigures.trips, 0.99);
    state.counters["longest_step_us"] = oursFigures.longestStepUs;
    state.counters["longest_step_cpu_us"] = oursFigures.longestStepCpuUs;
    state.counters["mem_B/client"] = memoryOurs;
    state.counters["plain_mem_B/client"] = memoryPlain;
    Network_Shutdown();
    AsyncRequest_FreeAll();
    DS_FreeAll();
}
BENCHMARK(ServerManyClients)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One client sends 80,000 framed packets of one byte in one burst (from a thread of its own, as fast as the kernel
// takes them) while a second client sends a packet whenever its last has been echoed. The game steps until the
// whole flood has been delivered. Counters: the longest step (wall time and CPU), the steps the flood took, and the
// good client's round trip (median, 99th percentile) during it.
void StepsDuringAFloodOfTinyPackets(benchmark::State& state)
{
    MemoryManager_Init();
    zbServer* server = StartServer(state, true, 8);
    if (server == nullptr) return;
    const int32_t port = server->listener->port;
    EchoingGame game;
    BenchClients good;
    good.burst = LittleWords({NET_PACKET_MAGIC, NET_PACKET_HEADER_SIZE, kSmall}) + "smallpkt";
    good.Add(port);
    while (server->clientCount < 1) {
        Network_Poll();
        AsyncRequest_Drain(game);
    }
    constexpr int kFlood = 80000;
    std::string flood;
    for (int i = 0; i < kFlood; ++i)
        flood += LittleWords({NET_PACKET_MAGIC, NET_PACKET_HEADER_SIZE, 1}) + "f";
    double longestUs = 0, longestCpuUs = 0;
    int64_t steps = 0;
    std::vector<double> trips;
    for (auto _ : state) {
        const platform::net::Handle flooder = LoopbackConnect(port);
        while (server->clientCount < 2) {
            Network_Poll();
            AsyncRequest_Drain(game);
        }
        const int64_t startPackets = game.packets;
        std::thread sender([&] {
            for (size_t at = 0; at < flood.size();) {
                const int64_t r = platform::net::Send(flooder, flood.data() + at, flood.size() - at);
                if (r <= 0) break;
                at += static_cast<size_t>(r);
            }
        });
        auto roundStart = std::chrono::steady_clock::now();
        good.SendBursts();
        // The flood's packets are echoed too: the flooder's side never reads, so its answers pile up in its queue
        // and the kernel (as a hostile client's would).
        while (game.packets - startPackets < kFlood) {
            const auto wall = std::chrono::steady_clock::now();
            const double cpu = ThreadCpuMicroseconds();
            Network_Poll();
            AsyncRequest_Drain(game);
            longestCpuUs = std::max(longestCpuUs, ThreadCpuMicroseconds() - cpu);
            longestUs = std::max(
                longestUs, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall).count());
            ++steps;
            if (good.ReadEchoes(roundStart, trips) == 0) {
                roundStart = std::chrono::steady_clock::now();
                good.SendBursts();
            }
            if (server->clientCount < 2) break; // the flooder was dropped
        }
        sender.join();
        platform::net::Close(flooder);
    }
    std::sort(trips.begin(), trips.end());
    state.counters["longest_step_us"] = longestUs;
    state.counters["longest_step_cpu_us"] = longestCpuUs;
    state.counters["steps"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
    state.counters["good_rtt_median_us"] = Percentile(trips, 0.5);
    state.counters["good_rtt_p99_us"] = Percentile(trips, 0.99);
    Network_Shutdown();
    AsyncRequest_FreeAll();
    DS_FreeAll();
}
BENCHMARK(StepsDuringAFloodOfTinyPackets)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
