// Our skeletal-animation runtime: reading skeleton data and atlases, world transforms, sampling and mixing of
// animations, key events, bounding-box polygons and clipping.
#include "platform/skeleton/SkeletonRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sk = platform::skeleton;

namespace {

// The hand's rectangle starts at x 16 and is 8 by 8 on a page of 32 by 16. Divided by the page
// size this gives u 16/32 = 0.5, u2 24/32 = 0.75 and v2 8/16 = 0.5, the values the atlas test
// expects.
const char* kAtlas = "page p.png 32 16\nregion body 0 0 16 8\nregion hand 16 0 8 8\n";
// The tests' numbers come from here: the arm sits 10 along the root, walk moves the root 30 in one
// second, wave turns the arm 90 degrees in half a second, and the box spans -8..8 by -4..4 about
// the root. The key at 0.5 gives only the name of its event, so the integer 3 that a listener sees
// comes from the event's own entry.
const char* kJson = R"({
 "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10}],
 "slots": [{"name": "body", "bone": "root", "attachment": "body"},
           {"name": "hand", "bone": "arm", "attachment": "hand"},
           {"name": "hit", "bone": "root", "attachment": "box"}],
 "skins": [{"name": "default", "attachments": [
    {"slot": "body", "name": "body", "width": 20, "height": 10},
    {"slot": "hand", "name": "hand"},
    {"slot": "hit", "name": "box", "kind": "box", "points": [-8, -4, 8, -4, 8, 4, -8, 4]}]}],
 "events": [{"name": "step", "integer": 3, "string": "left"}],
 "animations": [
   {"name": "walk", "duration": 1, "bones": [{"bone": "root", "move": [[0, 0, 0], [1, 30, 0]]}],
    "events": [{"time": 0.5, "name": "step"}]},
   {"name": "wave", "bones": [{"bone": "arm", "angle": [[0, 0], [0.5, 90]]}]}]
})";

struct Loaded
{
    // Declared before the data that is read against it: members are destroyed in reverse order, so
    // the data goes first.
    std::unique_ptr<sk::Atlas> atlas;
    std::unique_ptr<sk::SkeletonData> data;
};

// Failures are recorded with EXPECT because ASSERT needs a function that returns void. Without an
// atlas the skeleton is not read, and the data stays null.
Loaded LoadFixture(const char* json = kJson)
{
    Loaded l;
    std::string error;
    l.atlas = sk::Atlas::FromText(kAtlas, std::strlen(kAtlas), "", {}, &error);
    EXPECT_NE(l.atlas, nullptr) << error;
    if (l.atlas) l.data = sk::ReadSkeletonJson(json, std::strlen(json), *l.atlas, &error);
    EXPECT_NE(l.data, nullptr) << error;
    return l;
}

