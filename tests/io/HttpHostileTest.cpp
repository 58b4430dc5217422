// The HTTP client against servers that never answer, send their headers a byte at a time or never end their body:
// each request ends with status -1 and its reason on the console, within the limits set for the test, and a
// request still waiting for such a server does not hold up the shut-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/Console.h"
#include "io/HttpBuiltins.h"
#include "io/HttpClient.h"
#include "io/HttpTestServer.h"
#include "io/NetworkFixture.h"
#include "support/WaitFor.h"

namespace {

// A loopback server that accepts every connection and misbehaves on it as its mode says, until it is stopped.
class HostileHttpServer
{
public:
    enum class Mode
    {
        Silent,         // reads the request and never answers
        TrickleHeader,  // sends a status line a byte at a time, a byte every 200 ms
        EndlessBody,    // sends headers without a length, then body bytes for ever
        HugeLength,     // announces a body longer than the client keeps, then sends bytes for ever
        SlowBody,       // announces a body of 100,000 bytes, then sends one byte a second
        SlowForItsSize, // announces a body of 1,000,000 bytes, then sends 1,100 bytes a second (above the floor)
        SteadyNoLength, // sends headers without a length, then 5,000 bytes a second for ever
    };
    explicit HostileHttpServer(Mode mode) : m_mode(mode)
    {
        m_listener = platform::net::CreateStream();
        platform::net::SetReuseAddress(m_listener, true);
        platform::net::BindAny(m_listener, 0);
        platform::net::Listen(m_listener, 64);
        m_port = platform::net::LocalPort(m_listener);
        platform::net::SetNonBlocking(m_listener, true);
        m_acceptor = std::thread([this] { AcceptLoop(); });
    }
    ~HostileHttpServer()
    {
        m_stop = true;
        if (m_acceptor.joinable()) m_acceptor.join();
        for (std::thread& t : m_connections)
            if (t.joinable()) t.join();
        platform::net::Close(m_listener);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    int Accepted() const { return m_accepted; }
    // How long each connection that the client closed had lasted, from its accept, in order of closing.
    std::vector<std::chrono::milliseconds> ClosedByClient()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closedAfter;
    }

private:
    void AcceptLoop()
    {
        while (!m_stop) {
            platform::net::Handle h = platform::net::Accept(m_listener, nullptr, nullptr);
            if (h == platform::net::kInvalidHandle) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            ++m_accepted;
            const auto accepted = std::chrono::steady_clock::now();
            m_connections.emplace_back([this, h, accepted] { Serve(h, accepted); });
        }
    }
    void Serve(platform::net::Handle h, std::chrono::steady_clock::time_point accepted)
    {
        platform::net::SetNonBlocking(h, true);
        const std::string status = "HTTP/1.1 200 OK\r\n";
        const std::string chunk(65536, 'e');
        size_t sent = 0;
        bool headersSent = false;
        std::chrono::steady_clock::time_point lastByte;
        while (!m_stop) {
            char in[4096];
            const int64_t got = platform::net::Receive(h, in, sizeof in);
            if (got == 0 || (got < 0 && !platform::net::WouldBlock(platform::net::LastError()))) {
                // The client closed its end (or reset it, with bytes left unread): this connection is over.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_closedAfter.push_back(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - accepted));
                break;
            }
            switch (m_mode) {
            case Mode::Silent:
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                break;
            case Mode::SlowBody:
                if (!headersSent) {
                    const std::string head = status + "Content-Length: 100000\r\n\r\n";
                    platform::net::Send(h, head.data(), head.size());
                    headersSent = true;
                    lastByte = std::chrono::steady_clock::now();
                }
                if (std::chrono::steady_clock::now() - lastByte >= std::chrono::seconds(1)) {
                    platform::net::Send(h, "s", 1);
                    lastByte = std::chrono::steady_clock::now();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                break;
            case Mode::SlowForItsSize:
            case Mode::SteadyNoLength:
                if (!headersSent) {
                    const std::string head = m_mode == Mode::SlowForItsSize ? status + "Content-Length: 1000000\r\n\r\n"
                                                                            : status + "Connection: close\r\n\r\n";
                    platform::net::Send(h, head.data(), head.size());
                    headersSent = true;
                    lastByte = std::chrono::steady_clock::now();
                }
                // A tenth of the second's bytes every 100 ms.
                if (std::chrono::steady_clock::now() - lastByte >= std::chrono::milliseconds(100)) {
                    platform::net::Send(h, chunk.data(), m_mode == Mode::SlowForItsSize ? 110 : 500);
                    lastByte += std::chrono::milliseconds(100);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                break;
            case Mode::TrickleHeader:
                if (sent < status.size() && platform::net::Send(h, status.data() + sent, 1) == 1) ++sent;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                break;
            case Mode::EndlessBody:
            case Mode::HugeLength:
                if (!headersSent) {
                    const std::string head = m_mode == Mode::HugeLength ? status + "Content-Length: 1073741824\r\n\r\n"
                                                                        : status + "Connection: close\r\n\r\n";
                    platform::net::Send(h, head.data(), head.size());
                    headersSent = true;
                }
                if (platform::net::Send(h, chunk.data(), chunk.size()) < 0 &&
                    !platform::net::WouldBlock(platform::net::LastError()))
                    m_stop.load() ? void() : std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                break;
            }
        }
        platform::net::Close(h);
    }

    Mode m_mode;
    platform::net::Handle m_listener = platform::net::kInvalidHandle;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_closedAfter;
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;
};

class HttpHostile : public NetworkFixture
{
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        InitHttpFunctions();
        m_saved = Http_Limits();
        Http_Limits().rateWindowSeconds = 1;
        Http_Limits().totalTimeoutSeconds = 3;
        Http_Limits().maxBodyBytes = 1 << 20;
        m_log = "/tmp/tavrine-http-hostile-" + std::to_string(getpid()) + ".log";
        std::remove(m_log.c_str());
        Console_SetDebugOutputFile(m_log.c_str());
    }
    void TearDown() override
    {
        Http_Shutdown();
        Console_SetDebugOutputFile(nullptr);
        std::remove(m_log.c_str());
        Http_Limits() = m_saved;
        NetworkFixture::TearDown();
    }
    // Reaps and drains until every request has completed or the wait runs out.
    bool RunUntilCompleted(std::vector<NetEvent>& events, size_t count, std::chrono::milliseconds bound = kWaitForBound)
    {
        return WaitFor(
            [&] {
                Http_ReapThreads();
                for (NetEvent& e : Drain())
                    if (!e.progress) events.push_back(std::move(e));
                return events.size() >= count;
            },
            bound);
    }
    // Whether the console has a line "HttpError:..." holding this text since the mark.
    bool Logged(const std::string& part, size_t mark) const
    {
        std::ifstream in(m_log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t at = text.find("HttpError:", mark); at != std::string::npos; at = text.find("HttpError:", at + 1))
            if (text.substr(at, text.find('\n', at) - at).find(part) != std::string::npos) return true;
        return false;
    }
    size_t LogSize() const
    {
        std::ifstream in(m_log, std::ios::ate | std::ios::binary);
        return in ? static_cast<size_t>(in.tellg()) : 0;
    }
    HttpLimits m_saved;
    std::string m_log;
};

TEST_F(HttpHostile, EachStalledOrEndlessAnswerEndsTheRequestWithMinusOneAndItsReason)
{
    struct Case
    {
        const char* name;
        HostileHttpServer::Mode mode;
        const char* reason; // a part of the console line
    };
    const Case cases[] = {
        {"a server that never answers", HostileHttpServer::Mode::Silent, "curl_easy_perform"},
        {"headers a byte at a time", HostileHttpServer::Mode::TrickleHeader, "curl_easy_perform"},
        {"a body without end", HostileHttpServer::Mode::EndlessBody, "larger than the client keeps"},
        {"a length past the limit", HostileHttpServer::Mode::HugeLength, "larger than the client keeps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t mark = LogSize();
        HostileHttpServer server(c.mode);
        Real("http_get", {S(server.Url().c_str())});
        std::vector<NetEvent> events;
        ASSERT_TRUE(RunUntilCompleted(events, 1)) << "the request never ended";
        EXPECT_EQ(events[0].Real("status"), -1.0);
        EXPECT_EQ(events[0].Text("result"), "");
        EXPECT_TRUE(Logged(c.reason, mark)) << "no console line with \"" << c.reason << "\"";
    }
}

// Eight requests to a server that never answers take every worker, but only for the idle time: a ninth request
// to a good server then completes.
TEST_F(HttpHostile, StalledRequestsGiveTheirWorkersBack)
{
    HostileHttpServer silent(HostileHttpServer::Mode::Silent);
    for (int i = 0; i < HTTP_MAX_WORKERS; ++i)
        Real("http_get", {S(silent.Url().c_str())});
    HostileHttpServer endless(HostileHttpServer::Mode::EndlessBody);
    Real("http_get", {S(endless.Url().c_str())});
    EXPECT_EQ(Http_WaitingRequests(), 1);
    std::vector<NetEvent> events;
    EXPECT_TRUE(RunUntilCompleted(events, HTTP_MAX_WORKERS + 1));
    EXPECT_EQ(Http_RunningWorkers(), 0);
}

// Eight servers that send their body one byte a second: each request stays below the useful rate for the whole
// window and ends with -1 and the reason, although bytes keep coming (the total limit is far off).
TEST_F(HttpHostile, ABodyBelowTheUsefulRateEndsTheRequestWithMinusOne)
{
    Http_Limits().rateWindowSeconds = 2;
    Http_Limits().totalTimeoutSeconds = 600;
    const size_t mark = LogSize();
    std::vector<std::unique_ptr<HostileHttpServer>> slow;
    for (int i = 0; i < HTTP_MAX_WORKERS; ++i) {
        slow.push_back(std::make_unique<HostileHttpServer>(HostileHttpServer::Mode::SlowBody));
        Real("http_get", {S(slow.back()->Url().c_str())});
    }
    std::vector<NetEvent> events;
    ASSERT_TRUE(RunUntilCompleted(events, HTTP_MAX_WORKERS, std::chrono::seconds(30)));
    for (const NetEvent& e : events) {
        EXPECT_EQ(e.Real("status"), -1.0);
        EXPECT_EQ(e.Text("result"), "");
    }
    EXPECT_TRUE(Logged("too slow", mark));
    EXPECT_EQ(Http_RunningWorkers(), 0);
}

// While eight slow servers hold a worker each (their rate window is long), a request to a good server does not
// wait behind them: once they show as stalled, it takes a worker of its own and completes within seconds.
TEST_F(HttpHostile, AGoodRequestDoesNotWaitBehindSlowPeers)
{
    Http_Limits().rateWindowSeconds = 600;
    Http_Limits().totalTimeoutSeconds = 600;
    Http_Limits().stallSeconds = 1;
    std::vector<std::unique_ptr<HostileHttpServer>> slow;
    for (int i = 0; i < HTTP_MAX_WORKERS; ++i) {
        slow.push_back(std::make_unique<HostileHttpServer>(HostileHttpServer::Mode::SlowBody));
        Real("http_get", {S(slow.back()->Url().c_str())});
    }
    HttpTestServer good([](const HttpTestRequest&) {
        return HttpTestServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", ""};
    });
    const double id = Real("http_get", {S(good.Url("/good").c_str())});
    EXPECT_EQ(Http_WaitingRequests(), 1) << "every one of the eight places is taken";
    std::vector<NetEvent> events;
    ASSERT_TRUE(RunUntilCompleted(events, 1, std::chrono::seconds(8))) << "the good request waited behind the slow";
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Real("id"), id);
    EXPECT_EQ(events[0].Real("status"), 0.0);
    EXPECT_EQ(events[0].Text("result"), "hello");
    EXPECT_EQ(Http_RunningWorkers(), HTTP_MAX_WORKERS) << "the slow requests still run";
}

// Eight servers that keep their workers busy above the floor rate: one far too slow for the body it announced
// (the limits as shipped), one steady without a length (only its time in the place tells; a slot time of 2 s).
// A good request still starts and completes within a few seconds, long before the eight reach their own time
// limit; the eight keep running beside it, and each of them still ends with -1 at that limit.
TEST_F(HttpHostile, AGoodRequestStartsWithinSecondsBesideEightThatStayAboveTheFloor)
{
    struct Case
    {
        const char* name;
        HostileHttpServer::Mode mode;
        int32_t slotSeconds;
    };
    const Case cases[] = {
        {"1,100 bytes a second of a megabyte", HostileHttpServer::Mode::SlowForItsSize, m_saved.slotSeconds},
        {"5,000 bytes a second without a length", HostileHttpServer::Mode::SteadyNoLength, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Http_Limits() = m_saved;
        Http_Limits().slotSeconds = c.slotSeconds;
        Http_Limits().rateWindowSeconds = 600;
        Http_Limits().totalTimeoutSeconds = 5;
        Http_Limits().maxBodyBytes = 64 << 20;
        std::vector<std::unique_ptr<HostileHttpServer>> slow;
        for (int i = 0; i < HTTP_MAX_WORKERS; ++i) {
            slow.push_back(std::make_unique<HostileHttpServer>(c.mode));
            Real("http_get", {S(slow.back()->Url().c_str())});
        }
        HttpTestServer good([](const HttpTestRequest&) {
            return HttpTestServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", ""};
        });
        const auto start = std::chrono::steady_clock::now();
        const double id = Real("http_get", {S(good.Url("/good").c_str())});
        EXPECT_EQ(Http_WaitingRequests(), 1) << "every one of the places is taken";
        std::vector<NetEvent> events;
        ASSERT_TRUE(RunUntilCompleted(events, 1, std::chrono::seconds(4)))
            << "the good request waited behind the eight";
        EXPECT_EQ(events[0].Real("id"), id);
        EXPECT_EQ(events[0].Real("status"), 0.0);
        EXPECT_EQ(events[0].Text("result"), "hello");
        EXPECT_EQ(Http_RunningWorkers(), HTTP_MAX_WORKERS) << "the eight still run";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        // Each of the eight ends at its time limit, with -1 and no result.
        ASSERT_TRUE(RunUntilCompleted(events, HTTP_MAX_WORKERS + 1, std::chrono::seconds(15)));
        for (size_t i = 1; i < events.size(); ++i) {
            EXPECT_EQ(events[i].Real("status"), -1.0);
            EXPECT_EQ(events[i].Text("result"), "");
        }
        EXPECT_EQ(Http_RunningWorkers(), 0);
    }
}

// Forty requests to a server that sends 1,100 bytes a second (above the floor, far too slow for the megabyte it
// announces) stop counting one after the other, and each keeps running on a thread of its own: all forty run at
// once, and a good request made then completes while every one of them still runs. None of the forty is ended
// early for it: each ends with -1 at its time limit, its connection open that long.
TEST_F(HttpHostile, FortySlowRequestsKeepNoGoodRequestWaitingAndStillEndAtTheirLimit)
{
    constexpr int kSlow = 40;
    Http_Limits().rateWindowSeconds = 600;
    Http_Limits().stallSeconds = 1;
    Http_Limits().totalTimeoutSeconds = 15;
    Http_Limits().maxBodyBytes = 64 << 20;
    const size_t mark = LogSize();
    HostileHttpServer slow(HostileHttpServer::Mode::SlowForItsSize);
    for (int i = 0; i < kSlow; ++i)
        Real("http_get", {S(slow.Url().c_str())});
    std::vector<NetEvent> events;
    ASSERT_TRUE(WaitFor(
        [&] {
            Http_ReapThreads();
            for (NetEvent& e : Drain())
                if (!e.progress) events.push_back(std::move(e));
            return Http_RunningWorkers() == kSlow && Http_WaitingRequests() == 0;
        },
        std::chrono::seconds(30)))
        << Http_RunningWorkers() << " slow requests run, " << Http_WaitingRequests() << " wait";
    ASSERT_TRUE(events.empty()) << "a slow request ended before all of them ran";

    HttpTestServer good([](const HttpTestRequest&) {
        return HttpTestServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", ""};
    });
    const double id = Real("http_get", {S(good.Url("/good").c_str())});
    ASSERT_TRUE(RunUntilCompleted(events, 1, std::chrono::seconds(8))) << "the good request never ended";
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Real("id"), id) << "a slow request ended before the good one";
    EXPECT_EQ(events[0].Real("status"), 0.0);
    EXPECT_EQ(events[0].Text("result"), "hello");
    EXPECT_EQ(Http_RunningWorkers(), kSlow) << "the slow requests still run";

    ASSERT_TRUE(RunUntilCompleted(events, kSlow + 1, std::chrono::seconds(60)));
    for (size_t i = 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i].Real("status"), -1.0);
        EXPECT_EQ(events[i].Text("result"), "");
    }
    EXPECT_TRUE(Logged("curl_easy_perform", mark));
    EXPECT_EQ(Http_RunningWorkers(), 0);
    EXPECT_TRUE(WaitFor([&] { return slow.ClosedByClient().size() == static_cast<size_t>(kSlow); }));
    const auto limit = std::chrono::seconds(Http_Limits().totalTimeoutSeconds);
    for (std::chrono::milliseconds lasted : slow.ClosedByClient())
        EXPECT_GE(lasted, limit - std::chrono::milliseconds(500)) << "a slow request was ended before its limit";
}

