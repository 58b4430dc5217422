// Loopback networking: framed TCP messages per second from a client socket to a server of this process (sent,
// read, split and turned into data events); a well-behaved client's round trip through a raw server (its packet
// turned into a data event, the answer written back and read) while another peer keeps claiming a 1 GiB packet
// and streaming; the round trip of one HTTP GET against a server on a thread of this process (worker start,
// transfer, reaping and the completion event); and the download of a 10 MB body through the HTTP client against
// the same download made with libcurl directly.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "io/AsyncRequests.h"
#include "io/HttpClient.h"
#include "io/NetServer.h"
#include "io/NetSocket.h"
#include "io/SocketTable.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "platform/net/Sockets.h"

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
    Http_Get(url.c_str(), Http_OnTextResult, nullptr, nullptr);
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
        if (curl_easy_perform(curl) != CURLE_OK || body.size() != kDownloadBytes) state.SkipWithError("download failed");
        curl_easy_cleanup(curl);
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownloadBytes));
}
BENCHMARK(CurlDownload10MB)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
