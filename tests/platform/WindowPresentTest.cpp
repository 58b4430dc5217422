// The OpenGL device's present on a real SDL window (an X server of the test's own): the swap chain's picture
// reaches the window the right way up, texel for texel when the sizes match and linearly scaled when the window's
// drawable is larger, as the X server holds it after the swap.
#include "platform/gfx/GLDevice.h"
#include "platform/window/Window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>

#include "support/XvfbTestSuite.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace platform::gfx;

// A picture in which every texel differs from its neighbours and the corners differ from one another: red grows to
// the right, green downwards, blue marks the top-left quarter.
uint32_t PresentTestTexel(int x, int y, int width, int height)
{
    const uint32_t r = static_cast<uint32_t>(x * 255 / (width - 1));
    const uint32_t g = static_cast<uint32_t>(y * 255 / (height - 1));
    const uint32_t b = (x < width / 2 && y < height / 2) ? 200u : 20u;
    return (r << 16) | (g << 8) | b; // 0xRRGGBB, as the X server reports it
}

// One channel of the linearly filtered picture at a window pixel: the window pixel's centre taken back to the
// picture's texel grid, the four nearest texels weighed, clamped at the edges.
double PresentTestFiltered(int wx, int wy, int windowW, int windowH, int width, int height, int shift)
{
    const double u = (wx + 0.5) * width / windowW - 0.5;
    const double v = (wy + 0.5) * height / windowH - 0.5;
    const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    const double fx = u - x0, fy = v - y0;
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return static_cast<double>((PresentTestTexel(x, y, width, height) >> shift) & 0xFF);
    };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) + (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

class WindowPresentTest : public XvfbTestSuite<WindowPresentTest>
{
protected:
    // Presents a width × height picture in a window of windowW × windowH and returns the window's pixels
    // (0xRRGGBB, top row first) as the X server has them.
    static std::vector<uint32_t> PresentAndGrab(int width, int height, int windowW, int windowH)
    {
        platform::window::WindowDesc wd;
        wd.title = "present";
        wd.width = windowW;
        wd.height = windowH;
        std::string error;
        auto window = platform::window::CreateSdlWindow(wd, &error);
        EXPECT_NE(window, nullptr) << error;
        if (!window) return {};
        window->Show();
        std::unique_ptr<Device> device;
        EXPECT_EQ(CreateGLDevice(DriverType::Hardware, nullptr, 0, window.get(), &device, nullptr), result::Ok);
        if (!device) return {};
        SwapChainDesc sd;
        sd.width = static_cast<uint32_t>(width);
        sd.height = static_cast<uint32_t>(height);
        std::unique_ptr<SwapChain> chain;
        EXPECT_EQ(device->CreateSwapChain(window.get(), sd, &chain), result::Ok);
        TextureHandle buffer;
        EXPECT_EQ(chain->GetBuffer(&buffer), result::Ok);
        std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t c = PresentTestTexel(x, y, width, height);
                uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
                p[0] = static_cast<uint8_t>(c);
                p[1] = static_cast<uint8_t>(c >> 8);
                p[2] = static_cast<uint8_t>(c >> 16);
                p[3] = 255;
            }
        device->UpdateSubresource(buffer.id, 0, nullptr, bgra.data(), static_cast<uint32_t>(width) * 4);
        EXPECT_EQ(chain->Present(0), result::Ok);

        std::vector<uint32_t> pixels;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        auto* sdl = static_cast<SDL_Window*>(window->NativeHandle());
        EXPECT_EQ(SDL_GetWindowWMInfo(sdl, &info), SDL_TRUE) << SDL_GetError();
        if (info.subsystem == SDL_SYSWM_X11) {
            Display* x = info.info.x11.display;
            XSync(x, False);
            XImage* image = XGetImage(x, info.info.x11.window, 0, 0, static_cast<unsigned>(windowW),
                                      static_cast<unsigned>(windowH), AllPlanes, ZPixmap);
            EXPECT_NE(image, nullptr);
            if (image) {
                for (int y = 0; y < windowH; ++y)
                    for (int px = 0; px < windowW; ++px)
                        pixels.push_back(static_cast<uint32_t>(XGetPixel(image, px, y)) & 0xFFFFFF);
                XDestroyImage(image);
            }
        } else {
            ADD_FAILURE() << "the SDL window is not an X11 window";
        }
        chain.reset();
        device.reset();
        window.reset();
        return pixels;
    }
};

TEST_F(WindowPresentTest, APictureOfTheWindowsSizeArrivesTexelForTexelTheRightWayUp)
{
    const int w = 96, h = 64;
    const std::vector<uint32_t> pixels = PresentAndGrab(w, h, w, h);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(w * h));
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixels[static_cast<size_t>(y) * w + x] != PresentTestTexel(x, y, w, h) && wrong++ < 5)
                ADD_FAILURE() << "window pixel " << x << "," << y << " is " << std::hex << pixels[y * w + x]
                              << ", the picture's texel " << PresentTestTexel(x, y, w, h);
    EXPECT_EQ(wrong, 0);
}

TEST_F(WindowPresentTest, ASmallerPictureIsScaledLinearlyToTheWholeWindow)
{
    const int w = 40, h = 30, windowW = 100, windowH = 90;
    const std::vector<uint32_t> pixels = PresentAndGrab(w, h, windowW, windowH);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(windowW * windowH));
    int wrong = 0;
    for (int y = 0; y < windowH; ++y)
        for (int x = 0; x < windowW; ++x)
            for (int shift : {16, 8, 0}) {
                const double want = PresentTestFiltered(x, y, windowW, windowH, w, h, shift);
                const int got = static_cast<int>((pixels[static_cast<size_t>(y) * windowW + x] >> shift) & 0xFF);
                // The rasteriser weighs texels in fixed point: within one step of the exact value.
                if (std::fabs(got - want) > 1.5 && wrong++ < 5)
                    ADD_FAILURE() << "window pixel " << x << "," << y << " channel " << shift << ": " << got
                                  << ", filtered " << want;
            }
    EXPECT_EQ(wrong, 0);
    // The corners are the picture's corners, not its mirror image.
    EXPECT_EQ(pixels[0] & 0xFF, 200u);
    EXPECT_EQ(pixels[static_cast<size_t>(windowH - 1) * windowW] & 0xFF, 20u);
}

} // namespace
