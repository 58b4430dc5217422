// Skeleton sprites on real skeleton data written by the data tool: loading, frame-driven posing, skins,
// attachments, bones and slots, bounds and collision, drawing, and the skeleton built-ins of an instance whose
// sprite is a skeleton sprite.
#include "GraphicsDataFixture.h"
#include "SkeletonFixture.h"

#include "core/CInstance.h"
#include "core/Console.h"
#include "core/FrameTimer.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/ValueTestUtil.h"
#include "core/ZBObjectBase.h"
#include "datapack/SkeletonSprites.h"
#include "graphics/AssetDrawingBuiltins.h"
#include "graphics/SkeletonBuiltins.h"
#include "graphics/SkeletonScramble.h"
#include "graphics/SkeletonSprite.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "library/DsBuiltins.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "render/PngImage.h"
#include "render/RenderClear.h"
#include "render/Surfaces.h"
#include "render/TextureTable.h"
#include "render/VertexBuilder.h"
#include "room/InstanceOperations.h"
#include "room/Room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace graphicstest;

namespace {

// Builds the kind block of one skeleton record by running the data tool's encoder over the shared
// atlas and page. Callers vary the version to reach both stored forms, or the JSON to get another
// skeleton; the atlas stays the same even for skeletons that draw nothing from it.
std::vector<uint8_t> SkeletonBlock(int32_t version = 3, const char* json = kSkeletonJson)
{
    datapack::SkeletonSpriteRec rec;
    rec.version = version;
    rec.json = json;
    rec.atlas = kSkeletonAtlas;
    // One image, 32 x 16, to match the single page line in the atlas text.
    rec.pages = {datapack::SkeletonPage(SkeletonPageImage())};
    return datapack::EncodeSkeletonBlock(rec);
}

// Fixture for tests that run on a whole loaded game file. A test calls LoadSkeleton or
// LoadTriangleAndCorner first, which fill in the sprite indices, then makes instances through
// Instance. The fixture owns those instances and deletes them in TearDown or Unload.
class SkeletonSpriteTest : public GraphicsDataTest
{
protected:
    void SetUp() override
    {
        GraphicsDataTest::SetUp();
        ConsoleText().clear();
        // Console output is captured so tests can search it for warnings. The text is emptied
        // first, so a message left by an earlier test cannot satisfy a search.
        Console_SetDebuggerHook(CaptureConsole);
        // Every frame number expected in this fixture rests on 30 frames a second: walk lasts 1 s
        // and has 30 frames, wave lasts 0.5 s and has 15, and the step event at 0.5 s falls on
        // frame 15.
        g_FrameTimer.SetFPS(30);
    }
    void TearDown() override
    {
        // The instances go first, while the sprites they use are still loaded; the base class
        // takes the game data down last.
        for (CInstance* i : m_instances)
            delete i;
        Console_SetDebuggerHook(nullptr);
        g_FrameTimer = CFrameTimer{};
        // The y direction is a global setting that several tests switch on. Without this reset it
        // would carry over into whichever test runs next.
        platform::skeleton::SetYDown(false);
        GraphicsDataTest::TearDown();
    }
    // Loads a game file holding one skeleton sprite made from the given block and one ordinary 4 x
    // 4 bitmap sprite. It does not demand a valid skeleton, because the test of damaged data loads
    // broken blocks through it and looks at the error afterwards. The ASSERT macros return from
    // the enclosing function, so a loader that uses them has to return void.
    void LoadSkeleton(std::vector<uint8_t> block = SkeletonBlock())
    {
        GraphicsFile file;
        file.images = {SolidImage(4, 4, 0xFFFFFFFF)};
        datapack::SpriteRecord skeleton;
        skeleton.name = "spr_spine";
        // Kind 2 marks a skeleton sprite; its data travels in kindBlock, and it lists no frames of
        // its own.
        skeleton.kind = 2;
        skeleton.kindBlock = std::move(block);
        datapack::SpriteRecord plain;
        plain.name = "spr_plain";
        plain.frames = {0};
        plain.width = plain.height = 4;
        file.sprites = {skeleton, plain};
        ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
        // Indices are looked up by name after each load, so they stay right when a test frees the
        // data and loads again.
        m_spine = Sprite_Find("spr_spine");
        m_plain = Sprite_Find("spr_plain");
        ASSERT_GE(m_spine, 0);
    }
    // The triangle skeleton "spr_tri" and an 8 x 8 sprite "spr_corner" solid only in its top right 3 x 3 pixels,
    // with their collision kinds (0 rectangle, 1 precise mask).
    void LoadTriangleAndCorner(int32_t triangleKind, int32_t cornerKind)
    {
        // The image starts fully transparent and gets nine opaque pixels: columns 5 to 7 of rows 0
        // to 2. The mask below is packed from this same image, so what is drawn and what is solid
        // agree.
        datapack::Image corner(8, 8, 0);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 5; x < 8; ++x)
                corner.At(x, y) = 0xFFFFFFFF;
        GraphicsFile file;
        file.images = {corner};
        datapack::SpriteRecord triangle;
        triangle.name = "spr_tri";
        triangle.kind = 2;
        triangle.collisionKind = triangleKind;
        // The triangle's block still carries the shared atlas and page, though its only attachment
        // is a box and uses no region.
        triangle.kindBlock = SkeletonBlock(3, kTriangleJson);
        datapack::SpriteRecord square;
        square.name = "spr_corner";
        square.frames = {0};
        square.width = square.height = 8;
        // The box's right and bottom are inclusive: 0 to 7 covers all 8 pixels, so the bounding
        // box is the whole frame and not just the solid corner.
        square.bboxRight = square.bboxBottom = 7;
        square.collisionKind = cornerKind;
        square.masks = {datapack::PackMask(corner)};
        file.sprites = {triangle, square};
        ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
        m_triangle = Sprite_Find("spr_tri");
        m_corner = Sprite_Find("spr_corner");
        // Unlike LoadSkeleton this insists on a valid skeleton, since a collision result from a
        // skeleton that failed to load would say nothing about the polygons.
        ASSERT_TRUE(Sprite_Get(m_triangle)->m_skeleton->IsValid()) << Sprite_Get(m_triangle)->m_skeleton->Error();
    }
    // Undoes a load in the middle of a test so that the next table case can load a fresh file.
    // Instances go before the assets, and the assets before the game data.
    void Unload()
    {
        for (CInstance* i : m_instances)
            delete i;
        // The list must be emptied here, or TearDown would delete the same instances a second
        // time.
        m_instances.clear();
        Graphics_FreeAssets();
        Runner_FreeGameData();
    }
    // Two instances whose boxes overlap: whether they meet when asked precisely, the same either way round.
    static void ExpectMeeting(CInstance* a, CInstance* b, bool hit, const char* what)
    {
        // The box-only question comes first and must be true. It proves that a later "no" comes
        // from the shapes themselves and not from boxes that are simply apart.
        EXPECT_TRUE(Collision_Instance(a, b, false, true)) << what << ": the boxes alone overlap";
        EXPECT_EQ(Collision_Instance(a, b, true, true), hit) << what;
        // With the arguments swapped the other instance leads the test, so both orders have to
        // reach the same answer.
        EXPECT_EQ(Collision_Instance(b, a, true, true), hit) << what << ", asked the other way round";
    }
    // Looks the sprite up on each call, so it follows a reload. It needs a LoadSkeleton that found
    // the sprite, and the reference must not be kept once the assets are freed.
    CSkeletonSprite& Spine() { return *Sprite_Get(m_spine)->m_skeleton; }
    CInstance* Instance(float x, float y, int32_t sprite)
    {
        // Ids count up from 700000 by the number of instances held, so they differ from one
        // another as long as no entry is removed from the list between two calls.
        auto* i = new CInstance(x, y, 700000 + static_cast<int32_t>(m_instances.size()), -1, false);
        // Built-ins such as draw_skeleton_instance receive an instance as an id, so the instance
        // has to be in the id map for them to reach it.
        CInstance_IdMapAdd(i);
        i->SetSpriteIndex(sprite);
        m_instances.push_back(i);
        return i;
    }
    static BuiltinRoutine Routine(const char* name) { return TableRoutine(Graphics_SkeletonBuiltinTable, name); }
    // Arguments: numbers, or texts when given as strings.
    static RValue Call(CInstance* self, const char* name, std::vector<RValue> values)
    {
        // The count is taken before the padding, so the routine is told how many arguments were
        // really given while the slots behind them hold real zeros instead of nothing.
        const int32_t argc = static_cast<int32_t>(values.size());
        values.resize(12, RValue_MakeReal(0));
        RValue result = RValue_MakeUndefined();
        Routine(name)(result, self, self, argc, values.data());
        // Frees the arguments, texts included, so callers can pass Text(...) inline. The result is
        // not freed here: it belongs to the caller, who must free it when it holds a text or an
        // array.
        for (RValue& v : values)
            RValue_Free(&v);
        return result;
    }
    // The returned value owns a string. Pass it to Call, which frees it, or free it by hand.
    static RValue Text(const char* s)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, s);
        return v;
    }
    static RValue Num(double d) { return RValue_MakeReal(d); }

    int32_t m_spine = -1, m_plain = -1, m_triangle = -1, m_corner = -1;
    std::vector<CInstance*> m_instances;
};

