// HTTP transfers over libcurl, for the runner's HTTP client: one blocking transfer per call, made on the
// caller's (worker) thread. Redirects are followed (http and https only), TLS peers are verified, and the
// response's status, header lines and body bytes reach the caller through callbacks as they arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::http {

// Readies the transport for use from any thread: false when it cannot work at all.
bool Init();

struct Request
{
    std::string url;
    std::string method = "GET";        // "GET", "POST" or any other verb
    std::vector<std::string> headers;  // "Name: value" lines without their line ends
    const uint8_t* body = nullptr;     // sent when bodySize > 0 (or for a POST, even when empty)
    size_t bodySize = 0;
    std::string userAgent;
    // The transfer fails when it moves fewer than minBytesPerSecond bytes a second for rateWindowSeconds on end
    // (no byte at all included; 0: no such limit), or when it takes longer than the overall time-out (0: no
    // limit).
    int32_t minBytesPerSecond = 0;
    int32_t rateWindowSeconds = 0;
    int32_t totalTimeoutSeconds = 0;
};

struct Callbacks
{
    // The status line of a response starts a new block of header lines (after a redirect, the next one).
    std::function<void(int32_t status)> onStatus;
    // One header line, without its line end.
    std::function<void(const std::string& line)> onHeader;
    // The announced body length, once the headers are complete (-1 when none was announced).
    std::function<void(int64_t length)> onHeadersDone;
    // Body bytes; false stops the transfer.
    std::function<bool(const uint8_t* data, size_t size)> onData;
    // Asked now and then while the transfer runs, data or not; false abandons it.
    std::function<bool()> keepGoing;
};

// Runs the transfer: true when it completed; otherwise false with the failure in *error ("call: message", or
// "libcurl.so.4 could not be opened" / "libcurl.so.4 lacks <export>" when the library cannot be used).
bool Perform(const Request& request, const Callbacks& callbacks, std::string* error);

// A test double: a transfer function in place of libcurl's (tests install one that answers without a network); it is called on
// the worker threads with Perform's contract. Null restores libcurl. Returns the one in force before.
using PerformFunction = bool (*)(const Request& request, const Callbacks& callbacks, std::string* error);
PerformFunction SetTransport(PerformFunction perform);

} // namespace platform::http
