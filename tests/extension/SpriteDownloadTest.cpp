// Sprites whose image comes from a web address, served by a loopback HTTP server: added by the fixture library
// through its runner interface (a pending sprite, a GET with the runner's completion and clean-up) and by the
// runner's own sprite routine; the image-loaded event and its map, failed and undecodable downloads, and a
// library's own completion reading the answer from the request.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/CInstance.h"
#include "core/Console.h"
#include "NativeFixtureBundle.h"
#include "extension/NativeCalls.h"
#include "extension/RunnerInterface.h"
#include "extension/RunnerInterfaceTable.h"
#include "render/PngImage.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteDownload.h"
#include "graphics/SpriteTable.h"
#include "render/TextureTable.h"
#include "io/HttpClient.h"
#include "io/HttpTestServer.h"
#include "io/NetworkFixture.h"
#include "support/WaitFor.h"

namespace {

// Serves images from a loopback server, starts downloads through the native fixture library or
// through Sprite_Add, and checks the sprite before and after its bytes arrive. A sprite id is
// valid at once, but its frames appear only after the transfer has been reaped and the event queue
// drained, which Events does in a bounded wait. The library tests call OfferTable before any other
// fixture function, since the library reaches the runner through that table. Console lines are
// hooked into this vector, where the decode message is counted.
std::vector<std::string> g_lines;

std::string Answer(const std::string& status, const std::string& body)
{
    // The length comes from the string's size, not from a terminator, so a body with a NUL inside
    // is announced whole: the seven bytes of "made\0it" give "Content-Length: 7".
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A 12 x 6 strip: green, with a red pixel in the top-left corner and a blue one at (7, 2).
std::string StripPng()
{
    // A pixel holds alpha in its top byte, then blue, green and red, so 0xFF00FF00 is opaque green
    // and 0xFF0000FF opaque red.
    std::vector<uint32_t> pixels(12 * 6, 0xFF00FF00u);
    pixels[0] = 0xFF0000FFu;
    // Row 2, column 7. Cut into two frames of 6 columns, it becomes column 1 of the second frame,
    // which is where the first test looks for it.
    pixels[2 * 12 + 7] = 0xFFFF0000u;
    std::vector<uint8_t> png = PNG_Encode(pixels.data(), 12, 6);
    return std::string(png.begin(), png.end());
}

class SpriteDownloadTest : public NetworkFixture
{
protected:
    NativeFixtureBundle m_bundle;
    void SetUp() override
    {
        NetworkFixture::SetUp();
        Sprite_Init();
        DLL_FreeAll();
        g_lines.clear();
        Console_SetDebuggerHook([](const char* text) { g_lines.emplace_back(text); });
    }
    void TearDown() override
    {
        Console_SetDebuggerHook(nullptr);
        // Transfers are stopped before the requests they serve are freed.
        Http_Shutdown();
        AsyncRequest_FreeAll();
        CInstance_DeleteAll();
        Sprite_FreeAll();
        Texture_FreeAll(); // the downloaded frames' texture slots
        // Unbound after the requests are freed, because their completions and clean-ups can be the
        // library's own code.
        DLL_FreeAll();
        NetworkFixture::TearDown();
    }

    // Binds the fixture library and hands it the runner interface as the extension set-up does.
    void OfferTable()
    {
        bool flags[17] = {};
        int32_t init = DLL_Define(TAVRINE_NATIVE_FIXTURE, ZB_EXTENSION_INITIALISE_EXPORT, 0, 0, flags, false);
        ASSERT_GE(init, 0);
        // A local, so its address is good only during the call below.
        ZBRunnerInterface table;
        Extension_FillRunnerInterface(&table);
        using Initialise = void (*)(const ZBRunnerInterface*, size_t);
        // The cast has to match the export's real signature; the compiler can't check it.
        reinterpret_cast<Initialise>(DLL_GetEntry(init)->entry)(&table, sizeof(table));
    }
    // Binds one export of the fixture library and calls it, giving its result as a number. In
    // `kinds`, 1 marks a text argument and 2 a number; only the 1s set a flag, so `kinds` and
    // `args` must agree position by position. The flag array has 17 places, which bounds the
    // length of `kinds`.
    double CallFixture(const char* name, std::vector<int> kinds, std::vector<RValue> args)
    {
        bool flags[17] = {};
        for (size_t i = 0; i < kinds.size(); ++i)
            flags[i] = kinds[i] == 1;
        int32_t index = DLL_Define(TAVRINE_NATIVE_FIXTURE, name, 0, static_cast<int32_t>(kinds.size()), flags, false);
        EXPECT_GE(index, 0) << name;
        RValue result = RValue_MakeUndefined();
        DLL_Call(nullptr, nullptr, index, static_cast<int32_t>(args.size()), args.data(), &result);
        return RValue_ToReal(&result);
    }
    double SpriteFromLibrary(const std::string& url, int frames, int xorigin, int yorigin)
    {
        return CallFixture("fx_sprite_from_url", {1, 2, 2, 2}, {S(url.c_str()), R(frames), R(xorigin), R(yorigin)});
    }
    // Reaps transfers and drains the queue until `count` complete events arrived or the bound passes.
    std::vector<NetEvent> Events(size_t count)
    {
        std::vector<NetEvent> events;
        WaitFor([&] {
            // Reaped before draining, so that a transfer which has just ended can deliver its
            // event in the same round.
            Http_ReapThreads();
            // Progress events are dropped and don't count. One drain can bring several complete
            // events, so the result may be longer than `count`.
            for (NetEvent& e : Drain())
                if (!e.progress) events.push_back(std::move(e));
            return events.size() >= count;
        });
        // A wait that runs out isn't reported here; the callers assert the size before they index
        // the result.
        return events;
    }
};

TEST_F(SpriteDownloadTest, ALibraryLoadsASpriteFromAWebAddress)
{
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Answer{Answer("200 OK", StripPng()), ""}; });
    OfferTable();
    const std::string url = server.Url("/strip.png");
    const int32_t sprite = static_cast<int32_t>(SpriteFromLibrary(url, 2, 3, 4));
    ASSERT_GE(sprite, 0);
    ASSERT_TRUE(Sprite_Exists(sprite)) << "the sprite is there before its image";
    EXPECT_FALSE(Sprite_Get(sprite)->HasFrames());
    // Until a real name is given the sprite goes by "__newsprite" and its id. The name is still
    // there after loading, as checked at the end.
    EXPECT_EQ(Sprite_Find(("__newsprite" + std::to_string(sprite)).c_str()), sprite);

