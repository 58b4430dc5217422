/*
 * Runs the script-level HTTP functions against a test server and checks both ends: the events the
 * client delivers and the requests the server recorded. A test starts a request through Real, then
 * passes a vector to Run, which reaps transfers and drains the event queue into it until a
 * condition holds. The vector keeps what earlier Run calls added, so conditions count completions
 * from its start. Where timing matters, the server holds back answers or second parts until the
 * test releases them, which fixes the order without sleeps.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "io/HttpBuiltins.h"
#include "io/HttpClient.h"
#include "io/HttpTestServer.h"
#include "io/NetworkFixture.h"
#include "library/DsBuiltins.h"
#include "support/SaveAreaScope.h"
#include "support/WaitFor.h"

namespace {

// Builds a complete 200 answer whose announced length comes from body.size(), so a NUL inside the
// body counts like any other byte. The extra headers go in just before the blank line, so each of
// them must bring its own "\r\n"; without it the header block would not end where it should.
std::string Response(const std::string& body, const std::string& extraHeaders = "")
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

class HttpTest : public NetworkFixture
{
protected:
    void SetUp() override
    {
        NetworkFixture::SetUp();
        InitHttpFunctions();
    }
    // Undoes SetUp in reverse: the client is shut down while the base fixture is still in place.
    void TearDown() override
    {
        Http_Shutdown();
        NetworkFixture::TearDown();
    }

    // Reaps finished transfers and drains the queue until `done` holds or the bound passes.
    bool Run(std::vector<NetEvent>& events, const std::function<bool()>& done)
    {
        // The condition is checked after each reap and drain, so it sees the events of that same
        // pass. Progress events are appended along with completions, which is why callers count
        // with Completed rather than with events.size().
        return WaitFor([&] {
            Http_ReapThreads();
            for (NetEvent& e : Drain())
                events.push_back(std::move(e));
            return done();
        });
    }
    static size_t Completed(const std::vector<NetEvent>& events)
    {
        size_t n = 0;
        for (const NetEvent& e : events)
            if (!e.progress) ++n;
        return n;
    }
    // A map of header entries (key, value) for http_request.
    static int32_t HeaderMap(std::initializer_list<std::pair<const char*, RValue>> entries)
    {
        // The map is created before the lock is taken; the lock then covers the lookup and the
        // additions until the return. The key value is a temporary made anew for each entry and
        // freed once it has been added.
        int32_t map = DsMap_CreateWithPairs(0);
        DS_Lock ds;
        CDS_Map* m = DsMap_Get(map);
        for (const auto& [key, value] : entries) {
            RValue k = RValue_MakeUndefined();
            RValue_SetString(&k, key);
            m->Add(&k, &value);
            RValue_Free(&k);
        }
        return map;
    }
};

TEST_F(HttpTest, GetDeliversTheTextUpToItsFirstNulWithStatusAndFirstOfRepeatedHeaders)
{
    HttpTestServer server([](const HttpTestRequest&) {
        // The explicit 10 keeps the bytes behind the NUL (5 + 1 + 4); built from the bare literal,
        // the string would end at "hello" and the cut made by the client would go untested.
        return HttpTestServer::Answer{Response(std::string("hello\0tail", 10), "X-Twice: first\r\nX-Twice: second\r\n"), ""};
    });
    double id = Real("http_get", {S(server.Url("/page?x=1").c_str())});
    ASSERT_GE(id, 0.0);
    std::vector<NetEvent> events;
    ASSERT_TRUE(Run(events, [&] { return Completed(events) == 1; }));
    const NetEvent& e = events.back();
    EXPECT_EQ(e.number, 62);
    EXPECT_EQ(e.Real("id"), id);
    EXPECT_EQ(e.Text("url"), server.Url("/page?x=1"));
    EXPECT_EQ(e.Text("result"), "hello");
    EXPECT_EQ(e.Real("http_status"), 200.0);
    EXPECT_EQ(e.Real("status"), 0.0);
    EXPECT_EQ(e.headers.at("X-Twice"), "first");
    // The header map goes with the request.
    EXPECT_EQ(DsMap_Get(static_cast<int32_t>(e.Real("response_headers"))), nullptr);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].line, "GET /page?x=1 HTTP/1.1");
    EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "Quillmont HTTP");
}

// Texts received in place: a body without an announced length grows as it arrives, a body whose length is
// announced is kept at that size; either ends at its first NUL byte, wherever the parts of the body fall.
TEST_F(HttpTest, LongTextsWithAndWithoutALengthEndAtTheirFirstNul)
{
    // A repeating alphabet rather than one letter, so a part of the body that is lost or put in
    // the wrong place changes the text.
    std::string body(300000, 'x');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    std::string withZero = body;
    // With the NUL at index 200001, exactly 200,001 characters come before it, hence the substr(0,
    // 200001) in the expected texts.
    withZero[200001] = '\0';
    struct Case
    {
        std::string answer;
        std::string expected;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body, body},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + withZero, withZero.substr(0, 200001)},
        {Response(withZero), withZero.substr(0, 200001)},
        {Response(body), body},
    };
    for (const Case& c : cases) {
        HttpTestServer server([&](const HttpTestRequest&) { return HttpTestServer::Answer{c.answer, ""}; });
        Real("http_get", {S(server.Url("/long").c_str())});
        std::vector<NetEvent> events;
        ASSERT_TRUE(Run(events, [&] { return Completed(events) == 1; }));
        const NetEvent& e = events.back();
        EXPECT_EQ(e.Real("status"), 0.0);
        EXPECT_EQ(e.Text("result").size(), c.expected.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print texts of up to 300,000
        // characters; the size check above gives the useful number.
        EXPECT_TRUE(e.Text("result") == c.expected);
    }
}

TEST_F(HttpTest, OnlyHttpAndHttpsAddressesWithTheirCaseAreRequested)
{
    EXPECT_EQ(Real("http_get", {S("HTTP://127.0.0.1/")}), -1.0);
    EXPECT_EQ(Real("http_get", {S("file:///etc/passwd")}), -1.0);
    EXPECT_EQ(Real("http_post_string", {S("ftp://x/"), S("a=b")}), -1.0);
    // The refused calls must leave nothing behind either: the list of pending requests is still
    // empty.
    EXPECT_EQ(AsyncRequest_Head(), nullptr);
}

// Both header maps claim a length of 3. For the text the claim is overridden and all six bytes of
// "abcdef" go out with length 6; for the buffer it holds, so of ten bytes only "012" is sent.
TEST_F(HttpTest, TextBodyIsSentWholeWithItsRealLengthAndBufferBodyIsCutByContentLength)
{
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Answer{Response("ok"), ""}; });
    int32_t textHeaders = HeaderMap({{"Content-Type", [] {
                                          RValue v = RValue_MakeUndefined();
                                          RValue_SetString(&v, "application/json");
                                          return v;
                                      }()},
                                     {"Content-Length", RValue_MakeReal(3)}});
    Real("http_request", {S(server.Url("/t").c_str()), S("POST"), R(textHeaders), S("abcdef")});
    int32_t buffer = BufferOf("0123456789");
    int32_t bufferHeaders = HeaderMap({{"Content-Length", RValue_MakeReal(3)}});
    Real("http_request", {S(server.Url("/b").c_str()), S("PUT"), R(bufferHeaders), R(buffer)});
    std::vector<NetEvent> events;
    ASSERT_TRUE(Run(events, [&] { return Completed(events) == 2; }));
    std::vector<HttpTestRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The two requests run side by side and may reach the server in either order, so they are told
    // apart by their request line, not by their index.
    for (const HttpTestRequest& r : requests) {
        if (r.line.rfind("POST /t", 0) == 0) {
            EXPECT_EQ(r.Header("Content-Length"), "6");
            EXPECT_EQ(r.Header("Content-Type"), "application/json");
            EXPECT_EQ(r.body, "abcdef");
        } else {
            EXPECT_EQ(r.line, "PUT /b HTTP/1.1");
            EXPECT_EQ(r.Header("Content-Length"), "3");
            EXPECT_EQ(r.body, "012");
        }
    }
}

TEST_F(HttpTest, ResponseIntoAnEmptyBufferReportsItsLength)
{
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Answer{Response("payload"), ""}; });
    // Created with size 1 and the growing type, so the seven bytes of "payload" make it grow.
    int32_t buffer = Buffer_Create(1, BUFFER_GROW, 1);
    EXPECT_GE(Real("http_request", {S(server.Url("/").c_str()), S("GET"), R(-1), R(buffer)}), 0.0);
    // Read before Run has reaped anything: the pending request holds one reference to the buffer,
    // and the count must be back at 0 after completion.
    EXPECT_EQ(Buffer_Get(buffer)->RefCount(), 1);
    std::vector<NetEvent> events;
    ASSERT_TRUE(Run(events, [&] { return Completed(events) == 1; }));
    EXPECT_EQ(events.back().Real("contentLength"), 7.0);
    EXPECT_EQ(events.back().Real("sizeDownloaded"), 7.0);
    // With a target buffer, the result is the number of bytes received instead of the text.
    EXPECT_EQ(events.back().Real("result"), 7.0);
    IBuffer* b = Buffer_Get(buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->Data()), 7), "payload");
    EXPECT_EQ(b->RefCount(), 0);
}

TEST_F(HttpTest, NineRequestsAtOnceRunEightAndStartTheNinthWhenASlotFrees)
{
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Answer{Response("x"), ""}; });
    // Holding the answers before the first request keeps any of the nine from finishing while the
    // counts below are read.
    server.Hold(true);
    for (int i = 0; i < 9; ++i)
        ASSERT_GE(Real("http_get", {S(server.Url("/" + std::to_string(i)).c_str())}), 0.0);
    EXPECT_EQ(Http_RunningWorkers(), 8);
    EXPECT_EQ(Http_WaitingRequests(), 1);
    std::vector<NetEvent> events;
    // Waits until eight requests have arrived at the server, so that ReleaseOne has a held request
    // to answer.
    ASSERT_TRUE(Run(events, [&] { return server.Waiting() == 8; }));
    server.ReleaseOne();
    ASSERT_TRUE(Run(events, [&] { return Completed(events) == 1; }));
    // By the time the first completion is seen, its slot must have been refilled: 8 - 1 + 1
    // running and none waiting.
    EXPECT_EQ(Http_WaitingRequests(), 0);
    EXPECT_EQ(Http_RunningWorkers(), 8);
    server.ReleaseAll();
    ASSERT_TRUE(Run(events, [&] { return Completed(events) == 9; }));
    EXPECT_EQ(Http_RunningWorkers(), 0);
}

TEST_F(HttpTest, ClosedPortReportsFailureWithTheDefaultStatus)
{
    // Binding to port 0 lets the system choose a free port; once the socket is closed nothing
    // listens there, so the connection fails.
    platform::net::Handle probe = platform::net::CreateStream();
    platform::net::BindAny(probe, 0);
    int port = platform::net::LocalPort(probe);
    platform::net::Close(probe);
    Real("http_get", {S(("http://127.0.0.1:" + std::to_string(port) + "/").c_str())});
    std::vector<NetEvent> events;
    ASSERT_TRUE(Run(events, [&] { return Completed(events) == 1; }));
    EXPECT_EQ(events.back().Real("status"), -1.0);
    // The HTTP status stays at its default of 200 although no answer came, so a failure shows in
    // "status" and not here.
    EXPECT_EQ(events.back().Real("http_status"), 200.0);
    EXPECT_EQ(events.back().Text("result"), "");
}

TEST_F(HttpTest, ProgressEventsWhileTheBodyArrives)
{
    HttpTestServer server([](const HttpTestRequest&) {
        return HttpTestServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfirst", "-last"};
    });
    Real("http_get", {S(server.Url("/slow").c_str())});
    std::vector<NetEvent> events;
    // The server has sent 5 of the 10 announced bytes and keeps the rest, so the wait ends on a
    // progress event showing exactly 5. Releasing the second part earlier could let the transfer
    // finish before that event was seen.
    ASSERT_TRUE(Run(events, [&] {
        return !events.empty() && events.back().progress && events.back().Real("sizeDownloaded") == 5.0;
    }));
    EXPECT_EQ(events.back().Real("contentLength"), 10.0);
    server.ReleaseSecondParts();
    ASSERT_TRUE(Run(events, [&] { return Completed(events) == 1; }));
    EXPECT_EQ(events.back().Text("result"), "first-last");
}

TEST_F(HttpTest, GetFileWritesIntoTheSaveAreaAndFailsWhenNothingCame)
{
    SaveAreaScope scope;
    ASSERT_TRUE(scope.Enter("http-test"));
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Answer{Response("file body"), ""}; });
    Real("http_get_file", {S(server.Url("/f").c_str()), S("downloads/got.txt")});
    std::vector<NetEvent> events;
    ASSERT_TRUE(Run(events, [&] { return Completed(events) == 1; }));
    EXPECT_EQ(events.back().Real("status"), 0.0);
    // For a file download the result is the path written to, not the content, so the body is
    // checked by reading that file back.
    std::string path = events.back().Text("result");
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "file body");
    EXPECT_NE(path.find("downloads/got.txt"), std::string::npos);

    platform::net::Handle probe = platform::net::CreateStream();
    platform::net::BindAny(probe, 0);
    int port = platform::net::LocalPort(probe);
    platform::net::Close(probe);
    Real("http_get_file", {S(("http://127.0.0.1:" + std::to_string(port) + "/").c_str()), S("other.txt")});
    // The vector still holds the first download's completion, so the failed one is the second.
    ASSERT_TRUE(Run(events, [&] { return Completed(events) == 2; }));
    EXPECT_EQ(events.back().Real("status"), -1.0);
    scope.Leave();
}

} // namespace
