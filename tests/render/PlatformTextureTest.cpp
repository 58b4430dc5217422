// Platform textures, the embedded image blocks and the texture table on the recording device.
#include "support/GraphicsFixtures.h"

#include "core/ValueTestUtil.h"
#include "render/PngImage.h"
#include "render/TextureBlocks.h"
#include "render/TexturePageEntry.h"
#include "render/TextureTable.h"

#include <gtest/gtest.h>

using namespace graphicstest;
using namespace platform::gfx;

namespace {

// Lays out a header of four 32-bit words followed by filler pixels. The pixel size is passed
// separately from the width and height, so a test can build a header that disagrees with its data.
std::vector<uint8_t> RawBlock(uint32_t w, uint32_t h, uint32_t sixteenBit, size_t pixelBytes)
{
    std::vector<uint8_t> b(16 + pixelBytes, 0x7F);
    const uint32_t header[4] = {GRImage_RawTag, w, h, sixteenBit};
    std::memcpy(b.data(), header, 16);
    return b;
}

using PlatformTextureTest = RecordedGraphicsTest;

TEST_F(PlatformTextureTest, PlainTexturesGrowToPowersOfTwoWhileTargetsKeepTheirSize)
{
    // Each side is rounded up on its own: 300 to 512 and 17 to 32.
    GRTexture* t = GR_Texture_Create(300, 17, 0, 0, GRFormat_RGBA8);
    EXPECT_EQ(t->width, 512);
    EXPECT_EQ(t->height, 32);
    EXPECT_NE(t->pixels, nullptr);
    // Asks for 3 mip levels, but a target gets none, and it has no pixel copy in main memory
    // either.
    GRTexture* rt = GR_Texture_Create(300, 17, 3, GRCreate_RenderTarget, GRFormat_RGBA8);
    EXPECT_EQ(rt->width, 300);
    EXPECT_EQ(rt->height, 17);
    EXPECT_EQ(rt->mipCount, 0);
    EXPECT_EQ(rt->pixels, nullptr);
    // A zero side still gives a texture object, without pixels, which has to be freed like the
    // others.
    GRTexture* empty = GR_Texture_Create(0, 5, 0, 0, GRFormat_RGBA8);
    EXPECT_EQ(empty->width, 0);
    EXPECT_EQ(empty->pixels, nullptr);
    GR_Texture_Free(t);
    GR_Texture_Free(rt);
    GR_Texture_Free(empty);
}

TEST_F(PlatformTextureTest, TheSizeCapFollowsTheFeatureLevel)
{
    EXPECT_EQ(GR_GetMaxTextureSize(), 16384);
    // The options apply to the next device created, so the running one is shut down before the
    // lower feature level is set.
    Graphics_Shutdown();
    RecordingDevice::NextOptions().highestLevel = feature::Level_9_1;
    ASSERT_TRUE(GR_D3D_Init(window.get(), 320, 200, 0));
    EXPECT_EQ(GR_GetMaxTextureSize(), 2048);
    // 3000 would round up to 4096; the cap brings it down to 2048.
    GRTexture* t = GR_Texture_Create(3000, 4, 0, 0, GRFormat_RGBA8);
    EXPECT_EQ(t->width, 2048);
    GR_Texture_Free(t);
}

TEST_F(PlatformTextureTest, DepthBuffersOnlyForTargetsThatAskAndOnlyWhileSurfaceDepthIsEnabled)
{
    GRTexture* with = GR_Texture_Create(8, 8, 0, GRCreate_RenderTarget | GRCreate_Depth, GRFormat_RGBA8);
    GRTexture* without = GR_Texture_Create(8, 8, 0, GRCreate_RenderTarget, GRFormat_RGBA8);
    // The gpu part is examined only after the texture has been made resident, as that step creates
    // the device objects.
    ASSERT_TRUE(GR_Texture_EnsureResident(with));
    ASSERT_TRUE(GR_Texture_EnsureResident(without));
    EXPECT_TRUE(with->gpu->dsv);
    EXPECT_FALSE(without->gpu->dsv);
    GR_Texture_Free(with);
    GR_Texture_Free(without);

    // Surfaces through the texture table: depth exactly while depth buffers are enabled.
    Texture_SetSurfaceDepthDisabled(false);
    // The setting counts at the moment of creation: this surface keeps its depth flag although
    // depth is switched off before the flag is checked.
    int32_t a = Texture_CreateBlank(8, 8, true, 0, 4);
    Texture_SetSurfaceDepthDisabled(true);
    int32_t b = Texture_CreateBlank(8, 8, true, 0, 4);
    Texture_SetSurfaceDepthDisabled(false);
    EXPECT_TRUE(Texture_GetGRTexture(a)->flags & GRTex_Depth);
    EXPECT_FALSE(Texture_GetGRTexture(b)->flags & GRTex_Depth);
    Texture_FreeAll();
}

TEST_F(PlatformTextureTest, RawBlocksAreReadFromTheirHeaderAndCheckedAgainstTheirLength)
{
    auto good = RawBlock(4, 2, 0, 4 * 2 * 4);
    GRTextureDescription d{};
    GRTexture* t = GR_Texture_CreateFromImage(good.data(), static_cast<int32_t>(good.size()), &d, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(d.width, 4);
    EXPECT_EQ(d.bitsPerPixel, 32);
    EXPECT_TRUE(GR_Texture_EnsureResident(t));
    GR_Texture_Free(t);

    // Sixteen-bit pixels take two bytes each, so 4 x 2 needs 16 bytes after the header.
    auto sixteen = RawBlock(4, 2, 1, 4 * 2 * 2);
    t = GR_Texture_CreateFromImage(sixteen.data(), static_cast<int32_t>(sixteen.size()), &d, true);
    EXPECT_EQ(d.format, GRFormat_B5G6R5);
    EXPECT_EQ(d.bitsPerPixel, 16);
    EXPECT_TRUE(GR_Texture_EnsureResident(t));
    GR_Texture_Free(t);

    // A header that claims more pixels than the block holds gives no device texture.
    auto lying = RawBlock(1000, 1000, 0, 64);
    // The header asks for 4,000,000 bytes of pixels and only 64 follow. The texture object is
    // still created; the mismatch shows when it is made resident.
    t = GR_Texture_CreateFromImage(lying.data(), static_cast<int32_t>(lying.size()), &d, true);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(GR_Texture_EnsureResident(t));
    // The count stays at the two valid blocks above, so the bad one was refused before reaching
    // the device.
    EXPECT_EQ(rec->CountCalls("CreateTexture2D"), 2u);
    GR_Texture_Free(t);

    const uint8_t junk[8] = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
    EXPECT_EQ(GR_Texture_CreateFromImage(junk, 8, &d, true), nullptr);
    // Twelve bytes cannot hold the 16-byte header, so the block is rejected even though its tag is
    // right.
    EXPECT_EQ(GR_Texture_CreateFromImage(good.data(), 12, &d, true), nullptr);
}

TEST_F(PlatformTextureTest, MipModeTwoGivesAChainOnlyToFlaggedTexturesAndModeZeroDropsIt)
{
    GRTexture* flagged = GR_Texture_Create(8, 4, 0, GRCreate_MipMaps, GRFormat_RGBA8);
    GRTexture* plain = GR_Texture_Create(8, 4, 0, 0, GRFormat_RGBA8);
    ASSERT_TRUE(GR_Texture_EnsureResident(flagged, true, 2));
    ASSERT_TRUE(GR_Texture_EnsureResident(plain, true, 2));
    EXPECT_EQ(flagged->gpu->desc.mipLevels, 4u); // 8 -> 4 -> 2 -> 1
    EXPECT_EQ(plain->gpu->desc.mipLevels, 1u);
    // Three matches the levels below the base of the flagged chain: 4 x 2, 2 x 1 and 1 x 1.
    EXPECT_EQ(rec->CountCalls("UpdateSubresource"), 3u);
    // The texture is already resident with a full chain, so a changed mip mode must take effect on
    // an existing device texture.
    ASSERT_TRUE(GR_Texture_EnsureResident(flagged, true, 0));
    EXPECT_EQ(flagged->gpu->desc.mipLevels, 1u);
    GR_Texture_Free(flagged);
    GR_Texture_Free(plain);
}

TEST_F(PlatformTextureTest, MipLevelsAverageTwoByTwoBlocksAndPairsOnAThinSide)
{
    // The four bytes of a word are equal, so each channel must give the same average, with no
    // carry from one into the next.
    const uint32_t square[4] = {0x00000000u, 0x04040404u, 0x08080808u, 0x0F0F0F0Fu};
    uint32_t out[1];
    GR_BuildMipLevel(square, 2, 2, out);
    EXPECT_EQ(out[0], 0x06060606u); // (0 + 4 + 8 + 15) / 4 = 6.75, truncated
    // With a height of 1 there is no second row, so neighbours are averaged in pairs: (0x10 +
    // 0x20) / 2 = 0x18, and (1 + 2) / 2 = 1.5 is truncated to 1.
    const uint32_t row[4] = {0x10u, 0x20u, 0x01u, 0x02u};
    uint32_t half[2];
    GR_BuildMipLevel(row, 4, 1, half);
    EXPECT_EQ(half[0], 0x18u);
    EXPECT_EQ(half[1], 0x01u);
}

TEST_F(PlatformTextureTest, ASurfaceBoundAsTargetCannotBeSampledInsideAPushedLevel)
{
    GRTexture* surface = GR_Texture_Create(16, 16, 0, GRCreate_RenderTarget, GRFormat_RGBA8);
    ASSERT_TRUE(GR_PushRenderTargets());
    // Slot 0 makes it the level's depth target too, which is checked first.
    ASSERT_TRUE(GR_SetRenderTarget(0, surface));
    // Remembered because a refused GR_Texture_Set must leave the stage as it was.
    GRTexture* before = GR_Texture_GetStage(0);
    GR_Texture_Set(0, surface);
    EXPECT_EQ(GR_Texture_GetStage(0), before);
    ASSERT_FALSE(LogLines().empty());
    EXPECT_EQ(LogLines().back(), "Trying to set texture that is also bound as depth buffer - bailing...\n");
    GRTexture* second = GR_Texture_Create(16, 16, 0, GRCreate_RenderTarget, GRFormat_RGBA8);
    // Slot 1 does not become the depth target, so this time the check against bound surfaces is
    // the one that answers.
    ASSERT_TRUE(GR_SetRenderTarget(1, second));
    GR_Texture_Set(0, second);
    EXPECT_EQ(GR_Texture_GetStage(0), before);
    EXPECT_EQ(LogLines().back(), "Trying to set texture that is also bound as surface - bailing...\n");
    // Has to be unbound before it is freed, since freeing a bound target raises an error.
    ASSERT_TRUE(GR_SetRenderTarget(1, nullptr));
    GR_Texture_Free(second);

    // Freeing it while it is a target is refused with the script error.
    EXPECT_EQ(valuetest::ErrorOf([&] { GR_Texture_Free(surface); }),
              "Cannot free this surface - call surface_reset_target before calling surface_free\n");
    EXPECT_EQ(GR_GetRenderTarget(0), surface);
    // Popping the level takes the surface off the target slots, after which it can be freed.
    ASSERT_TRUE(GR_PopRenderTargets());
    GR_Texture_Free(surface);
}

TEST_F(PlatformTextureTest, TheNinthPushFailsAndEightPopsReturnToLevelZero)
{
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(GR_PushRenderTargets());
    // Eight levels fit above level 0. The refused push must not change the level, or the eight
    // pops below would not end at 0.
    EXPECT_FALSE(GR_PushRenderTargets());
    EXPECT_EQ(GR_RenderTargetLevel(), 8);
    for (int i = 0; i < 8; ++i)
        GR_PopRenderTargets();
    EXPECT_EQ(GR_RenderTargetLevel(), 0);
}

TEST_F(PlatformTextureTest, UploadPixelsRepeatsTheLastColumnAndRowIntoTheSpareArea)
{
    const uint32_t px[6] = {1, 2, 3, 4, 5, 6}; // 3 x 2
    GRTextureDescription d{};
    GRTexture* t = GR_Texture_CreateFromPixels(px, 3, 2, &d);
    EXPECT_EQ(d.width, 4);
    EXPECT_EQ(d.height, 2);
    // The width grows from 3 to 4, so each row ends with its last pixel twice: 1 2 3 3 and 4 5 6
    // 6. The height of 2 is already a power of two and adds no row.
    EXPECT_EQ(std::vector<uint32_t>(t->pixels, t->pixels + 8), (std::vector<uint32_t>{1, 2, 3, 3, 4, 5, 6, 6}));
    GR_Texture_Free(t);
}

TEST_F(PlatformTextureTest, EmbeddedBlocksLoadOnDemandAndStayOwnedByTheTable)
{
    const uint8_t* table = TextureBlock_BuiltinTable();
    TextureBlock_SetTable(table);
    int32_t size = 0;
    const uint8_t* b15 = TextureBlock_Get(15, &size);
    // 256 x 128 pixels of 4 bytes make 131072, plus 16 bytes of header.
    EXPECT_EQ(size, 131088);
    EXPECT_EQ(TextureBlock_Get(1, &size) - table, 0x100 + 16400);
    GRTexture* t = TextureBlock_Load(15);
    EXPECT_EQ(t->width, 256);
    EXPECT_EQ(t->height, 128);
    // The texture refers to the bytes inside the table and holds no copy of them. Freeing it must
    // therefore leave the table alone, which the comparison with the first 64 bytes checks.
    EXPECT_EQ(t->sourceImage, b15);
    EXPECT_TRUE(TextureBlock_Contains(b15));
    std::vector<uint8_t> copy(b15, b15 + 64);
    GR_Texture_Free(t);
    EXPECT_EQ(std::vector<uint8_t>(b15, b15 + 64), copy);

    // Neither side is a power of two, yet both are kept exactly.
    GRTexture* splash = TextureBlock_Load(17);
    EXPECT_EQ(splash->width, 1920);
    EXPECT_EQ(splash->height, 1080);
    EXPECT_TRUE(splash->flags & GRTex_NoDownscale);
    EXPECT_TRUE(GR_Texture_EnsureResident(splash));
    GR_Texture_Free(splash);

    // A number without a block gives an empty texture and not null. It cannot be made resident,
    // but it must still be freed.
    GRTexture* none = TextureBlock_Load(18);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->width, 0);
    EXPECT_FALSE(GR_Texture_EnsureResident(none));
    GR_Texture_Free(none);
    // The selected table is global, so it is cleared for the tests that follow.
    TextureBlock_SetTable(nullptr);
}

TEST_F(PlatformTextureTest, TheBuiltInTableDrawnOnItsOwnThreadGivesTheSameBlocks)
{
    TextureBlock_UseBuiltinTable();
    // Nothing handed out yet: no pointer lies in it.
    const uint8_t* drawn = TextureBlock_BuiltinTable();
    // The address lies within the table's memory, yet the answer is no until a block has been
    // requested.
    EXPECT_FALSE(TextureBlock_Contains(drawn + TextureBlock_FirstOffset));
    for (int32_t n : {1, 15, 16, 17}) {
        int32_t size = 0;
        const uint8_t* block = TextureBlock_Get(n, &size);
        ASSERT_NE(block, nullptr) << n;
        // Directory entries are 8 bytes long and start at byte 8, with the offset first, lowest
        // byte first. Entry 15 is thus read from byte 128.
        const uint32_t offset = uint32_t(drawn[8 + 8 * n]) | (uint32_t(drawn[9 + 8 * n]) << 8) |
                                (uint32_t(drawn[10 + 8 * n]) << 16) | (uint32_t(drawn[11 + 8 * n]) << 24);
        EXPECT_EQ(block, drawn + offset) << n;
        EXPECT_TRUE(TextureBlock_Contains(block)) << n;
    }
    GRTexture* splash = TextureBlock_Load(17);
    EXPECT_EQ(splash->width, 1920);
    EXPECT_EQ(splash->height, 1080);
    GR_Texture_Free(splash);
    // Chosen again (a restart): the same table, without drawing it again.
    TextureBlock_UseBuiltinTable();
    int32_t size = 0;
    EXPECT_EQ(TextureBlock_Get(0, &size), drawn + TextureBlock_FirstOffset);
    // Another table set meanwhile wins over the built-in one.
    TextureBlock_UseBuiltinTable();
    TextureBlock_SetTable(nullptr);
    EXPECT_EQ(TextureBlock_Get(0, &size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(PlatformTextureTest, TheTextureTableReusesFreedSlotsAndReportsUvSizes)
{
    // Emptied first, because the checks below expect the indexes to start at 0.
    Texture_ClearTable();
    std::vector<uint32_t> px(100 * 4, 0xFFFFFFFFu);
    int32_t a = Texture_CreateFromData(100, 4, px.data(), 100 * 4 * 4);
    int32_t b = Texture_CreateFromData(100, 4, px.data(), 100 * 4 * 4);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    // The image fills 100 of 128 columns after rounding up: 100 / 128 = 0.78125. An index without
    // a texture reports 1.
    EXPECT_FLOAT_EQ(Texture_GetWidthUV(a), 0.78125f);
    EXPECT_FLOAT_EQ(Texture_GetWidthUV(57), 1.0f);
    Texture_Free(a);
    EXPECT_FALSE(Texture_IsValid(a));
    // Slot 0 was freed and is used again, so the table does not grow to a third slot.
    EXPECT_EQ(Texture_CreateFromData(100, 4, px.data(), 100 * 4 * 4), a);
    Texture_FreeAll();
    EXPECT_EQ(Texture_Count(), 0);
}

TEST_F(PlatformTextureTest, ScriptNumbersAreNeverTakenForPageEntriesUnlessRegistered)
{
    Texture_ClearTable();
    TexturePageEntry entry{};
    entry.texture = 0;
    int32_t index = 0;
    const TexturePageEntry* e = nullptr;
    EXPECT_EQ(TextureHandle_Classify(-1, &index, &e), TextureHandleKind::None);
    EXPECT_EQ(TextureHandle_Classify(20000, &index, &e), TextureHandleKind::Illegal);
    // The handle of a real entry is still illegal here; the same handle is accepted after
    // registration, so the registry decides and not the number itself.
    EXPECT_EQ(TextureHandle_Classify(TextureHandle_FromEntry(&entry), &index, &e), TextureHandleKind::Illegal);
    TexturePageEntry_Register(&entry);
    EXPECT_EQ(TextureHandle_Classify(TextureHandle_FromEntry(&entry), &index, &e), TextureHandleKind::Entry);
    EXPECT_EQ(e, &entry);
    // The entry is a local variable, so its address must leave the registry before the test
    // returns.
    TexturePageEntry_ClearRegistry();
    // Only -1 was accepted above as no texture; another negative number is illegal.
    EXPECT_EQ(TextureHandle_Classify(-7, &index, &e), TextureHandleKind::Illegal);
}

} // namespace
