// Ends a wait the program under test should never make on a peer: unless the test says it is done within the
// bound, the watchdog's thread closes the peer's end of the connection. Closing a connection with unread bytes
// resets it, which releases a send blocked on the other end, so a test of sends that must never wait fails
// (Fired) instead of hanging. The peer's handle is shared through an atomic: whoever takes it closes it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/net/Sockets.h"

class PeerWatchdog
{
public:
    PeerWatchdog(std::atomic<platform::net::Handle>& peer, std::chrono::milliseconds bound)
        : m_thread([this, &peer, bound] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_cv.wait_for(lock, bound, [this] { return m_done; })) return;
              const platform::net::Handle h = peer.exchange(platform::net::kInvalidHandle);
              if (h != platform::net::kInvalidHandle) platform::net::Close(h);
              m_fired = true;
          })
    {
    }
    ~PeerWatchdog() { Done(); }
    PeerWatchdog(const PeerWatchdog&) = delete;
    PeerWatchdog& operator=(const PeerWatchdog&) = delete;

    void Done()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    // Whether the bound passed and the peer's connection was closed.
    bool Fired() const { return m_fired; }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};
