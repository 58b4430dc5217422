/*
 * Checks the headless window through its public interface alone: full-screen switching, size
 * limits and the event queue. Each test makes its own window, so no state passes between them.
 */
#include "platform/window/HeadlessWindow.h"

#include <gtest/gtest.h>

using namespace platform::window;

namespace {

TEST(HeadlessWindowTest, FullScreenCoversTheDisplayAndRestoresTheWindow)
{
    WindowDesc wd;
    wd.width = 800;
    wd.height = 600;
    auto w = CreateHeadlessWindow(wd);
    // The window already has its place, so the wider display must not move it: x stays (1920 -
    // 800) / 2 = 560, where centring on 2560 would give 880.
    w->SetDisplay(Bounds{0, 0, 2560, 1440}, 144);
    int32_t x, y, cw, ch;
    w->GetPosition(&x, &y);
    EXPECT_EQ(x, (1920 - 800) / 2) << "centred on the display it was made on";
    ASSERT_TRUE(w->SetFullscreen(true));
    w->GetClientSize(&cw, &ch);
    EXPECT_EQ(cw, 2560);
    EXPECT_EQ(ch, 1440);
    EXPECT_EQ(w->GetRefreshRate(), 144);
    ASSERT_TRUE(w->SetFullscreen(false));
    w->GetClientSize(&cw, &ch);
    EXPECT_EQ(cw, 800);
    EXPECT_EQ(ch, 600);
    w->GetPosition(&x, &y);
    EXPECT_EQ(x, (1920 - 800) / 2);
}

TEST(HeadlessWindowTest, SizeLimitsApplyToRequestedSizes)
{
    auto w = CreateHeadlessWindow(WindowDesc{});
    // The maximum height of 0 means no limit: a request for 2000 by 5000 is cut to 1024 wide but
    // keeps its height of 5000.
    w->SetSizeLimits(320, 240, 1024, 0);
    struct Case
    {
        int32_t w, h, expectW, expectH;
    };
    for (Case c : {Case{100, 100, 320, 240}, Case{2000, 5000, 1024, 5000}, Case{640, 480, 640, 480}}) {
        w->SetClientSize(c.w, c.h);
        int32_t cw, ch;
        w->GetClientSize(&cw, &ch);
        EXPECT_EQ(cw, c.expectW) << c.w;
        EXPECT_EQ(ch, c.expectH) << c.h;
    }
}

TEST(HeadlessWindowTest, EventsComeOutInOrderAndTrackFocusAndSize)
{
    auto w = CreateHeadlessWindow(WindowDesc{});
    Event focus;
    focus.type = EventType::FocusGained;
    Event size;
    size.type = EventType::Resized;
    size.width = 300;
    size.height = 200;
    // Copied from the resize, so the height stays 200; if this event were taken as a size, the
    // check below would read a width of 0.
    Event minimised = size;
    minimised.sizeKind = 1;
    minimised.width = 0;
    w->PushEvent(focus);
    w->PushEvent(size);
    w->PushEvent(minimised);
    Event e;
    ASSERT_TRUE(w->PollEvent(&e));
    EXPECT_EQ(e.type, EventType::FocusGained);
    EXPECT_TRUE(w->HasFocus());
    ASSERT_TRUE(w->PollEvent(&e));
    ASSERT_TRUE(w->PollEvent(&e));
    // Three events were pushed and three polled, so the queue must now be empty.
    EXPECT_FALSE(w->PollEvent(&e));
    int32_t cw, ch;
    w->GetClientSize(&cw, &ch);
    EXPECT_EQ(cw, 300) << "a minimised size does not replace the client size";
    EXPECT_EQ(ch, 200);
}

} // namespace
