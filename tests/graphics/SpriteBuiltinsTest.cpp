// The sprite members of the Resource group on the headless OpenGL device: sprites made from PNG files and
// surfaces, copied, merged, replaced, deleted and saved (the PNG files read back), their settings, masks, alpha,
// residency and nine-slice settings, and the group's registration.
#include "GraphicsDataFixture.h"
#include "SkeletonFixture.h"
#include "support/SaveAreaScope.h"

#include "core/CInstance.h"
#include "core/ValueTestUtil.h"
#include "core/VariableNames.h"
#include "datapack/VectorSprites.h"
#include "graphics/AssetDrawingBuiltins.h"
#include "graphics/GraphicsServices.h"
#include "graphics/NineSlice.h"
#include "graphics/SkeletonSprite.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "io/Folders.h"
#include "io/LoadSave.h"
#include "render/ImageDecoding.h"
#include "render/PlatformTextures.h"
#include "render/PngImage.h"
#include "render/Surfaces.h"
#include "render/TextureTable.h"
#include "script/BuiltinFunctions.h"
#include "script/VariableAccess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace graphicstest;

namespace {

// One argument of a built-in call. The constructors are implicit, so a braced list can mix
// numbers, strings and ready-made values. The int constructor is needed beside the double one: a
// literal 0 would otherwise convert equally well to double and to const char*, and the call would
// not compile.
struct Arg
{
    RValue value;
    Arg(double d) : value(RValue_MakeReal(d)) {}
    Arg(int i) : value(RValue_MakeReal(i)) {}
    Arg(const char* text) : value(RValue_MakeUndefined()) { RValue_SetString(&value, text); }
    Arg(const RValue& v) : value(v) {}
};

// Gives each test its own save area and bundle folder, a fresh draw state and a freshly registered
// built-in table, then lets it call built-ins by name as a script would. Call does the work; Real
// and Error wrap it for the two usual checks, the number returned and the run-time error raised.
class SpriteBuiltinsTest : public HeadlessGraphicsTest
{
protected:
    // The order matters: the save area must exist before the bundle folder can be made inside it,
    // and the game file path is set before the game directory is reset. The ASSERT lines leave
    // SetUp at the first failure.
    void SetUp() override
    {
        HeadlessGraphicsTest::SetUp();
        ASSERT_TRUE(area.Enter("SpriteBuiltins"));
        bundle = area.dir + "/bundle";
        ASSERT_EQ(mkdir(bundle.c_str(), 0700), 0);
        previousGameFile = GeneralInfo_GameFilePath();
        GeneralInfo_SetGameFilePath(bundle + "/data.win");
        GameDirectory_Reset();
        Graphics_ResetDrawState();
        Graphics_InstallServices();
        Surface_ResetPass();
        // A game of the newer tool version with a GEN8 header, as the data files of these tests are.
        GeneralInfo_Mutable().compatibility = 800;
        // Both header settings come before the registration below, because the argument counts and
        // some of the names registered depend on them, as the last test of the file shows.
        GeneralInfo_Mutable().newerTool = true;
        Code_Function_Free();
        InitSpriteFontResourceFunctions();
        // Text left by an earlier test could satisfy a later search of the console, so it is
        // emptied before the capture hook goes in.
        ConsoleText().clear();
        Console_SetDebuggerHook(CaptureConsole);
        ASSERT_TRUE(Start_Frame());
    }
    // Takes down what SetUp put in place, the console hook first. The earlier game file path is
    // put back and the header settings reset, so that a test which changed them, as the
    // registration test does, leaves nothing behind. The base class goes last, because the
    // surfaces and assets freed above it belong to the device it set up.
    void TearDown() override
    {
        Console_SetDebuggerHook(nullptr);
        Code_Function_Free();
        Surface_ResetPass();
        Graphics_FreeAssets();
        Runner_FreeGameData();
        GeneralInfo_SetGameFilePath(previousGameFile);
        GameDirectory_Reset();
        GeneralInfo_Reset();
        EXPECT_TRUE(area.Leave());
        HeadlessGraphicsTest::TearDown();
    }

    // Calls a registered built-in; the run-time error it raises goes to *error.
    RValue Call(const char* name, std::vector<Arg> args, std::string* error = nullptr)
    {
        // The built-in is looked up by name on each call, so a test uses whatever table is
        // registered at that moment, including one registered again halfway through.
        int32_t id = -1;
        RValue result = RValue_MakeUndefined();
        if (!Code_Function_Find(name, &id)) {
            ADD_FAILURE() << "no built-in " << name;
            return result;
        }
        const char* n = nullptr;
        BuiltinRoutine routine = nullptr;
        int32_t count = 0;
        Code_Function_Get(id, &n, &routine, &count);
        std::vector<RValue> values;
        for (const Arg& a : args)
            values.push_back(a.value);
        // ErrorOf runs the routine and gives back the text of the error it raised, or an empty
        // string when there was none. Control therefore comes back here in both cases and the
        // arguments below are still released.
        const std::string e = valuetest::ErrorOf(
            [&] { routine(result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data()); });
        // With no place given for the error, raising one fails the test. So each plain Call or
        // Real in this file also checks that the built-in raised nothing, even where it reports a
        // failure on the console.
        if (error) {
            *error = e;
        } else {
            EXPECT_EQ(e, "") << name;
        }
        for (RValue& v : values)
            RValue_Free(&v);
        // The result now belongs to the caller, who has to free it when it holds a string or
        // another counted value. Real and Error do so themselves.
        return result;
    }
    double Real(const char* name, std::vector<Arg> args)
    {
        RValue r = Call(name, std::move(args));
        // A string result becomes NaN, which equals no number, so an EXPECT_EQ on it fails instead
        // of passing on a converted text. The number is read before the value is freed.
        const double d = RValue_Kind(&r) == KIND_STRING ? std::nan("") : RValue_ToReal(&r);
        RValue_Free(&r);
        return d;
    }
    std::string Error(const char* name, std::vector<Arg> args)
    {
        // Handing Call a place for the error is what turns a raised error from a test failure into
        // a result to compare. An empty string means that nothing was raised.
        std::string e;
        RValue r = Call(name, std::move(args), &e);
        RValue_Free(&r);
        return e;
    }

    // A w x h surface filled with one colour (red in the low byte).
    int32_t SolidSurface(int32_t w, int32_t h, uint32_t colour)
    {
        const int32_t id = Surface_Create(w, h, -1);
        EXPECT_GE(id, 0);
        // One 32-bit value per pixel, so the byte count passed below is four times the pixel
        // count: a 16 x 8 surface takes 128 values, or 512 bytes.
        std::vector<uint32_t> px(size_t(w) * size_t(h), colour);
        EXPECT_TRUE(Surface_SetPixels(id, px.data(), px.size() * 4));
        return id;
    }

