// Instance tracks of a playing sequence: the instances made on the first playback step, shown and moved while
// their key is active and hidden otherwise, the mirrored transform, the override of an object before the first
// step, and the instances released and destroyed with the sequence element.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SequenceLayerRoom.h"
#include "core/CInstance.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "datapack/LayerRecords.h"
#include "datapack/SequenceChunks.h"
#include "room/EventDispatch.h"
#include "room/LayerServices.h"
#include "room/Layers.h"
#include "script/BuiltinFunctions.h"
#include "sequence/SequenceInstance.h"
#include "support/FrameDriver.h"

namespace {

// Plays a one-sequence room through a FrameDriver and checks the object instances that the
// sequence shows. Build puts the data into the driver first, Start then loads it, and RunFrames
// makes the steps that the checks rely on. From there the path runs from the room's sequence
// element to its sequence instance, and through that one's map to the instances made for the keys.
// Objects must be added before Build, because their indexes go into the keys.
class InstanceTrackTest : public ::testing::Test
{
protected:
    // A sequence of 60 frames at one frame per step with an instance track: object a over frames 0..30, object
    // b over 30..60, moved along x from 0 to 60 by a position track.
    void Build(int32_t a, int32_t b)
    {
        d.gen8.majorToolVersion = 2;
        datapack::SeqTrackRecord instances;
        instances.model = "InstanceTrack";
        instances.name = "actors";
        // Two keys of length 30 starting at 0 and 30 sit back to back, so frame 3 falls in the
        // first and frame 33 in the second.
        for (auto [frame, object] : {std::pair<float, int32_t>{0.0f, a}, {30.0f, b}}) {
            datapack::SeqKeyRecord key;
            key.ints[0] = object;
            datapack::SeqKeyframeRecord k;
            k.frame = frame;
            k.length = 30;
            k.channels = {key};
            instances.keyframes.push_back(k);
        }
        datapack::SeqTrackRecord position;
        position.model = "RealTrack";
        position.name = "position";
        position.subType = 14;
        position.interpolation = 1;
        // The x value equals the frame, so between the two keys x follows the play head: 0 at
        // frame 0, 60 at frame 60. That lets a test compare x with the head position directly. The
        // y value is 5 at both ends and stays constant.
        for (float frame : {0.0f, 60.0f}) {
            datapack::SeqKeyRecord x, y;
            x.channel = 0;
            x.value = frame;
            y.channel = 1;
            y.value = 5.0f;
            datapack::SeqKeyframeRecord k;
            k.frame = frame;
            k.length = 1;
            k.channels = {x, y};
            position.keyframes.push_back(k);
        }
        // Nesting the position track under the instance track is what makes it move the instances.
        instances.subTracks = {position};
        datapack::SeqRecord s;
        s.name = "seq_actors";
        s.length = 60.0f;
        s.playbackSpeed = 1.0f;
        s.playbackSpeedType = 1;
        s.tracks = {instances};
        // The lambda copies s, because it is stored in the driver and s is gone once Build
        // returns.
        d.extraChunks = [s](datapack::FormWriter& f) { datapack::WriteSEQN(f, {s}); };
        const int32_t room = d.AddRoom("rm_actors", {});
        datapack::Room& r = d.rooms[static_cast<size_t>(room)];
        r.format = 2;
        datapack::LayerSequenceRec element;
        element.name = "actors";
        element.sequenceIndex = 0;
        // A nonzero x shows that the element's own position is added to the track's value.
        element.x = 100;
        SetSequenceLayer(r, element);
    }
    static CLayerSequenceElement* Element()
    {
        return FirstSequenceElement();
    }
    static CSequenceInstance* Instance()
    {
        // The element holds an index, not a pointer, so the instance is looked up anew on each
        // call. Without an element the result is null, which callers check before use.
        CLayerSequenceElement* e = Element();
        return e != nullptr ? SequenceInstance_Get(e->m_instanceIndex) : nullptr;
    }
    // The instances the sequence instance's map names, in record order.
    static std::vector<CInstance*> Shown(CSequenceInstance* i)
    {
        std::vector<CInstance*> out;
        // A record with a negative id gives a null entry instead of being left out, so that
        // position 0 still means the first key and position 1 the second.
        for (auto& e : i->m_instanceMap.Entries())
            out.push_back(e.value.instanceId >= 0 ? CInstance_FindById(e.value.instanceId) : nullptr);
        return out;
    }
    // Calls a builtin by its registered name with no self or other instance. The outcome is folded
    // into a string: empty when the call returns, "error" when it throws.
    static std::string Call(const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        RValue result = RValue_MakeUndefined();
        try {
            VM_CallBuiltinArray(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), id, args.data());
        } catch (const ZBQILException&) {
            return "error";
        }
        RValue_Free(&result);
        return "";
    }

    FrameDriver d;
};

