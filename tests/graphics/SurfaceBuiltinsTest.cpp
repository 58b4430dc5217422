// The surface built-ins on the headless OpenGL device: their size checks and errors, the
// application surface's resize request, freeing surfaces in use, pixels and the depth switch.
#include "support/GraphicsFixtures.h"

#include "core/ValueTestUtil.h"
#include "graphics/PrimitiveDrawing.h"
#include "graphics/SurfaceBuiltins.h"
#include "library/LibraryServices.h"
#include "render/RenderClear.h"
#include "render/Surfaces.h"
#include "render/TextureTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace graphicstest;

namespace {

// Runs each test inside a started frame with no surface targets left over and depth buffers
// enabled. Tests reach the built-ins by name through Call and compare the outcome with the state
// the Surface_ functions report.
class SurfaceBuiltinsTest : public HeadlessGraphicsTest
{
protected:
    // The base set-up goes first, since the resets and the frame start work on the device it
    // prepares. If the frame can't start, the assertion fails and the test body is not run.
    void SetUp() override
    {
        HeadlessGraphicsTest::SetUp();
        Surface_ResetPass();
        Texture_SetSurfaceDepthDisabled(false);
        Graphics_ResetDrawState();
        ASSERT_TRUE(Start_Frame());
    }
    // Targets and the depth switch are put back before the base class tears down, so a test that
    // stops half-way does not pass its settings to the next one.
    void TearDown() override
    {
        Surface_ResetPass();
        Texture_SetSurfaceDepthDisabled(false);
        HeadlessGraphicsTest::TearDown();
    }
    // What a call left behind. The real starts as NaN, which equals nothing, so comparing it after
    // a call that returned another kind fails instead of matching by chance.
    struct Outcome
    {
        std::string error;
        double real = std::nan("");
        uint32_t kind = KIND_UNDEFINED;
        void* ptr = nullptr;
    };
    // Finds the routine in the built-in table by name and passes the numbers as real arguments. An
    // error raised by the routine comes back as text, empty when there was none, so a test can
    // check error and result together. An unknown name fails the test and returns the default
    // outcome.
    static Outcome Call(const char* name, std::vector<double> numbers)
    {
        size_t n = 0;
        const BuiltinTableEntry* t = Graphics_SurfaceBuiltinTable(&n);
        BuiltinRoutine f = nullptr;
        for (size_t i = 0; i < n; ++i)
            if (std::string(t[i].name) == name) f = t[i].routine;
        Outcome o;
        if (!f) {
            ADD_FAILURE() << "no built-in " << name;
            return o;
        }
        std::vector<RValue> args;
        for (double d : numbers)
            args.push_back(RValue_MakeReal(d));
        RValue result = RValue_MakeUndefined();
        o.error = valuetest::ErrorOf(
            [&] { f(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data()); });
        // The kind decides which field may be read, and the value is copied out before the result
        // is freed.
        o.kind = RValue_Kind(&result);
        if (o.kind == KIND_REAL) o.real = result.real;
        if (o.kind == KIND_PTR) o.ptr = result.ptr;
        RValue_Free(&result);
        return o;
    }
};

TEST_F(SurfaceBuiltinsTest, CreateRefusesSizesThatCannotBeASurface)
{
    Outcome o = Call("surface_create", {0, 100});
    EXPECT_EQ(o.error, "Can't create a surface with either a width or height of 0");
    EXPECT_EQ(o.real, 0.0);
    // One negative side or one side that is too large is enough to be refused. The message differs
    // from the one for a zero side, and the result is still a real 0.
    for (auto size : std::vector<std::vector<double>>{{-5, 10}, {10, -1}, {20000, 10}, {10, 1e9}}) {
        o = Call("surface_create", size);
        EXPECT_EQ(o.error, "Invalid surface dimensions") << size[0] << "x" << size[1];
        EXPECT_EQ(o.real, 0.0);
    }
    // The refused calls must not use up an id, otherwise the surface created next would not get id
    // 0.
    EXPECT_EQ(Surface_Count(), 0);
    o = Call("surface_create", {32, 16});
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.real, 0.0) << "the first surface has id 0";
    EXPECT_EQ(Call("surface_get_width", {0}).real, 32.0);
    EXPECT_EQ(Call("surface_get_height", {0}).real, 16.0);
    EXPECT_EQ(Call("surface_exists", {0}).real, 1.0);
    EXPECT_EQ(Call("surface_exists", {1}).real, 0.0);
    // A missing surface has width -1, which can't be mistaken for a real size.
    EXPECT_EQ(Call("surface_get_width", {1}).real, -1.0);
    EXPECT_EQ(Call("surface_create_ext", {1, 2, 3}).error, "surface_create_ext() not supported");
}

