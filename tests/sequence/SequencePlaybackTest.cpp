// Sequence instances and playback: loop modes, crossed keyframes, key lookups, parameter-track evaluation and
// composition, sequence elements on a layer with their events and messages, and the layer_sequence_* members.
#include <gtest/gtest.h>

#include <memory>

#include "SequenceFixture.h"
#include "core/CScriptRef.h"
#include "core/MemoryManager.h"
#include "datapack/SequenceChunks.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "room/InstanceVariables.h"
#include "room/LayerServices.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "sequence/AnimCurve.h"
#include "sequence/SequenceElementBuiltins.h"
#include "sequence/SequenceInstance.h"
#include "sequence/SequenceServices.h"

namespace {

// Stands in for the game speed. At 60 steps per second a sequence of 30 frames per second moves 30
// / 60 = 0.5 frames per step, the figure the step counts below rest on.
double SixtySteps()
{
    return 60.0;
}

// The self and other a member ran with, and how many times.
CInstance* g_seqSelf = nullptr;
// Shared by all tests of this file, so a test that counts calls sets it to 0 before it places its
// element.
int g_seqCalls = 0;
// Handed to CScriptRef_NewNative as the body of an event member. It only takes notes, so what the
// tests see comes from the dispatch and not from the handler.
void RecordSelf(BUILTIN_ARGS)
{
    g_seqSelf = self;
    ++g_seqCalls;
}

// The texts the broadcasts of a test delivered, and a key whose texts the first broadcast replaces (as a script
// writing the key's "events" does: the old texts freed, the new ones copied in).
std::vector<std::string> g_seqMessages;
// Null means that no rewrite is due. A test sets it before the first step, and the handler clears
// it when it has done its work.
CMessageEventKey* g_seqRewrittenKey = nullptr;
// Runs once per text of a message key. It reads the text out of the map event_data names and then,
// on the first call only, swaps the texts of the very key being broadcast.
void RecordMessageAndRewriteKey(BUILTIN_ARGS)
{
    RValue name = RValue_MakeUndefined();
    RValue_SetString(&name, "message");
    // event_data holds the id of a map only while a broadcast runs, so the lookup belongs inside
    // the handler. If the map or its entry is absent, "?" is recorded and the comparison in the
    // test fails visibly.
    CDS_Map* map = DsMap_Get(InstanceVariables_EventData());
    const DsMapEntry* entry = map != nullptr ? map->Find(&name) : nullptr;
    RValue_Free(&name);
    // The text is copied into a std::string, so the record does not depend on how long the map
    // lives.
    g_seqMessages.push_back(entry != nullptr && RValue_Kind(&entry->value) == KIND_STRING ? entry->value.str->m_text
                                                                                          : "?");
    if (CMessageEventKey* key = g_seqRewrittenKey) {
        // Cleared before the rewrite, so that the calls for the second and third text leave the
        // key as it is.
        g_seqRewrittenKey = nullptr;
        // The list holds bare pointers, so each text has to be released before clear() forgets
        // them.
        for (char* text : key->m_events)
            MM_FREE(text);
        key->m_events.clear();
        for (const char* text : {"x", "y", "z"})
            key->AddEvent(text);
    }
}

class SequencePlaybackTest : public SequenceFixture
{
protected:
    // The base set-up comes first, because its Reset puts the runner's state back and would undo a
    // room made earlier. The room must exist before any test creates a layer in it.
    void SetUp() override
    {
        SequenceFixture::SetUp();
        Current() = this;
        Layer_Init();
        m_currentRoom = std::make_unique<CRoom>();
        Run_Room = m_currentRoom.get();
        room = &m_currentRoom->m_layers;
        // Drops whatever services were set before, then lets the sequence code install its own.
        // The order matters: the other way round would remove them again.
        Layer_SetServices(nullptr);
        Sequence_InstallServices();
        Sequence_SetGameSpeedSource(SixtySteps);
    }
    // Undoes the set-up from the inside out: the room goes first, while the services its elements
    // were prepared with are still set, and the base class resets the tables and removes the files
    // last.
    void TearDown() override
    {
        m_currentRoom.reset(); // with its layers; Run_Room goes with it
        // This pointed into the room just destroyed.
        room = nullptr;
        Layer_SetServices(nullptr);
        Sequence_SetGameSpeedSource(nullptr);
        Current() = nullptr;
        SequenceFixture::TearDown();
    }
    // Returns a reference to a function-local static, so the same call serves to read the pointer
    // and to assign it. It is set from SetUp until TearDown.
    static SequencePlaybackTest*& Current()
    {
        static SequencePlaybackTest* current = nullptr;
        return current;
    }

