// Surfaces on the recording device: ids, the surface target stack with its saved viewport, view
// and render targets, the refusals of resizing and freeing surfaces in use, depth buffers and
// the size checks of creation.
#include "support/GraphicsFixtures.h"

#include "core/ValueTestUtil.h"
#include "render/Surfaces.h"
#include "render/TextureTable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace graphicstest;

namespace {

// Checks surface bookkeeping by comparing the surface calls' answers with the state the device
// holds after each step. A set on slot 0 pushes an entry that the matching reset pops, giving back
// targets and view, while the other slots bind without an entry. SetError and ResetError turn
// raised errors into text, so refusals can be compared exactly. SurfaceCameraStackTest adds
// FakeRoomViews, which answers and records the camera and GUI calls the stack makes through its
// hooks. The pass and the depth setting outlive a test, so the fixture resets them on both sides
// of it.
class SurfaceStackTest : public RecordedGraphicsTest
{
protected:
    void SetUp() override
    {
        RecordedGraphicsTest::SetUp();
        Surface_ResetPass();
        Texture_SetSurfaceDepthDisabled(false);
    }
    void TearDown() override
    {
        // Surfaces still set by a failed test are dealt with before the base fixture takes its
        // device down.
        Surface_ResetPass();
        Texture_SetSurfaceDepthDisabled(false);
        RecordedGraphicsTest::TearDown();
    }
    // Returns the raised error's text, or an empty string. The result stays false when the call
    // raises, so ok alone can't tell a raised error from a quiet refusal; the text can.
    static std::string SetError(int32_t slot, int32_t id, bool* ok = nullptr)
    {
        bool r = false;
        std::string e = valuetest::ErrorOf([&] { r = Surface_SetTarget(slot, id); });
        if (ok) *ok = r;
        return e;
    }
    static std::string ResetError(bool* ok = nullptr)
    {
        bool r = false;
        std::string e = valuetest::ErrorOf([&] { r = Surface_ResetTarget(); });
        if (ok) *ok = r;
        return e;
    }
};

// A matrix told apart from others by one number.
Matrix44 Tagged(float tag)
{
    // Tag 40 puts 40 and -40 into two elements of an identity matrix, enough for an element-wise
    // comparison to tell whose matrix came back.
    Matrix44 m = Matrix44::Identity();
    m.at(3, 0) = tag;
    m.at(3, 1) = -tag;
    return m;
}

// What the room drawing gives the surface stack, played by a camera record of its own: the default view makes
// the camera look at (0, 0, w, h) with matrices tagged w and h, as the room drawing's default camera would.
struct FakeRoomViews
{
    // Serves both as the fake's current camera and as the record of one restore call.
    struct View
    {
        float x, y, w, h, angle;
        // In a recorded restore, true only if both matrices were passed.
        bool matrices;
        Matrix44 view, projection;
    };
    bool newer = true;
    // Set by a test, and also by the setDefaultView hook: once a surface is set in a newer file,
    // the next query finds a camera.
    bool cameraActive = false;
    View camera{};
    bool gui = false;
    int cameraQueries = 0;
    int guiRestores = 0;
    // One entry for each setDefaultView call, in order, so tests can check both the sizes and the
    // number of calls.
    std::vector<std::pair<int32_t, int32_t>> defaultViews;
    std::vector<View> restores;