TEST(SkeletonRuntime, AtlasRegionsGetTheirUVsAndBadTextIsRefused)
{
    Loaded l = LoadFixture();
    const sk::AtlasRegion* hand = l.atlas->FindRegion("hand");
    ASSERT_NE(hand, nullptr);
    EXPECT_FLOAT_EQ(hand->u, 0.5f);
    EXPECT_FLOAT_EQ(hand->u2, 0.75f);
    EXPECT_FLOAT_EQ(hand->v2, 0.5f);
    std::string error;
    EXPECT_EQ(sk::Atlas::FromText("region a 0 0 1 1\n", 17, "", {}, &error), nullptr);
    EXPECT_NE(error.find("before any page"), std::string::npos);
    // One fault for each case: text that is no JSON, a parent that no bone has, a triangle index
    // of 7 where the mesh has three vertices, and a region the atlas lacks.
    const char* bad[] = {
        "not json",
        R"({"bones": [{"name": "a"}, {"name": "b", "parent": "nobody"}]})",
        R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": [{"name": "default", "attachments": [{"slot": "s", "name": "m", "kind": "mesh", "region": "body",
              "points": [0, 0, 1, 0, 0, 1], "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 7]}]}]})",
        R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a", "attachment": "x"}],
            "skins": [{"name": "default", "attachments": [{"slot": "s", "name": "x", "region": "missing"}]}]})",
    };
    for (const char* json : bad) {
        // Cleared for each case, so that a message left by the one before cannot pass for this
        // one's.
        error.clear();
        EXPECT_EQ(sk::ReadSkeletonJson(json, std::strlen(json), *l.atlas, &error), nullptr) << json;
        EXPECT_FALSE(error.empty()) << json;
    }
    // Every list of named things refuses a member without a name, and says which kind it was.
    const struct
    {
        const char* json;
        const char* error;
    } unnamed[] = {
        {R"({"bones": [{"name": "a"}, {"x": 1}]})", "a bone has no name"},
        {R"({"bones": [{"name": "a"}], "slots": [{"bone": "a"}]})", "a slot has no name"},
        {R"({"bones": [{"name": "a"}], "skins": [{"attachments": []}]})", "a skin has no name"},
        {R"({"bones": [{"name": "a"}], "events": [{"integer": 1}]})", "an event has no name"},
        {R"({"bones": [{"name": "a"}], "animations": [{"name": "ok"}, {"duration": 1}]})", "an animation has no name"},
        {R"({"bones": [{"name": 7}]})", "a bone has no name"},
    };
    // The whole message is compared. A name of the wrong type, the number 7, counts as no name,
    // and a named member ahead of the nameless one does not hide it.
    for (const auto& u : unnamed) {
        error.clear();
        EXPECT_EQ(sk::ReadSkeletonJson(u.json, std::strlen(u.json), *l.atlas, &error), nullptr) << u.json;
        EXPECT_EQ(error, u.error) << u.json;
    }
}

TEST(SkeletonRuntime, WorldTransformsFollowParentsAndYDownMirrorsAboutTheSkeleton)
{
    Loaded l = LoadFixture();
    sk::Skeleton s(*l.data);
    s.x = 100, s.y = 50;
    // A quarter turn takes the arm's offset (10, 0) to (0, 10), so with the skeleton at (100, 50)
    // the arm lies at (100, 60). With y down the offset is mirrored about the skeleton's own y: 50
    // - 10 = 40.
    s.Bones()[0].angle = 90;
    sk::SetYDown(false);
    s.UpdateWorldTransform();
    const sk::Bone& arm = s.Bones()[1];
    EXPECT_NEAR(arm.worldX, 100, 1e-4);
    EXPECT_NEAR(arm.worldY, 60, 1e-4) << "the arm 10 along the root turned a quarter counter-clockwise, y up";
    sk::SetYDown(true);
    s.UpdateWorldTransform();
    EXPECT_NEAR(arm.worldY, 40, 1e-4) << "y down: above the skeleton on screen";
    float lx, ly;
    // The inverse must undo the mirroring as well as the turn, to get back the arm's offset of
    // (10, 0) in the root.
    s.Bones()[0].WorldToLocal(arm.worldX, arm.worldY, &lx, &ly);
    EXPECT_NEAR(lx, 10, 1e-4);
    EXPECT_NEAR(ly, 0, 1e-4);
    // The direction belongs to no one skeleton, so it is put back for the tests that run after
    // this one in the same process.
    sk::SetYDown(false);
}

