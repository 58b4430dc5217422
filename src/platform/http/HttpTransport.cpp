#include "platform/http/HttpTransport.h"

#include "platform/SeamRegistry.h"

#include "platform/dynlib/DynamicLibrary.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>

namespace platform::http {

namespace {

// libcurl is opened at the first transfer, not linked: it and the two dozen libraries it needs (TLS, Kerberos,
// LDAP, SSH, ...) would otherwise be loaded and set up at every start, before the first frame, by a game that may
// never make a request. Opened by its name through the system's search only, as the link would have found it.
struct CurlLibrary
{
    CURLcode (*globalInit)(long flags) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL* curl, CURLoption option, ...) = nullptr;
    CURLcode (*easyPerform)(CURL* curl) = nullptr;
    CURLcode (*easyGetinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
    void (*easyCleanup)(CURL* curl) = nullptr;
    const char* (*easyStrerror)(CURLcode code) = nullptr;
    curl_slist* (*slistAppend)(curl_slist* list, const char* text) = nullptr;
    void (*slistFreeAll)(curl_slist* list) = nullptr;
};
CurlLibrary g_curl;

constexpr const char* kCurlFile = "libcurl.so.4";

// Opens libcurl and finds its exports: empty when it can be used, otherwise why not (nothing kept).
std::string OpenCurl()
{
    void* library = dynlib::OpenSystemLibrary(kCurlFile);
    if (library == nullptr) return std::string(kCurlFile) + " could not be opened";
    CurlLibrary c;
    dynlib::ExportSearch exports(library);
    exports.Find("curl_global_init", &c.globalInit);
    exports.Find("curl_easy_init", &c.easyInit);
    exports.Find("curl_easy_setopt", &c.easySetopt);
    exports.Find("curl_easy_perform", &c.easyPerform);
    exports.Find("curl_easy_getinfo", &c.easyGetinfo);
    exports.Find("curl_easy_cleanup", &c.easyCleanup);
    exports.Find("curl_easy_strerror", &c.easyStrerror);
    exports.Find("curl_slist_append", &c.slistAppend);
    exports.Find("curl_slist_free_all", &c.slistFreeAll);
    if (exports.Missing() != nullptr) {
        dynlib::Close(library);
        return std::string(kCurlFile) + " lacks " + exports.Missing();
    }
    // Kept open for the rest of the process: transfers may run on any thread at any time.
    g_curl = c;
    return std::string();
}

// The transfer function installed in place of libcurl's, or null.
std::atomic<PerformFunction> g_transport{nullptr};
SEAM_REGISTER(g_transport);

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
    if (g_curl.easyGetinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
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

// Opens and starts libcurl once, at the first call: empty when it started, otherwise why it could not. Never
// destroyed, as libcurl is never closed: a worker may still ask while the process ends.
const std::string& StartFailure()
{
    static const std::string* const failure = [] {
        std::string why = OpenCurl();
        if (why.empty() && g_curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            why = "curl_global_init: the transport could not start";
        return new std::string(std::move(why));
    }();
    return *failure;
}

} // namespace

bool Init()
{
    return StartFailure().empty();
}

PerformFunction SetTransport(PerformFunction perform)
{
    return g_transport.exchange(perform);
}

bool Perform(const Request& request, const Callbacks& callbacks, std::string* error)
{
    if (PerformFunction installed = g_transport.load()) return installed(request, callbacks, error);
    if (!Init()) {
        *error = StartFailure();
        return false;
    }
    CURL* curl = g_curl.easyInit();
    if (curl == nullptr) {
        *error = "curl_easy_init: no transfer handle";
        return false;
    }
    Transfer transfer{&callbacks};
    transfer.curl = curl;
    char message[CURL_ERROR_SIZE] = {};
    g_curl.easySetopt(curl, CURLOPT_ERRORBUFFER, message);
    g_curl.easySetopt(curl, CURLOPT_URL, request.url.c_str());
    g_curl.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    g_curl.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    g_curl.easySetopt(curl, CURLOPT_MAXREDIRS, 10L);
    g_curl.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    g_curl.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    g_curl.easySetopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    if (request.rateWindowSeconds > 0 && request.minBytesPerSecond > 0) {
        // Below the useful rate for the whole window: a peer that trickles is dropped like one that is silent.
        g_curl.easySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.minBytesPerSecond));
        g_curl.easySetopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.rateWindowSeconds));
    }
    if (request.totalTimeoutSeconds > 0)
        g_curl.easySetopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.totalTimeoutSeconds));
    g_curl.easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    g_curl.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    g_curl.easySetopt(curl, CURLOPT_XFERINFODATA, &transfer);
    if (!request.userAgent.empty()) g_curl.easySetopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
    g_curl.easySetopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    g_curl.easySetopt(curl, CURLOPT_HEADERDATA, &transfer);
    g_curl.easySetopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    g_curl.easySetopt(curl, CURLOPT_WRITEDATA, &transfer);
    // No cache is consulted or written.
    curl_slist* headers = g_curl.slistAppend(nullptr, "Cache-Control: no-cache");
    for (const std::string& h : request.headers)
        headers = g_curl.slistAppend(headers, h.c_str());
    // The transport adds no "Expect: 100-continue" wait of its own.
    headers = g_curl.slistAppend(headers, "Expect:");
    g_curl.easySetopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.method == "GET") {
        g_curl.easySetopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        g_curl.easySetopt(curl, CURLOPT_POST, 1L);
    } else {
        g_curl.easySetopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.method != "GET" && (request.bodySize > 0 || request.method == "POST")) {
        static const char kEmpty[] = "";
        g_curl.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodySize));
        g_curl.easySetopt(curl, CURLOPT_POSTFIELDS,
                         request.body != nullptr ? reinterpret_cast<const char*>(request.body) : kEmpty);
    }
    CURLcode code = g_curl.easyPerform(curl);
    if (code == CURLE_OK) FinishHeaders(&transfer);
    g_curl.slistFreeAll(headers);
    g_curl.easyCleanup(curl);
    if (code != CURLE_OK) {
        *error = std::string("curl_easy_perform: ") + (message[0] != '\0' ? message : g_curl.easyStrerror(code));
        return false;
    }
    return true;
}

} // namespace platform::http
