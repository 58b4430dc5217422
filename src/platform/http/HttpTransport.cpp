#include "platform/http/HttpTransport.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace platform::http {

namespace {

// The transfer function installed in place of libcurl's, or null.
std::atomic<PerformFunction> g_transport{nullptr};

struct Transfer
{
    const Callbacks* callbacks;
    bool headersDone = false;
    CURL* curl = nullptr;
};

void FinishHeaders(Transfer* t)
{
    if (t->headersDone) return;
    t->headersDone = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
    if (t->callbacks->onHeadersDone) t->callbacks->onHeadersDone(static_cast<int64_t>(length));
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        t->headersDone = false;
        int32_t status = 0;
        size_t space = line.find(' ');
        if (space != std::string::npos) status = std::atoi(line.c_str() + space + 1);
        if (t->callbacks->onStatus) t->callbacks->onStatus(status);
    } else if (!line.empty()) {
        if (t->callbacks->onHeader) t->callbacks->onHeader(line);
    }
    return n;
}

size_t OnData(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    FinishHeaders(t);
    if (t->callbacks->onData && !t->callbacks->onData(reinterpret_cast<const uint8_t*>(data), n)) return 0;
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    return t->callbacks->keepGoing && !t->callbacks->keepGoing() ? 1 : 0;
}

} // namespace

bool Init()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

PerformFunction SetTransport(PerformFunction perform)
{
    return g_transport.exchange(perform);
}

bool Perform(const Request& request, const Callbacks& callbacks, std::string* error)
{
    if (PerformFunction installed = g_transport.load()) return installed(request, callbacks, error);
    if (!Init()) {
        *error = "curl_global_init: the transport could not start";
        return false;
    }
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        *error = "curl_easy_init: no transfer handle";
        return false;
    }
    Transfer transfer{&callbacks};
    transfer.curl = curl;
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    if (request.idleTimeoutSeconds > 0) {
        // Less than a byte a second over the idle time: nothing is moving.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.idleTimeoutSeconds));
    }
    if (request.totalTimeoutSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.totalTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    if (!request.userAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // No cache is consulted or written.
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    for (const std::string& h : request.headers)
        headers = curl_slist_append(headers, h.c_str());
    // The transport adds no "Expect: 100-continue" wait of its own.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.method != "GET" && (request.bodySize > 0 || request.method == "POST")) {
        static const char kEmpty[] = "";
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodySize));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS,
                         request.body != nullptr ? reinterpret_cast<const char*>(request.body) : kEmpty);
    }
    CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) FinishHeaders(&transfer);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) {
        *error = std::string("curl_easy_perform: ") + (message[0] != '\0' ? message : curl_easy_strerror(code));
        return false;
    }
    return true;
}

} // namespace platform::http