    std::vector<NetEvent> events = Events(1);
    ASSERT_EQ(events.size(), 1u);
    const NetEvent& e = events[0];
    EXPECT_EQ(e.number, 60);
    // Exactly the four fields read below, so an added field fails here.
    EXPECT_EQ(e.fields.size(), 4u);
    EXPECT_EQ(e.Text("filename"), url);
    EXPECT_EQ(e.Real("id"), sprite);
    EXPECT_EQ(e.Real("http_status"), 200.0);
    EXPECT_EQ(e.Real("status"), 0.0);

    CSprite* s = Sprite_Get(sprite);
    ASSERT_NE(s, nullptr);
    // The 12-pixel strip was asked for as 2 frames, hence 12 / 2 = 6 pixels each.
    EXPECT_EQ(s->m_frameCount, 2);
    EXPECT_EQ(s->m_width, 6);
    EXPECT_EQ(s->m_height, 6);
    EXPECT_EQ(s->m_xorigin, 3);
    EXPECT_EQ(s->m_yorigin, 4);
    ASSERT_EQ(s->m_bitmaps.size(), 2u);
    EXPECT_EQ(s->m_bitmaps[1].pixels[2 * 6 + 1], 0xFFFF0000u) << "the blue pixel lies in the second frame";
    EXPECT_EQ(s->m_bitmaps[0].pixels[0], 0xFF0000FFu) << "no background removal was asked for";
    EXPECT_EQ(s->m_index, sprite);
    EXPECT_EQ(s->m_name, "__newsprite" + std::to_string(sprite));
    EXPECT_EQ(AsyncRequest_Head(), nullptr) << "the request and its record are gone";
}

// What a failed or useless download leaves: the event still comes, the sprite stays without frames.
struct FailedDownload
{
    const char* path;
    std::string answer;
    // Not enough to tell success: the closed connection is expected to report 200 as well, and
    // only `status` shows that nothing came.
    double httpStatus;
    // -1 only in the row where no bytes arrive. A 404 with a body, or bytes that are no image,
    // still gives 0.
    double status;
    // Set for the 200 answers whose bytes can't be decoded. The 404 body is text too, yet no
    // decode message is expected for it.
    bool decodeMessage;
};