TEST_F(SurfaceBuiltinsTest, ResizingTheApplicationSurfaceOnlyRecordsTheSize)
{
    int32_t app = Surface_Create(64, 48, -1);
    Surface_SetApplicationSurface(app);
    // One oversized side, 8193, is refused even though the other is fine. Unlike surface_create, a
    // zero side gets this same message here.
    Outcome o = Call("surface_resize", {double(app), 8193, 100});
    EXPECT_EQ(o.error, "Invalid surface dimensions");
    o = Call("surface_resize", {double(app), 1024, 0});
    EXPECT_EQ(o.error, "Invalid surface dimensions");
    o = Call("surface_resize", {double(app), 1024, 768});
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.real, 1.0);
    EXPECT_EQ(Surface_GetWidth(app), 64) << "the surface itself is left alone";
    int32_t w = 0, h = 0;
    // The request is picked up separately from the surface, which still measures 64 x 48 at this
    // point.
    ASSERT_TRUE(Surface_TakeApplicationPendingSize(&w, &h));
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);

    EXPECT_EQ(Call("surface_resize", {7, 10, 10}).error, "Surface does not exist");
    int32_t s = Surface_Create(8, 8, -1);
    // Any surface other than the application surface is resized at once, so its new width shows
    // right after the call.
    o = Call("surface_resize", {double(s), 12, 10});
    EXPECT_EQ(o.real, 1.0);
    EXPECT_EQ(Surface_GetWidth(s), 12);
}

TEST_F(SurfaceBuiltinsTest, FreeingIgnoresNegativeIdsAndRefusesSurfacesInUse)
{
    EXPECT_EQ(Call("surface_free", {-1}).error, "");
    int32_t a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    // After both calls b is the current target and a waits beneath it. Neither can be freed until
    // two resets have unwound the stack, and a third reset has nothing left to pop.
    EXPECT_EQ(Call("surface_set_target", {double(a)}).real, 1.0);
    EXPECT_EQ(Call("surface_set_target", {double(b)}).real, 1.0);
    EXPECT_EQ(Call("surface_get_target", {}).real, double(b));
    const std::string inUse = "Surface in use via surface_set_target(). It can not be freed until it has been "
                              "removed from the surface stack.";
    EXPECT_EQ(Call("surface_free", {double(b)}).error, inUse);
    EXPECT_EQ(Call("surface_free", {double(a)}).error, inUse) << "saved on the stack";
    EXPECT_TRUE(Surface_Exists(a));
    EXPECT_EQ(Call("surface_reset_target", {}).real, 1.0);
    EXPECT_EQ(Call("surface_reset_target", {}).real, 1.0);
    EXPECT_EQ(Call("surface_reset_target", {}).error,
              "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    EXPECT_EQ(Call("surface_free", {double(b)}).error, "");
    EXPECT_FALSE(Surface_Exists(b));
    // No target was set at index 5, and the call answers -1.
    EXPECT_EQ(Call("surface_get_target_ext", {5}).real, -1.0);
}

TEST_F(SurfaceBuiltinsTest, PixelsOfASurfaceAndOfAMissingOne)
{
    int32_t s = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(0, s));
    // Half alpha is 127.5 on a 0 to 255 scale, so the stored byte may be 127 or 128; the tolerance
    // of 1 below accepts both.
    Graphics_ClearAlpha(0x336699, 0.5f);
    ASSERT_TRUE(Surface_ResetTarget());
    // The extended call returns alpha in the top eight bits above the colour. A double holds the
    // whole 32-bit value exactly, so it can be cast back and split. The plain call returns the
    // colour alone.
    Outcome ext = Call("surface_getpixel_ext", {double(s), 3, 3});
    EXPECT_EQ(ext.error, "");
    EXPECT_EQ(static_cast<uint32_t>(ext.real) & 0xFFFFFFu, 0x336699u);
    EXPECT_NEAR(double(static_cast<uint32_t>(ext.real) >> 24), 127.5, 1.0);
    EXPECT_EQ(Call("surface_getpixel", {double(s), 3, 3}).real, double(0x336699));
    EXPECT_EQ(Call("surface_getpixel", {double(s), 30, 3}).real, 0.0) << "outside the surface";
    EXPECT_EQ(Call("surface_getpixel", {9, 0, 0}).error, "Trying to use non-existing surface.");
    EXPECT_EQ(Call("surface_copy", {double(s), 0, 0, 9}).error, "Trying to use non-existing surface.");

    Outcome tex = Call("surface_get_texture", {double(s)});
    EXPECT_EQ(tex.kind, KIND_PTR);
    // The pointer carries a texture index rather than an address, so it is cast back to an
    // integer. For a missing surface that integer is -1.
    EXPECT_EQ(reinterpret_cast<intptr_t>(tex.ptr), Surface_GetTexture(s));
    EXPECT_EQ(reinterpret_cast<intptr_t>(Call("surface_get_texture", {9}).ptr), -1);
}