TEST_F(SkeletonSpriteTest, RecordsLoadTheirScrambledTextsAndPagesInBothForms)
{
    // Each round loads the same skeleton in another stored version and expects identical results,
    // so a difference between the two readers would show up with the same checks.
    for (int32_t version : {3, 1}) {
        LoadSkeleton(SkeletonBlock(version));
        ASSERT_TRUE(Spine().IsValid()) << Spine().Error();
        EXPECT_EQ(ConsoleText().find("Spine Error Detected"), std::string::npos);
        // The largest int32 stands in for a frame count, because the real length depends on the
        // animation being played: 30 frames for walk, 15 for wave.
        EXPECT_EQ(Sprite_Get(m_spine)->m_frameCount, 2147483647);
        EXPECT_EQ(Spine().GetAtlasPageCount(), 1);
        const int32_t texture = Spine().GetAtlasPageTexture(0);
        ASSERT_GE(texture, 0);
        EXPECT_EQ(Spine().GetAtlasPageTexture(5), texture) << "out of range: the first page";
        EXPECT_EQ(Texture_Get(texture)->width, 32);
        // The loaded data has to go before the next round loads its own file.
        Graphics_FreeAssets();
        Runner_FreeGameData();
    }
    // The texts are stored scrambled: the plain JSON does not appear in the block.
    const std::vector<uint8_t> block = SkeletonBlock();
    EXPECT_EQ(std::search(block.begin(), block.end(), std::begin("\"bones\""), std::end("\"bones\"") - 1), block.end());
}

TEST_F(SkeletonSpriteTest, DamagedSkeletonDataIsReportedAndNothingIsReadPastTheRecord)
{
    std::vector<uint8_t> lying = SkeletonBlock();
    // The header is made of 4-byte words, and bytes 8 to 11 are the third: the JSON length. Low
    // byte first, FF FF FF 7F reads as 0x7FFFFFFF, or 2147483647. The value is still positive, so
    // a check for negative lengths alone would let it through.
    lying[8] = 0xFF, lying[9] = 0xFF, lying[10] = 0xFF, lying[11] = 0x7F; // a JSON length past the file
    LoadSkeleton(lying);
    // The game file as a whole still loads and the sprite keeps its index; only its skeleton is
    // marked invalid.
    EXPECT_FALSE(Spine().IsValid());
    EXPECT_NE(ConsoleText().find("Spine Error Detected: spr_spine - the skeleton texts run past the end"),
              std::string::npos);
    Graphics_FreeAssets();
    Runner_FreeGameData();
    // Cleared so that the next search can match only the second error.
    ConsoleText().clear();
    // Here the block is well formed and the fault lies in its content: bone b names a parent that
    // does not exist. The message must name both the bone and the missing parent.
    LoadSkeleton(SkeletonBlock(3, R"({"bones": [{"name": "a"}, {"name": "b", "parent": "c"}]})"));
    EXPECT_NE(ConsoleText().find("Spine Error Detected: spr_spine - bone b: parent c not found"), std::string::npos);
}

TEST_F(SkeletonSpriteTest, FramesDriveTheAnimationAndWrapForwardsAndBackwards)
{
    LoadSkeleton();
    CSkeletonInstance si(Spine());
    ASSERT_TRUE(si.HasSkeleton());
    EXPECT_EQ(si.GetAnimationName(0), "walk") << "the first animation";
    EXPECT_EQ(si.GetAnimationFrameCount("walk"), 30);
    const CSprite* sprite = Sprite_Get(m_spine);
    // Walk lasts 1 s at 30 frames a second, hence 30. Index 3 has no animation and yields 0
    // instead of an error.
    EXPECT_FLOAT_EQ(si.GetAnimationFrames(sprite, 0), 30);
    EXPECT_EQ(si.GetAnimationFrames(sprite, 3), 0);
    for (int32_t f = 0; f < 30; ++f) {
        // The arguments after the frame are position, scales and angle. Consecutive frames each
        // advance the track by 1/30 s, so the tolerance leaves room for the float error that adds
        // up over 30 steps.
        si.Pose(float(f), 0, 0, 1, 1, 0, nullptr, sprite);
        EXPECT_NEAR(si.State()->GetCurrent(0)->trackTime, f / 30.0, 1e-5) << f;
    }
    si.Pose(30, 0, 0, 1, 1, 0, nullptr, sprite);
    EXPECT_NEAR(si.State()->GetCurrent(0)->trackTime, 1.0, 1e-5) << "29 to 30 continues forward by one frame";
    // The track time runs on past the end while GetFrame folds it back: 1.0 s is 30 frames, and 30
    // wrapped into 30 is frame 0.
    EXPECT_NEAR(si.GetFrame(0), 0, 1e-3);
    // Played backwards from frame 3 (no direction yet): each step plays one frame back, and 0 to -1 wraps to the
    // animation's last frame, continuing backwards.
    CSkeletonInstance back(Spine());
    // Preset so that the first call below, also with frame 3, adds no time. The steps 3 to 2, 2 to
    // 1 and 1 to 0 then take the track from 0 to -3/30 s.
    back.m_lastFrame = 3;
    for (int32_t f = 3; f >= 0; --f)
        back.Pose(float(f), 0, 0, 1, 1, 0, nullptr, sprite);
    EXPECT_NEAR(back.State()->GetCurrent(0)->trackTime, -3 / 30.0, 1e-5);
    back.Pose(-1, 0, 0, 1, 1, 0, nullptr, sprite);
    EXPECT_NEAR(back.State()->GetCurrent(0)->trackTime, -4 / 30.0, 1e-5);
    // The time is now -4/30 s, which is frame -4, and -4 + 30 gives 26. Negative times must wrap
    // upwards and not come out as a negative frame.
    EXPECT_NEAR(back.GetFrame(0), 26, 1e-3);
    // The same pose again changes nothing.
    const float before = back.State()->GetCurrent(0)->trackTime;
    // A marker value: walk has a move track on the root, so applying the animation again would
    // overwrite the 123.
    back.Skeleton()->Bones()[0].x = 123;
    back.Pose(-1, 0, 0, 1, 1, 0, nullptr, sprite);
    EXPECT_EQ(back.State()->GetCurrent(0)->trackTime, before);
    EXPECT_EQ(back.Skeleton()->Bones()[0].x, 123) << "nothing was applied";
    // The animation's motion: frame 15 of walk moves the root 15 to the right.
    CSkeletonInstance mid(Spine());
    // Walk moves the root from 0 to 30 over 1 s. Frame 15 is 0.5 s, so the root has moved 15, and
    // with the skeleton placed at x 100 its world x is 115. A new instance may start at any frame;
    // it need not be stepped there.
    mid.Pose(15, 100, 50, 1, 1, 0, nullptr, sprite);
    EXPECT_NEAR(mid.Skeleton()->Bones()[0].worldX, 115, 1e-3);
}