    // A sequence of the given loop mode and length at 30 frames per second, in the table.
    static CSequence* MakeSequence(int32_t loopmode, float length, float speed = 30.0f, int32_t speedType = 0)
    {
        auto* s = new CSequence();
        s->m_loopmode = loopmode;
        s->m_length = length;
        s->m_playbackSpeed = speed;
        s->m_playbackSpeedType = speedType;
        // Elements and sequence keys refer to a sequence by its index, so it has to be in the
        // table before either can name it.
        Sequence_AddToTable(s);
        return s;
    }
    // Adds one keyframe with a single key on channel 0 that carries all the texts. It returns void
    // because an ASSERT_ macro can only leave a void function; the assertion fails if the frame is
    // already taken.
    static void AddMessage(CSequence* s, float frame, std::vector<const char*> texts, float length = 0.0f)
    {
        auto* map = new KeyChannelMap(1);
        auto* key = new CMessageEventKey();
        key->m_channel = 0;
        for (const char* t : texts)
            key->AddEvent(t);
        map->Insert(0, key);
        ASSERT_TRUE(s->m_messageEventKeyframes->AddKeyframe(frame, length, false, false, map));
    }
    // Builds (frame, length) keyframes without any keys, enough for tests that look only at times.
    // The frames must differ, since the store refuses an equal one and the result is not looked at
    // here.
    static CKeyFrameStore* Store(std::vector<std::pair<float, float>> frames, bool stretch = false)
    {
        auto* store = new CKeyFrameStore(SEQ_KEY_MESSAGE);
        for (auto [f, l] : frames)
            store->AddKeyframe(f, l, stretch, false, nullptr);
        return store;
    }
    // A sequence element on a layer of the room, prepared (with its running instance).
    CLayerSequenceElement* Place(CSequence* s)
    {
        // The layer is made by the first call and shared by later ones.
        if (layer == nullptr) layer = Layer_Create(room, 0, "seq_layer");
        CLayerSequenceElement* e = Layer_NewSequenceElement();
        // Has to be set before the element is added: adding prepares it at once, which creates the
        // running instance and fires event_create.
        e->m_sequenceIndex = s->m_index;
        Layer_AddElement(room, layer, e, true);
        return e;
    }
    // The element keeps an index and not a pointer, so the lookup gives null once the instance is
    // destroyed.
    static CSequenceInstance* InstanceOf(const CLayerSequenceElement* e)
    {
        return SequenceInstance_Get(e->m_instanceIndex);
    }
    // The real track under a group: keys (frame, length, value).
    static CSequenceParameterTrack* RealTrack(int32_t subType, std::vector<std::tuple<float, float, float>> keys,
                                              int32_t interpolation = 1)
    {
        auto* t = static_cast<CSequenceParameterTrack*>(SequenceTrack_Create(SEQ_TRACK_REAL));
        // The subtype picks the value the track drives: in the tests below 5 reaches a node's gain
        // and 14 its position.
        t->m_subType = subType;
        // With 1 the values between two keys are interpolated; with 0 the earlier key's value
        // holds until the next.
        t->m_interpolation = interpolation;
        for (auto [frame, length, value] : keys) {
            auto* map = new KeyChannelMap(1);
            auto* key = new CRealTrackKey();
            key->m_channel = 0;
            key->m_value = value;
            map->Insert(0, key);
            t->GetKeyframeStore()->AddKeyframe(frame, length, false, false, map);
        }
        return t;
    }

    // A sequence track whose keyframes (at frames 0, 1, ..., each for the given length) play the given sequences.
    static CSequenceBaseTrack* SequenceTrack(std::vector<int32_t> sequences, float length = 60)
    {
        CSequenceBaseTrack* t = SequenceTrack_Create(SEQ_TRACK_SEQUENCE);
        float frame = 0;
        // The frame goes up by one per key, because the store refuses a second keyframe at the
        // same frame. With the default length of 60 the keys overlap, so several are active
        // together.
        for (int32_t index : sequences) {
            auto* map = new KeyChannelMap(1);
            auto* key = new CSequenceTrackKey();
            key->m_channel = 0;
            // The key stores the index alone, so a sequence can be given a track that plays
            // itself.
            key->m_sequence = index;
            map->Insert(0, key);
            t->GetKeyframeStore()->AddKeyframe(frame++, length, false, false, map);
        }
        return t;
    }