// The threads in all stay within their bound: with room for ten, twelve slow requests run ten at a time, and
// the two left wait until threads free up; they are then served, and every one ends at its own time limit.
TEST_F(HttpHostile, StalledRequestsStayWithinTheThreadBound)
{
    constexpr int kSlow = 12;
    Http_Limits().rateWindowSeconds = 600;
    Http_Limits().stallSeconds = 1;
    Http_Limits().totalTimeoutSeconds = 4;
    Http_Limits().maxBodyBytes = 64 << 20;
    Http_Limits().maxThreads = 10;
    HostileHttpServer slow(HostileHttpServer::Mode::SlowForItsSize);
    for (int i = 0; i < kSlow; ++i)
        Real("http_get", {S(slow.Url().c_str())});
    std::vector<NetEvent> events;
    int most = 0;
    bool boundReached = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            Http_ReapThreads();
            most = std::max(most, Http_RunningWorkers());
            if (Http_RunningWorkers() == 10 && Http_WaitingRequests() == kSlow - 10) boundReached = true;
            for (NetEvent& e : Drain())
                if (!e.progress) events.push_back(std::move(e));
            return events.size() >= static_cast<size_t>(kSlow);
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(boundReached) << "the requests never filled the ten threads";
    EXPECT_LE(most, 10);
    for (const NetEvent& e : events)
        EXPECT_EQ(e.Real("status"), -1.0);
    EXPECT_EQ(Http_WaitingRequests(), 0);
    EXPECT_TRUE(WaitFor([&] { return slow.ClosedByClient().size() == static_cast<size_t>(kSlow); }));
    for (std::chrono::milliseconds lasted : slow.ClosedByClient())
        EXPECT_GE(lasted, std::chrono::milliseconds(3500)) << "a slow request was ended before its limit";
}