TEST(SkeletonRuntime, AnimationsSampleLinearlyMixAndReportKeyEventsOnce)
{
    Loaded l = LoadFixture();
    sk::Skeleton s(*l.data);
    sk::AnimationStateData mixes(*l.data);
    ASSERT_TRUE(mixes.SetMix("walk", "wave", 0.5f));
    EXPECT_FALSE(mixes.SetMix("walk", "nothing", 0.5f));
    sk::AnimationState state(mixes);
    std::vector<std::string> heard;
    state.SetListener(
        [](void* ctx, sk::AnimationState&, int32_t type, sk::TrackEntry*, const sk::Event* e) {
            // The type is part of the text, so a notification of another kind would fail the
            // comparison below.
            static_cast<std::vector<std::string>*>(ctx)->push_back(std::to_string(type) + e->data->name +
                                                                    std::to_string(e->intValue));
        },
        &heard);
    state.SetAnimation(0, l.data->FindAnimation("walk"), true);
    state.Update(0.25f);
    state.Apply(s);
    EXPECT_NEAR(s.Bones()[0].x, 7.5f, 1e-4);
    EXPECT_TRUE(heard.empty());
    // Walk goes from 0.25 to 0.75 s and passes the key at 0.5. The second Apply, with no Update
    // between, covers no new time and must not report the key again.
    state.Update(0.5f);
    state.Apply(s);
    state.Apply(s);
    EXPECT_EQ(heard, std::vector<std::string>{"5step3"}) << "reported once, as a key event";
    state.Update(1.0f); // loops past 0.5 again
    state.Apply(s);
    EXPECT_EQ(heard.size(), 2u);

    sk::TrackEntry* e = state.SetAnimation(0, l.data->FindAnimation("wave"), true);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->mixDuration, 0.5f);
    ASSERT_NE(e->mixingFrom, nullptr);
    state.Update(0.25f); // half way through the mix: wave at 0.25 s is 45 degrees, half of it applied
    // Clears what the earlier calls of Apply left in the bones, so that the angle below comes from
    // this one alone: 45 degrees × 0.25/0.5 = 22.5.
    s.SetBonesToSetupPose();
    state.Apply(s);
    EXPECT_NEAR(s.Bones()[1].angle, 22.5f, 1e-3);
    state.Update(0.25f);
    EXPECT_EQ(state.GetCurrent(0)->mixingFrom, nullptr) << "the mix is over";
}

TEST(SkeletonRuntime, BoundsHoldTheirPolygonsAndClippingKeepsTrianglesInside)
{
    Loaded l = LoadFixture();
    sk::Skeleton s(*l.data);
    // The box moves with the skeleton to 12..28 by 6..14, so x = 29 is just outside. It is
    // symmetric about the root, so the y direction makes no difference here.
    s.x = 20, s.y = 10;
    s.UpdateWorldTransform();
    sk::SkeletonBounds b;
    b.Update(s, true);
    ASSERT_EQ(b.Count(), 1);
    EXPECT_FLOAT_EQ(b.minX, 12);
    EXPECT_FLOAT_EQ(b.maxY, 14);
    EXPECT_NE(b.ContainsPoint(20, 10), nullptr);
    EXPECT_EQ(b.ContainsPoint(29, 10), nullptr);
    EXPECT_NE(b.IntersectsSegment(0, 10, 40, 10), nullptr);
    EXPECT_EQ(b.IntersectsSegment(18, 9, 22, 11), nullptr) << "a segment inside crosses no edge";

    // A clip square 0..10 clips a triangle reaching to 20 into the part inside.
    sk::ClippingAttachment clip;
    // The triangle's long side, x + y = 20, runs through the square's corner (10, 10), so the
    // whole square is left: at least four vertices, or eight floats.
    clip.points = {0, 0, 10, 0, 10, 10, 0, 10};
    // A skeleton at the origin with an unturned root keeps the clip's points at the same numbers
    // in the world.
    sk::Skeleton origin(*l.data);
    origin.UpdateWorldTransform();
    sk::SkeletonClipping clipper;
    clipper.ClipStart(origin.Slots()[0], clip);
    ASSERT_TRUE(clipper.IsClipping());
    const float v[6] = {0, 0, 20, 0, 0, 20}, uv[6] = {0, 0, 1, 0, 0, 1};
    const uint16_t idx[3] = {0, 1, 2};
    clipper.ClipTriangles(v, uv, idx, 3);
    const std::vector<float>& out = clipper.ClippedVertices();
    ASSERT_GE(out.size(), 8u);
    for (size_t i = 0; i < out.size(); i += 2) {
        EXPECT_LE(out[i], 10.0001f);
        EXPECT_LE(out[i + 1], 10.0001f);
        // In the triangle u runs from 0 to 1 while x runs from 0 to 20, so a vertex made by the
        // cut at x = 10 must have u = 0.5. Positions and UVs share one index, two floats to a
        // vertex.
        EXPECT_NEAR(clipper.ClippedUVs()[i], out[i] / 20, 1e-4) << "UVs follow the cut";
    }
    EXPECT_EQ(clipper.ClippedTriangles().size() % 3, 0u);
    clipper.ClipEnd();
    EXPECT_FALSE(clipper.IsClipping());
}

} // namespace