    std::unique_ptr<CRoom> m_currentRoom;
    CRoomLayers* room = nullptr; // the current room's layers
    // Null until the first Place. GoogleTest builds a new fixture object for each test, so no
    // layer is carried over.
    CRoomLayer* layer = nullptr;
};

TEST_F(SequencePlaybackTest, LoopModes)
{
    struct Case
    {
        int32_t mode;
        float head, direction;
        float expectHead, expectDirection;
        bool finished, wrapped;
    };
    // All rows use a length of 60. Looping shifts by the length: 60.5 - 60 = 0.5 and -0.5 + 60 =
    // 59.5. Ping-pong mirrors at the end it passed and turns round: 60 - 0.5 = 59.5 going back. An
    // unknown mode, 7, leaves even a head of 99 beyond the length untouched.
    const Case cases[] = {
        {SEQ_LOOP_ONCE, 60.5f, 1, 60, 1, true, true},
        {SEQ_LOOP_ONCE, 60.5f, -1, 60, -1, false, false}, // at the end, facing away: clamped only
        {SEQ_LOOP_ONCE, -0.5f, -1, 0, -1, true, true},
        {SEQ_LOOP_ONCE, 30, 1, 30, 1, false, false},
        {SEQ_LOOP_LOOP, 60.5f, 1, 0.5f, 1, false, true},
        {SEQ_LOOP_LOOP, -0.5f, -1, 59.5f, -1, false, true},
        {SEQ_LOOP_PINGPONG, 60.5f, 1, 59.5f, -1, false, true},
        {SEQ_LOOP_PINGPONG, -0.5f, -1, 0.5f, 1, false, true},
        {7, 99, 1, 99, 1, false, false},
    };
    for (const Case& c : cases) {
        CSequence s;
        s.m_loopmode = c.mode;
        s.m_length = 60;
        // Copies, because the call changes the head and the direction in place and the row is
        // const.
        float head = c.head, direction = c.direction;
        bool finished = false, wrapped = false;
        Sequence_ApplyLoopMode(&s, &head, &direction, &finished, &wrapped);
        EXPECT_FLOAT_EQ(head, c.expectHead) << c.mode << " " << c.head;
        EXPECT_EQ(direction, c.expectDirection) << c.mode << " " << c.head;
        EXPECT_EQ(finished, c.finished) << c.mode << " " << c.head;
        EXPECT_EQ(wrapped, c.wrapped) << c.mode << " " << c.head;
    }
}

TEST_F(SequencePlaybackTest, CrossedKeysOfAWrapAndABounce)
{
    // Keys of length 0 at 0.2, 59.5, 59.7 and 60.
    CKeyFrameStore* store = Store({{0.2f, 0}, {59.5f, 0}, {59.7f, 0}, {60, 0}});
    // A step that turns at an end covers two stretches: index 0 holds the keys up to the turn,
    // index 1 those after it. Both ends are inclusive key indices.
    int32_t first[2], last[2];
    // Loop: 59.5 -> 60.5 became 0.5: [59.5, 60] then [0, 0.5).
    ASSERT_TRUE(KeyFrameStore_FindCrossedKeys(store, SEQ_LOOP_LOOP, 1.0f, 60, 59.5f, 0.5f, 1, first, last, true, true));
    // Keys 1 to 3 are the ones at 59.5, 59.7 and 60, all met before the wrap.
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(last[0], 3);
    // After the wrap only the key at 0.2 lies in [0, 0.5), so the second range is that one key.
    EXPECT_EQ(first[1], 0);
    EXPECT_EQ(last[1], 0);
    // Ping-pong: 59.5 -> 60.5 became 59.5 going back: [59.5, 60) forward, then 60 down to just above 59.5.
    ASSERT_TRUE(
        KeyFrameStore_FindCrossedKeys(store, SEQ_LOOP_PINGPONG, 1.0f, 60, 59.5f, 59.5f, -1, first, last, true, true));
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(last[0], 2) << "59.5 and 59.7 on the way up; 60 is the bounce";
    // On the way back the range runs downwards, first 3 and last 2, so a loop over it must step in
    // the direction of travel.
    EXPECT_EQ(first[1], 3);
    EXPECT_EQ(last[1], 2) << "60 and 59.7 on the way down: 59.7 twice, 59.5 and 60 once";
    // Play once: a key exactly at the previous head is reported when the head leaves it, not at the new head.
    ASSERT_TRUE(KeyFrameStore_FindCrossedKeys(store, SEQ_LOOP_ONCE, 1.0f, 60, 0.2f, 1.0f, 1, first, last, true, false));
    // The stretch includes its start and leaves out its end. Steps 0..0.2 and 0.2..1 share the
    // point 0.2, and only the second reports the key there, so no key fires twice.
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(last[0], 0);
    EXPECT_FALSE(KeyFrameStore_FindCrossedKeys(store, SEQ_LOOP_ONCE, 1.0f, 60, 0.0f, 0.2f, 1, first, last, true, false));
    // The upper end is inclusive at the length.
    ASSERT_TRUE(KeyFrameStore_FindCrossedKeys(store, SEQ_LOOP_ONCE, 1.0f, 60, 59.8f, 60, 1, first, last, true, false));
    // A play-once head stops at the length and never leaves it, so with an exclusive end the key
    // at 60 would never be reported.
    EXPECT_EQ(first[0], 3);
    // A key of length 1 at 10 meets the steps 10..11 and 11..12.
    CKeyFrameStore* wide = Store({{10, 1}});
    // The key covers 10 to 11 with both ends counted, so a step that starts exactly at 11 still
    // touches it, while one from 12 does not.
    EXPECT_TRUE(KeyFrameStore_FindCrossedKeys(wide, SEQ_LOOP_ONCE, 1.0f, 60, 10, 11, 1, first, last, true, false));
    EXPECT_TRUE(KeyFrameStore_FindCrossedKeys(wide, SEQ_LOOP_ONCE, 1.0f, 60, 11, 12, 1, first, last, true, false));
    EXPECT_FALSE(KeyFrameStore_FindCrossedKeys(wide, SEQ_LOOP_ONCE, 1.0f, 60, 12, 13, 1, first, last, true, false));
}

TEST_F(SequencePlaybackTest, KeyLookups)
{
    // Stretched keyframes ignore their own length of 1 in the lookup and reach to the next
    // keyframe.
    CKeyFrameStore* stretched = Store({{10, 1}, {30, 1}}, true);
    struct Case
    {
        float x;
        int32_t expected;
    };
    // Before the first key there is none, hence -1. The last key has no successor and holds for
    // any later position, even 500 in a sequence of 60.
    for (const Case& c : std::vector<Case>{{9.9f, -1}, {10, 0}, {29.99f, 0}, {30, 1}, {500, 1}})
        EXPECT_EQ(KeyFrameStore_FindKeyAt(stretched, c.x, 60), c.expected) << c.x;
    // A stretched key's length is the gap to the next key less one, 30 - 10 - 1 = 19. The last key
    // measures to the sequence's end instead, 60 - 30 - 1 = 29, and an index past the keys gives
    // 0.
    EXPECT_FLOAT_EQ(KeyFrameStore_GetKeyLength(stretched, 0, 60), 19.0f);
    EXPECT_FLOAT_EQ(KeyFrameStore_GetKeyLength(stretched, 1, 60), 29.0f);
    EXPECT_EQ(KeyFrameStore_GetKeyLength(stretched, 2, 60), 0.0f);
    // Not stretched: the keys cover 0..20 and 40..60, so 30 falls in the gap and finds nothing.
    CKeyFrameStore* toEnd = Store({{0, 20}, {40, 20}});
    EXPECT_EQ(KeyFrameStore_FindKeyAt(toEnd, 60, 60), 1) << "the last key reaching the end holds the end";
    EXPECT_EQ(KeyFrameStore_FindKeyAt(toEnd, 30, 60), -1);
    EXPECT_EQ(KeyFrameStore_FindKeyAt(Store({}), 1, 60), -1);
}

TEST_F(SequencePlaybackTest, RealTrackRowsInterpolateHoldAndIntegrate)
{
    CSequenceParameterTrack* t = RealTrack(14, {{0, 1, 1}, {10, 1, 3}});
    float v = 0;
    // A key of length 1 gives a single sample at its own frame, so halfway between the frames 0
    // and 10 the value is 1 + (3 - 1) * 5 / 10 = 2.
    ASSERT_TRUE(SequenceParameterTrack_Evaluate(t, 0, 5, 60, &v));
    EXPECT_FLOAT_EQ(v, 2.0f);
    ASSERT_TRUE(SequenceParameterTrack_Evaluate(t, 0, 11, 60, &v));
    EXPECT_FLOAT_EQ(v, 3.0f) << "after the last sample";
    // Written without a Touch and still honoured by the next evaluation: at 5 the value is now the
    // 1 of the key at 0.
    t->m_interpolation = 0;
    ASSERT_TRUE(SequenceParameterTrack_Evaluate(t, 0, 5, 60, &v));
    EXPECT_FLOAT_EQ(v, 1.0f);

    // A key of length 4 holds its value: samples at 0 and 4.
    CSequenceParameterTrack* held = RealTrack(14, {{0, 4, 7}});
    // Evaluation is what fills m_rows, so it has to come before the samples are looked at.
    ASSERT_TRUE(SequenceParameterTrack_Evaluate(held, 0, 2, 60, &v));
    ASSERT_EQ(held->m_rows[0].samples.size(), 2u);
    EXPECT_EQ(held->m_rows[0].samples[1].x, 4.0f);

    CSequenceParameterTrack* speed = RealTrack(17, {{0, 30, 2}});
    // Evaluated first so that the row holds its samples before it is integrated. A constant 2 over
    // the frames 10 to 15 adds up to 2 * 5 = 10.
    ASSERT_TRUE(SequenceParameterTrack_Evaluate(speed, 0, 0, 60, &v));
    ASSERT_TRUE(SequenceParameterTrack_IntegrateRow(speed, 0, 10, 15, 60, &v));
    EXPECT_FLOAT_EQ(v, 10.0f);

    CSequenceParameterTrack* none = RealTrack(14, {});
    // With no key the call returns false and there is no value to use, so callers must look at the
    // result before they read v.
    EXPECT_FALSE(SequenceParameterTrack_Evaluate(none, 0, 1, 60, &v));
    // The tag silences the track although its keys are still there; without it the same call would
    // give a value.
    t->AddTag(new TrackTag(TRACK_TAG_DISABLE));
    EXPECT_FALSE(SequenceParameterTrack_Evaluate(t, 0, 1, 60, &v));
}

TEST_F(SequencePlaybackTest, ColourTrackClampsEachChannel)
{
    auto* t = static_cast<CSequenceParameterTrack*>(SequenceTrack_Create(SEQ_TRACK_COLOUR));
    auto* map = new KeyChannelMap(1);
    auto* key = new CColorTrackKey();
    key->m_channel = 0;
    // An embedded curve drives every channel: it starts at -0.1 (red -0.1 gives 255, as any negative value).
    CAnimCurve* curve = new CAnimCurve();
    auto* channel = new CAnimCurveChannel();
    // Colour curves hold 0..255 per channel: -25.5 is -0.1 of full intensity.
    for (auto [x, value] : {std::pair<float, float>{0, -25.5f}, {1, 127.5f}}) {
        auto* p = new CCurvePoint();
        p->m_x = x;
        p->m_value = value;
        channel->AddPoint(p);
    }
    curve->AddChannel(channel);
    // The flag goes together with the curve set on the next line; the test sets both.
    key->m_hasEmbeddedCurve = 1;
    key->SetEmbeddedCurve(curve);
    map->Insert(0, key);
    t->GetKeyframeStore()->AddKeyframe(0, 10, false, false, map);
    uint32_t c = 0;
    // Head 0 is the start of the key, so the curve is read at its first point, the negative one.
    ASSERT_TRUE(SequenceColourTrack_Evaluate(t, 0, 60, &c));
    // Red is the lowest byte and alpha the highest. The curve has just one channel, and both bytes
    // still come from it.
    EXPECT_EQ(c & 0xFFu, 255u) << "red";
    EXPECT_EQ(c >> 24, 255u) << "alpha";
}

TEST_F(SequencePlaybackTest, ParametersComposeWithTheParent)
{
    CSequence* s = MakeSequence(SEQ_LOOP_ONCE, 60);
    CSequenceBaseTrack* parent = SequenceTrack_Create(SEQ_TRACK_GROUP);
    CSequenceBaseTrack* child = SequenceTrack_Create(SEQ_TRACK_GROUP);
    // Has no parameter tracks at all, to show what a node inherits when it sets nothing.
    CSequenceBaseTrack* bare = SequenceTrack_Create(SEQ_TRACK_GROUP);
    parent->PushSubTrackFront(RealTrack(5, {{0, 60, 0.5f}}));   // gain
    parent->PushSubTrackFront(RealTrack(14, {{0, 60, 10.0f}})); // position x (row 0) ...
    child->PushSubTrackFront(RealTrack(5, {{0, 60, 0.5f}}));
    parent->PushSubTrackFront(bare);
    // Pushed last and therefore first in the list, so child's node comes first and bare's follows
    // it as m_next. The gain and position tracks get no nodes; they only write values into the
    // parent's.
    parent->PushSubTrackFront(child);
    s->PushTrackFront(parent);
    // Made by hand without a layer element, so nothing but the calls below evaluates it.
    CSequenceInstance* instance = SequenceInstance_Create();
    instance->m_sequence = s->m_index;
    Matrix44 m = Matrix44::Identity();
    // The walk hangs the nodes it creates on m_rootNode: one per group track at the top, with
    // those of its sub-tracks under m_activeTracks.
    Sequence_EvaluateTracks(nullptr, s, instance, &instance->m_rootNode, instance, &m, nullptr, s->m_firstTrack, 1, 0, 1,
                            false);
    TrackEvalNode* p = instance->m_rootNode;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_track, parent);
    EXPECT_FLOAT_EQ(p->m_gain, 0.5f);
    EXPECT_FLOAT_EQ(p->m_posx, 10.0f);
    EXPECT_FLOAT_EQ(p->m_posy, 0.0f) << "row 1 has no key of its channel: the value stays";
    TrackEvalNode* c = p->m_activeTracks;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_track, child);
    EXPECT_FLOAT_EQ(c->m_gain, 0.25f) << "its own 0.5 times the parent's";
    ASSERT_NE(c->m_next, nullptr);
    EXPECT_FLOAT_EQ(c->m_next->m_gain, 0.5f) << "a child that sets no gain copies the parent's";
    EXPECT_EQ(c->m_parent, p);
    // The world position: the child's matrix times the parent's puts its origin at the parent's position.
    EXPECT_FLOAT_EQ(p->m_matrix.at(3, 0), 10.0f);
    EXPECT_EQ(instance->m_rootNode->m_next, nullptr);
    // A second walk at the same head re-evaluates nothing; the nodes stay the same objects.
    p->m_gain = 9.0f;
    // The gain was just set to 9, which no key here yields. Had the walk evaluated the tracks
    // again, the 0.5 would be back.
    Sequence_EvaluateTracks(nullptr, s, instance, &instance->m_rootNode, instance, &m, nullptr, s->m_firstTrack, 1, 1, 1,
                            false);
    EXPECT_EQ(instance->m_rootNode, p);
    EXPECT_EQ(p->m_gain, 9.0f);
}

