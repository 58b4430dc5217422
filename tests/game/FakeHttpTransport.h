// An HTTP transport for the game's tests: while it lives it stands in for libcurl under the runner's HTTP client,
// records every request the client makes (address, method, header lines, body) and answers each with the status
// and body the test set, or fails it as a connection that never came about. It runs on the client's worker
// threads, so what it keeps is guarded by a lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/HttpTransport.h"

class FakeHttpTransport
{
public:
    struct Sent
    {
        std::string url;
        std::string method;
        std::vector<std::string> headers;
        std::string body;
    };

    FakeHttpTransport()
    {
        s_active = this;
        m_previous = platform::http::SetTransport(&Perform);
    }
    ~FakeHttpTransport()
    {
        platform::http::SetTransport(m_previous);
        s_active = nullptr;
    }
    FakeHttpTransport(const FakeHttpTransport&) = delete;
    FakeHttpTransport& operator=(const FakeHttpTransport&) = delete;

    // The answer to the requests from now on: a status and a body, or (connected false) no connection at all.
    void Answer(int32_t status, const std::string& body, bool connected = true)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_status = status;
        m_body = body;
        m_connected = connected;
    }
    std::vector<Sent> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_sent;
    }

private:
    static bool Perform(const platform::http::Request& request, const platform::http::Callbacks& callbacks,
                        std::string* error)
    {
        FakeHttpTransport* self = s_active;
        Sent sent{request.url, request.method, request.headers,
                  std::string(reinterpret_cast<const char*>(request.body), request.body != nullptr ? request.bodySize : 0)};
        int32_t status;
        std::string body;
        bool connected;
        {
            std::lock_guard<std::mutex> lock(self->m_lock);
            self->m_sent.push_back(std::move(sent));
            status = self->m_status;
            body = self->m_body;
            connected = self->m_connected;
        }
        if (!connected) {
            *error = "connect: the test's transport has no peer";
            return false;
        }
        if (callbacks.onStatus) callbacks.onStatus(status);
        if (callbacks.onHeader) callbacks.onHeader("Content-Type: application/json");
        if (callbacks.onHeadersDone) callbacks.onHeadersDone(static_cast<int64_t>(body.size()));
        if (!body.empty() && callbacks.onData)
            callbacks.onData(reinterpret_cast<const uint8_t*>(body.data()), body.size());
        return true;
    }

    static inline FakeHttpTransport* s_active = nullptr;
    platform::http::PerformFunction m_previous = nullptr;
    mutable std::mutex m_lock;
    std::vector<Sent> m_sent;
    int32_t m_status = 200;
    std::string m_body = "{}";
    bool m_connected = true;
};