TEST_F(SkeletonSpriteTest, AnimationsWithoutAMixRestartAndFramesAndEventsConvertAtTheGameSpeed)
{
    LoadSkeleton();
    CSkeletonInstance si(Spine());
    // Any frame other than 0 will do, so that the restart can be seen.
    si.m_lastFrame = 12;
    // The result tells whether the frame was kept. Without a mix between the old and the new
    // animation it is false and m_lastFrame goes back to 0, yet the new animation is set all the
    // same.
    EXPECT_FALSE(si.SetAnimation("wave")) << "no mix from walk";
    EXPECT_EQ(si.m_lastFrame, 0);
    // A mix is defined for one direction, from the first name to the second. Wave is playing now,
    // so wave to walk is the pair the next call looks for.
    ASSERT_TRUE(si.SetMix("wave", "walk", 0.2f));
    si.m_lastFrame = 5;
    EXPECT_TRUE(si.SetAnimation("walk"));
    EXPECT_EQ(si.m_lastFrame, 5);
    // An unknown name leaves the current animation in place. The frame check further down depends
    // on it: 45 wraps to 15 in walk's 30 frames, but would wrap to 0 in wave's 15.
    EXPECT_FALSE(si.SetAnimation("missing"));
    EXPECT_FALSE(si.SetAnimationExt("wave", 1)) << "other tracks change nothing else";
    EXPECT_EQ(si.GetAnimationName(1), "wave");
    si.SetFrame(0, 45);
    EXPECT_NEAR(si.GetFrame(0), 15, 1e-4) << "wrapped into the 30 frames";
    // Durations are in seconds and do not depend on the game speed, unlike the frame counts.
    EXPECT_FLOAT_EQ(si.GetAnimationDuration("wave"), 0.5f);
    std::vector<double> frames;
    ASSERT_TRUE(si.GetEventFrames("walk", "step", &frames));
    // The event's time of 0.5 s times 30 frames a second is frame 15.
    EXPECT_EQ(frames, std::vector<double>{15});
    // Two failures, two warnings: wave has no events at all, while walk has events but none called
    // jump. The texts are compared whole, quotes and line end included.
    EXPECT_FALSE(si.GetEventFrames("wave", "step", &frames));
    EXPECT_NE(ConsoleText().find("WARNING: Could not find any events in animation \"wave\"\n"), std::string::npos);
    EXPECT_FALSE(si.GetEventFrames("walk", "jump", &frames));
    EXPECT_NE(ConsoleText().find("WARNING: Could not find event with name \"jump\" in animation \"walk\"\n"),
              std::string::npos);
    EXPECT_EQ(si.GetAnimationFrameCount("nothing"), 0);
    EXPECT_NE(ConsoleText().find("WARNING: Could not find animation \"nothing\"\n"), std::string::npos);
}

TEST_F(SkeletonSpriteTest, SkinsAttachmentsAndSlotColours)
{
    LoadSkeleton();
    CSkeletonInstance si(Spine());
    EXPECT_EQ(si.GetSkinName(), "default");
    EXPECT_EQ(si.GetAttachment("hand"), "hand");
    // With false as the last argument the search goes beyond the current skin: fist exists only in
    // the skin big, while default is set.
    si.SetAttachment("hand", "fist", false);
    EXPECT_EQ(si.GetAttachment("hand"), "fist") << "found in another skin";
    // A null name empties the slot, which then reports an empty text.
    si.SetAttachment("hand", nullptr, false);
    EXPECT_EQ(si.GetAttachment("hand"), "");
    // Changing the skin puts the slots back to their setup pose, so the hand emptied above
    // returns. The skin big has no attachment called hand, so it is found in the default skin.
    si.SetSkin("big");
    EXPECT_EQ(si.GetSkinName(), "big");
    EXPECT_EQ(si.GetAttachment("hand"), "hand") << "slots back to their setup pose";
    EXPECT_TRUE(si.HasAttachment("hand", "fist"));
    // Attachments belong to a slot as well as a skin: fist is defined for the slot hand and is
    // unknown on body.
    EXPECT_FALSE(si.HasAttachment("body", "fist"));
    // Colours are packed with alpha in the top byte and red in the lowest, so [1, 0, 0, 1] becomes
    // 0xFF0000FF.
    EXPECT_EQ(si.GetSlotColour("body"), 0xFF0000FFu) << "a red slot";
    EXPECT_EQ(si.GetSlotColour("hand"), 0xFFFFFFFFu);
    // An unknown slot reads as opaque white, all bits set, and its alpha further down as 1.
    EXPECT_EQ(si.GetSlotColour("nothing"), 4294967295u);
    si.SetSlotColour("hand", 0x00FF00);
    // The alpha set here does not appear in the packed colour, whose top byte stays 0xFF in the
    // next check. It has to be read back through GetSlotAlpha.
    si.SetSlotAlpha("hand", 0.5f);
    EXPECT_EQ(si.GetSlotColour("hand"), 0xFF00FF00u);
    EXPECT_FLOAT_EQ(si.GetSlotAlpha("hand"), 0.5f);
    EXPECT_FLOAT_EQ(si.GetSlotAlpha("nothing"), 1.0f);

    // An attachment made from a bitmap sprite: own-only setting finds it.
    ASSERT_TRUE(si.CreateAttachmentFromSprite("badge", Sprite_Get(m_plain), 0, 2, 2, 1, 1, 0, 0xFFFFFF, 1));
    // No slot was named when the badge was made, yet the slot body can use it.
    EXPECT_TRUE(si.HasAttachment("body", "badge"));
    // True limits the search to attachments the instance made itself, which is where the badge
    // lives.
    si.SetAttachment("body", "badge", true);
    EXPECT_EQ(si.GetAttachment("body"), "badge");

    // Without a skin nothing can be set.
    CSkeletonInstance bare(Spine());
    // The skin is removed directly on the skeleton, past the instance's own SetSkin. The slot
    // keeps the attachment it already had, so the refused change further down leaves hand showing
    // hand.
    bare.Skeleton()->SetSkin(nullptr);
    bare.SetAttachment("hand", "fist", false);
    EXPECT_NE(ConsoleText().find("Skeleton instance has no skin set so cannot set attachment \"fist\" on slot \"hand\"\n"),
              std::string::npos);
    EXPECT_EQ(bare.GetAttachment("hand"), "hand");
}