    // The hooks capture nothing, so they reach the installed record through this one pointer. Only
    // one record can be installed at a time.
    static FakeRoomViews*& Current()
    {
        static FakeRoomViews* current = nullptr;
        return current;
    }
    void Install()
    {
        Current() = this;
        // Static because Surface_SetViewHooks receives its address; a local would be gone when
        // Install returns.
        static SurfaceViewHooks hooks;
        hooks.newerTool = [] { return Current()->newer; };
        hooks.activeCamera = [](float* x, float* y, float* w, float* h, float* angle, Matrix44* view,
                                Matrix44* projection) {
            FakeRoomViews& f = *Current();
            // Counted before the early return, so a query that finds no camera still shows up.
            ++f.cameraQueries;
            // The outputs are left untouched when no camera is active; the caller may use them
            // only after true.
            if (!f.cameraActive) return false;
            *x = f.camera.x;
            *y = f.camera.y;
            *w = f.camera.w;
            *h = f.camera.h;
            *angle = f.camera.angle;
            *view = f.camera.view;
            *projection = f.camera.projection;
            return true;
        };
        hooks.setDefaultView = [](int32_t w, int32_t h) {
            FakeRoomViews& f = *Current();
            f.defaultViews.emplace_back(w, h);
            // Pointing the default camera at a surface makes it the active one, so a nested set
            // saves this view rather than the room's.
            f.cameraActive = true;
            f.camera = View{0, 0, float(w), float(h), 0, true, Tagged(float(w)), Tagged(float(h))};
        };
        hooks.restoreCameraView = [](float x, float y, float w, float h, float angle, const Matrix44* view,
                                     const Matrix44* projection) {
            FakeRoomViews& f = *Current();
            // A null matrix is recorded as a missing one, which tells an entry saved without a
            // camera from one that had its matrices.
            View v{x, y, w, h, angle, view != nullptr && projection != nullptr, {}, {}};
            if (view) v.view = *view;
            if (projection) v.projection = *projection;
            f.restores.push_back(v);
            // The restored view becomes current as well as recorded, so a later set saves what was
            // really restored. Without matrices, only the rectangle and angle change and the old
            // matrices stay.
            if (f.cameraActive) {
                bool keep = v.matrices;
                Matrix44 oldView = f.camera.view, oldProjection = f.camera.projection;
                f.camera = v;
                if (!keep) {
                    f.camera.view = oldView;
                    f.camera.projection = oldProjection;
                }
            }
        };
        hooks.drawingGUI = [] { return Current()->gui; };
        hooks.restoreGUIView = [] {
            ++Current()->guiRestores;
            // These numbers occur nowhere else in the tests, so this viewport proves that the GUI
            // restore ran last.
            Graphics_SetViewport(7, 8, 90, 60); // the GUI viewport of the fake window
        };
        Surface_SetViewHooks(&hooks);
    }
    static void Uninstall()
    {
        // The hooks go first; a hook called after the pointer is cleared would dereference null.
        Surface_SetViewHooks(nullptr);
        Current() = nullptr;
    }
};

// Leaves out the matrices, which tests check separately because an entry may have none.
void ExpectView(const FakeRoomViews::View& v, float x, float y, float w, float h, float angle)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.w, w);
    EXPECT_FLOAT_EQ(v.h, h);
    EXPECT_FLOAT_EQ(v.angle, angle);
}

void ExpectMatrix(const Matrix44& actual, const Matrix44& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(actual.m[i], expected.m[i]) << "element " << i;
}

// Reads the viewport the device holds now, not the one a call asked for.
void ExpectViewport(int32_t x, int32_t y, int32_t w, int32_t h)
{
    const GRDisplay& d = GR_Display();
    EXPECT_EQ(d.viewportX, x);
    EXPECT_EQ(d.viewportY, y);
    EXPECT_EQ(d.viewportW, w);
    EXPECT_EQ(d.viewportH, h);
}

// Gives the stack tests a fake room and two surfaces of different sizes, so that a viewport or
// default view tells which surface it came from. The viewport and default view set last in SetUp
// are the outer state that the final reset is compared with.
class SurfaceCameraStackTest : public SurfaceStackTest
{
protected:
    void SetUp() override
    {
        SurfaceStackTest::SetUp();
        views.Install();
        a = Surface_Create(40, 30, -1);
        b = Surface_Create(50, 35, -1);
        Graphics_SetViewport(3, 4, 300, 190);
        Graphics_SetDefaultView(10, 20, 320, 200, 15);
    }
    void TearDown() override
    {
        // The pass is reset while the fake can still answer. Uninstalling must come before the
        // fixture is destroyed, because the pointer refers to its views member.
        Surface_ResetPass();
        FakeRoomViews::Uninstall();
        SurfaceStackTest::TearDown();
    }
    void ActivateRoomCamera()
    {
        views.cameraActive = true;
        // Tags 1 and 2 differ from the surfaces' sizes, so the room's matrices can't be confused
        // with those made for a surface.
        views.camera = FakeRoomViews::View{5, 6, 300, 200, 30, true, Tagged(1), Tagged(2)};
    }