    // A PNG of the pixels written into a folder (the save area or the bundle).
    static void WritePng(const std::string& path, const std::vector<uint32_t>& px, int32_t w, int32_t h)
    {
        // The folder must exist already; unlike WriteFile this makes none. A failed ASSERT leaves
        // only this helper, and the calling test runs on.
        std::vector<uint8_t> bytes = PNG_Encode(px.data(), w, h);
        ASSERT_FALSE(bytes.empty());
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // A file of the given bytes, its folder made first.
    static void WriteFile(const std::string& path, const void* bytes, size_t size)
    {
        LoadSave_CreateParentDirectories(path);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes, 1, size, f);
        std::fclose(f);
    }
    static void WriteText(const std::string& path, const std::string& text)
    {
        WriteFile(path, text.data(), text.size());
    }
    // "<folder><name>.json", "<folder><name>.atlas" and the atlas's page "skel.png" beside them.
    static void WriteSkeletonFiles(const std::string& folder, const std::string& name, const char* json,
                                   const char* atlas)
    {
        // The names are joined without a separator, so the folder has to end in a slash. The page
        // name is fixed: two skeletons written into one folder share a single skel.png, which is
        // written twice with the same image.
        WriteText(folder + name + ".json", json);
        WriteText(folder + name + ".atlas", atlas);
        const std::vector<uint8_t> page = datapack::EncodePNG(SkeletonPageImage());
        WriteFile(folder + "skel.png", page.data(), page.size());
    }
    std::string SaveAreaPath(const char* name)
    {
        // Turns a name as a script would give it into the real path in the save area, so that a
        // test can put a file where the built-ins will look for it. The file need not exist.
        std::string path;
        LoadSave_TranslateSavePath(path, name);
        EXPECT_FALSE(path.empty()) << name;
        return path;
    }

    // A PNG file of the save area decoded; width 0 when it is not there.
    static DecodedImage ReadSavedPng(const char* name)
    {
        DecodedImage image;
        std::vector<uint8_t> bytes;
        // A missing file is not a failure here, so a test can check that nothing was saved by
        // expecting width 0. A file that is there but does not decode does fail the test.
        if (LoadSave_ReadSaveFile(name, bytes)) {
            EXPECT_TRUE(Image_Decode(bytes.data(), bytes.size(), &image));
        }
        return image;
    }

    // Pixels lie row by row: (5, 5) of an image 16 wide is entry 5 * 16 + 5 = 85. Nothing checks
    // the range, so tests assert the image's size before they read from it.
    static uint32_t At(const DecodedImage& image, int32_t x, int32_t y)
    {
        return image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
    }

    // A data file's sprite: its frames lie on a texture page, with no bitmaps of their own.
    int32_t DataSprite()
    {
        GraphicsFile file;
        file.images = {SolidImage(8, 8, 0xFF00FF00)};
        datapack::SpriteRecord r;
        r.name = "spr_data";
        r.width = r.height = 8;
        // The box edges are inclusive, so an 8 x 8 sprite ends at 7.
        r.bboxRight = r.bboxBottom = 7;
        r.frames = {0};
        file.sprites = {r};
        // The file's bytes are stored in the global game data before they are parsed, so they
        // outlive this function along with whatever the loaded data refers to in them.
        g_LoadedGame.image = file.Build();
        const auto& img = g_LoadedGame.image;
        EXPECT_TRUE(LoadGameHeader(img.data(), static_cast<uint32_t>(img.size())));
        EXPECT_TRUE(ProcessChunks(img.data(), static_cast<uint32_t>(img.size()))) << GameData_LastError();
        // The table is emptied and filled again after the game's header and chunks have been read,
        // since what gets registered depends on the header settings.
        Code_Function_Free();
        InitSpriteFontResourceFunctions();
        return Sprite_Find("spr_data");
    }