TEST_F(SkeletonSpriteTest, BoneMapsReadAndWriteSetupDataAndStateThroughTheParentsSpace)
{
    LoadSkeleton();
    CSkeletonInstance si(Spine());
    // Set before the pose, because the world positions read below are worked out during posing.
    platform::skeleton::SetYDown(true);
    si.Pose(0, 100, 50, 1, 1, 0, nullptr, Sprite_Get(m_spine));
    const int32_t map = DsMap_CreateWithPairs(0);
    ASSERT_TRUE(si.GetBoneData("arm", map));
    float v = 0;
    CDS_Map* m = DsMap_Get(map);
    // Reads a key as a number, or gives NaN when it is missing. NaN equals nothing, so a missing
    // key fails the check that uses it. The key is a string value and is freed after the lookup.
    auto number = [&](const char* key) {
        RValue k = Text(key);
        DsMapEntry* e = m->Find(&k);
        RValue_Free(&k);
        return e != nullptr ? RValue_ToReal(&e->value) : std::nan("");
    };
    // The setup data comes from the skeleton file and ignores the pose: x is 10, relative to the
    // parent, although the skeleton stands at 100.
    EXPECT_EQ(number("length"), 6);
    EXPECT_EQ(number("x"), 10);
    ASSERT_TRUE(si.GetBoneState("arm", map));
    // The root stands at 100 and the arm is 10 to its right, so 110 in the room.
    EXPECT_NEAR(number("worldX"), 110, 1e-3);
    EXPECT_NEAR(number("worldY"), 50, 1e-3);

    // The world position unchanged (within 0.01): the map's local x and y are taken.
    m->Clear();
    // The arm is at 110, so 110.005 is off by 0.005, within the tolerance, and counts as not
    // moved. That lets a script read the state, change x or y, and write the map back without the
    // old world position overriding its change.
    m->AddEntry("worldX", 110.005, nullptr);
    m->AddEntry("worldY", 50, nullptr);
    m->AddEntry("x", 3, nullptr);
    m->AddEntry("y", 4, nullptr);
    ASSERT_TRUE(si.SetBoneState("arm", map));
    EXPECT_FLOAT_EQ(si.Skeleton()->FindBone("arm")->x, 3);
    EXPECT_FLOAT_EQ(si.Skeleton()->FindBone("arm")->y, 4);
    // Five pixels away: the bone moves there through its parent's space.
    m->Clear();
    // No local x or y is given this time, so the position can only come from the world values.
    m->AddEntry("worldX", 115, nullptr);
    m->AddEntry("worldY", 45, nullptr);
    ASSERT_TRUE(si.SetBoneState("arm", map));
    // SetBoneState changes the bone's local values. The world position follows only when the
    // transforms are worked out again.
    si.Skeleton()->UpdateWorldTransform();
    EXPECT_NEAR(si.Skeleton()->FindBone("arm")->worldX, 115, 0.01);
    EXPECT_NEAR(si.Skeleton()->FindBone("arm")->worldY, 45, 0.01);
    EXPECT_FALSE(si.SetBoneState("nobody", map));
    // No map has this id; like the unknown bone above, it gives false.
    EXPECT_FALSE(si.GetBoneState("arm", map + 100));
    m->Clear();
    m->AddEntry("x", 7, nullptr);
    ASSERT_TRUE(si.SetBoneData("arm", map));
    // Bone data belongs to the sprite, not to one instance: a change made through si is visible in
    // the sprite's own data, and so to whatever else uses it. The map held only x, so nothing else
    // needed to be given.
    EXPECT_EQ(Spine().Data()->FindBone("arm")->x, 7);
    (void)v;
}

TEST_F(SkeletonSpriteTest, BoundsRoundCollisionsUseTheBoxesAndEdgesAreNotInside)
{
    LoadSkeleton();
    platform::skeleton::SetYDown(true);
    CSkeletonInstance si(Spine());
    int32_t box[4];
    // The box spans x +- 8 about the skeleton: at 18.5 its left is 10.5, at 7.4 it is -0.6.
    ASSERT_TRUE(si.GetBoundingBox(box, 0, 18.5f, 50, 1, 1, 0)) << "posed first when never posed";
    // Box values are rounded by adding 0.5 and cutting off the fraction. Left is 18.5 - 8 = 10.5,
    // which gives 11; right is 26.5, which gives 27. The order is left, top, right, bottom.
    EXPECT_EQ(box[0], 11);
    EXPECT_EQ(box[2], 27);
    ASSERT_TRUE(si.GetBoundingBox(box, 0, 7.4f, 50, 1, 1, 0));
    // Rounding down would give -1 here: -0.6 + 0.5 is -0.1, and cutting that towards zero gives 0.
    // The check fixes this behaviour left of the room's origin.
    EXPECT_EQ(box[0], 0) << "-0.6 + 0.5 truncated";

    EXPECT_TRUE(si.CollidePoint(0, 50, 50, 1, 1, 0, 50, 50));
    // The hit box reaches from 42 to 58, so 59 lies just outside.
    EXPECT_FALSE(si.CollidePoint(0, 50, 50, 1, 1, 0, 59, 50));
    EXPECT_TRUE(si.CollideLine(0, 50, 50, 1, 1, 0, 30, 50, 70, 50));
    EXPECT_FALSE(si.CollideRectangle(0, 50, 50, 1, 1, 0, 48, 49, 52, 51)) << "inside, crossing no edge";
    // This rectangle starts outside at (40, 40) and ends inside, so it crosses the box's left edge
    // at 42 and its top edge at 46.
    EXPECT_TRUE(si.CollideRectangle(0, 50, 50, 1, 1, 0, 40, 40, 52, 51));
    const int32_t line[4] = {50, 40, 50, 60}; // an ellipse of radius 0 across: no division by zero
    EXPECT_TRUE(si.CollideEllipse(0, 50, 50, 1, 1, 0, line));
    const int32_t far[4] = {100, 100, 100, 100};
    EXPECT_FALSE(si.CollideEllipse(0, 50, 50, 1, 1, 0, far));
    const int32_t round[4] = {44, 44, 56, 56};
    // Doubled in width and turned by 30 degrees, the box is still 4 from its centre line to each
    // long edge. The circle has the same centre and a radius of 6, so it reaches over those edges
    // whatever the angle.
    EXPECT_TRUE(si.CollideEllipse(0, 50, 50, 2, 1, 30, round));

    const int32_t list = DsList_New();
    // The body spans 40..60 x 45..55; the hit box 42..58 x 46..54.
    Spine().FindSlotsAt(Sprite_Get(m_spine), nullptr, nullptr, nullptr, 0, 50, 50, 1, 1, 0, 50, 50, list);
    CDS_List* l = DsList_Get(list);
    // The hand stands at x 60 and is 4 wide, so (50, 50) misses it. The remaining two are listed
    // against the slot order, because later slots are drawn on top.
    ASSERT_EQ(l->Size(), 2);
    EXPECT_STREQ(l->Get(0)->str->m_text, "hit") << "topmost first";
    EXPECT_STREQ(l->Get(1)->str->m_text, "body");
    Spine().FindSlotsAt(Sprite_Get(m_spine), nullptr, nullptr, nullptr, 0, 50, 50, 1, 1, 0, 40, 50, list);
    // The list had two entries before this call and none after: each search replaces the contents.
    EXPECT_EQ(l->Size(), 0) << "a point on the body's edge is not inside it";
    Spine().FindSlotsAt(Sprite_Get(m_spine), nullptr, nullptr, nullptr, 0, 50, 50, 1, 1, 0, 41, 50, list);
    // x 41 is inside the body, which starts at 40, but outside the hit box, which starts at 42.
    ASSERT_EQ(l->Size(), 1);
    EXPECT_STREQ(l->Get(0)->str->m_text, "body");

    float mm[4];
    si.Pose(0, 50, 50, 1, 1, 0, nullptr, nullptr);
    ASSERT_TRUE(si.GetMinMax(mm));
    // The posed hit box's least x: 50 - 8.
    EXPECT_FLOAT_EQ(mm[0], 42);
    EXPECT_EQ(si.GetNumBounds(), 1);
    std::string name;
    std::vector<float> points;
    ASSERT_TRUE(si.GetBounds(0, &name, &points));
    EXPECT_EQ(name, "box");
    // Four corners, each stored as an x and a y.
    EXPECT_EQ(points.size(), 8u);
    EXPECT_FALSE(si.GetBounds(1, &name, &points));
}