TEST_F(SequencePlaybackTest, ElementsAdvanceFinishAndDeliverMessages)
{
    ASSERT_TRUE(Load(Build([](datapack::FormWriter&) {})));
    // At half a frame per step, two frames are used up in four steps, and the two further steps
    // show what a finished instance does.
    CSequence* s = MakeSequence(SEQ_LOOP_ONCE, 2.0f);
    AddMessage(s, 1.0f, {"a", "b", "c"});
    AddMessage(s, 2.0f, {"end"});
    CScriptRef* broadcast = CScriptRef_NewNative(RecordSelf, 0, false);
    RValue value = RValue_MakeUndefined();
    value.kind = KIND_OBJECT;
    value.obj = broadcast;
    // Replaces the -1 that a new sequence holds under this name. It is done before the element is
    // placed, as the script would have it.
    s->AddValue("event_broadcast_message", &value, 0);
    g_seqCalls = 0;
    CLayerSequenceElement* e = Place(s);
    CSequenceInstance* i = InstanceOf(e);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->m_sequence, s->m_index);
    EXPECT_EQ(room->m_sequenceElementIds.ids, (std::vector<int32_t>{e->m_id}));
    std::vector<float> heads;
    std::vector<size_t> messages;
    for (int step = 0; step < 6; ++step) {
        // The pending messages are read after every update, because each step starts the list
        // afresh.
        Sequence_UpdateRoom(room);
        heads.push_back(i->m_headPosition);
        messages.push_back(Sequence_PendingMessages().size());
    }
    // 30 frames per second at 60 steps per second: half a frame per step, clamped at the end.
    EXPECT_EQ(heads, (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f, 2.0f, 2.0f}));
    // Step two goes from 0.5 to 1 and leaves out its end. Step three starts at 1 and meets the
    // first key. Step four goes from 1.5 to 2 and meets the second, since the length itself is
    // included. After that the head rests and nothing is crossed.
    EXPECT_EQ(messages, (std::vector<size_t>{0, 0, 1, 1, 0, 0})) << "each key once, the one at the end included";
    EXPECT_TRUE(i->m_finished);
    // One broadcast per text; the last key is crossed in the step that finishes the instance, and the members of
    // finished instances are passed over.
    EXPECT_EQ(g_seqCalls, 3);
    EXPECT_EQ(InstanceVariables_EventData(), -1) << "event_data is reset after each broadcast";

    // Playing again rewinds a finished instance.
    Real("layer_sequence_play", {N(e->m_id)});
    EXPECT_FALSE(i->m_finished);
    EXPECT_EQ(i->m_headPosition, 0.0f);
    Sequence_UpdateRoom(room);
    EXPECT_EQ(i->m_headPosition, 0.5f);

    // Removing the element destroys its instance; its slot is taken by the next one.
    const int32_t slot = i->m_index;
    Call("layer_sequence_destroy", {N(e->m_id)});
    EXPECT_EQ(SequenceInstance_Get(slot), nullptr);
    EXPECT_TRUE(room->m_sequenceElementIds.ids.empty());
    CLayerSequenceElement* again = Place(s);
    // Instance indices are reused, so one kept from before the removal would name the new
    // element's instance.
    EXPECT_EQ(again->m_instanceIndex, slot);
}