    // The temporary folder tree of one test; the bundle and the folder outside the sandbox are
    // made under its dir.
    SaveAreaScope area;
    // The folder that plays the game's own directory, where files are looked for when the save
    // area does not have them. It has no trailing slash.
    std::string bundle;
    // The game file path as it was before SetUp, kept so that TearDown can restore it for the
    // tests that follow.
    std::string previousGameFile;
};

// The bytes run alpha, blue, green, red from the high end to the low end, so blue is 0xFFFF0000
// and red 0xFF0000FF.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;

// Builds a sprite from three surfaces, one frame each, then saves it in both ways and reads the
// files back. Each frame has its own colour, so a frame in the wrong place or order shows at once.
TEST_F(SpriteBuiltinsTest, FramesFromSurfacesSaveAsAStripAndAsSingleFrames)
{
    const int32_t red = SolidSurface(16, 8, kRed), green = SolidSurface(16, 8, kGreen), blue = SolidSurface(8, 4, kBlue);
    // In this registration the arguments are the surface, the rectangle's x, y, width and height,
    // two switches and the origin. The 3 near the end is the x offset read back below.
    const int32_t spr = static_cast<int32_t>(Real("sprite_create_from_surface", {red, 0, 0, 16, 8, 0, 0, 3, 2}));
    ASSERT_TRUE(Sprite_Exists(spr));
    EXPECT_EQ(Real("sprite_get_width", {spr}), 16);
    EXPECT_EQ(Real("sprite_get_xoffset", {spr}), 3);
    Call("sprite_add_from_surface", {spr, green, 0, 0, 16, 8, 0, 0});
    // A smaller rectangle is scaled to the sprite's size.
    Call("sprite_add_from_surface", {spr, blue, 0, 0, 8, 4, 0, 0});
    EXPECT_EQ(Real("sprite_get_number", {spr}), 3);

    Call("sprite_save_strip", {spr, "strip.png"});
    DecodedImage strip = ReadSavedPng("strip.png");
    // Three frames of 16 columns stand side by side, 48 in all, and the height stays that of one
    // frame.
    ASSERT_EQ(strip.width, 48);
    ASSERT_EQ(strip.height, 8);
    // Each frame is sampled at its first, middle and last column and at its top and bottom row.
    // The third frame began as 8 x 4, so blue at column 15 and row 7 shows that it was scaled and
    // not just copied into a corner.
    const uint32_t expected[3] = {kRed, kGreen, kBlue};
    for (int32_t frame = 0; frame < 3; ++frame)
        for (int32_t x : {0, 7, 15})
            for (int32_t y : {0, 7})
                EXPECT_EQ(At(strip, frame * 16 + x, y), expected[frame]) << "frame " << frame << " at " << x << ", " << y;

    Call("sprite_save", {spr, 1, "frame1.png"});
    DecodedImage one = ReadSavedPng("frame1.png");
    ASSERT_EQ(one.width, 16);
    ASSERT_EQ(one.height, 8);
    EXPECT_EQ(At(one, 5, 5), kGreen);

    // The frames are numbered 0 to 2, so 3 is the first one past the end. The built-in reports it
    // on the console, writes no file and raises no error.
    Call("sprite_save", {spr, 3, "none.png"});
    EXPECT_NE(ConsoleText().find("sprite_save() failed - no bitmap data available\n"), std::string::npos);
    EXPECT_EQ(ReadSavedPng("none.png").width, 0);
}

// A sprite from the data file has only a place on a texture page. Saving it as a strip is reported
// on the console, while the calls that would read or change its frames raise an error naming the
// side at fault.
TEST_F(SpriteBuiltinsTest, DataSpritesHaveNoBitmapsToSaveMergeOrAddTo)
{
    const int32_t data = DataSprite();
    ASSERT_GE(data, 0);
    Call("sprite_save_strip", {data, "data.png"});
    EXPECT_NE(ConsoleText().find("sprite_save_strip() failed - Missing bitmap data\n"), std::string::npos);
    EXPECT_EQ(ReadSavedPng("data.png").width, 0) << "nothing is saved";

    const int32_t surface = SolidSurface(8, 8, kRed);
    const int32_t made = static_cast<int32_t>(Real("sprite_create_from_surface", {surface, 0, 0, 8, 8, 0, 0, 0, 0}));
    // The same two sprites are tried both ways round, because the destination and the source are
    // checked separately and have different messages.
    EXPECT_EQ(Error("sprite_merge", {data, made}), "sprite_merge() requires the destination sprite to have been duplicated");
    EXPECT_EQ(Error("sprite_merge", {made, data}), "sprite_merge() requires the source sprite to have been duplicated");
    EXPECT_EQ(Error("sprite_add_from_surface", {data, surface, 0, 0, 8, 8, 0, 0}),
              "sprite_add_from_surface() requires the destination sprite to have been duplicated");
    EXPECT_EQ(Error("sprite_set_alpha_from_sprite", {data, made}),
              "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
    EXPECT_EQ(Real("sprite_get_number", {made}), 1) << "nothing changed";

    // A duplicate reads its frames back from the page and can be saved.
    const int32_t copy = static_cast<int32_t>(Real("sprite_duplicate", {data}));
    // The duplicate has to be a new sprite; were it the same index, the save below would meet the
    // missing bitmaps again.
    ASSERT_NE(copy, data);
    Call("sprite_save", {copy, 0, "copy.png"});
    DecodedImage saved = ReadSavedPng("copy.png");
    ASSERT_EQ(saved.width, 8);
    EXPECT_EQ(At(saved, 4, 4), kGreen);
}

// Follows files through sprite_add and sprite_replace: where they are looked for, how an image is
// cut into frames, and what a failure returns and leaves unchanged.
TEST_F(SpriteBuiltinsTest, AddReadsTheSaveAreaThenTheBundleAndRefusesBadFiles)
{
    // A 20 x 4 image, blue in columns 0 to 9 and red in columns 10 to 19, so cutting it into two
    // frames gives one colour to each.
    std::vector<uint32_t> strip(20 * 4, kBlue);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 10; x < 20; ++x)
            strip[size_t(y) * 20 + x] = kRed;
    std::string saveArea;
    LoadSave_TranslateSavePath(saveArea, "strip.png");
    ASSERT_FALSE(saveArea.empty());
    // WritePng makes no folders, so the save area's folder is made first.
    LoadSave_CreateParentDirectories(saveArea);
    WritePng(saveArea, strip, 20, 4);
    WritePng(bundle + "/only_bundle.png", std::vector<uint32_t>(4 * 4, kGreen), 4, 4);
    {
        // A file that exists but holds no image. It tests a failed decode, which is a different
        // path from a file that is not found.
        FILE* f = std::fopen((bundle + "/bad.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not an image at all", f);
        std::fclose(f);
    }

    // The arguments are the file, the number of frames, two switches and the origin. Two frames of
    // a 20-column image are 10 columns wide each.
    const int32_t two = static_cast<int32_t>(Real("sprite_add", {"strip.png", 2, 0, 0, 1, 2}));
    ASSERT_TRUE(Sprite_Exists(two));
    EXPECT_EQ(Real("sprite_get_number", {two}), 2);
    EXPECT_EQ(Real("sprite_get_width", {two}), 10);
    EXPECT_EQ(Real("sprite_get_yoffset", {two}), 2);
    CBitmap32 frame;
    ASSERT_TRUE(Sprite_Get(two)->GetFrameBitmap(1, &frame));
    EXPECT_EQ(frame.At(0, 0), kRed) << "frame 1 is the right half of the strip";

    // This name exists only in the bundle, so finding it shows that the search goes on after the
    // save area.
    const int32_t fromBundle = static_cast<int32_t>(Real("sprite_add", {"only_bundle.png", 1, 0, 0, 0, 0}));
    ASSERT_TRUE(Sprite_Exists(fromBundle));
    EXPECT_EQ(Real("sprite_get_width", {fromBundle}), 4);
    // A strip holds no more frames than the image has columns: a billion frames of a 4 x 4 image are four
    // frames one pixel wide (not a billion frames of width 0).
    for (double frames : {1e9, 5.0, 4.0}) {
        // The three counts cover far too many, one too many and exactly the limit. All of them end
        // at four frames, and 4 columns / 4 frames = 1 column each.
        const int32_t many = static_cast<int32_t>(Real("sprite_add", {"only_bundle.png", frames, 0, 0, 0, 0}));
        ASSERT_TRUE(Sprite_Exists(many)) << frames;
        EXPECT_EQ(Real("sprite_get_number", {many}), 4) << frames;
        EXPECT_EQ(Real("sprite_get_width", {many}), 1) << frames;
        ASSERT_TRUE(Sprite_Get(many)->GetFrameBitmap(3, &frame));
        EXPECT_EQ(frame.At(0, 0), kGreen);
        Real("sprite_delete", {many});
    }

    // Taken after the loop has deleted its sprites, so only the failed adds below could change it.
    const int32_t count = Sprite_GetCount();
    EXPECT_EQ(Real("sprite_add", {"missing.png", 1, 0, 0, 0, 0}), -1);
    EXPECT_EQ(Real("sprite_add", {"bad.png", 1, 0, 0, 0, 0}), -1);
    EXPECT_NE(ConsoleText().find("Not a PNG"), std::string::npos);
    EXPECT_EQ(Sprite_GetCount(), count) << "failed adds give their slots back";
    // Five arguments match neither the six registered for this header format nor the eight of the
    // older one. The file itself is good and loads above, so the -1 comes from the argument count
    // alone.
    EXPECT_EQ(Real("sprite_add", {"strip.png", 1, 0, 0, 0}), -1) << "a count that fits neither list reads nothing";

    // Replace keeps the index and the name, and reports a missing file.
    const std::string name = Sprite_GetName(two);
    // The results of sprite_replace differ by cause: 1 when replaced, 0 when the file could not be
    // loaded, and -1 for a sprite that does not exist or a wrong number of arguments. A refused
    // replacement leaves the old frames in place.
    EXPECT_EQ(Real("sprite_replace", {two, "only_bundle.png", 1, 0, 0, 0, 0}), 1);
    EXPECT_EQ(Real("sprite_get_width", {two}), 4);
    EXPECT_EQ(Real("sprite_get_number", {two}), 1);
    EXPECT_EQ(Sprite_GetName(two), name);
    EXPECT_EQ(Sprite_Find(name.c_str()), two);
    EXPECT_EQ(Real("sprite_replace", {two, "missing.png", 1, 0, 0, 0, 0}), 0);
    EXPECT_EQ(Real("sprite_get_width", {two}), 4) << "unchanged";
    EXPECT_EQ(Real("sprite_replace", {9999, "strip.png", 1, 0, 0, 0, 0}), -1);
    EXPECT_EQ(Real("sprite_replace", {two, "strip.png", 1, 0, 0, 0}), -1) << "neither argument list";

    // Deleting gives 1 the first time and -1 the second, when the index no longer names a sprite.
    // Number getters on a deleted index answer -1, while the name getter still returns a string,
    // which has to be freed.
    EXPECT_EQ(Real("sprite_delete", {two}), 1);
    EXPECT_EQ(Real("sprite_exists", {two}), 0);
    EXPECT_EQ(Real("sprite_get_width", {two}), -1);
    EXPECT_EQ(Real("sprite_delete", {two}), -1);
    RValue n = Call("sprite_get_name", {two});
    ASSERT_EQ(RValue_Kind(&n), KIND_STRING);
    EXPECT_STREQ(n.str->m_text, "<undefined>");
    RValue_Free(&n);
}

// Covers the three calls that copy frames between sprites, first on bitmap sprites and then on
// kinds they refuse. The refusals name the call, the kind and, where there are two sprites, the
// side.
TEST_F(SpriteBuiltinsTest, CopiesAssignAndMergeScaledFramesAndRefuseOtherKinds)
{
    const int32_t big = static_cast<int32_t>(Real("sprite_create_from_surface", {SolidSurface(32, 32, kRed), 0, 0, 32, 32, 0, 0, 0, 0}));
    const int32_t small = static_cast<int32_t>(Real("sprite_create_from_surface", {SolidSurface(16, 16, kGreen), 0, 0, 16, 16, 0, 0, 0, 0}));
    Call("sprite_merge", {big, small});
    ASSERT_EQ(Real("sprite_get_number", {big}), 2);
    CBitmap32 frame;
    ASSERT_TRUE(Sprite_Get(big)->GetFrameBitmap(1, &frame));
    EXPECT_EQ(frame.width, 32) << "merged frames take the destination's size";
    // The corner (31, 31) lies outside the 16 x 16 source, so green there shows that the frame was
    // stretched over the whole 32 x 32.
    EXPECT_EQ(frame.At(31, 31), kGreen);

    const int32_t copy = static_cast<int32_t>(Real("sprite_duplicate", {big}));
    EXPECT_EQ(Real("sprite_get_number", {copy}), 2);
    // Assigning replaces the destination's contents entirely: it goes from two frames 32 wide to
    // one frame 16 wide and keeps its index.
    Call("sprite_assign", {copy, small});
    EXPECT_EQ(Real("sprite_get_number", {copy}), 1);
    EXPECT_EQ(Real("sprite_get_width", {copy}), 16);
    EXPECT_EQ(Error("sprite_assign", {copy, 9999}), "Cannot assign to or from non-existing sprite");
    EXPECT_EQ(Error("sprite_merge", {-1, copy}), "Cannot merge to or from non-existing sprite");

    // The kind is overwritten on an ordinary bitmap sprite, which has no vector data behind it.
    // That is enough because each call checks the kind before it touches any data. It is set back
    // to bitmap at the end of the test.
    Sprite_Get(small)->m_kind = SPRITE_VECTOR;
    EXPECT_EQ(Error("sprite_assign", {copy, small}),
              "sprite_assign: not supported for vector sprites - source sprite is a vector sprite");
    EXPECT_EQ(Error("sprite_merge", {small, copy}),
              "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite");
    EXPECT_EQ(Error("sprite_duplicate", {small}), "sprite_duplicate: not supported for vector sprites");
    EXPECT_EQ(Error("sprite_save", {small, 0, "v.png"}), "sprite_save: not supported for vector sprites");
    Sprite_Get(small)->m_kind = SPRITE_SKELETON;
    EXPECT_EQ(Error("sprite_assign", {small, copy}),
              "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite");
    EXPECT_EQ(Error("sprite_merge", {copy, small}),
              "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite");
    EXPECT_EQ(Error("sprite_duplicate", {small}), "sprite_duplicate: not supported for skeleton based sprites");
    Sprite_Get(small)->m_kind = SPRITE_BITMAP;
}

// The target has five frames and the source two, so the source frames have to be used over and
// over.
TEST_F(SpriteBuiltinsTest, AlphaComesFromTheSourceFramesInTurn)
{
    const int32_t target = static_cast<int32_t>(Real("sprite_create_from_surface", {SolidSurface(4, 4, kRed), 0, 0, 4, 4, 0, 0, 0, 0}));
    for (int i = 0; i < 4; ++i)
        Call("sprite_add_from_surface", {target, SolidSurface(4, 4, kRed), 0, 0, 4, 4, 0, 0});
    ASSERT_EQ(Real("sprite_get_number", {target}), 5);
    // Source frames of brightness 0x30 and 0x90 (grey), alternating over the five frames.
    const int32_t source = static_cast<int32_t>(Real("sprite_create_from_surface", {SolidSurface(4, 4, 0xFF303030u), 0, 0, 4, 4, 0, 0, 0, 0}));
    // A 2 x 2 surface added to a 4 x 4 sprite is scaled up, so the second source frame covers the
    // whole target frame too.
    Call("sprite_add_from_surface", {source, SolidSurface(2, 2, 0xFF909090u), 0, 0, 2, 2, 0, 0});
    Call("sprite_set_alpha_from_sprite", {target, source});
    // Target frame f takes source frame f % 2: frames 0, 2 and 4 get 0x30, frames 1 and 3 get
    // 0x90.
    const uint32_t alphas[5] = {0x30, 0x90, 0x30, 0x90, 0x30};
    for (int32_t f = 0; f < 5; ++f) {
        CBitmap32 frame;
        ASSERT_TRUE(Sprite_Get(target)->GetFrameBitmap(f, &frame));
        // The red target pixel 0xFF0000FF becomes 0x300000FF under the darker grey. Grey has equal
        // channels, so the brightness expected does not depend on how the channels are weighted.
        EXPECT_EQ(frame.At(2, 2), (alphas[f] << 24) | 0x0000FFu) << "frame " << f << ": colour kept, alpha lowered";
    }
    Sprite_Get(source)->m_kind = SPRITE_VECTOR;
    EXPECT_EQ(Error("sprite_set_alpha_from_sprite", {target, source}),
              "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from "
              "is a vector sprite");
}

// Checks how the collision box follows its mode, how the origin and the cull radius are linked,
// and that the playback speed is stored with its type.
TEST_F(SpriteBuiltinsTest, OffsetsAndBoxesAndSpeeds)
{
    // All pixels start transparent. Only columns 2 to 4 and rows 3 to 6 become opaque, so the
    // automatic box must be exactly 2, 3, 4, 6 with inclusive edges.
    std::vector<uint32_t> px(10 * 10, 0);
    for (int32_t y = 3; y <= 6; ++y)
        for (int32_t x = 2; x <= 4; ++x)
            px[size_t(y) * 10 + x] = kRed;
    const int32_t spr = Sprite_AddFromPixels(px.data(), 10, 10, 1, false, false, 0, 0);
    // Reads the four edges afresh on each call, in the order left, top, right, bottom, which is
    // also the order that sprite_set_bbox takes.
    auto box = [&] {
        return std::vector<double>{Real("sprite_get_bbox_left", {spr}), Real("sprite_get_bbox_top", {spr}),
                                   Real("sprite_get_bbox_right", {spr}), Real("sprite_get_bbox_bottom", {spr})};
    };
    EXPECT_EQ(box(), (std::vector<double>{2, 3, 4, 6}));
    Call("sprite_set_bbox", {spr, 0, 0, 8, 8});
    EXPECT_EQ(box(), (std::vector<double>{2, 3, 4, 6})) << "ignored in automatic mode";
    // In mode 2 the box is the one given by hand, so the same setter that was ignored above now
    // takes effect.
    Call("sprite_set_bbox_mode", {spr, 2});
    EXPECT_EQ(Real("sprite_get_bbox_mode", {spr}), 2);
    Call("sprite_set_bbox", {spr, 0, 1, 8, 9});
    EXPECT_EQ(box(), (std::vector<double>{0, 1, 8, 9}));
    // Mode 1 takes the full image whatever was set before: 10 x 10 pixels give edges 0 and 9.
    Call("sprite_set_bbox_mode", {spr, 1});
    EXPECT_EQ(box(), (std::vector<double>{0, 0, 9, 9}));
    Call("sprite_set_bbox_mode", {spr, 3});
    EXPECT_EQ(Real("sprite_get_bbox_mode", {spr}), 1) << "an unknown mode is ignored";

    // The origin is stored in whole pixels, so 5.7 loses its fraction and becomes 5.
    Call("sprite_set_offset", {spr, 5.7, 5});
    EXPECT_EQ(Real("sprite_get_xoffset", {spr}), 5);
    // From the origin (5, 5) the farthest corner of the 10 x 10 image is sqrt(50), about 7.07,
    // away. The radius stored is 8, so a circle around the origin holds the whole image.
    EXPECT_EQ(Sprite_Get(spr)->m_cullRadius, 8) << "the cull radius follows the origin";

    Call("sprite_set_speed", {spr, 12.5, 1});
    EXPECT_EQ(Real("sprite_get_speed", {spr}), 12.5);
    EXPECT_EQ(Real("sprite_get_speed_type", {spr}), 1);
    // A missing sprite gives -1 and a console line, not a run-time error.
    EXPECT_EQ(Real("sprite_get_speed", {-4}), -1);
    EXPECT_NE(ConsoleText().find("Sprite id -4 not found\n"), std::string::npos);
    for (const char* name : {"sprite_set_cache_size", "sprite_get_tpe", "font_set_cache_size"})
        EXPECT_EQ(Real(name, {spr, 3}), 0) << name;
}

// An instance keeps its own box in room coordinates, worked out from the sprite's box and origin.
// Changing either on the sprite must mark the instance's box as out of date, or collisions would
// go on using old numbers.
TEST_F(SpriteBuiltinsTest, InstancesUsingTheSpriteGetNewBoxesWhenItsBoxOrOriginChanges)
{
    std::vector<uint32_t> px(10 * 10, kRed);
    const int32_t spr = Sprite_AddFromPixels(px.data(), 10, 10, 1, false, false, 0, 0);
    auto* instance = new CInstance(50, 60, 424242, -1, true);
    CInstance_IdMapAdd(instance);
    instance->SetSpriteIndex(spr);
    Compute_BoundingBox(instance, false);
    // At position (50, 60) with the origin at (0, 0), a 10 x 10 sprite covers 50 to 59 and 60 to
    // 69, as both edges are inclusive.
    EXPECT_EQ((std::vector<int32_t>(instance->m_bbox, instance->m_bbox + 4)), (std::vector<int32_t>{50, 60, 59, 69}));

    // The mark is cleared by hand, so finding it set further down can only be the work of the
    // built-ins called in between.
    instance->m_instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    Call("sprite_set_bbox_mode", {spr, 2});
    Call("sprite_set_bbox", {spr, 2, 3, 4, 5});
    EXPECT_NE(instance->m_instanceFlags & INSTANCE_BBOX_DIRTY, 0u) << "the instance is told its box changed";
    Compute_BoundingBox(instance, false);
    // The sprite's box 2, 3, 4, 5 is added to the position: 50 + 2 = 52, 60 + 3 = 63, 50 + 4 = 54,
    // 60 + 5 = 65.
    EXPECT_EQ((std::vector<int32_t>(instance->m_bbox, instance->m_bbox + 4)), (std::vector<int32_t>{52, 63, 54, 65}));

    instance->m_instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    Call("sprite_set_offset", {spr, 2, 3});
    EXPECT_NE(instance->m_instanceFlags & INSTANCE_BBOX_DIRTY, 0u);
    Compute_BoundingBox(instance, false);
    // The origin is now subtracted as well: the left edge is 50 - 2 + 2 = 50, the top 60 - 3 + 3 =
    // 60, the right 50 - 2 + 4 = 52 and the bottom 60 - 3 + 5 = 62.
    EXPECT_EQ((std::vector<int32_t>(instance->m_bbox, instance->m_bbox + 4)), (std::vector<int32_t>{50, 60, 52, 62}));
    CInstance_IdMapRemove(instance);
}

// Uses three sprites in the order a, v, b and changes only the kind of the middle one. What
// happens to b then tells whether a walk over the list stopped or went on.
TEST_F(SpriteBuiltinsTest, PrefetchAndFlushWalkFrameTexturesAndStopAtOtherKinds)
{
    const int32_t a = static_cast<int32_t>(Real("sprite_create_from_surface", {SolidSurface(4, 4, kRed), 0, 0, 4, 4, 0, 0, 0, 0}));
    const int32_t v = static_cast<int32_t>(Real("sprite_create_from_surface", {SolidSurface(4, 4, kRed), 0, 0, 4, 4, 0, 0, 0, 0}));
    const int32_t b = static_cast<int32_t>(Real("sprite_create_from_surface", {SolidSurface(4, 4, kRed), 0, 0, 4, 4, 0, 0, 0, 0}));
    // Looks at the texture of the first frame, the only one these sprites have. A missing texture
    // counts as not resident.
    auto resident = [](int32_t sprite) {
        const GRTexture* t = Texture_GetGRTexture(Sprite_Get(sprite)->FrameTextureIndex(0));
        return t != nullptr && (t->flags & GRTex_Resident) != 0;
    };
    EXPECT_EQ(Real("sprite_flush", {a}), 0);
    EXPECT_FALSE(resident(a));
    EXPECT_EQ(Real("sprite_flush", {9999}), 0) << "a missing sprite";
    EXPECT_NE(ConsoleText().find("sprite_flush: Sprite id 9999 not found\n"), std::string::npos);
    // Both a and b are flushed before the list is walked, so a resident texture afterwards must
    // come from the prefetch.
    Call("sprite_flush", {b});
    Sprite_Get(v)->m_kind = SPRITE_VECTOR;
    EXPECT_EQ(Real("sprite_flush", {v}), -1);

    RValue list = RValue_MakeUndefined();
    RValue_MakeNewArray(&list);
    for (int32_t i : {a, v, b}) {
        RValue e = RValue_MakeReal(i);
        // Writing at the current length appends, so the array keeps the order a, v, b.
        RValue_SetArrayElement(&list, &e, nullptr, static_cast<int32_t>(list.arr->m_length));
    }
    // The sprite before the refused one has been prefetched already and stays so; the -1 does not
    // mean that nothing was done.
    EXPECT_EQ(Real("sprite_prefetch_multi", {list}), -1);
    EXPECT_TRUE(resident(a));
    EXPECT_FALSE(resident(b)) << "the walk stops at the vector sprite";
    EXPECT_NE(ConsoleText().find("sprite_prefetch_multi: not supported for vector sprites (sprite id " +
                                 std::to_string(v) + ")\n"),
              std::string::npos);
    // The sprite is marked as a skeleton but has no skeleton attached, a case with its own console
    // message.
    Sprite_Get(v)->m_kind = SPRITE_SKELETON;
    EXPECT_EQ(Real("sprite_prefetch", {v}), -1);
    EXPECT_NE(ConsoleText().find("sprite_prefetch: spine sprite does not have skeleton"), std::string::npos);
    // With all three sprites plain bitmaps again, the same list is walked to its end and returns
    // 0.
    Sprite_Get(v)->m_kind = SPRITE_BITMAP;
    EXPECT_EQ(Real("sprite_prefetch_multi", {list}), 0);
    EXPECT_TRUE(resident(b));
    // A single index is not accepted in place of an array, not even for one sprite.
    EXPECT_EQ(Real("sprite_prefetch_multi", {5}), -1);
    EXPECT_NE(ConsoleText().find("sprite_prefetch_multi: parameter should be array of sprite indices\n"),
              std::string::npos);
}

// Follows the nine-slice struct of one sprite: made when first asked for, replaced by another
// struct, kept through a bad argument, and removed with -1.
TEST_F(SpriteBuiltinsTest, NineSliceStructsAreMadeAttachedAndRemoved)
{
    // The temporary vector lives until the end of this statement, so the pixel pointer is valid
    // for the whole call.
    const int32_t spr = Sprite_AddFromPixels(std::vector<uint32_t>(16, kRed).data(), 4, 4, 1, false, false, 0, 0);
    EXPECT_EQ(Error("sprite_get_nineslice", {spr, 1}),
              "Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
    RValue first = Call("sprite_get_nineslice", {spr});
    ASSERT_EQ(RValue_Kind(&first), KIND_OBJECT);
    ASSERT_EQ(first.obj->m_kind, OBJECT_KIND_NINESLICE);
    EXPECT_STREQ(first.obj->m_className, "NineSlice");
    ASSERT_NE(first.obj->m_prototype, nullptr);
    EXPECT_STREQ(first.obj->m_prototype->m_className, "NineSlicePrototype");
    RValue again = Call("sprite_get_nineslice", {spr});
    // The same object must come back, or settings that a script made on the first struct would
    // have no effect on the sprite.
    EXPECT_EQ(again.obj, first.obj) << "the sprite keeps the struct it was given";

    RValue made = Call("sprite_nineslice_create", {});
    ASSERT_EQ(RValue_Kind(&made), KIND_OBJECT);
    // A value other than the default marks this struct, so that the one made after its removal can
    // be told apart from it.
    static_cast<CNineSliceData*>(made.obj)->left = 3;
    // The return value is -1 although the struct is attached, so success has to be read from the
    // sprite's own fields.
    EXPECT_EQ(Real("sprite_set_nineslice", {spr, made}), -1);
    EXPECT_EQ(Sprite_Get(spr)->m_nineSlice, made.obj);
    EXPECT_NE(Sprite_Get(spr)->m_nineSliceProxy, nullptr);

    // A second argument of the wrong type gives only a console line and keeps the struct in place,
    // while a wrong number of arguments, tried at the end, raises an error.
    Call("sprite_set_nineslice", {spr, "text"});
    EXPECT_NE(ConsoleText().find("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice "
                                 "object\n"),
              std::string::npos);
    EXPECT_EQ(Sprite_Get(spr)->m_nineSlice, made.obj);
    // Removal has to clear both the struct and its proxy; the next get then makes a new struct and
    // does not bring the old one back.
    Call("sprite_set_nineslice", {spr, -1});
    EXPECT_EQ(Sprite_Get(spr)->m_nineSlice, nullptr);
    EXPECT_EQ(Sprite_Get(spr)->m_nineSliceProxy, nullptr);
    RValue fresh = Call("sprite_get_nineslice", {spr});
    ASSERT_EQ(RValue_Kind(&fresh), KIND_OBJECT);
    EXPECT_NE(fresh.obj, made.obj);
    EXPECT_EQ(static_cast<CNineSliceData*>(fresh.obj)->left, 0) << "a fresh default struct";
    EXPECT_EQ(Error("sprite_set_nineslice", {spr, -1, 2}),
              "Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
}

// Writes a small vector stream into the bundle with its extension in capitals and checks that it
// becomes a vector sprite whose frames and box come from the stream.
TEST_F(SpriteBuiltinsTest, VectorFilesAreAddedByTheirExtensionInAnyCase)
{
    datapack::VectorStreamRec stream;
    datapack::VectorItemRec shape;
    shape.kind = 1;
    stream.items = {shape};
    // The bounds are in twentieths of a pixel, in the order left, right, top, bottom. The checks
    // below follow from that: left 40 / 20 = 2 and bottom 300 / 20 = 15.
    stream.bounds[0] = 40;
    stream.bounds[1] = 400;
    stream.bounds[2] = 20;
    stream.bounds[3] = 300;
    stream.frames.resize(2);
    const std::vector<uint8_t> bytes = datapack::EncodeVectorStream(stream);
    FILE* f = std::fopen((bundle + "/shape.ZBS").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // One frame is asked for, but the stream's own two frames decide the number. The origin 3, 4
    // does come from the arguments.
    const int32_t spr = static_cast<int32_t>(Real("sprite_add", {"shape.ZBS", 1, 0, 0, 3, 4}));
    ASSERT_TRUE(Sprite_Exists(spr));
    const CSprite* s = Sprite_Get(spr);
    EXPECT_EQ(s->m_kind, SPRITE_VECTOR);
    EXPECT_EQ(Real("sprite_get_number", {spr}), 2);
    EXPECT_EQ(Real("sprite_get_xoffset", {spr}), 3);
    EXPECT_EQ(Real("sprite_get_bbox_left", {spr}), 2) << "the timeline's bounds, in pixels";
    EXPECT_EQ(Real("sprite_get_bbox_bottom", {spr}), 15);
    EXPECT_FALSE(s->m_precise) << "a file without masks is not precise";
    EXPECT_EQ(Real("sprite_flush", {spr}), -1) << "vector sprites have no frame textures to flush";
}

// A skeleton is added by naming only its .json file; the atlas of the same name and the page image
// that the atlas names are read from the same folder. It is tried in a subfolder of the save area
// and in the bundle.
TEST_F(SpriteBuiltinsTest, JsonFilesAreAddedAsSkeletonsWithTheirAtlasAndPageBesideThem)
{
    const std::string saveArea = SaveAreaPath("hero/hero.json");
    // Cutting the file name off the translated path leaves the folder with its trailing slash, as
    // WriteSkeletonFiles needs it.
    WriteSkeletonFiles(saveArea.substr(0, saveArea.size() - std::strlen("hero.json")), "hero", kSkeletonJson,
                       kSkeletonAtlas);
    WriteSkeletonFiles(bundle + "/", "boss", kSkeletonJson, kSkeletonAtlas);

    const int32_t hero = static_cast<int32_t>(Real("sprite_add", {"hero/hero.json", 1, 0, 0, 0, 0}));
    ASSERT_TRUE(Sprite_Exists(hero));
    const CSprite* s = Sprite_Get(hero);
    EXPECT_EQ(s->m_kind, SPRITE_SKELETON);
    ASSERT_NE(s->m_skeleton, nullptr);
    ASSERT_TRUE(s->m_skeleton->IsValid()) << s->m_skeleton->Error();
    // The frame count of a skeleton sprite is the largest 32-bit signed value, not the 1 passed to
    // sprite_add, so code that loops over all frames must check the kind first.
    EXPECT_EQ(s->m_frameCount, 2147483647);
    EXPECT_EQ(s->m_skeleton->Data()->animations.size(), 2u);
    const int32_t page = s->m_skeleton->GetAtlasPageTexture(0);
    ASSERT_GE(page, 0) << "the page image beside the atlas became a texture";
    EXPECT_EQ(Texture_Get(page)->width, 32);
    EXPECT_NE(ConsoleText().find("First region name: body, x: 0, y: 0\n"), std::string::npos);
    EXPECT_NE(ConsoleText().find("First page name: skel.png, size: 32, 16\n"), std::string::npos);
    EXPECT_NE(ConsoleText().find("Default skin name: default\n"), std::string::npos);

    const int32_t boss = static_cast<int32_t>(Real("sprite_add", {"boss.json", 1, 0, 0, 0, 0}));
    ASSERT_TRUE(Sprite_Exists(boss)) << "from the bundle";
    EXPECT_EQ(Sprite_Get(boss)->m_kind, SPRITE_SKELETON);
}

// Each refused file is broken in its own way. After each one the sprite slots and the live
// textures must be back where they were, with the reader's message on the console where one is
// expected.
TEST_F(SpriteBuiltinsTest, DamagedOrMissingSkeletonFilesAreRefusedWithTheReaderError)
{
    // This name is used only to learn where the save area lies; no file is written under it.
    const std::string root = SaveAreaPath("x.json");
    const std::string folder = root.substr(0, root.size() - std::strlen("x.json"));
    WriteSkeletonFiles(folder + "text/", "bad", "{ \"bones\": [", kSkeletonAtlas);
    // The region line comes before any page line, so the atlas is refused even though the JSON
    // beside it is good.
    WriteSkeletonFiles(folder + "atlas/", "bad", kSkeletonJson, "region body 0 0 4 4\n");
    // Bone b names a parent c that the file does not define, so the JSON parses but the skeleton
    // cannot be built.
    WriteSkeletonFiles(folder + "bones/", "bad", R"({"bones": [{"name": "a"}, {"name": "b", "parent": "c"}]})",
                       kSkeletonAtlas);
    // Valid JSON with no atlas beside it, to show that the JSON alone does not make a sprite.
    WriteText(folder + "lone/lone.json", kSkeletonJson);
    WriteSkeletonFiles(folder + "nopage/", "nopage", kSkeletonJson, "page gone.png 32 16\nregion body 0 0 16 8\n"
                                                                    "region hand 16 0 8 8\n");
    // An atlas refused at a line after its page: the page's texture was made already.
    WriteSkeletonFiles(folder + "late/", "bad", kSkeletonJson, "page skel.png 32 16\nregion body 0 0 16 8\nwhat\n");
    const struct
    {
        const char* path;
        const char* message; // on the console, or null
    } refused[] = {
        {"text/bad.json", "Error: the skeleton data is not a JSON object\n"},
        {"atlas/bad.json", "Error: "},
        {"late/bad.json", "Error: atlas line 3: unknown statement\n"},
        {"bones/bad.json", "Error: bone b: parent c not found\n"},
        {"lone/lone.json", nullptr},
        {"missing/none.json", nullptr},
        {"text/bad.JSON", "Error: the skeleton data is not a JSON object\n"}, // tried as a skeleton first
    };
    const int32_t count = Sprite_GetCount();
    // Counts the slots that hold a texture instead of taking the size of the table, because a slot
    // can stay in the table after its texture is freed.
    const auto liveTextures = [] {
        int32_t n = 0;
        for (int32_t i = 0; i < Texture_Count(); ++i)
            n += Texture_IsValid(i);
        return n;
    };
    const int32_t textures = liveTextures();
    for (const auto& r : refused) {
        // Cleared for each file, as several of them expect similar messages and an earlier one
        // would satisfy the search.
        ConsoleText().clear();
        EXPECT_EQ(Real("sprite_add", {r.path, 1, 0, 0, 0, 0}), -1) << r.path;
        if (r.message != nullptr) {
            EXPECT_NE(ConsoleText().find(r.message), std::string::npos) << r.path;
        }
        EXPECT_EQ(Sprite_GetCount(), count) << r.path << ": the slot is given back";
        EXPECT_EQ(liveTextures(), textures) << r.path << ": the page textures made are freed";
    }

    // A page image that is not there leaves the skeleton without that page's texture, drawn without it.
    ConsoleText().clear();
    const int32_t pageless = static_cast<int32_t>(Real("sprite_add", {"nopage/nopage.json", 1, 0, 0, 0, 0}));
    ASSERT_TRUE(Sprite_Exists(pageless));
    EXPECT_NE(ConsoleText().find("Could not load the skeleton atlas page"), std::string::npos);
    // A missing page is milder than a damaged atlas: the sprite is kept and only the page's
    // texture index is -1. The draw that follows has to cope with that index; the test checks no
    // output, only that the call returns.
    EXPECT_EQ(Sprite_Get(pageless)->m_skeleton->GetAtlasPageTexture(0), -1);
    Sprite_Get(pageless)->m_skeleton->Draw(Sprite_Get(pageless), nullptr, nullptr, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1,
                                           nullptr);
}

// File access is limited to the save area, the bundle and whitelisted folders. The test checks
// that this holds both for the path given to sprite_add and for the page name written inside an
// atlas.
TEST_F(SpriteBuiltinsTest, SkeletonFilesOutsideTheSandboxNeedTheWhitelist)
{
    const std::string outside = area.dir + "/outside/";
    WriteSkeletonFiles(outside, "far", kSkeletonJson, kSkeletonAtlas);
    const std::string path = outside + "far.json";
    EXPECT_EQ(Real("sprite_add", {path.c_str(), 1, 0, 0, 0, 0}), -1) << "outside the save area and the bundle";
    FileWhitelist_AddRead(outside, true);
    const int32_t far = static_cast<int32_t>(Real("sprite_add", {path.c_str(), 1, 0, 0, 0, 0}));
    // Cleared straight after the add, so that the second half of the test meets the same folder
    // without permission and later tests do not inherit it.
    FileWhitelist_Clear();
    ASSERT_TRUE(Sprite_Exists(far)) << "a folder the user chose";
    EXPECT_GE(Sprite_Get(far)->m_skeleton->GetAtlasPageTexture(0), 0) << "its page read from beside it";

    // An atlas in the save area whose page name climbs out to that same image (the name is taken from the
    // current folder, as every relative name is): the page is not read.
    const std::string json = SaveAreaPath("esc/esc.json");
    const std::string folder = json.substr(0, json.size() - std::strlen("esc.json"));
    // Only the JSON and the atlas are written here, with no page image, so the page could come
    // only from the folder outside.
    WriteText(folder + "esc.json", kSkeletonJson);
    WriteText(folder + "esc.atlas", "page ../../outside/skel.png 32 16\nregion body 0 0 16 8\nregion hand 16 0 8 8\n");
    ConsoleText().clear();
    const int32_t escaping = static_cast<int32_t>(Real("sprite_add", {"esc/esc.json", 1, 0, 0, 0, 0}));
    // The skeleton itself comes from an allowed place and is still made. Only its page is refused,
    // which leaves it without a texture just as a missing image does.
    ASSERT_TRUE(Sprite_Exists(escaping));
    EXPECT_NE(ConsoleText().find("not allowing file operation with filename '" + outside + "skel.png'"),
              std::string::npos)
        << "the climbing name leads to the image outside, which is refused";
    EXPECT_EQ(Sprite_Get(escaping)->m_skeleton->GetAtlasPageTexture(0), -1) << "outside the sandbox";
}

// An instance holds its own skeleton, built from that of its sprite. Whenever the sprite's
// skeleton is replaced, the instance's must be dropped or rebuilt, or it would point at freed
// data.
TEST_F(SpriteBuiltinsTest, ReplacingWithASkeletonRebuildsTheSkeletonsOfTheInstancesThatUseIt)
{
    const std::string root = SaveAreaPath("x.json");
    const std::string folder = root.substr(0, root.size() - std::strlen("x.json"));
    WriteSkeletonFiles(folder, "first", kSkeletonJson, kSkeletonAtlas);
    WriteSkeletonFiles(folder, "second", kTriangleJson, kSkeletonAtlas);
    // Valid JSON, but an array and not an object, so it is refused as a skeleton; it is no image
    // either.
    WriteText(folder + "broken.json", "[]");
    WritePng(folder + "plain.png", std::vector<uint32_t>(4 * 4, kGreen), 4, 4);
    const int32_t spr = static_cast<int32_t>(Real("sprite_add", {"plain.png", 1, 0, 0, 0, 0}));
    ASSERT_TRUE(Sprite_Exists(spr));
    auto owned = std::make_unique<CInstance>(10, 10, 700950, -1, false);
    CInstance& instance = *owned;
    instance.SetSpriteIndex(spr);
    EXPECT_EQ(Skeleton_InstanceOf(&instance), nullptr) << "a bitmap sprite has no skeleton";

    EXPECT_EQ(Real("sprite_replace", {spr, "first.json", 1, 0, 0, 0, 0}), 1);
    EXPECT_EQ(Sprite_Get(spr)->m_kind, SPRITE_SKELETON);
    const CSkeletonInstance* first = Skeleton_InstanceOf(&instance);
    ASSERT_NE(first, nullptr);
    // The link is compared with the skeleton the sprite holds now, which shows that the instance
    // was built from the current one and not from one held earlier.
    EXPECT_EQ(first->SpriteOf(), Sprite_Get(spr)->m_skeleton.get());
    EXPECT_EQ(first->GetAnimationName(0), "walk");

    EXPECT_EQ(Real("sprite_replace", {spr, "broken.json", 1, 0, 0, 0, 0}), 0) << "neither a skeleton nor an image";
    // The very same object is still there, so a failed replacement neither rebuilds nor resets the
    // instance's animation state.
    EXPECT_EQ(Skeleton_InstanceOf(&instance), first) << "the sprite is unchanged";

    // Replaced by a PNG, then by another skeleton: the instance never keeps a skeleton of the freed one.
    EXPECT_EQ(Real("sprite_replace", {spr, "plain.png", 1, 0, 0, 0, 0}), 1);
    EXPECT_EQ(Skeleton_InstanceOf(&instance), nullptr);
    EXPECT_EQ(Real("sprite_replace", {spr, "second.json", 1, 0, 0, 0, 0}), 1);
    const CSkeletonInstance* second = Skeleton_InstanceOf(&instance);
    ASSERT_NE(second, nullptr);
    // The new object is not compared with the first one by address, since freed memory can be
    // handed out again. The sprite it points to and its animation name tell them apart.
    EXPECT_EQ(second->SpriteOf(), Sprite_Get(spr)->m_skeleton.get());
    EXPECT_EQ(second->GetAnimationName(0), "") << "the triangle skeleton has no animations";
    // This time one skeleton follows another with no bitmap between them, so a rebuild that
    // happened only on a change of kind would be caught by the animation name.
    EXPECT_EQ(Real("sprite_replace", {spr, "first.json", 1, 0, 0, 0, 0}), 1);
    ASSERT_NE(Skeleton_InstanceOf(&instance), nullptr);
    EXPECT_EQ(Skeleton_InstanceOf(&instance)->GetAnimationName(0), "walk");
}

// The sprite part of the group's names in their order, by header format and tool version.
TEST_F(SpriteBuiltinsTest, RegistrationFollowsTheHeaderFormatAndToolVersion)
{
    // One header setting and what must be registered for it: the four argument counts that differ,
    // and whether sprite_save_strip exists.
    struct Case
    {
        int32_t format;
        bool newer;
        int32_t addCount, fromSurfaceCount, addFromSurfaceCount, replaceCount;
        bool strip;
    };
    // The argument counts do not all move the same way: from format 800 to 700, sprite_add,
    // sprite_create_from_surface and sprite_replace take two more, while sprite_add_from_surface
    // takes two fewer.
    for (const Case c : {Case{800, true, 6, 9, 8, 7, true}, Case{700, false, 8, 11, 6, 9, false}}) {
        GeneralInfo_Mutable().compatibility = c.format;
        GeneralInfo_Mutable().newerTool = c.newer;
        Code_Function_Free();
        InitSpriteFontResourceFunctions();
        std::vector<std::string> names;
        for (int32_t i = 0; i < Code_Function_Count(); ++i)
            names.push_back(Code_Function_Entry(i)->name);
        auto countOf = [](const char* name) {
            int32_t id = -1;
            Code_Function_Find(name, &id);
            // A missing name gives -100, which equals none of the expected counts, so a name that
            // is absent fails the comparison instead of matching by chance.
            return id < 0 ? -100 : Code_Function_Entry(id)->argumentCount;
        };
        EXPECT_EQ(countOf("sprite_add"), c.addCount);
        EXPECT_EQ(countOf("sprite_create_from_surface"), c.fromSurfaceCount);
        EXPECT_EQ(countOf("sprite_add_from_surface"), c.addFromSurfaceCount);
        EXPECT_EQ(countOf("sprite_replace"), c.replaceCount);
        EXPECT_EQ(countOf("sprite_save_strip") != -100, c.strip);
        EXPECT_EQ(countOf("sprite_set_speed") != -100, c.newer);
        EXPECT_EQ(countOf("texture_is_ready") != -100, c.newer);
        // A sorted copy puts equal names next to each other for the search below; the list itself
        // keeps the registration order for the comparison further down.
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "no name twice";
        std::vector<std::string> expected = {"sprite_exists", "sprite_get_name", "sprite_get_number",
                                             "sprite_get_width", "sprite_get_height", "sprite_get_xoffset",
                                             "sprite_get_yoffset", "sprite_get_bbox_mode", "sprite_get_bbox_left",
                                             "sprite_get_bbox_right", "sprite_get_bbox_top",
                                             "sprite_get_bbox_bottom", "sprite_collision_mask",
                                             "sprite_set_cache_size", "sprite_set_cache_size_ext",
                                             "font_set_cache_size", "sprite_get_tpe", "sprite_set_offset",
                                             "sprite_set_bbox_mode", "sprite_set_bbox",
                                             "sprite_set_alpha_from_sprite", "sprite_add",
                                             "sprite_create_from_surface", "sprite_add_from_surface",
                                             "sprite_replace"};
        // The optional names are added at their exact places: this one between sprite_replace and
        // sprite_delete, the speed functions after the flush functions and before the nine-slice
        // ones.
        if (c.strip) expected.push_back("sprite_save_strip");
        for (const char* n : {"sprite_delete", "sprite_duplicate", "sprite_assign", "sprite_merge", "sprite_save",
                              "sprite_prefetch", "sprite_prefetch_multi", "sprite_flush", "sprite_flush_multi"})
            expected.push_back(n);
        if (c.newer)
            for (const char* n : {"sprite_set_speed", "sprite_get_speed_type", "sprite_get_speed"})
                expected.push_back(n);
        for (const char* n : {"sprite_get_nineslice", "sprite_set_nineslice", "sprite_nineslice_create"})
            expected.push_back(n);
        // Has to come before the comparison, which takes a range of this length from the start of
        // the names and would run past their end if fewer were registered.
        ASSERT_GE(names.size(), expected.size());
        // Only the first part of the list is compared, because the group registers further names
        // after the sprite functions. Within that part the order counts, not just the presence of
        // each name.
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(expected.size())),
                  expected)
            << "format " << c.format;
    }
}

} // namespace