TEST_F(SurfaceBuiltinsTest, TheDepthSwitchDecidesWhetherNewSurfacesGetADepthBuffer)
{
    EXPECT_EQ(Call("surface_get_depth_disable", {}).real, 0.0);
    Call("surface_depth_disable", {1});
    EXPECT_EQ(Call("surface_get_depth_disable", {}).real, 1.0);
    // The switch matters at creation. It is turned back before either texture is inspected, and
    // the first surface must still lack a depth buffer while the second has one.
    int32_t without = static_cast<int32_t>(Call("surface_create", {8, 8}).real);
    Call("surface_depth_disable", {0});
    int32_t with = static_cast<int32_t>(Call("surface_create", {8, 8}).real);
    EXPECT_EQ(Texture_GetGRTexture(Surface_GetTexture(without))->flags & GRTex_Depth, 0u);
    EXPECT_NE(Texture_GetGRTexture(Surface_GetTexture(with))->flags & GRTex_Depth, 0u);
}

// Filled by the debug message handler below, which captures nothing and so needs a list outside
// the test. It is cleared before use.
std::vector<std::string> g_messages;

TEST_F(SurfaceBuiltinsTest, CreateResizeAndFreeTellTheDebugger)
{
    // Services and data flags are shared by the whole program, so both are saved here and restored
    // before the final comparison.
    const LibraryServices saved = Library_Services();
    const LibraryDataFlags savedFlags = Library_DataFlags();
    LibraryServices services = saved;
    services.Debug_AddMessage = [](int32_t category, const char* text) {
        g_messages.push_back(std::to_string(category) + " " + text);
    };
    Library_SetServices(services);
    Library_SetDataFlags(LibraryDataFlags{});
    g_messages.clear();
    Call("surface_create", {10, 20});
    Call("surface_resize", {0, 30, 40});
    Call("surface_free", {0});
    // The surface is already gone, so this second free adds no message. The create after quiet is
    // set adds none either, which leaves three messages from six calls.
    Call("surface_free", {0});
    LibraryDataFlags quiet;
    quiet.quiet = true;
    Library_SetDataFlags(quiet);
    Call("surface_create", {10, 20});
    Library_SetServices(saved);
    Library_SetDataFlags(savedFlags);
    EXPECT_EQ(g_messages, (std::vector<std::string>{"4 Create 10x20 surface (id 0)", "4 Resize surface to 30x40 (id 0)",
                                                    "4 Free surface (id 0)"}));
}

} // namespace