TEST_F(SequencePlaybackTest, EventMembersRunWithTheInstanceAsSelf)
{
    ASSERT_TRUE(Load(Build([](datapack::FormWriter&) {})));
    CSequence* s = MakeSequence(SEQ_LOOP_LOOP, 10.0f);
    // A method bound to another object still runs with the sequence instance as self.
    CScriptRef* function = CScriptRef_NewNative(RecordSelf, 0, false);
    ZBObjectBase* other = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // Binds the method to an unrelated struct, so that the check on g_seqSelf can tell the bound
    // object from the instance.
    function->m_boundSelf = RValue_MakeUndefined();
    function->m_boundSelf.kind = KIND_OBJECT;
    function->m_boundSelf.obj = other;
    RValue value = RValue_MakeUndefined();
    value.kind = KIND_OBJECT;
    value.obj = function;
    s->AddValue("event_create", &value, 0);
    s->AddValue("event_step", &value, 0);
    g_seqSelf = nullptr;
    g_seqCalls = 0;
    // Placing runs event_create before it returns, so the members and the counters have to be
    // ready by now.
    CLayerSequenceElement* e = Place(s);
    CSequenceInstance* i = InstanceOf(e);
    EXPECT_EQ(g_seqCalls, 1) << "event_create when the element is prepared";
    // The two pointers have different types, so both are cast to their common base to be compared
    // as the same object.
    EXPECT_EQ(static_cast<ZBObjectBase*>(g_seqSelf), static_cast<ZBObjectBase*>(i));
    // The pair 3, 0 selects event_step, and 3, 1 further down selects event_step_begin.
    Sequence_PerformEventForRoom(room, 3, 0);
    EXPECT_EQ(g_seqCalls, 2);
    i->Pause();
    Sequence_PerformEventForRoom(room, 3, 0);
    EXPECT_EQ(g_seqCalls, 2) << "a paused instance is passed over";
    // The state check sits in the walk over the room, so code that calls this directly has to do
    // its own.
    Sequence_PerformEvent(i, 3, 0);
    EXPECT_EQ(g_seqCalls, 3) << "PerformEvent itself does not look at the state";
    Sequence_PerformEventForRoom(room, 3, 1); // event_step_begin holds -1: skipped
    EXPECT_EQ(g_seqCalls, 3);
}