TEST_F(SkeletonSpriteTest, InstancesCollideByTheirSkeletonsBoxesAndPolygons)
{
    LoadSkeleton();
    CInstance* inst = Instance(50, 50, m_spine);
    // The collision call comes before m_bbox is read, here and again after the turn, so the box
    // checked is the one the call worked with. The hit box is symmetrical about the root, so the y
    // direction makes no difference in this test.
    EXPECT_TRUE(inst->CollidePoint(50, 50, true));
    EXPECT_EQ((std::vector<int32_t>(inst->m_bbox, inst->m_bbox + 4)), (std::vector<int32_t>{42, 46, 58, 54}))
        << "the box of the posed hit box";
    EXPECT_NE(inst->m_instanceFlags & INSTANCE_PRECISE, 0u);
    EXPECT_FALSE(inst->CollidePoint(59, 50, true)) << "outside the skeleton's box";
    // The same rectangle gives two answers: the precise test wants an edge crossed, while the box
    // test in the next line is content with overlap.
    EXPECT_FALSE(inst->CollideRectangle(48, 49, 52, 51, true)) << "inside the polygon, crossing no edge";
    EXPECT_TRUE(inst->CollideRectangle(48, 49, 52, 51, false)) << "the box alone";
    EXPECT_TRUE(inst->CollideLine(30, 50, 70, 50, true));
    // The line at y 40 passes above the box, whose top is at 46.
    EXPECT_FALSE(inst->CollideLine(30, 40, 70, 40, true));
    // The ellipse has radii 10 and 6. A corner of the box, 8 across and 4 down, gives 0.64 + 0.44
    // = 1.08 and lies just outside, while the middle of a side lies inside, so the edges cross the
    // ellipse.
    EXPECT_TRUE(inst->CollideEllipse(40, 44, 60, 56, true));
    // Turned a quarter: the box stands upright.
    inst->SetImageAngle(90);
    // Upright, the box is 8 wide and 16 high, from 42 to 58 in y. The point at y 57 would have
    // been below it before the turn.
    EXPECT_TRUE(inst->CollidePoint(50, 57, true));
    EXPECT_EQ(inst->m_bbox[1], 42);
    EXPECT_EQ(inst->m_bbox[0], 46);
}

TEST_F(SkeletonSpriteTest, TwoSkeletonsMeetByTheirPolygonsNotByTheirBoxes)
{
    // a stands at (50, 50): its triangle fills the lower left half of 40..60 x 40..60.
    const struct
    {
        const char* what;
        // Where b stands, then a's angle and x scale, then the scale of b in both directions.
        float bx, by, aAngle, aXScale, bScale;
        bool hit;
    } cases[] = {
        {"b's triangle lies wholly in a's empty half", 65, 35, 0, 1, 1, false},
        {"the triangles cross", 55, 45, 0, 1, 1, true},
        {"a turned half round fills its upper right half", 65, 35, 180, 1, 1, true},
        {"a mirrored fills its lower right half", 62, 40, 0, -1, 1, true},
        {"b shrunk to a quarter lies in a's empty half", 55, 45, 0, 1, 0.25f, false},
    };
    // In the first case b covers 55..75 x 25..45, so the boxes share 55..60 x 40..45. Inside a, y
    // must be at least x, but there y is at most 45 and x at least 55: no contact. The last case
    // sets b where the second one does, yet at a quarter of the size it covers only 52.5..57.5 x
    // 42.5..47.5 and misses a in the same way.
    for (const auto& c : cases) {
        // Both sprites are loaded as precise, and afresh for each case, so no turned or scaled
        // instance lives on into the next one.
        LoadTriangleAndCorner(1, 1);
        CInstance* a = Instance(50, 50, m_triangle);
        CInstance* b = Instance(c.bx, c.by, m_triangle);
        a->SetImageAngle(c.aAngle);
        a->SetImageXScale(c.aXScale);
        b->SetImageXScale(c.bScale);
        b->SetImageYScale(c.bScale);
        ExpectMeeting(a, b, c.hit, c.what);
        Unload();
    }
}

TEST_F(SkeletonSpriteTest, ASkeletonMeetsASpriteWhereTheSpritesMaskIsSolidInsideThePolygon)
{
    // The triangle at (50, 50) as above; the corner sprite's solid pixels are columns 5..7 of rows 0..2.
    const struct
    {
        const char* what;
        // The collision kinds decide how much is compared: a precise sprite brings its polygon or
        // mask, a plain one its full frame or box.
        int32_t triangleKind, cornerKind;
        float x, y, angle, xscale;
        bool hit;
    } cases[] = {
        {"only the mask's empty part lies in the triangle", 1, 1, 51, 52, 0, 1, false},
        {"mirrored, the solid corner comes into the triangle", 1, 1, 51, 52, 0, -1, true},
        {"turned half round, the solid corner comes into the triangle", 1, 1, 51, 51, 180, 1, true},
        {"a sprite without a precise mask is solid all over its frame", 1, 0, 51, 52, 0, 1, true},
        {"the whole frame lies in the triangle's empty half", 1, 0, 53, 41, 0, 1, false},
        {"neither sprite precise: the boxes decide", 0, 0, 53, 41, 0, 1, true},
    };
    // In the first case the corner sprite at (51, 52) is solid from x 56 and above y 55, where y
    // is less than x: outside the triangle. Mirrored, the solid columns land at 43 to 46 in the
    // same rows, where y exceeds x, so the two meet.
    for (const auto& c : cases) {
        LoadTriangleAndCorner(c.triangleKind, c.cornerKind);
        CInstance* skeleton = Instance(50, 50, m_triangle);
        CInstance* sprite = Instance(c.x, c.y, m_corner);
        // The angle and the scale are given to the corner sprite; the skeleton stands unturned in
        // every case.
        sprite->SetImageAngle(c.angle);
        sprite->SetImageXScale(c.xscale);
        ExpectMeeting(skeleton, sprite, c.hit, c.what);
        Unload();
    }
}