    FakeRoomViews views;
    int32_t a = -1, b = -1;
};

TEST_F(SurfaceStackTest, IdsCountFromZeroAndAFreedIdIsNotHandedOutAgain)
{
    EXPECT_EQ(Surface_Create(16, 16, -1), 0);
    EXPECT_EQ(Surface_Create(16, 16, -1), 1);
    Surface_Free(0, false);
    EXPECT_FALSE(Surface_Exists(0));
    EXPECT_EQ(Surface_Create(16, 16, -1), 2);
    // Two surfaces live, ids 1 and 2; the count follows what exists, not the highest id handed
    // out.
    EXPECT_EQ(Surface_Count(), 2);
    EXPECT_EQ(Surface_GetWidth(0), -1);
    EXPECT_EQ(Surface_GetTexture(0), -1);
}

TEST_F(SurfaceStackTest, SettingOneSurfaceTwiceAndResettingTwiceRestoresEverything)
{
    // Each surface has its own size, so 45 x 35 can only be id 5.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(Surface_Create(40 + i, 30 + i, -1), i);
    Graphics_SetViewport(3, 4, 300, 190);
    Graphics_SetDefaultView(10, 20, 320, 200, 15);
    const GRDisplay& d = GR_Display();
    // Levels are compared relative to this one, as the device may already have targets pushed.
    const int level = GR_RenderTargetLevel();
    GRTexture* frame = GR_GetRenderTarget(0);

    EXPECT_EQ(SetError(0, 5), "");
    EXPECT_EQ(Surface_GetCurrentTarget(), 5);
    EXPECT_EQ(GR_RenderTargetLevel(), level + 1);
    EXPECT_EQ(GR_GetRenderTarget(0), Texture_GetGRTexture(Surface_GetTexture(5)));
    EXPECT_EQ(d.viewportW, 45);
    EXPECT_EQ(d.viewportH, 35);
    // With no hooks installed, setting a surface also replaces the 2D default view, here with the
    // surface's own size and no angle.
    EXPECT_FLOAT_EQ(d.viewW, 45.0f);
    EXPECT_FLOAT_EQ(d.viewAngle, 0.0f);

    EXPECT_EQ(SetError(0, 5), "");
    EXPECT_EQ(Surface_StackDepth(), 2);
    EXPECT_EQ(GR_RenderTargetLevel(), level + 1) << "the second set pushes an entry but no render targets";

    // Pops the inner entry, which pushed no render targets. Popping them here would take the
    // surface away while it is still set by the outer entry.
    EXPECT_EQ(ResetError(), "");
    EXPECT_EQ(Surface_GetCurrentTarget(), 5);
    EXPECT_EQ(GR_RenderTargetLevel(), level + 1);
    EXPECT_EQ(ResetError(), "");
    EXPECT_EQ(Surface_StackDepth(), 0);
    EXPECT_EQ(Surface_GetCurrentTarget(), -1);
    EXPECT_EQ(GR_RenderTargetLevel(), level);
    EXPECT_EQ(GR_GetRenderTarget(0), frame);
    EXPECT_EQ(d.viewportX, 3);
    EXPECT_EQ(d.viewportY, 4);
    EXPECT_EQ(d.viewportW, 300);
    EXPECT_EQ(d.viewportH, 190);
    EXPECT_FLOAT_EQ(d.viewX, 10.0f);
    EXPECT_FLOAT_EQ(d.viewY, 20.0f);
    EXPECT_FLOAT_EQ(d.viewW, 320.0f);
    EXPECT_FLOAT_EQ(d.viewH, 200.0f);
    EXPECT_FLOAT_EQ(d.viewAngle, 15.0f);
}