TEST_F(SequencePlaybackTest, ElementMembers)
{
    ASSERT_TRUE(Load(Build([](datapack::FormWriter&) {})));
    CSequence* s = MakeSequence(SEQ_LOOP_ONCE, 60.0f);
    s->SetName("seq_a");
    CRoomLayer* l = Layer_Create(room, 0, "lay");
    std::string error;
    const double id = Real("layer_sequence_create", {S("lay"), N(10), N(20), S("seq_a")}, &error);
    ASSERT_EQ(error, "");
    // Also catches a result that is no number: Real turns that into NAN, and NAN >= 0 is false.
    ASSERT_GE(id, 0);
    (void)l;
    EXPECT_EQ(Real("layer_sequence_exists", {S("lay"), N(id)}), 1.0);
    EXPECT_EQ(Real("layer_sequence_get_x", {N(id)}), 10.0);
    Real("layer_sequence_x", {N(id), N(30)});
    EXPECT_EQ(Real("layer_sequence_get_x", {N(id)}), 30.0);
    auto* e = static_cast<CLayerSequenceElement*>(Layer_FindElementById(room, static_cast<int32_t>(id)));
    // Each setter marks its own bit and keeps the others: x gives 0x4000, and the angle below adds
    // 0x80000 to make 0x84000.
    EXPECT_EQ(e->m_changed, 0x4000u);
    Real("layer_sequence_angle", {N(id), N(45)});
    EXPECT_EQ(e->m_changed, 0x84000u);

    // Head positions are clamped to 0..60, so -5 becomes 0 and 5000 becomes 60.
    Real("layer_sequence_headpos", {N(id), N(-5)});
    EXPECT_EQ(Real("layer_sequence_get_headpos", {N(id)}), 0.0);
    Real("layer_sequence_headpos", {N(id), N(5000)});
    EXPECT_EQ(Real("layer_sequence_get_headpos", {N(id)}), 60.0) << "the length exactly";
    // Only the sign counts, so -3 is stored as -1. An element that does not exist reads as 1, the
    // forward direction.
    Real("layer_sequence_headdir", {N(id), N(-3)});
    EXPECT_EQ(Real("layer_sequence_get_headdir", {N(id)}), -1.0);
    Real("layer_sequence_headdir", {N(id), N(0)});
    EXPECT_EQ(Real("layer_sequence_get_headdir", {N(id)}), -1.0) << "0 changes nothing";
    EXPECT_EQ(Real("layer_sequence_get_headdir", {N(9999)}), 1.0);
    Real("layer_sequence_speedscale", {N(id), N(2)});
    // The setter writes to the running instance and not to the element, so the two can differ from
    // here on.
    EXPECT_EQ(Real("layer_sequence_get_speedscale", {N(id)}), 2.0);
    EXPECT_EQ(e->m_speedScale, 1.0f) << "the element keeps its own";
    EXPECT_EQ(Real("layer_sequence_get_length", {N(id)}), 60.0);
    EXPECT_EQ(Real("layer_sequence_is_paused", {N(id)}), 0.0);
    Real("layer_sequence_pause", {N(id)});
    EXPECT_EQ(Real("layer_sequence_is_paused", {N(id)}), 1.0);

    // Played backwards, a finished instance restarts at the length - 1.
    CSequenceInstance* i = InstanceOf(e);
    // Marked by hand instead of stepping to the end. The direction is still the -1 set above, so
    // the restart is at 60 - 1 = 59, and play also lifts the earlier pause.
    i->m_finished = true;
    Real("layer_sequence_play", {N(id)});
    EXPECT_EQ(i->m_headPosition, 59.0f);
    EXPECT_FALSE(i->m_paused);

    RValue a = Call("layer_sequence_get_instance", {N(id)});
    RValue b = Call("layer_sequence_get_instance", {N(id)});
    EXPECT_EQ(RValue_Kind(&a), KIND_OBJECT);
    // Both calls hand out the same object, so a script may compare the results or keep one.
    EXPECT_EQ(a.obj, b.obj);
    RValue q = Call("layer_sequence_get_sequence", {N(id)});
    EXPECT_EQ(q.obj, s);

    Real("layer_sequence_create", {S("nowhere"), N(0), N(0), S("seq_a")}, &error);
    // The messages are compared whole, and the second one ends in a line break that belongs to it.
    EXPECT_EQ(error, "layer_sequence_create() - could not find specified layer in current room");
    Real("layer_sequence_create", {S("lay"), N(0), N(0), S("missing")}, &error);
    EXPECT_EQ(error, "layer_sequence_create() - couldn't find specified sequence\n");
    Real("layer_sequence_x", {N(9999), N(1)});
    // A bad element id is reported in the debug output, unlike the failed creations above, which
    // raise errors.
    EXPECT_NE(DebugLog().find("layer_sequence_x() - invalid sequence element specified"), std::string::npos);
}

