// A small HTTP server for the HTTP client's tests: it listens on a loopback ephemeral port, serves each
// connection on a thread of its own, records every request (request line, headers, body) and answers with what
// the test's handler returns. Answers can be held back until the test releases them, and a handler can send its
// answer in two parts with a pause between.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Sockets.h"

struct HttpTestRequest
{
    std::string line; // "GET /path HTTP/1.1"
    std::string headers;
    std::string body;

    // The stored header text starts and ends with a line break, so the first header matches like
    // the others and the value's end is found. The name must match in case, with one space after
    // the colon. In "\r\nHost: a\r\n" the match for "Host" is at 0, so the value starts at 0 + 4 +
    // 4 = 8 and ends at 9.
    std::string Header(const std::string& name) const
    {
        size_t at = headers.find("\r\n" + name + ": ");
        if (at == std::string::npos) return "<none>";
        at += name.size() + 4;
        return headers.substr(at, headers.find("\r\n", at) - at);
    }
};

class HttpTestServer
{
public:
    // The answer to a request: the bytes sent first, and (when not empty) the bytes sent once the test calls
    // ReleaseSecondParts.
    struct Answer
    {
        std::string first;
        std::string second;
    };
    using Handler = std::function<Answer(const HttpTestRequest&)>;

    // Port 0 lets the system choose a free port, so the number is read back after the bind. The
    // accept thread starts last, once the listener and the port are set.
    explicit HttpTestServer(Handler handler) : m_handler(std::move(handler))
    {
        m_listener = platform::net::CreateStream();
        platform::net::SetReuseAddress(m_listener, true);
        platform::net::BindAny(m_listener, 0);
        platform::net::Listen(m_listener, 64);
        m_port = platform::net::LocalPort(m_listener);
        m_acceptor = std::thread([this] { AcceptLoop(); });
    }
    // The stop flag is set before ReleaseAll wakes the waiting threads, so they find it set. The
    // acceptor is joined before the loop over m_connections because it is the thread that adds to
    // that vector.
    ~HttpTestServer()
    {
        m_stop = true;
        ReleaseAll();
        platform::net::Close(m_listener);
        if (m_acceptor.joinable()) m_acceptor.join();
        for (std::thread& t : m_connections)
            if (t.joinable()) t.join();
    }

    int port() const { return m_port; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    // Answers wait until released when holding is on.
    void Hold(bool on)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = on;
    }
    // Adds one credit, which a single held answer uses up; a credit given before the request
    // arrives is kept. All waiters are notified because those waiting for a second part share the
    // condition variable.
    void ReleaseOne()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_released;
        m_changed.notify_all();
    }
    // The second-part flag is not reset afterwards, so later two-part answers go out without a
    // pause.
    void ReleaseAll()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = false;
        m_releaseSecond = true;
        m_changed.notify_all();
    }
    void ReleaseSecondParts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_releaseSecond = true;
        m_changed.notify_all();
    }
    std::vector<HttpTestRequest> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // A request that is not held raises and lowers the count under one lock, so it does not show
    // here.
    int Waiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }

private:
    void AcceptLoop()
    {
        // A non-blocking listener lets the loop look at m_stop about once a millisecond instead of
        // staying inside Accept.
        platform::net::SetNonBlocking(m_listener, true);
        while (!m_stop) {
            platform::net::Handle h = platform::net::Accept(m_listener, nullptr, nullptr);
            if (h == platform::net::kInvalidHandle) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connections.emplace_back([this, h] { Serve(h); });
        }
    }

    void Serve(platform::net::Handle h)
    {
        // On some platforms an accepted socket inherits the listener's non-blocking mode.
        platform::net::SetNonBlocking(h, false);
        platform::net::SetReceiveTimeout(h, 2000);
        std::string in;
        HttpTestRequest request;
        size_t headerEnd = std::string::npos;
        size_t wanted = 0;
        char chunk[4096];
        for (;;) {
            if (headerEnd != std::string::npos && in.size() >= headerEnd + 4 + wanted) break;
            int64_t r = platform::net::Receive(h, chunk, sizeof chunk);
            if (r <= 0) {
                // A timeout is tried again until the server stops. A closed connection or another
                // error ends the loop, and the handler still gets whatever was parsed.
                if (r < 0 && platform::net::WouldBlock(platform::net::LastError()) && !m_stop) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                break;
            }
            in.append(chunk, static_cast<size_t>(r));
            // The whole buffer is searched because the blank line can be split between two
            // receives.
            if (headerEnd == std::string::npos && (headerEnd = in.find("\r\n\r\n")) != std::string::npos) {
                request.line = in.substr(0, in.find("\r\n"));
                request.headers = in.substr(in.find("\r\n"), headerEnd - in.find("\r\n") + 2);
                std::string length = request.Header("Content-Length");
                wanted = length == "<none>" ? 0 : std::stoul(length);
            }
        }
        if (headerEnd != std::string::npos) request.body = in.substr(headerEnd + 4, wanted);
        // The handler runs without the lock, so it may call the server's own methods, and calls
        // for different connections can overlap.
        Answer answer = m_handler(request);
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Recorded before the answer is sent, so a client that has its answer finds its
            // request in Requests().
            m_requests.push_back(request);
            ++m_waiting;
            m_changed.wait(lock, [this] { return !m_holding || m_released > 0 || m_stop; });
            if (m_holding && m_released > 0) --m_released;
            --m_waiting;
        }
        platform::net::Send(h, answer.first.data(), answer.first.size());
        if (!answer.second.empty()) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_releaseSecond || m_stop; });
            lock.unlock();
            platform::net::Send(h, answer.second.data(), answer.second.size());
        }
        platform::net::Close(h);
    }

    Handler m_handler;
    platform::net::Handle m_listener = platform::net::kInvalidHandle;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    int m_released = 0;
    bool m_releaseSecond = false;
    int m_waiting = 0;
    std::vector<HttpTestRequest> m_requests;
};