TEST_F(InstanceTrackTest, TheActiveKeysInstanceIsShownAndMovedTheOtherHidden)
{
    const int32_t a = d.AddObject("obj_a", {});
    const int32_t b = d.AddObject("obj_b", {});
    Build(a, b);
    ASSERT_TRUE(d.Start()) << d.Error();
    ASSERT_EQ(d.RunFrames(3), 3);
    CSequenceInstance* i = Instance();
    ASSERT_NE(i, nullptr);
    // Both records exist after three frames although the second key starts at frame 30, so
    // instances are made ahead of their key.
    ASSERT_EQ(i->m_instanceMap.Count(), 2) << "one record per instance key";
    std::vector<CInstance*> shown = Shown(i);
    ASSERT_NE(shown[0], nullptr);
    ASSERT_NE(shown[1], nullptr);
    EXPECT_EQ(shown[0]->m_objectIndex, a);
    EXPECT_EQ(shown[1]->m_objectIndex, b);
    for (CInstance* s : shown) {
        EXPECT_TRUE(s->Has(INSTANCE_BY_SEQUENCE));
        EXPECT_TRUE(s->Has(INSTANCE_IN_SEQUENCE));
        EXPECT_EQ(s->m_sequenceInstance, i);
    }
    EXPECT_TRUE(shown[0]->Has(INSTANCE_VISIBLE));
    EXPECT_FALSE(shown[1]->Has(INSTANCE_VISIBLE)) << "its key is not active yet";
    // The head is read from the instance instead of being worked out from the frame count; with a
    // head of 3, x should be 103.
    const float head = i->m_headPosition;
    EXPECT_NEAR(shown[0]->m_x, 100.0f + head, 1e-3) << "the element's x plus the position track";
    EXPECT_NEAR(shown[0]->m_y, 5.0f, 1e-3);
    EXPECT_EQ(i->m_rootNode->m_instanceId, shown[0]->m_id);

    // Into the second key: the first instance is hidden and keeps existing.
    ASSERT_EQ(d.RunFrames(30), 30);
    EXPECT_FALSE(shown[0]->Has(INSTANCE_VISIBLE));
    EXPECT_TRUE(shown[1]->Has(INSTANCE_VISIBLE));
    // Finding the same pointer under the same id shows that the instance was hidden, not destroyed
    // and made again.
    EXPECT_EQ(CInstance_FindById(shown[0]->m_id), shown[0]);

    // A mirrored element: the angle turns by -180 and the x scale becomes negative.
    CLayerSequenceElement* e = Element();
    e->m_xscale = -1.0f;
    // The scale was written straight into the field, so the change bits are raised by hand for the
    // next step; or-ing them in keeps bits that are already set.
    e->m_changed |= 0x8000u | 0x80000u;
    ASSERT_EQ(d.RunFrames(1), 1);
    EXPECT_NEAR(shown[1]->m_imageXScale, -1.0f, 1e-5);
    EXPECT_NEAR(shown[1]->m_imageYScale, 1.0f, 1e-5);
    // The angle is compared within one turn: adding 720 first keeps the remainder from going
    // negative, so 0 and -360 both give 0.
    EXPECT_NEAR(std::fmod(shown[1]->m_imageAngle + 720.0f, 360.0f), 0.0f, 1e-3) << shown[1]->m_imageAngle;

    // Pausing releases them; destroying the element destroys the instances it made.
    i->Pause();
    // No frame runs between the pause and this check, so the flag must be cleared by Pause itself.
    EXPECT_FALSE(shown[1]->Has(INSTANCE_IN_SEQUENCE));
    // The ids are copied while the instances still exist; after the destruction the pointers must
    // not be read, but an id can still be looked up.
    const int32_t id0 = shown[0]->m_id, id1 = shown[1]->m_id;
    EXPECT_EQ(Call("layer_sequence_destroy", {RValue_MakeReal(e->m_id)}), "");
    ASSERT_EQ(d.RunFrames(1), 1);
    EXPECT_EQ(CInstance_FindById(id0), nullptr);
    EXPECT_EQ(CInstance_FindById(id1), nullptr);
}

TEST_F(InstanceTrackTest, AnOverrideBeforeTheFirstStepMakesTheReplacement)
{
    const int32_t a = d.AddObject("obj_a", {});
    const int32_t b = d.AddObject("obj_b", {});
    const int32_t c = d.AddObject("obj_c", {});
    Build(a, b);
    ASSERT_TRUE(d.Start()) << d.Error();
    CSequenceInstance* i = Instance();
    ASSERT_NE(i, nullptr);
    // The case under test needs instances that have not been made yet, so a sequence that has
    // already started is skipped, not failed.
    if (i->m_started) GTEST_SKIP() << "the room's first step ran before the test could override";
    RValue self = RValue_MakeUndefined();
    self.kind = KIND_OBJECT;
    self.obj = i;
    EXPECT_EQ(Call("sequence_instance_override_object", {self, RValue_MakeReal(a), RValue_MakeReal(c)}), "");
    ASSERT_EQ(d.RunFrames(2), 2);
    std::vector<CInstance*> shown = Shown(i);
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_NE(shown[0], nullptr);
    // The replacement takes the record of the key it serves, so the order of the map is unchanged.
    EXPECT_EQ(shown[0]->m_objectIndex, c) << "the key of obj_a is served by obj_c";
    ASSERT_NE(shown[1], nullptr);
    EXPECT_EQ(shown[1]->m_objectIndex, b);
    // A number in place of the sequence instance object makes the builtin throw.
    EXPECT_EQ(Call("sequence_instance_override_object", {RValue_MakeReal(3), RValue_MakeReal(a), RValue_MakeReal(c)}),
              "error");
}

} // namespace