TEST_F(SequencePlaybackTest, ObjectsOfTheInstanceTracks)
{
    CSequence* s = MakeSequence(SEQ_LOOP_ONCE, 60);
    // Makes an instance track with one key per object index, a frame apart since equal frames
    // would be refused.
    auto instanceTrack = [](std::vector<int32_t> objects) {
        CSequenceBaseTrack* t = SequenceTrack_Create(SEQ_TRACK_INSTANCE);
        float frame = 0;
        for (int32_t o : objects) {
            auto* map = new KeyChannelMap(1);
            auto* key = new CInstanceTrackKey();
            key->m_objectIndex = o;
            map->Insert(0, key);
            t->GetKeyframeStore()->AddKeyframe(frame++, 1, false, false, map);
        }
        return t;
    };
    s->PushTrackFront(instanceTrack({3, -1, 5}));
    CSequenceBaseTrack* group = SequenceTrack_Create(SEQ_TRACK_GROUP);
    group->PushSubTrackFront(instanceTrack({5, 7}));
    s->PushTrackFront(group);
    // The group was pushed last and is walked first, giving 5 and 7. The other track adds 3; its
    // -1 names no object and its 5 is already listed.
    EXPECT_EQ(Sequence_GetObjects(s), (std::vector<int32_t>{5, 7, 3}));
}