TEST_F(SurfaceStackTest, TheEighteenthNestedSetFailsAndAnEmptyStackCannotBeReset)
{
    int32_t s = Surface_Create(8, 8, -1);
    // The same surface each time pushes render targets only once, so the surface stack fills
    // before the render target stack can.
    for (int i = 0; i < SurfaceStack_Capacity; ++i)
        ASSERT_EQ(SetError(0, s), "") << i;
    // Starts true, so the false below must come from the refused call.
    bool ok = true;
    EXPECT_EQ(SetError(0, s, &ok),
              "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    EXPECT_FALSE(ok);
    EXPECT_EQ(Surface_StackDepth(), SurfaceStack_Capacity);
    // Slot 1 pushes no entry, so the full stack still takes it.
    int32_t second = Surface_Create(8, 8, -1);
    EXPECT_EQ(SetError(1, second, &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(Surface_StackDepth(), SurfaceStack_Capacity);
    for (int i = 0; i < SurfaceStack_Capacity; ++i)
        ASSERT_EQ(ResetError(), "") << i;
    // The stack is empty again although slot 1 was set meanwhile: that set added nothing to pop.
    EXPECT_EQ(ResetError(&ok), "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    EXPECT_FALSE(ok);
}

TEST_F(SurfaceStackTest, ARenderTargetStackThatIsFullLeavesTheSurfaceStackBalanced)
{
    int32_t a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    const int start = GR_RenderTargetLevel();
    int sets = 0;
    std::string error;
    // Alternating surfaces push the render targets every time until that stack is full.
    while (sets < SurfaceStack_Capacity) {
        // Even turns set a and odd ones b, so no set repeats the surface before it.
        error = SetError(0, sets % 2 ? b : a);
        if (!error.empty()) break;
        ++sets;
    }
    // The lower-case first letter tells this refusal from the one for a full surface stack. Had
    // the surface stack filled first, error would be empty here.
    EXPECT_EQ(error, "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    EXPECT_EQ(Surface_StackDepth(), sets) << "the refused set leaves no entry behind";
    // Exactly as many resets as successful sets; a leftover entry from the refused one would
    // unbalance them.
    for (int i = 0; i < sets; ++i)
        ASSERT_EQ(ResetError(), "") << i;
    EXPECT_EQ(GR_RenderTargetLevel(), start);
    EXPECT_EQ(Surface_GetCurrentTarget(), -1);
}

TEST_F(SurfaceStackTest, SettingAMissingSurfaceOrABadSlotIsRefused)
{
    bool ok = true;
    EXPECT_EQ(SetError(0, 7, &ok), "Trying to set a surface target that does not exist.");
    EXPECT_FALSE(ok);
    int32_t s = Surface_Create(8, 8, -1);
    // Four is the first slot past the last. A bad slot is refused by the result alone, with no
    // error raised, unlike a missing surface.
    EXPECT_EQ(SetError(4, s, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(SetError(-1, s, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(Surface_GetTarget(4), -1);
}

TEST_F(SurfaceStackTest, OtherSlotsBindWithoutAStackEntry)
{
    int32_t a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    ASSERT_EQ(SetError(0, a), "");
    bool ok = false;
    // Slot 2 is bound after slot 0's entry was saved, so that entry remembers slot 2 as empty.
    EXPECT_EQ(SetError(2, b, &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(Surface_GetTarget(2), b);
    EXPECT_EQ(GR_GetRenderTarget(2), Texture_GetGRTexture(Surface_GetTexture(b)));
    EXPECT_EQ(Surface_StackDepth(), 1);
    // The reset restores all four slots saved with slot 0's entry.
    ASSERT_EQ(ResetError(), "");
    EXPECT_EQ(Surface_GetTarget(2), -1);
    EXPECT_EQ(GR_GetRenderTarget(2), nullptr);
}

TEST_F(SurfaceStackTest, ASurfaceInUseIsNotResizedAndAnotherKeepsItsId)
{
    int32_t a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1), c = Surface_Create(8, 8, -1);
    ASSERT_EQ(SetError(0, a), "");
    // Makes b the current target and moves a into the saved entry, one surface for each kind of
    // use.
    ASSERT_EQ(SetError(0, b), "");
    const std::string inUse = "Surface in use via surface_set_target(). It can not be resized until it has been "
                              "removed from the surface stack.";
    bool ok = false;
    EXPECT_EQ(valuetest::ErrorOf([&] { ok = Surface_Resize(b, 20, 20); }), inUse) << "the current target";
    EXPECT_EQ(Surface_GetWidth(b), 8);
    EXPECT_EQ(valuetest::ErrorOf([&] { ok = Surface_Resize(a, 20, 20); }), inUse) << "saved on the stack";
    EXPECT_EQ(Surface_GetWidth(a), 8);
    EXPECT_EQ(valuetest::ErrorOf([&] { ok = Surface_Resize(c, 20, 12); }), "");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(Surface_Exists(c));
    EXPECT_EQ(Surface_GetWidth(c), 20);
    EXPECT_EQ(Surface_GetHeight(c), 12);
    // Looked up after the resize, through the surface's id, so the check doesn't depend on the
    // texture from before.
    GRTexture* t = Texture_GetGRTexture(Surface_GetTexture(c));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 20);
    ASSERT_EQ(ResetError(), "");
    ASSERT_EQ(ResetError(), "");
}

TEST_F(SurfaceStackTest, FreeingTheCurrentTargetResetsTheTargetOnceFirst)
{
    int32_t a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    ASSERT_EQ(SetError(0, a), "");
    ASSERT_EQ(SetError(0, b), "");
    // Freeing b pops its entry first, leaving a as a valid target. Without that, the device would
    // keep drawing into a freed surface.
    EXPECT_EQ(valuetest::ErrorOf([&] { Surface_Free(b, false); }), "");
    EXPECT_FALSE(Surface_Exists(b));
    EXPECT_EQ(Surface_StackDepth(), 1);
    EXPECT_EQ(Surface_GetCurrentTarget(), a);
    EXPECT_EQ(GR_GetRenderTarget(0), Texture_GetGRTexture(Surface_GetTexture(a)));
    // One reset is enough; the free has already used up b's.
    ASSERT_EQ(ResetError(), "");
}

TEST_F(SurfaceStackTest, FreeingASurfaceHeldByAnotherSlotUnbindsItWithoutAnError)
{
    int32_t a = Surface_Create(8, 8, -1);
    ASSERT_EQ(SetError(1, a), "");
    // Slot 1 has no entry, so the free has to clear the slot directly; a reset would raise the
    // unbalanced stack error.
    EXPECT_EQ(valuetest::ErrorOf([&] { Surface_Free(a, false); }), "");
    EXPECT_FALSE(Surface_Exists(a));
    EXPECT_EQ(Surface_GetTarget(1), -1);
    EXPECT_EQ(GR_GetRenderTarget(1), nullptr);
}

TEST_F(SurfaceStackTest, TheApplicationSurfaceIsFreedOnlyByForce)
{
    int32_t app = Surface_Create(64, 48, -1);
    Surface_SetApplicationSurface(app);
    EXPECT_EQ(Surface_GetWidth(app), 64);
    // The second argument is the force flag. Without it the call leaves the application surface
    // alone and raises nothing.
    Surface_Free(app, false);
    EXPECT_TRUE(Surface_Exists(app));
    Surface_Free(app, true);
    EXPECT_FALSE(Surface_Exists(app));
    Surface_FreeAll();
    EXPECT_EQ(Surface_GetApplicationSurface(), Surface_NoApplicationSurface);
}

TEST_F(SurfaceStackTest, ASurfaceHasADepthBufferExactlyWhenDepthBuffersAreEnabled)
{
    struct Case
    {
        bool disabled;
        bool depth;
    };
    for (Case c : {Case{false, true}, Case{true, false}}) {
        // The setting has to be chosen before creation, as the texture's depth flag is checked
        // right after it.
        Texture_SetSurfaceDepthDisabled(c.disabled);
        int32_t s = Surface_Create(16, 16, -1);
        GRTexture* t = Texture_GetGRTexture(Surface_GetTexture(s));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ((t->flags & GRTex_Depth) != 0, c.depth) << "disabled " << c.disabled;
        // The device side of the texture is looked at only once the surface is a target; the flag
        // and the depth view must then agree.
        ASSERT_EQ(SetError(0, s), "");
        ASSERT_NE(t->gpu, nullptr);
        EXPECT_EQ(static_cast<bool>(t->gpu->dsv), c.depth) << "disabled " << c.disabled;
        ASSERT_EQ(ResetError(), "");
        Surface_Free(s, false);
    }
}

TEST_F(SurfaceStackTest, SizesOutsideTheSurfaceRangeMakeNoSurface)
{
    // Covers negative and zero sides, one past the limit, and the largest 32-bit value, whose
    // product with 4 would overflow.
    const int32_t sizes[][2] = {{-5, 10}, {10, -1}, {0, 10}, {Surface_MaxSide + 1, 4}, {4, 0x7FFFFFFF}};
    for (const auto& s : sizes) {
        EXPECT_EQ(Surface_Create(s[0], s[1], -1), -1) << s[0] << "x" << s[1];
        EXPECT_EQ(Surface_Count(), 0);
    }
    EXPECT_EQ(Surface_Create(4, 4, -1), 0) << "refused sizes use up no id";
    // A failed re-creation frees the record: the id is gone, and stays gone.
    EXPECT_EQ(Surface_Create(-1, 4, 0), -1);
    EXPECT_FALSE(Surface_Exists(0));
    // The failed call above removed surface 0, so passing its id no longer names anything to
    // re-create.
    EXPECT_EQ(Surface_Create(4, 4, 0), -1) << "only an existing surface is re-created";
    EXPECT_EQ(Surface_Count(), 0);
}

TEST_F(SurfaceStackTest, ReCreatingASurfaceKeepsOneEntryUnderItsId)
{
    int32_t s = Surface_Create(4, 4, -1);
    int32_t before = Surface_GetTexture(s);
    // Passing an existing id replaces the surface's size under the same id, and the count must not
    // grow.
    EXPECT_EQ(Surface_Create(8, 6, s), s);
    EXPECT_EQ(Surface_Count(), 1);
    // Passes when the old texture id is invalid or when the new texture was given the same id;
    // only an old texture still alive beside a new one fails.
    EXPECT_FALSE(Texture_IsValid(before) && Surface_GetTexture(s) != before) << "the old texture is let go";
    EXPECT_EQ(Surface_GetWidth(s), 8);
    Surface_Free(s, false);
    EXPECT_FALSE(Surface_Exists(s)) << "a second entry under the id would survive the free";
}

TEST_F(SurfaceStackTest, PixelsForASurfaceMustCoverIt)
{
    int32_t s = Surface_Create(4, 3, -1);
    std::vector<uint32_t> pixels(4 * 3, 0xFF0000FFu);
    // The surface needs 4 x 3 x 4 = 48 bytes, so 47 must be refused rather than read past the end.
    EXPECT_FALSE(Surface_SetPixels(s, pixels.data(), pixels.size() * 4 - 1));
    EXPECT_FALSE(Surface_SetPixels(s + 1, pixels.data(), pixels.size() * 4));
    EXPECT_TRUE(Surface_SetPixels(s, pixels.data(), pixels.size() * 4));
}

TEST_F(SurfaceStackTest, TheApplicationSurfaceAnswersItsStoredSize)
{
    int32_t app = Surface_Create(30, 20, -1);
    Surface_SetApplicationSurface(app);
    EXPECT_EQ(Surface_GetHeight(app), 20);
    int32_t w = 0, h = 0;
    // With nothing pending the call reports false, so w and h mean nothing until a later call
    // returns true.
    EXPECT_FALSE(Surface_TakeApplicationPendingSize(&w, &h));
    Surface_SetApplicationPendingSize(1024, 768);
    EXPECT_TRUE(Surface_TakeApplicationPendingSize(&w, &h));
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_FALSE(Surface_TakeApplicationPendingSize(&w, &h)) << "taken once";
    // The stored width has to follow a resize, since that is what the getters answer for the
    // application surface.
    ASSERT_TRUE(Surface_Resize(app, 50, 40));
    EXPECT_EQ(Surface_GetWidth(app), 50);
}

// Sets a, then b, and unwinds both, to show that an entry saves the view in force just before its
// own set: the room camera for the first, a's camera for the second.
TEST_F(SurfaceCameraStackTest, EachEntryKeepsTheCameraViewAndMatricesOfItsTimeAndGivesThemBack)
{
    ActivateRoomCamera();
    ASSERT_EQ(SetError(0, a), "");
    ASSERT_EQ(views.defaultViews.size(), 1u) << "the default camera is pointed at the surface";
    EXPECT_EQ(views.defaultViews[0], std::make_pair(40, 30));
    ExpectViewport(0, 0, 40, 30);
    EXPECT_FLOAT_EQ(GR_Display().viewX, 10.0f) << "the 2D default view is not set in newer files";
    EXPECT_FLOAT_EQ(GR_Display().viewW, 320.0f);

    ASSERT_EQ(SetError(0, b), "");
    ASSERT_EQ(views.defaultViews.size(), 2u);
    EXPECT_EQ(views.defaultViews[1], std::make_pair(50, 35));
    ExpectViewport(0, 0, 50, 35);

    // The inner entry gives back surface a's camera view, the outer one the room camera's.
    ASSERT_EQ(ResetError(), "");
    ASSERT_EQ(views.restores.size(), 1u);
    ExpectView(views.restores[0], 0, 0, 40, 30, 0);
    ASSERT_TRUE(views.restores[0].matrices);
    // The matrices tagged 40 and 30 were made when a was set, so they prove that the saved camera
    // was a's.
    ExpectMatrix(views.restores[0].view, Tagged(40));
    ExpectMatrix(views.restores[0].projection, Tagged(30));
    ExpectViewport(0, 0, 40, 30);

    ASSERT_EQ(ResetError(), "");
    ASSERT_EQ(views.restores.size(), 2u);
    ExpectView(views.restores[1], 5, 6, 300, 200, 30);
    ASSERT_TRUE(views.restores[1].matrices);
    ExpectMatrix(views.restores[1].view, Tagged(1));
    ExpectMatrix(views.restores[1].projection, Tagged(2));
    ExpectViewport(3, 4, 300, 190);
    EXPECT_EQ(views.guiRestores, 0);
}

// The same set and reset under three combinations. A newer file gives the saved view back through
// the hook, while an older one puts it straight into the display's default view, even if a camera
// is active.
TEST_F(SurfaceCameraStackTest, WithoutACameraOrInOlderFilesTheDefaultViewIsWhatIsSaved)
{
    struct Case
    {
        const char* what;
        bool newer;
        bool camera;
    } cases[] = {
        {"newer file, no active camera", true, false},
        {"older file, a camera active", false, true},
        {"older file, no camera", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake is wiped by hand, since setting a surface in the first case leaves its camera
        // active and its lists filled.
        views.newer = c.newer;
        views.cameraActive = false;
        if (c.camera) ActivateRoomCamera();
        views.defaultViews.clear();
        views.restores.clear();
        views.cameraQueries = 0;
        Graphics_SetDefaultView(10, 20, 320, 200, 15);

        ASSERT_EQ(SetError(0, a), "");
        const GRDisplay& d = GR_Display();
        if (c.newer) {
            EXPECT_EQ(views.defaultViews.size(), 1u);
        } else {
            EXPECT_TRUE(views.defaultViews.empty());
            EXPECT_EQ(views.cameraQueries, 0) << "older files have no cameras to save";
            EXPECT_FLOAT_EQ(d.viewX, 0.0f);
            EXPECT_FLOAT_EQ(d.viewW, 40.0f);
            EXPECT_FLOAT_EQ(d.viewH, 30.0f);
            EXPECT_FLOAT_EQ(d.viewAngle, 0.0f);
        }
        ASSERT_EQ(ResetError(), "");
        ExpectViewport(3, 4, 300, 190);
        if (c.newer) {
            ASSERT_EQ(views.restores.size(), 1u);
            // The query found no camera, so the entry saved the display's own default view, and
            // that is what the hook receives.
            ExpectView(views.restores[0], 10, 20, 320, 200, 15);
            EXPECT_FALSE(views.restores[0].matrices) << "no camera was active: no matrices to give back";
        } else {
            EXPECT_TRUE(views.restores.empty());
            EXPECT_FLOAT_EQ(d.viewX, 10.0f);
            EXPECT_FLOAT_EQ(d.viewY, 20.0f);
            EXPECT_FLOAT_EQ(d.viewW, 320.0f);
            EXPECT_FLOAT_EQ(d.viewH, 200.0f);
            EXPECT_FLOAT_EQ(d.viewAngle, 15.0f);
        }
    }
}

TEST_F(SurfaceCameraStackTest, AnEntryThatPoppedNoTargetsLeavesTheCameraAlone)
{
    ActivateRoomCamera();
    ASSERT_EQ(SetError(0, a), "");
    ASSERT_EQ(SetError(0, a), "");
    EXPECT_EQ(views.defaultViews.size(), 1u) << "the second set only pushes an entry";
    // Changed between the resets, so an inner reset that restored a viewport would be noticed.
    Graphics_SetViewport(1, 1, 20, 20);
    ASSERT_EQ(ResetError(), "");
    EXPECT_TRUE(views.restores.empty());
    ExpectViewport(1, 1, 20, 20);
    ASSERT_EQ(ResetError(), "");
    ASSERT_EQ(views.restores.size(), 1u);
    ExpectView(views.restores[0], 5, 6, 300, 200, 30);
    ExpectViewport(3, 4, 300, 190);
}

// Only the reset that empties the stack asks for the GUI view; an inner one restores the surface
// below it as usual.
TEST_F(SurfaceCameraStackTest, WhileTheGuiIsDrawnTheEmptiedStackGivesBackTheGuiView)
{
    struct Case
    {
        const char* what;
        bool newer;
    } cases[] = {{"newer file", true}, {"older file", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        views.newer = c.newer;
        ActivateRoomCamera();
        views.restores.clear();
        views.guiRestores = 0;
        views.gui = true;
        Graphics_SetViewport(2, 2, 100, 70);
        Graphics_SetDefaultView(10, 20, 320, 200, 15);

        ASSERT_EQ(SetError(0, a), "");
        ASSERT_EQ(SetError(0, b), "");
        ASSERT_EQ(ResetError(), "");
        EXPECT_EQ(views.guiRestores, 0) << "the stack is not empty yet";
        ExpectViewport(0, 0, 40, 30);
        // In a newer file a's camera view comes back through the hook; an older file never calls
        // it.
        EXPECT_EQ(views.restores.size(), c.newer ? 1u : 0u);

        // The last reset restores the GUI view and nothing after it: the view saved with the entry would undo it.
        const GRDisplay& d = GR_Display();
        // Taken just before the last reset, so the checks below show that it leaves the default
        // view alone. In an older file this is still a's view, with width 40.
        const float viewX = d.viewX, viewW = d.viewW;
        const size_t restores = views.restores.size();
        ASSERT_EQ(ResetError(), "");
        EXPECT_EQ(views.guiRestores, 1);
        EXPECT_EQ(views.restores.size(), restores);
        ExpectViewport(7, 8, 90, 60);
        EXPECT_FLOAT_EQ(d.viewX, viewX);
        EXPECT_FLOAT_EQ(d.viewW, viewW);
        EXPECT_EQ(Surface_GetCurrentTarget(), -1);

        // The same surface twice pops no targets on the way out: the GUI view again, once.
        ASSERT_EQ(SetError(0, a), "");
        ASSERT_EQ(SetError(0, a), "");
        ASSERT_EQ(ResetError(), "");
        ASSERT_EQ(ResetError(), "");
        // One more than before, not two: the inner of the two resets left an entry on the stack.
        EXPECT_EQ(views.guiRestores, 2);
        ExpectViewport(7, 8, 90, 60);
        views.gui = false;
    }
}

} // namespace