TEST_F(SpriteDownloadTest, FailedDownloadsReportTheirStatusAndLeaveTheSpriteEmpty)
{
    const FailedDownload cases[] = {
        {"/missing.png", Answer("404 Not Found", "no such image"), 404, 0, false},
        {"/closed.png", "", 200, -1, false}, // the connection closes without an answer: no bytes
        {"/text.png", Answer("200 OK", "plain words, not an image"), 200, 0, true},
        {"/cut.png", Answer("200 OK", StripPng().substr(0, 40)), 200, 0, true},
    };
    // Picks the answer whose path occurs in the request line, so no path in the table may contain
    // another. The lambda holds `cases` by reference; the table is declared before the server and
    // therefore outlives it.
    HttpTestServer server([&](const HttpTestRequest& r) {
        for (const FailedDownload& c : cases)
            if (r.line.find(c.path) != std::string::npos) return HttpTestServer::Answer{c.answer, ""};
        return HttpTestServer::Answer{"", ""};
    });
    OfferTable();
    for (const FailedDownload& c : cases) {
        SCOPED_TRACE(c.path);
        g_lines.clear();
        const std::string url = server.Url(c.path);
        const int32_t sprite = static_cast<int32_t>(SpriteFromLibrary(url, 1, 0, 0));
        std::vector<NetEvent> events = Events(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].number, 60);
        EXPECT_EQ(events[0].Real("id"), sprite);
        EXPECT_EQ(events[0].Real("http_status"), c.httpStatus);
        EXPECT_EQ(events[0].Real("status"), c.status);
        ASSERT_TRUE(Sprite_Exists(sprite));
        EXPECT_FALSE(Sprite_Get(sprite)->HasFrames());
        const std::string message = "Failed to decode data in Sprite_Add " + url + "\n";
        // Counts only the exact message with this row's address, so other console output doesn't
        // disturb the check.
        EXPECT_EQ(std::count(g_lines.begin(), g_lines.end(), message), c.decodeMessage ? 1 : 0);
    }
}

TEST_F(SpriteDownloadTest, ALibraryCompletionReadsTheAnswerAndGetsItsOwnDataBack)
{
    HttpTestServer server([](const HttpTestRequest&) {
        // The length 7 is given because a string built from the literal alone would stop at the
        // NUL.
        return HttpTestServer::Answer{Answer("201 Created", std::string("made\0it", 7)), ""};
    });
    OfferTable();
    // The counter belongs to the library and may not start at zero, so only its rise by one is
    // checked.
    const double before = CallFixture("fx_fetch_cleanups", {}, {});
    ASSERT_EQ(CallFixture("fx_fetch", {1}, {S(server.Url("/thing").c_str())}), 1.0);
    std::vector<NetEvent> events = Events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].number, 70);
    // The text ends at the NUL while the byte count covers the whole body, 7, so the completion
    // has to get its length from the request and not from the text.
    EXPECT_EQ(events[0].Text("text"), "made");
    EXPECT_EQ(events[0].Real("bytes"), 7.0);
    EXPECT_EQ(events[0].Real("http_status"), 201.0);
    EXPECT_EQ(events[0].Real("ours"), 1.0) << "the completion gets the library's user data";
    EXPECT_EQ(CallFixture("fx_fetch_cleanups", {}, {}), before + 1) << "and so does the clean-up";
}

TEST_F(SpriteDownloadTest, TheSpriteRoutineDownloadsWebAddressesWithItsOptionsAndRenewsInstanceBoxes)
{
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestServer::Answer{Answer("200 OK", StripPng()), ""}; });
    const int32_t first = Sprite_Add(server.Url("/a.png").c_str(), 1, true, false, 0, 0);
    ASSERT_GE(first, 0);
    EXPECT_TRUE(Sprite_Exists(first));
    const int32_t other = Sprite_AddEmpty();

    // Three users of sprites, made while the image is still on its way: one draws with the new
    // sprite, one only has it as its mask, and one has nothing to do with it.
    auto* user = new CInstance(0, 0, 100001, -1, false);
    user->m_spriteIndex = first;
    auto* masked = new CInstance(0, 0, 100002, -1, false);
    masked->m_spriteIndex = other;
    masked->m_maskIndex = first;
    auto* unrelated = new CInstance(0, 0, 100003, -1, false);
    unrelated->m_spriteIndex = other;
    for (CInstance* i : {user, masked, unrelated}) {
        CInstance_IdMapAdd(i);
        // Cleared by hand, so that a flag found set later must come from the image's arrival.
        i->m_instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    }

    std::vector<NetEvent> events = Events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].number, 60);
    EXPECT_EQ(events[0].Real("id"), first);
    CSprite* s = Sprite_Get(first);
    ASSERT_EQ(s->m_frameCount, 1);
    EXPECT_EQ(s->m_width, 12);
    // Shifting by 24 leaves the alpha byte. Pixel 1 is green like the bottom-left corner, so it
    // turns transparent; the red pixel 0 differs and stays opaque.
    EXPECT_EQ(s->m_bitmaps[0].pixels[1] >> 24, 0u) << "the bottom-left colour is removed as background";
    EXPECT_EQ(s->m_bitmaps[0].pixels[0] >> 24, 0xFFu);
    EXPECT_TRUE(user->Has(INSTANCE_BBOX_DIRTY));
    EXPECT_TRUE(masked->Has(INSTANCE_BBOX_DIRTY));
    EXPECT_FALSE(unrelated->Has(INSTANCE_BBOX_DIRTY));
}

} // namespace