TEST_F(SkeletonSpriteTest, ACopiedInstanceOwnsASkeletonInTheSamePoseAndAnimationState)
{
    LoadSkeleton();
    platform::skeleton::SetYDown(true);
    CInstance* source = Instance(50, 50, m_spine);
    source->SetImageAngle(30);
    // A frame other than 0, so that a copy starting over from the beginning would be noticed.
    source->m_imageIndex = 10;
    CSkeletonInstance* theirs = Skeleton_InstanceOf(source);
    ASSERT_NE(theirs, nullptr);
    // Set before the change to wave, so that the change finds a mix. The mix is also part of the
    // state that the copy must take over.
    ASSERT_TRUE(theirs->SetMix("walk", "wave", 0.2f));
    theirs->SetAnimation("wave");
    ASSERT_TRUE(theirs->CreateAttachmentFromSprite("badge", Sprite_Get(m_plain), 0, 2, 2, 1, 1, 0, 0xFFFFFF, 1));
    theirs->SetAttachment("body", "badge", true);
    theirs->m_drawCollision = true;
    int32_t box[4];
    // Recorded before copying, to be compared with the copy's box further down.
    ASSERT_TRUE(Skeleton_InstanceBox(source, box));

    // instance_copy into a room of this test's own.
    struct RoomScope
    {
        CRoom room;
        // Instance_Copy needs a current room. The scope points the global at its own room, and its
        // destructor clears it even when a failed ASSERT leaves the test early, so Run_Room is not
        // left pointing at a dead object.
        RoomScope() { Run_Room = &room; }
        ~RoomScope()
        {
            room.DestroyActiveInstances();
            Run_Room = nullptr;
        }
    } scope;
    const int32_t id = Instance_Copy(source, false);
    CInstance* copy = CInstance_FindById(id);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, source);
    m_instances.push_back(copy);
    CSkeletonInstance* mine = Skeleton_InstanceOf(copy);
    ASSERT_NE(mine, nullptr);
    // Sharing one object would pass the checks that follow, and would leave the copy without a
    // skeleton once the source is deleted.
    EXPECT_NE(mine, theirs) << "a skeleton instance of its own";
    EXPECT_EQ(mine->GetAnimationName(0), "wave");
    EXPECT_EQ(mine->GetAttachment("body"), "badge");
    EXPECT_TRUE(mine->m_drawCollision);
    EXPECT_FLOAT_EQ(mine->m_lastFrame, theirs->m_lastFrame);
    EXPECT_NEAR(mine->State()->GetCurrent(0)->trackTime, theirs->State()->GetCurrent(0)->trackTime, 1e-5);
    // Mixes are looked up by animation objects, which belong to the sprite's data and are the same
    // for both instances; the table holding the mix is reached through the copy's own state.
    EXPECT_FLOAT_EQ(mine->State()->Data().GetMix(Spine().Data()->FindAnimation("walk"),
                                                 Spine().Data()->FindAnimation("wave")),
                    0.2f);
    // The same pose, turned the same way: the hand and the hit box stand where the source's do.
    const platform::skeleton::Bone* arm = theirs->Skeleton()->FindBone("arm");
    const platform::skeleton::Bone* copiedArm = mine->Skeleton()->FindBone("arm");
    EXPECT_NEAR(copiedArm->worldX, arm->worldX, 1e-3);
    EXPECT_NEAR(copiedArm->worldY, arm->worldY, 1e-3);
    int32_t copiedBox[4];
    ASSERT_TRUE(Skeleton_InstanceBox(copy, copiedBox));
    EXPECT_EQ(std::vector<int32_t>(copiedBox, copiedBox + 4), std::vector<int32_t>(box, box + 4));

    // Freeing the source leaves the copy whole.
    m_instances.erase(std::find(m_instances.begin(), m_instances.end(), source));
    // The source was taken out of m_instances first, so TearDown does not delete it again.
    delete source;
    EXPECT_EQ(Skeleton_InstanceOf(copy), mine);
    // The middle of the recorded box lies within the turned hit box, so the copy must still answer
    // for it after the source is gone.
    EXPECT_TRUE(copy->CollidePoint(float(box[0] + box[2]) / 2, float(box[1] + box[3]) / 2, true));
    // Flushing and then clearing the recorded calls drops whatever was drawn earlier, so Vertices
    // counts this draw alone.
    VertexBuilder_Flush();
    rec->ClearCalls();
    Call(copy, "draw_skeleton_instance", {Num(copy->m_id), Text(""), Text(""), Num(10)});
    EXPECT_EQ(Vertices().size(), 12u) << "the body shows the copied badge, the hand its own region";
}

TEST_F(SkeletonSpriteTest, DrawingWritesEachAttachmentsTrianglesWithSlotTint)
{
    LoadSkeleton();
    VertexBuilder_Flush();
    rec->ClearCalls();
    // Drawn without an instance: the sprite poses itself from the frame and transform it is given.
    Spine().Draw(Sprite_Get(m_spine), nullptr, nullptr, 0, 50, 50, 1, 1, 0, 0xFFFFFF, 1, nullptr);
    const std::vector<TexturedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 12u) << "body and hand: two quads; the hit box draws nothing";
    float minx = 1e9f, maxx = -1e9f, miny = 1e9f, maxy = -1e9f;
    // The first six vertices are the body's two triangles, since slots are drawn in their listed
    // order.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].colour, kSkRed) << "the red slot tints the body";
        minx = std::min(minx, v[i].x), maxx = std::max(maxx, v[i].x);
        miny = std::min(miny, v[i].y), maxy = std::max(maxy, v[i].y);
    }
    // The body is 20 x 10 about (50, 50), so 40 to 60 across and 45 to 55 down.
    EXPECT_FLOAT_EQ(minx, 40);
    EXPECT_FLOAT_EQ(maxx, 60);
    EXPECT_FLOAT_EQ(miny, 45);
    EXPECT_FLOAT_EQ(maxy, 55);
    EXPECT_EQ(v[6].colour, 0xFFFFFFFFu);
    // The hand's region lies in the page's right part: its UVs start at u 0.5.
    float minu = 1;
    for (size_t i = 6; i < 12; ++i)
        minu = std::min(minu, v[i].u);
    // The hand's region starts at pixel 16 of a page 32 wide, and 16 / 32 is 0.5.
    EXPECT_FLOAT_EQ(minu, 0.5f);
}