// The bodies of the running requests together stay within their bound: while one request holds 800,000 bytes
// of its answer, a second whose bytes would take the two past 1.5 MB ends with -1 and the reason, and the first
// then completes whole.
TEST_F(HttpHostile, TheBodiesUnderWayStayWithinTheirBound)
{
    Http_Limits().rateWindowSeconds = 600;
    Http_Limits().totalTimeoutSeconds = 600;
    Http_Limits().maxHeldBytes = 3 << 19;
    const size_t mark = LogSize();
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
    HttpTestServer server([&](const HttpTestRequest&) {
        return HttpTestServer::Answer{head + std::string(800000, 'a'), std::string(200000, 'b')};
    });
    const double first = Real("http_get", {S(server.Url("/first").c_str())});
    std::vector<NetEvent> events;
    ASSERT_TRUE(WaitFor([&] {
        Http_ReapThreads();
        for (NetEvent& e : Drain())
            events.push_back(std::move(e));
        return !events.empty() && events.back().Real("sizeDownloaded") == 800000.0;
    }));
    events.clear();
    const double second = Real("http_get", {S(server.Url("/second").c_str())});
    ASSERT_TRUE(RunUntilCompleted(events, 1));
    EXPECT_EQ(events[0].Real("id"), second);
    EXPECT_EQ(events[0].Real("status"), -1.0);
    EXPECT_EQ(events[0].Text("result"), "");
    EXPECT_TRUE(Logged("responses under way", mark));
    server.ReleaseSecondParts();
    ASSERT_TRUE(RunUntilCompleted(events, 2));
    EXPECT_EQ(events[1].Real("id"), first);
    EXPECT_EQ(events[1].Real("status"), 0.0);
    EXPECT_EQ(events[1].Text("result"), std::string(800000, 'a') + std::string(200000, 'b'));
}

// A request waiting for a silent server when the game ends does not keep the shut-down waiting: it is abandoned.
TEST_F(HttpHostile, ShutDownAbandonsARequestThatWaitsForASilentServer)
{
    Http_Limits().rateWindowSeconds = 600;
    Http_Limits().totalTimeoutSeconds = 600;
    HostileHttpServer silent(HostileHttpServer::Mode::Silent);
    Real("http_get", {S(silent.Url().c_str())});
    EXPECT_TRUE(WaitFor([&] { return silent.Accepted() != 0; }));
    ASSERT_EQ(silent.Accepted(), 1);
    auto shutdown = std::async(std::launch::async, [] { Http_Shutdown(); });
    EXPECT_EQ(shutdown.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the shut-down waits";
    shutdown.wait();
    EXPECT_EQ(Http_RunningWorkers(), 0);
}

} // namespace
