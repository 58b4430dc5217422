/*
 * Tests the 2D view set-up and the splash image's placement. The view test runs GR_SetView2D on a
 * recording device and headless window, then pushes area corners through the resulting matrices.
 * The splash tests check the fitted rectangle by arithmetic and the shown state against files on
 * disk.
 */
#include <cmath>

#include "RunnerFixture.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/window/HeadlessWindow.h"
#include "render/GRDevice.h"
#include "render/MatrixStore.h"
#include "render/RenderLog.h"
#include "render/RenderStateManager.h"
#include "render/View2D.h"
#include "runner/Splash.h"

TEST(View2D, DrawDepthIsClamped)
{
    const std::pair<float, float> cases[] = {{20000, 16000}, {-20000, -16000}, {123.5f, 123.5f}, {16000, 16000}};
    for (const auto& [in, out] : cases) {
        GR_SetDrawDepth(in);
        EXPECT_EQ(GR_GetDrawDepth(), out) << in;
    }
    GR_SetDrawDepth(0);
}

void Quiet(const char*) {}

TEST(View2D, SetsAnOrthographicViewOfTheArea)
{
    Render_SetLogSink(Quiet);
    platform::gfx::SetDeviceFactory(platform::gfx::CreateRecordingDevice);
    auto window = platform::window::CreateHeadlessWindow(platform::window::WindowDesc{});
    ASSERT_TRUE(GR_D3D_Init(window.get(), 640, 480, 0));
    // Both flags start false, so finding them true afterwards shows that GR_SetView2D set them.
    GR_Display().orthoProjection = false;
    GR_Display().cullDirty = false;
    GR_SetView2D(100, 50, 640, 480, 0);
    EXPECT_TRUE(GR_IsView2DSet());
    EXPECT_TRUE(GR_Display().orthoProjection);
    EXPECT_TRUE(GR_Display().cullDirty);
    Matrix44 view, projection;
    GR_GetMatrix(MATRIX_VIEW, &view);
    GR_GetMatrix(MATRIX_PROJECTION, &projection);
    // The area's corners map to the corners of clip space, y pointing down on screen.
    Matrix44 both;
    Matrix44_Multiply(&both, view, projection);
    Vector3 topLeft = Matrix44_TransformPoint(both, 100, 50, 0);
    // The far corner is origin plus size: 100 + 640 = 740 and 50 + 480 = 530.
    Vector3 bottomRight = Matrix44_TransformPoint(both, 740, 530, 0);
    EXPECT_NEAR(topLeft.x, -1.0f, 1e-4);
    EXPECT_NEAR(topLeft.y, 1.0f, 1e-4);
    EXPECT_NEAR(bottomRight.x, 1.0f, 1e-4);
    EXPECT_NEAR(bottomRight.y, -1.0f, 1e-4);

    // Turned by 90 degrees the area's top-left corner goes to another corner.
    GR_SetView2D(0, 0, 100, 100, 90);
    GR_GetMatrix(MATRIX_VIEW, &view);
    GR_GetMatrix(MATRIX_PROJECTION, &projection);
    Matrix44_Multiply(&both, view, projection);
    Vector3 turned = Matrix44_TransformPoint(both, 0, 0, 0);
    EXPECT_NEAR(std::fabs(turned.x), 1.0f, 1e-4);
    EXPECT_NEAR(std::fabs(turned.y), 1.0f, 1e-4);
    // Either turning direction passes; only the unturned corner (-1, 1) is ruled out.
    EXPECT_FALSE(turned.x < 0 && turned.y > 0);
    // The device goes down while its window still exists, since window is destroyed only at the
    // end of the scope.
    Graphics_Shutdown();
    RenderStateManager::Reset();
    GR_ResetMatrices();
    platform::gfx::SetDeviceFactory(nullptr);
    Render_SetLogSink(nullptr);
}

TEST(Splash, FitKeepsTheAspectRatio)
{
    // The smaller ratio wins: min(400/100, 200/100) = 2 gives 200x200, centred from x = (400 -
    // 200) / 2 = 100.
    SplashRect wide = Splash_FitRect(100, 100, 400, 200); // window wider than the image
    EXPECT_FLOAT_EQ(wide.x0, 100);
    EXPECT_FLOAT_EQ(wide.x1, 300);
    EXPECT_FLOAT_EQ(wide.y0, 0);
    EXPECT_FLOAT_EQ(wide.y1, 200);
    // Here the width limits the scale to 1, leaving (200 - 100) / 2 = 50 above and below.
    SplashRect tall = Splash_FitRect(200, 100, 200, 200);
    EXPECT_FLOAT_EQ(tall.x0, 0);
    EXPECT_FLOAT_EQ(tall.y0, 50);
    EXPECT_FLOAT_EQ(tall.y1, 150);
    SplashRect same = Splash_FitRect(64, 48, 640, 480);
    EXPECT_FLOAT_EQ(same.x0, 0);
    EXPECT_FLOAT_EQ(same.x1, 640);
}

using SplashTest = RunnerFixture;

TEST_F(SplashTest, ShownWhenTheImageIsBesideTheGame)
{
    GeneralInfo_SetGameFilePath(m_dir + "/game/data.win");
    GameDirectory_Reset();
    ASSERT_TRUE(CreateDirectoryRecursive(m_dir + "/game"));
    EXPECT_FALSE(Splash_IsShown());
    // The content is no real image, so the file's presence alone must change the answer.
    WriteTextFile(m_dir + "/game/splash.png", "png");
    EXPECT_TRUE(Splash_IsShown());
}