TEST_F(SkeletonSpriteTest, BuiltinsWorkOnTheInstancesSkeletonAndKeepTheirResultsWithout)
{
    LoadSkeleton();
    CInstance* self = Instance(50, 50, m_spine);
    CInstance* plain = Instance(0, 0, m_plain);
    // These two helpers take a result, read it and free it, so the checks below can nest the call
    // directly. The text is copied before its value is freed.
    auto real = [](RValue r) {
        const double d = RValue_ToReal(&r);
        RValue_Free(&r);
        return d;
    };
    auto text = [](RValue r) {
        std::string s = RValue_Kind(&r) == KIND_STRING ? r.str->m_text : "<not text>";
        RValue_Free(&r);
        return s;
    };
    EXPECT_EQ(text(Call(self, "skeleton_animation_get", {})), "walk");
    self->m_imageIndex = 7;
    EXPECT_EQ(real(Call(self, "skeleton_animation_set", {Text("wave")})), 1);
    // The built-in resets the frame on the game instance itself, not just inside the skeleton.
    EXPECT_EQ(self->m_imageIndex, 0) << "no mix defined: frames restart";
    // Wave is playing, so the mix from wave to walk covers the next change.
    EXPECT_EQ(real(Call(self, "skeleton_animation_mix", {Text("wave"), Text("walk"), Num(0.25)})), 1);
    self->m_imageIndex = 4;
    Call(self, "skeleton_animation_set", {Text("walk")});
    EXPECT_EQ(self->m_imageIndex, 4) << "with a mix the frame is kept";
    EXPECT_EQ(real(Call(self, "skeleton_animation_get_frames", {Text("walk")})), 30);
    // 4278190335 is 0xFF0000FF. It must arrive as a positive number: read as a signed 32-bit
    // value, the top bit would make it negative.
    EXPECT_EQ(real(Call(self, "skeleton_slot_colour_get", {Text("body")})), 4278190335.0);
    EXPECT_EQ(real(Call(self, "skeleton_slot_colour_get", {Text("hand")})), 4294967295.0);
    EXPECT_EQ(text(Call(self, "skeleton_skin_get", {Num(0), Num(0)})), "default");
    // An instance with an ordinary sprite gets a plain result and no crash: 0 from the setter, -1
    // from the colour getter.
    EXPECT_EQ(real(Call(plain, "skeleton_animation_set", {Text("wave")})), 0) << "an ordinary sprite";
    EXPECT_EQ(real(Call(plain, "skeleton_slot_colour_get", {Text("body")})), -1);

    // skeleton_attachment_set with a sprite index makes the attachment once and reuses it.
    Call(self, "skeleton_attachment_set", {Text("hand"), Num(m_plain)});
    // The attachment takes the name of the sprite it was made from, which is how the second call
    // finds it again.
    EXPECT_EQ(text(Call(self, "skeleton_attachment_get", {Text("hand"), Num(0)})), "spr_plain");
    CSkeletonInstance* si = Skeleton_InstanceOf(self);
    ASSERT_NE(si, nullptr);
    Call(self, "skeleton_attachment_set", {Text("hand"), Num(m_plain)});
    EXPECT_TRUE(si->HasAttachment("hand", "spr_plain"));
    // An attachment needs bitmap pixels, so a skeleton sprite is refused with -1 and a message.
    EXPECT_EQ(real(Call(self, "skeleton_attachment_create", {Text("x"), Num(m_spine), Num(0), Num(0), Num(0), Num(1),
                                                               Num(1), Num(0)})),
              -1);
    EXPECT_NE(ConsoleText().find("ERROR: Sprite 'spr_spine' is not valid for use as an attachment (must be a bitmap)\n"),
              std::string::npos);

    const int32_t list = DsList_New();
    // The -1 does not mean failure: the names arrive in the list, as the next two checks show.
    EXPECT_EQ(real(Call(self, "skeleton_animation_list", {Num(m_spine), Num(list)})), -1);
    EXPECT_EQ(DsList_Get(list)->Size(), 2);
    EXPECT_STREQ(DsList_Get(list)->Get(1)->str->m_text, "wave");
    EXPECT_EQ(real(Call(self, "skeleton_slot_data", {Num(m_spine), Num(list)})), 1);
    // The list already held the two animation names; one entry for each of the three slots makes
    // five. This built-in adds to the list and does not empty it first.
    ASSERT_EQ(DsList_Get(list)->Size(), 5);

    RValue frames = Call(self, "skeleton_animation_get_event_frames", {Text("walk"), Text("step")});
    ASSERT_EQ(RValue_Kind(&frames), KIND_ARRAY);
    ASSERT_EQ(frames.arr->m_length, 1);
    EXPECT_EQ(RValue_ToReal(&frames.arr->m_elements[0]), 15);
    RValue_Free(&frames);

    platform::skeleton::SetYDown(true);
    // Bounds are read from the current pose, so the skeleton is posed at a known place first.
    si->Pose(0, 50, 50, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(real(Call(self, "skeleton_get_num_bounds", {})), 1);
    RValue bounds = Call(self, "skeleton_get_bounds", {Num(0)});
    ASSERT_EQ(RValue_Kind(&bounds), KIND_ARRAY);
    EXPECT_EQ(bounds.arr->m_length, 10) << "count, name and four points";
    RValue_Free(&bounds);
    RValue none = Call(self, "skeleton_get_bounds", {Num(4)});
    // An index past the end still returns an array, with the count and the name but no points.
    EXPECT_EQ(none.arr->m_length, 2);
    RValue_Free(&none);

    // draw_skeleton with frame 2.7 draws frame 2; the instance's own sprite poses its skeleton.
    VertexBuilder_Flush();
    rec->ClearCalls();
    Call(self, "draw_skeleton", {Num(m_spine), Text("walk"), Text(""), Num(2.7), Num(50), Num(50), Num(1), Num(1),
                                 Num(0), Num(0xFFFFFF), Num(1)});
    // The frame is cut to a whole number: 2.7 gives 2. It shows up in si, the instance's own
    // skeleton, because the sprite drawn is the one the instance uses.
    EXPECT_NEAR(si->m_lastFrame, 2, 1e-6);
    EXPECT_FALSE(Vertices().empty());
    Call(self, "draw_skeleton_instance", {Num(plain->m_id)});
    // The message starts with skeleton_draw_instance although the built-in is called
    // draw_skeleton_instance. The test holds the text as it is printed.
    EXPECT_NE(ConsoleText().find("skeleton_draw_instance: specified instance " + std::to_string(plain->m_id) +
                                 " does not have skeleton data\n"),
              std::string::npos);
    VertexBuilder_Flush();
    rec->ClearCalls();
    Call(self, "draw_skeleton_instance", {Num(self->m_id), Text(""), Text(""), Num(0)});
    EXPECT_EQ(Vertices().size(), 12u) << "the copy shows the own attachment on the hand";
}

// Drawn on the headless OpenGL device into a surface and read back: the red body and the green hand.
class SkeletonSpritePixelTest : public HeadlessGraphicsTest
{
protected:
    void SetUp() override
    {
        HeadlessGraphicsTest::SetUp();
        Graphics_ResetDrawState();
        // A frame has to be under way before anything is drawn to the device.
        ASSERT_TRUE(Start_Frame());
        g_FrameTimer.SetFPS(30);
    }
    void TearDown() override
    {
        g_FrameTimer = CFrameTimer{};
        platform::skeleton::SetYDown(false);
        HeadlessGraphicsTest::TearDown();
    }
};

TEST_F(SkeletonSpritePixelTest, TheSkeletonShowsItsAttachmentsWhereItsBonesAre)
{
    const std::vector<uint8_t> block = SkeletonBlock();
    CSkeletonSprite spine;
    // The header words (version, unread, lengths, page count) come before the data.
    ASSERT_TRUE(spine.LoadFromData(block.data() + 20, block.size() - 20, int32_t(std::strlen(kSkeletonJson)),
                                   int32_t(std::strlen(kSkeletonAtlas)), 1))
        << spine.Error();
    // The surface needs the device and an open frame, both prepared in SetUp.
    const int32_t target = Surface_Create(64, 48, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(Surface_SetTarget(0, target));
    // Opaque black, so an untouched pixel reads as 0 once its alpha is masked off.
    Graphics_Clear(0xFF000000u);
    // Turned a quarter counter-clockwise: the body stands upright (10 wide, 20 high) and the arm points up.
    spine.Draw(nullptr, "wave", nullptr, 10, 24, 24, 1, 1, 90, 0xFFFFFF, 1, nullptr);
    // Vertices are gathered before they are drawn. They must be flushed while the surface is still
    // the target, or the drawing would miss it.
    VertexBuilder_Flush();
    ASSERT_TRUE(Surface_ResetTarget());
    // The pixels come row by row, 64 to a row, in a buffer that the caller has to release with
    // MM_FREE.
    uint32_t* px = Surface_GetPixels(target, 0, 0, 64, 48);
    ASSERT_NE(px, nullptr);
    auto at = [&](int x, int y) { return px[y * 64 + x] & 0xFFFFFFu; };
    EXPECT_EQ(at(24, 24), 0x0000FFu) << "the body, red";
    EXPECT_EQ(at(24, 31), 0x0000FFu);
    // An unturned body would reach from 14 to 34 across and colour this pixel; upright it covers
    // 19 to 29.
    EXPECT_EQ(at(16, 24), 0u) << "beside the upright body";
    // Frame 10 of wave has turned the arm by 60 of its 90 degrees. That spins the hand about its
    // own bone but does not move the bone, so the hand's middle stays 10 above the root.
    EXPECT_EQ(at(24, 14), 0x00FF00u) << "the hand, green, 10 above the root";
    EXPECT_EQ(at(34, 24), 0u) << "not at the arm's unturned place";
    KeepFrameIfAsked("TAVRINE_KEEP_SKELETON_FRAME", px, 64, 48);
    MM_FREE(px);
    Surface_Free(target, true);
}

} // namespace

TEST_F(SkeletonSpriteTest, SpriteInfoDescribesTheAtlasAnimationsSkinsBonesAndSlots)
{
    // The shared skeleton with an angled, scaled arm and a hand slot that blends additively over a dark colour.
    const char* json = R"({
 "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10, "y": -2, "length": 6, "angle": 30,
            "xscale": 2, "yscale": 0.5}],
 "slots": [{"name": "body", "bone": "root", "attachment": "body", "colour": [1, 0, 0, 0.5]},
           {"name": "hand", "bone": "arm", "attachment": "hand", "dark": [0.25, 0.5, 0.75, 1], "blend": "additive"}],
 "skins": [{"name": "default", "attachments": [
              {"slot": "body", "name": "body", "width": 20, "height": 10},
              {"slot": "hand", "name": "hand", "width": 4, "height": 4}]},
           {"name": "big", "attachments": [{"slot": "hand", "name": "fist", "region": "hand"}]}],
 "animations": [{"name": "walk", "duration": 1}, {"name": "wave", "duration": 0.5}]
})";
    LoadSkeleton(SkeletonBlock(3, json));
    ASSERT_TRUE(Spine().IsValid()) << Spine().Error();
    // The built-in comes from the asset table, not the skeleton table that Call uses, and runs
    // without an instance.
    BuiltinRoutine info = TableRoutine(Graphics_AssetBuiltinTable, "sprite_get_info");
    ASSERT_NE(info, nullptr);
    RValue arg = Num(m_spine);
    RValue result = RValue_MakeUndefined();
    info(result, nullptr, nullptr, 1, &arg);
    ASSERT_EQ(RValue_Kind(&result), KIND_OBJECT);
    const auto member = [](const RValue& v, const char* name) -> const RValue* {
        if (RValue_Kind(&v) != KIND_OBJECT) return nullptr;
        return v.obj->FindOrAllocVarByName(name);
    };
    const auto number = [&](const RValue& v, const char* name) {
        const RValue* m = member(v, name);
        if (m == nullptr) return std::nan("");
        const uint32_t k = RValue_Kind(m);
        // Other kinds become NaN, so a text or an undefined member cannot pass for a number. The
        // same NaN serves below to show that a member is absent.
        if (k != KIND_REAL && k != KIND_INT32 && k != KIND_INT64 && k != KIND_BOOL) return std::nan("");
        return RValue_ToReal(m);
    };
    const auto text = [&](const RValue& v, const char* name) {
        const RValue* m = member(v, name);
        return m != nullptr && RValue_Kind(m) == KIND_STRING ? valuetest::TextOf(*m) : std::string("<not text>");
    };
    // Gives null for a missing member as well as for one that is not an array.
    const auto array = [&](const RValue& v, const char* name) -> const RefDynamicArrayOfRValue* {
        const RValue* m = member(v, name);
        return m != nullptr && RValue_Kind(m) == KIND_ARRAY ? m->arr : nullptr;
    };

    EXPECT_EQ(number(result, "type"), 2);
    EXPECT_EQ(number(result, "num_atlas"), 1);
    const RefDynamicArrayOfRValue* pages = array(result, "atlas_textures");
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->m_length, 1);
    EXPECT_EQ(RValue_ToReal(&pages->m_elements[0]), Spine().GetAtlasPageTexture(0));
    ASSERT_NE(member(result, "premultiplied"), nullptr);
    // The kind is checked on its own, because number accepts reals and integers too and would not
    // notice a 0 that is no bool.
    EXPECT_EQ(RValue_Kind(member(result, "premultiplied")), KIND_BOOL);
    EXPECT_EQ(number(result, "premultiplied"), 0);

    for (const auto& [name, expected] : std::vector<std::pair<const char*, std::vector<std::string>>>{
             {"animation_names", {"walk", "wave"}}, {"skin_names", {"default", "big"}}}) {
        const RefDynamicArrayOfRValue* names = array(result, name);
        ASSERT_NE(names, nullptr) << name;
        // The order must be that of the data, so the names can be matched to indices.
        ASSERT_EQ(names->m_length, static_cast<int32_t>(expected.size())) << name;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(valuetest::TextOf(names->m_elements[i]), expected[i]) << name << " " << i;
    }

    const RefDynamicArrayOfRValue* bones = array(result, "bones");
    ASSERT_NE(bones, nullptr);
    ASSERT_EQ(bones->m_length, 2);
    const RValue& root = bones->m_elements[0];
    const RValue& arm = bones->m_elements[1];
    ASSERT_NE(member(root, "parent"), nullptr);
    EXPECT_EQ(RValue_Kind(member(root, "parent")), KIND_UNDEFINED) << "the root has no parent";
    EXPECT_EQ(text(root, "name"), "root");
    EXPECT_EQ(text(arm, "parent"), "root");
    EXPECT_EQ(text(arm, "name"), "arm");
    EXPECT_EQ(number(arm, "index"), 1);
    EXPECT_EQ(number(arm, "length"), 6);
    EXPECT_EQ(number(arm, "x"), 10);
    EXPECT_EQ(number(arm, "y"), -2);
    // The JSON calls it angle; the described bone calls it rotation.
    EXPECT_EQ(number(arm, "rotation"), 30);
    EXPECT_EQ(number(arm, "scale_x"), 2);
    EXPECT_EQ(number(arm, "scale_y"), 0.5);
    // The data gives no shear, so both members are present with their resting value.
    EXPECT_EQ(number(arm, "shear_x"), 0);
    EXPECT_EQ(number(arm, "shear_y"), 0);
    EXPECT_EQ(number(arm, "transform_mode"), 0);

    const RefDynamicArrayOfRValue* slots = array(result, "slots");
    ASSERT_NE(slots, nullptr);
    ASSERT_EQ(slots->m_length, 2);
    const RValue& body = slots->m_elements[0];
    const RValue& hand = slots->m_elements[1];
    EXPECT_EQ(text(body, "name"), "body");
    EXPECT_EQ(number(body, "index"), 0);
    EXPECT_EQ(text(body, "bone"), "root");
    EXPECT_EQ(text(body, "attachment"), "body");
    EXPECT_EQ(number(body, "red"), 1);
    EXPECT_EQ(number(body, "green"), 0);
    EXPECT_EQ(number(body, "blue"), 0);
    // Unlike the packed slot colour, each channel is a member of its own from 0 to 1, and alpha
    // keeps its 0.5.
    EXPECT_EQ(number(body, "alpha"), 0.5);
    EXPECT_EQ(number(body, "blend_mode"), 0);
    EXPECT_TRUE(std::isnan(number(body, "dark_red"))) << "no dark colour, no dark members";
    EXPECT_EQ(text(hand, "bone"), "arm");
    EXPECT_EQ(number(hand, "index"), 1);
    EXPECT_EQ(number(hand, "blend_mode"), 1);
    // Quarters and halves are exact in binary, so the comparison can be exact even if the values
    // pass through floats.
    EXPECT_EQ(number(hand, "dark_red"), 0.25);
    EXPECT_EQ(number(hand, "dark_green"), 0.5);
    EXPECT_EQ(number(hand, "dark_blue"), 0.75);
    EXPECT_EQ(number(hand, "dark_alpha"), 1);
    EXPECT_EQ(array(result, "frames"), nullptr) << "frames belong to bitmap sprites";
    // Frees the whole description; the pages, bones and slots taken from it above must not be used
    // after this.
    RValue_Free(&result);
}
