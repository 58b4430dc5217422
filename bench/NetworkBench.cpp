// Loopback networking: framed TCP messages per second from a client socket to a server of this process (sent,
// read, split and turned into data events), and the round trip of one HTTP GET against a server on a thread of
// this process (worker start, transfer, reaping and the completion event).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "io/AsyncRequests.h"
#include "io/HttpClient.h"
#include "io/NetServer.h"
#include "io/NetSocket.h"
#include "io/SocketTable.h"
#include "library/DsTables.h"
#include "platform/net/Sockets.h"

namespace {

// Delivers every complete event (the maps and buffers are freed) and counts them.
int DrainEvents()
{
    AsyncReceiver discard;
    return AsyncRequest_Drain(discard);
}

void TcpFramedMessages(benchmark::State& state)
{
    Network_Init();
    int32_t serverIndex = Socket_AllocSlot();
    auto* server = new zbServer(false);
    Socket_Entry(serverIndex)->server = server;
    if (server->Start(SOCKET_TCP, 0, 4, false) != 0) {
        state.SkipWithError("no server");
        Network_Shutdown();
        return;
    }
    server->SetId(static_cast<uint32_t>(serverIndex));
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

// A server that answers every connection with a short fixed response.
class TinyHttpServer
{
public:
    TinyHttpServer()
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
        static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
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
            platform::net::Send(h, kAnswer, sizeof kAnswer - 1);
            platform::net::Close(h);
        }
    }
    platform::net::Handle m_listener;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void HttpRoundTrip(benchmark::State& state)
{
    TinyHttpServer server;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/";
    for (auto _ : state) {
        Http_Get(url.c_str(), Http_OnTextResult, nullptr, nullptr);
        int done = 0;
        while (done == 0) {
            Http_ReapThreads();
            done = DrainEvents();
        }
    }
    Http_Shutdown();
    AsyncRequest_FreeAll();
    DS_FreeAll();
}
BENCHMARK(HttpRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
