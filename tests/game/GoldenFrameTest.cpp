// The first frame of a seeded game in the gameplay room, drawn on the headless OpenGL device and compared with the
// frame kept under tests/game/golden. The software rasteriser may round an edge or a blend differently from one
// version to the next, so each channel may differ a little, and a small share of pixels (edge pixels) may differ
// more. On a mismatch the frame drawn is written next to the test for a look, with where and by how much it
// differs (the file sits in the test program's folder). Running with TAVRINE_UPDATE_GOLDEN=1 writes the frame drawn as the new golden file (look at it first).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "GameFunctions.h"
#include "datapack/GraphicsChunks.h"
#include "support/GameDriver.h"

using game::Value;

namespace {

constexpr const char* kGolden = TAVRINE_GAME_GOLDEN_DIR "/gameplay_first_frame.png";
constexpr const char* kActualName = "gameplay_first_frame.actual.png";
// A channel may differ by this much without counting as a difference.
constexpr int kChannelTolerance = 6;
// At most this share of the pixels may differ by more.
constexpr double kDifferingShare = 0.0005;

struct Comparison
{
    size_t differing = 0;
    int largest = 0;
    int firstX = -1, firstY = -1;
};

Comparison Compare(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected, int32_t width)
{
    Comparison c;
    for (size_t p = 0; p * 4 + 3 < actual.size(); ++p) {
        int worst = 0;
        for (size_t k = 0; k < 4; ++k)
            worst = std::max(worst, std::abs(int(actual[p * 4 + k]) - int(expected[p * 4 + k])));
        c.largest = std::max(c.largest, worst);
        if (worst > kChannelTolerance) {
            if (c.differing++ == 0) {
                c.firstX = static_cast<int>(p % static_cast<size_t>(width));
                c.firstY = static_cast<int>(p / static_cast<size_t>(width));
            }
        }
    }
    return c;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GoldenFrame, TheGameplayRoomsFirstFrameMatchesTheKeptFrame)
{
    // Beside the test program: the driver works in a save area of its own that it removes at the end.
    const std::string kActual = (std::filesystem::current_path() / kActualName).string();
    GameDriver::Settings settings;
    settings.pixels = true;
    settings.seed = 1;
    // A window of twice the room's size (852 x 480) rather than the whole display.
    settings.saveFile = "{\"music\":0,\"sounds\":0,\"screen_size\":2}";
    GameDriver d(settings);
    ASSERT_TRUE(d.Start()) << d.Error();
    ASSERT_TRUE(d.RunUntil([&] { return d.RoomIndex() == rm_menu; }, 10));
    // The menu is uncovered after its arrival before the game starts: no transition bars are left to draw.
    ASSERT_TRUE(d.RunUntil([&] { return d.Variable(d.First(obj_persistent), "position").Real() >= 1; }, 120));
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    CALL_BUILTIN(room_goto)(rm_gameplay);
    ASSERT_TRUE(d.RunUntil([&] { return d.RoomIndex() == rm_gameplay; }, 5));
    // The frame of the step that changed rooms still shows the menu; the next one is the gameplay room's first.
    ASSERT_EQ(d.RunFrames(1), 1);

    int32_t w = 0, h = 0;
    std::vector<uint8_t> frame = d.FramePixels(&w, &h);
    ASSERT_FALSE(frame.empty()) << "no frame could be read back";
    if (const char* update = std::getenv("TAVRINE_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(d.WriteFramePNG(kGolden));
        GTEST_SKIP() << "wrote " << kGolden;
    }

    std::optional<datapack::Image> golden = datapack::DecodePNG(ReadFile(kGolden));
    if (!golden) {
        d.WriteFramePNG(kActual);
        FAIL() << "no readable golden frame at " << kGolden << "; the frame drawn is in " << kActual;
    }
    if (golden->width != w || golden->height != h) {
        d.WriteFramePNG(kActual);
        FAIL() << "the frame drawn is " << w << "x" << h << ", the golden one " << golden->width << "x"
               << golden->height << "; the frame drawn is in " << kActual;
    }
    std::vector<uint8_t> expected(golden->pixels.size() * 4);
    std::memcpy(expected.data(), golden->pixels.data(), expected.size());
    Comparison c = Compare(frame, expected, w);
    const size_t allowed = static_cast<size_t>(kDifferingShare * double(w) * double(h));
    if (c.differing > allowed) {
        d.WriteFramePNG(kActual);
        ADD_FAILURE() << c.differing << " of " << size_t(w) * size_t(h) << " pixels differ by more than "
                      << kChannelTolerance << " in a channel (at most " << allowed << " may); the largest difference is "
                      << c.largest << ", the first at (" << c.firstX << ", " << c.firstY << "); the frame drawn is in "
                      << kActual << ", the golden one in " << kGolden;
    } else {
        std::remove(kActual.c_str());
    }
}

// The comparison itself: within tolerance passes, a patch of changed pixels is counted and located.
TEST(GoldenFrame, TheComparisonCountsAndLocatesPixelsBeyondTheTolerance)
{
    const int32_t w = 100, h = 10;
    std::vector<uint8_t> a(static_cast<size_t>(w) * h * 4, 100);
    std::vector<uint8_t> b = a;
    for (size_t i = 0; i < b.size(); i += 7)
        b[i] = static_cast<uint8_t>(100 + kChannelTolerance);
    Comparison same = Compare(a, b, w);
    EXPECT_EQ(same.differing, 0u);
    EXPECT_EQ(same.largest, kChannelTolerance);
    for (int x = 40; x < 43; ++x)
        b[(static_cast<size_t>(5) * w + x) * 4 + 2] = 200;
    Comparison changed = Compare(a, b, w);
    EXPECT_EQ(changed.differing, 3u);
    EXPECT_EQ(changed.largest, 100);
    EXPECT_EQ(changed.firstX, 40);
    EXPECT_EQ(changed.firstY, 5);
}

} // namespace
