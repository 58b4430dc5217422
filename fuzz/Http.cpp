// HTTP answers as the client reads them: a local server answers every request with the input (status line,
// headers, body, chunked or not, cut anywhere), and the request's completion turns it into the event's map (the
// result text, the status and the map of response headers), as the async drain does.
#include <atomic>
#include <chrono>
#include <thread>

#include "FuzzSupport.h"
#include "io/AsyncRequests.h"
#include "io/HttpClient.h"
#include "library/DsTables.h"
#include "platform/net/Sockets.h"

namespace net = platform::net;

namespace {

net::Handle g_listener = net::kInvalidHandle;
uint16_t g_port = 0;

// Serves every connection until told to stop: reads the request up to the end of its headers, sends the answer
// and closes. Redirects and every other host reach this server too (it is the proxy of every request).
void Serve(const std::string& answer, const std::atomic<bool>& stop)
{
    while (!stop.load()) {
        net::Handle h = net::Accept(g_listener, nullptr, nullptr);
        if (h == net::kInvalidHandle) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        net::SetNonBlocking(h, false);
        net::SetReceiveTimeout(h, 2000);
        std::string in;
        char chunk[4096];
        while (in.find("\r\n\r\n") == std::string::npos) {
            int64_t r = net::Receive(h, chunk, sizeof chunk);
            if (r <= 0) break;
            in.append(chunk, static_cast<size_t>(r));
        }
        if (!answer.empty()) net::Send(h, answer.data(), answer.size());
        net::Close(h);
    }
}

// Runs the async drain until the request is done; false when it takes more than five seconds.
bool Complete()
{
    AsyncReceiver discard;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        Http_ReapThreads();
        if (AsyncRequest_Drain(discard) > 0) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    g_listener = net::CreateStream();
    net::SetReuseAddress(g_listener, true);
    if (net::BindAny(g_listener, 0) != 0 || net::Listen(g_listener, 16) != 0) __builtin_trap();
    net::SetNonBlocking(g_listener, true);
    g_port = net::LocalPort(g_listener);
    std::string proxy = "http://127.0.0.1:" + std::to_string(g_port);
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"})
        setenv(name, proxy.c_str(), 1);
    unsetenv("NO_PROXY");
    unsetenv("no_proxy");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536) return 0;
    std::string answer(reinterpret_cast<const char*>(data), size);
    Fuzz_ResetHeap();
    std::atomic<bool> stop{false};
    std::thread server([&] { Serve(answer, stop); });
    bool started = Http_Get("http://fuzz.invalid/answer", Http_OnTextResult, nullptr, nullptr) >= 0;
    bool completed = !started || Complete();
    stop = true;
    server.join();
    if (!completed) __builtin_trap(); // a request that never completes
    Http_Shutdown();
    AsyncRequest_FreeAll();
    DS_FreeAll();
    Fuzz_ResetHeap();
    return 0;
}