// Sequences that play each other: the walks over their nested tracks end, however the cycle is formed.
TEST_F(SequencePlaybackTest, SequencesThatPlayEachOtherAreWalkedToAnEnd)
{
    // a plays b and b plays a: the evaluation nests a bounded number of levels.
    CSequence* a = MakeSequence(SEQ_LOOP_ONCE, 60);
    CSequence* b = MakeSequence(SEQ_LOOP_ONCE, 60);
    a->PushTrackFront(SequenceTrack({b->m_index}));
    b->PushTrackFront(SequenceTrack({a->m_index}));
    CSequenceInstance* instance = SequenceInstance_Create();
    instance->m_sequence = a->m_index;
    Matrix44 m = Matrix44::Identity();
    // With each sequence starting the other, only a limit on the nesting lets this call return.
    Sequence_EvaluateTracks(nullptr, a, instance, &instance->m_rootNode, instance, &m, nullptr, a->m_firstTrack, 1, 0,
                            1, false);
    int levels = 0;
    // Follows the first child at each level, which is enough to measure the depth because each of
    // the two sequences has a single track.
    for (TrackEvalNode* n = instance->m_rootNode; n != nullptr; n = n->m_activeTracks)
        ++levels;
    EXPECT_GT(levels, 2) << "b and a again are evaluated below a";
    // An upper bound and not the exact depth, so the limit may be lowered without touching the
    // test as long as more than two levels remain.
    EXPECT_LE(levels, 64);
    ASSERT_NE(instance->m_rootNode, nullptr);
    // The node of a's track carries the sequence it plays, b, and the node below it carries a
    // again.
    EXPECT_EQ(instance->m_rootNode->m_sequence, b);
    ASSERT_NE(instance->m_rootNode->m_activeTracks, nullptr);
    EXPECT_EQ(instance->m_rootNode->m_activeTracks->m_sequence, a);

    // c plays itself three times and d, which holds an instance track: its objects are gathered once, at once.
    CSequence* c = MakeSequence(SEQ_LOOP_ONCE, 60);
    CSequence* d = MakeSequence(SEQ_LOOP_ONCE, 60);
    CSequenceBaseTrack* objects = SequenceTrack_Create(SEQ_TRACK_INSTANCE);
    auto* map = new KeyChannelMap(1);
    auto* key = new CInstanceTrackKey();
    key->m_objectIndex = 4;
    map->Insert(0, key);
    objects->GetKeyframeStore()->AddKeyframe(0, 1, false, false, map);
    d->PushTrackFront(objects);
    // Three of the four keys lead back to c, so a walk that entered each of them anew would triple
    // its work at every level. Each sequence is gathered once, and d still yields its object 4.
    c->PushTrackFront(SequenceTrack({c->m_index, c->m_index, d->m_index, c->m_index}));
    EXPECT_EQ(Sequence_GetObjects(c), (std::vector<int32_t>{4}));
    // Neither a nor b has an instance track, so the walk round their cycle ends with an empty
    // list.
    EXPECT_EQ(Sequence_GetObjects(a), (std::vector<int32_t>{}));
}

TEST_F(SequencePlaybackTest, AnElementOfASequenceThatPlaysItselfStepsAndStops)
{
    // The first step activates the instance and audio tracks through the nested sequences: g plays itself through
    // three keys, which branched at every level of nesting.
    ASSERT_TRUE(Load(Build([](datapack::FormWriter&) {})));
    // Four frames at half a frame per step take 8 steps, so the 10 steps below run past the end.
    CSequence* g = MakeSequence(SEQ_LOOP_ONCE, 4);
    // The keys start at 0, 1 and 2 and last 4 frames each, so all three are active together from
    // frame 2 on.
    g->PushTrackFront(SequenceTrack({g->m_index, g->m_index, g->m_index}, 4));
    CLayerSequenceElement* e = Place(g);
    for (int step = 0; step < 10; ++step)
        Sequence_UpdateRoom(room);
    EXPECT_TRUE(InstanceOf(e)->m_finished);
    // Each track pushed during the steps has been popped again, even where the nesting was cut
    // short.
    EXPECT_EQ(SequenceTrackStack_Count(), 0);
}

TEST_F(SequencePlaybackTest, ABroadcastSendsTheTextsTheKeyHeldWhenItBegan)
{
    // Found in review: the broadcast walked the key's own list of texts, which an event may replace.
    ASSERT_TRUE(Load(Build([](datapack::FormWriter&) {})));
    CSequence* s = MakeSequence(SEQ_LOOP_ONCE, 4.0f);
    AddMessage(s, 1.0f, {"a", "b", "c"});
    CScriptRef* broadcast = CScriptRef_NewNative(RecordMessageAndRewriteKey, 0, false);
    RValue value = RValue_MakeUndefined();
    value.kind = KIND_OBJECT;
    value.obj = broadcast;
    s->AddValue("event_broadcast_message", &value, 0);
    g_seqMessages.clear();
    // Set before the element is placed, so that the very first text delivered triggers the
    // rewrite.
    g_seqRewrittenKey = static_cast<CMessageEventKey*>(s->m_messageEventKeyframes->At(0)->FirstKey());
    Place(s);
    // Half a frame per step takes the head off frame 1 in the third step. After the fourth it is
    // at 2 of 4, so the instance is still playing when the message goes out.
    for (int step = 0; step < 4; ++step)
        Sequence_UpdateRoom(room);
    // The key holds x, y and z from the moment "a" is delivered, and b and c still follow: the
    // broadcast works from its own copy of the texts and must not read the key's list between
    // calls.
    EXPECT_EQ(g_seqMessages, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(g_seqRewrittenKey, nullptr) << "the key was rewritten during the first broadcast";
    const auto* key = static_cast<CMessageEventKey*>(s->m_messageEventKeyframes->At(0)->FirstKey());
    // Shows that the rewrite really took place, without which the check on the delivered texts
    // would prove nothing; it also guards the index below.
    ASSERT_EQ(key->m_events.size(), 3u);
    EXPECT_STREQ(key->m_events[0], "x");
}

} // namespace
