// The sequence object model: change stamps, track ids and the track map, link resolution (a cycle of links
// included), keyframe stores and the defaults of new objects; objects freed by the collector leave the tables.
#include <gtest/gtest.h>

#include "core/GCCollect.h"
#include "core/GCObjectContainer.h"
#include "sequence/AnimCurve.h"
#include "sequence/Keyframes.h"
#include "sequence/SequenceModel.h"
#include "support/HeapFixture.h"

namespace {

// A model object that counts its stamp recomputations.
class CountingObject : public CSequenceBaseClass
{
public:
    // Counts the calls and leaves m_stamp alone, so a test can tell a recomputation from a real
    // change of the stamp.
    void RecomputeStamp() override { ++recomputes; }
    int recomputes = 0;
};

// The tests on this fixture never run a collection; the one that does uses SequenceCollectionTest
// below.
class SequenceModelTest : public HeapFixture
{
};

TEST_F(SequenceModelTest, NewObjectsTakeTheCounterAndTracksTakeConsecutiveStampsAndIds)
{
    // Read before the construction, because a new object takes the counter's value and then moves
    // it on: with the counter at 7 the object is stamped 7 and the counter reads 8.
    const int32_t before = Sequence_ChangeCounter();
    auto* a = new CountingObject();
    EXPECT_EQ(a->m_stamp, before);
    EXPECT_EQ(a->m_recomputedAt, before);
    EXPECT_EQ(Sequence_ChangeCounter(), before + 1);

    // Asking for the next id does not use it up: the first track created afterwards gets this very
    // number.
    const int32_t firstId = SequenceTrack_NextId();
    CSequenceBaseTrack* g1 = SequenceTrack_Create(SEQ_TRACK_GROUP);
    CSequenceBaseTrack* g2 = SequenceTrack_Create(SEQ_TRACK_GROUP);
    EXPECT_EQ(g2->m_stamp, g1->m_stamp + 1) << "group tracks have no store, so nothing comes between them";
    EXPECT_EQ(g1->m_trackId, firstId);
    EXPECT_EQ(g2->m_trackId, firstId + 1);
    EXPECT_EQ(SequenceTrackMap_Find(g1->m_trackId), g1);
    EXPECT_EQ(g1->GetKeyframeStore(), nullptr);
    CSequenceBaseTrack* real = SequenceTrack_Create(SEQ_TRACK_REAL);
    ASSERT_NE(real->GetKeyframeStore(), nullptr);
    EXPECT_EQ(real->GetKeyframeStore()->m_keyKind, SEQ_KEY_REAL);
    EXPECT_STREQ(real->m_className, "SequenceRealTrack");
}

TEST_F(SequenceModelTest, ChangedSinceRecomputesOncePerCounterValue)
{
    // A new object's m_recomputedAt is one behind the counter, so the first ChangedSince
    // recomputes. Created at 7, it holds 7 while the counter reads 8; the second call finds
    // nothing moved and skips the hook.
    auto* o = new CountingObject();
    const int32_t s = o->m_stamp;
    // The comparison is strict: a stamp equal to the one passed in counts as unchanged.
    EXPECT_FALSE(o->ChangedSince(s));
    EXPECT_EQ(o->recomputes, 1);
    EXPECT_FALSE(o->ChangedSince(s));
    EXPECT_EQ(o->recomputes, 1) << "the same counter value: no second recomputation";
    auto* other = new CountingObject(); // advances the counter
    (void)other;
    // The counter is shared by all model objects, so creating another one forces a recomputation
    // here, yet the answer stays false because this object's own stamp did not move.
    EXPECT_FALSE(o->ChangedSince(s));
    EXPECT_EQ(o->recomputes, 2);
    o->Touch();
    EXPECT_TRUE(o->ChangedSince(s));
    EXPECT_GT(o->m_stamp, s);
}

TEST_F(SequenceModelTest, KeyframeStoreKeepsFramesSortedAndRefusesEqualFrames)
{
    auto* store = new CKeyFrameStore(SEQ_KEY_REAL);
    for (float f : {10.0f, 5.0f, 7.0f})
        EXPECT_TRUE(store->AddKeyframe(f, 1.0f, false, false, nullptr));
    ASSERT_EQ(store->GetKeyframeCount(), 3);
    EXPECT_EQ(store->At(0)->m_frame, 5.0f);
    EXPECT_EQ(store->At(1)->m_frame, 7.0f);
    EXPECT_EQ(store->At(2)->m_frame, 10.0f);
    auto* map = new KeyChannelMap(1);
    // Only the frame decides: the length, the flags and the map differ from the held keyframe's
    // and the add is still refused. A caller must look at the result, since the store takes the
    // map over only on success.
    EXPECT_FALSE(store->AddKeyframe(7.0f, 2.0f, true, true, map)) << "a keyframe at 7 is held";
    EXPECT_EQ(store->GetKeyframeCount(), 3);
    delete map; // refused: the map stays the caller's
    EXPECT_TRUE(store->AddKeyframe(0.0f, 1.0f, false, false, nullptr));
    EXPECT_FALSE(store->AddKeyframe(-0.0f, 1.0f, false, false, nullptr)) << "-0 equals 0";
    EXPECT_STREQ(store->m_className, "SequenceKeyframeStore");
}

TEST_F(SequenceModelTest, AKeyAddedToAStoreMakesItsKeyframeAndStoreNewer)
{
    auto* store = new CKeyFrameStore(SEQ_KEY_GRAPHIC);
    auto* map = new KeyChannelMap(1);
    CTrackKeyBase* key = SequenceKey_Create(SEQ_KEY_GRAPHIC);
    map->Insert(0, key);
    ASSERT_TRUE(store->AddKeyframe(1.0f, 1.0f, false, false, map));
    // Taken after the key is in place, so that the Touch below is the one change the later checks
    // can see.
    const int32_t s = store->m_stamp;
    EXPECT_FALSE(store->ChangedSince(s));
    key->Touch();
    EXPECT_TRUE(store->At(0)->ChangedSince(s));
    EXPECT_TRUE(store->ChangedSince(s)) << "the store finds the key through its keyframe";
    // The store takes the newest stamp found beneath it instead of drawing a fresh one from the
    // counter, so the two are equal and not merely ordered.
    EXPECT_EQ(store->m_stamp, key->m_stamp);
}

TEST_F(SequenceModelTest, DefaultsOfNewKeysAndSequences)
{
    // A new colour key has all four bytes at 255. Its channel starts at -1, so code that builds
    // keys by hand has to set the channel itself.
    auto* colour = static_cast<CColorTrackKey*>(SequenceKey_Create(SEQ_KEY_COLOUR));
    EXPECT_EQ(colour->m_colour, 0xFFFFFFFFu);
    EXPECT_EQ(colour->m_curveIndex, -1);
    EXPECT_EQ(colour->m_channel, -1);
    EXPECT_EQ(static_cast<CSpriteFramesTrackKey*>(SequenceKey_Create(SEQ_KEY_SPRITEFRAMES))->m_imageIndex, 0);
    CTrackKeyBase* moment = SequenceKey_Create(SEQ_KEY_MOMENT);
    bool found = false;
    // The handler is an ordinary named member, found by its text, and -1 in it means that no
    // function is set.
    RValue* event = Object_FindMemberIfPresent(moment, "event", &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(event->real, -1.0);

    auto* s = new CSequence();
    EXPECT_EQ(s->m_loopmode, 0);
    EXPECT_EQ(s->m_playbackSpeed, 30.0f);
    EXPECT_EQ(s->m_playbackSpeedType, 0);
    EXPECT_EQ(s->m_length, 0.0f);
    EXPECT_EQ(s->m_volume, 1.0f);
    EXPECT_EQ(s->m_firstTrack, nullptr);
    EXPECT_EQ(s->m_messageEventKeyframes->GetKeyframeCount(), 0);
    EXPECT_EQ(s->m_momentKeyframes->m_keyKind, SEQ_KEY_MOMENT);
    // The bound is inclusive: names exist for 0 up to and including SEQUENCE_EVENT_COUNT, which
    // makes one more member than the constant says.
    for (int32_t e = 0; e <= SEQUENCE_EVENT_COUNT; ++e) {
        RValue* member = Object_FindMemberIfPresent(s, SequenceEvent_Name(e), &found);
        ASSERT_TRUE(found) << SequenceEvent_Name(e);
        EXPECT_EQ(member->real, -1.0);
    }
}

TEST_F(SequenceModelTest, LinksResolveLazilyAndACycleCountsAsNoLink)
{
    CSequenceBaseTrack* a = SequenceTrack_Create(SEQ_TRACK_REAL);
    CSequenceBaseTrack* b = SequenceTrack_Create(SEQ_TRACK_REAL);
    // An id no track will hold during the test: it lies 100 past the next one to be given out, and
    // only one more track is created below.
    const int32_t missing = SequenceTrack_NextId() + 100;
    a->AddTag(new TagLink(missing));
    EXPECT_EQ(a->GetLinkedTrack(), nullptr);
    EXPECT_EQ(a->GetResolvedKeyframeStore(), a->GetKeyframeStore()) << "a link to no track shows the own keys";

    a->AddTag(new TagLink(b->m_trackId)); // replaces the first link
    EXPECT_EQ(a->GetLinkedTrack(), b);
    EXPECT_EQ(a->GetResolvedKeyframeStore(), b->GetKeyframeStore());

    // a -> b -> c -> a: the resolution stops instead of going round for ever.
    CSequenceBaseTrack* c = SequenceTrack_Create(SEQ_TRACK_REAL);
    b->AddTag(new TagLink(c->m_trackId));
    c->AddTag(new TagLink(a->m_trackId));
    // Following the links from a leads through b and c back to a, so the walk gives up and a shows
    // its own keys. Starting at c it comes back to c in the same way.
    EXPECT_EQ(a->GetResolvedKeyframeStore(), a->GetKeyframeStore());
    EXPECT_EQ(c->GetResolvedKeyframeStore(), c->GetKeyframeStore());
    // Without b's link the cycle is open and b is the end of the chain, so both other tracks now
    // resolve to b's store.
    b->RemoveTag(TRACK_TAG_LINK);
    EXPECT_EQ(a->GetResolvedKeyframeStore(), b->GetKeyframeStore());
    EXPECT_EQ(c->GetResolvedKeyframeStore(), b->GetKeyframeStore()) << "c -> a -> b";
    EXPECT_TRUE(a->IsVisible());
    a->AddTag(new TrackTag(TRACK_TAG_INVISIBLE));
    EXPECT_FALSE(a->IsVisible());
    // The tags are independent of each other: hiding a track does not disable it.
    EXPECT_TRUE(a->IsEnabled());
}

// Separate from SequenceModelTest because its test runs real collections and checks what they
// remove.
class SequenceCollectionTest : public CollectorHeapFixture
{
};

TEST_F(SequenceCollectionTest, ACollectedTrackLeavesTheMapAndReleasesItsCurves)
{
    // A sequence in the table keeps its tracks; a cycle of links among them is marked without end.
    auto* held = new CSequence();
    Sequence_AddToTable(held);
    CSequenceBaseTrack* kept = SequenceTrack_Create(SEQ_TRACK_REAL);
    CSequenceBaseTrack* partner = SequenceTrack_Create(SEQ_TRACK_REAL);
    kept->AddTag(new TagLink(partner->m_trackId));
    partner->AddTag(new TagLink(kept->m_trackId));
    // Tracks are pushed at the front, so the one pushed last, partner, ends up as m_firstTrack.
    held->PushTrackFront(kept);
    held->PushTrackFront(partner);

    // Only this local pointer refers to the track, and that does not keep it alive through a
    // collection.
    CSequenceBaseTrack* dropped = SequenceTrack_Create(SEQ_TRACK_REAL);
    CAnimCurve* owned = AnimCurve_Add();
    // The slot and, below, the track id are copied out as plain numbers, because neither object
    // may be read once the collections have run.
    const int32_t slot = owned->m_index;
    dropped->AppendCurve(owned);
    const int32_t droppedId = dropped->m_trackId;
    ASSERT_EQ(SequenceTrackMap_Find(droppedId), dropped);
    for (int i = 0; i < 3; ++i)
        GC_Collect(GC_GENERATION_COUNT - 1);
    EXPECT_EQ(SequenceTrackMap_Find(droppedId), nullptr);
    EXPECT_FALSE(AnimCurve_Exists(slot)) << "the curves it owned left the curve table";
    EXPECT_EQ(SequenceTrackMap_Find(kept->m_trackId), kept);
    EXPECT_EQ(SequenceTrackMap_Find(partner->m_trackId), partner);
    EXPECT_EQ(Sequence_Get(held->m_index), held);
    EXPECT_EQ(held->m_firstTrack, partner);
    // Once the sequence leaves its table, the linked pair goes with it.
    const int32_t keptId = kept->m_trackId;
    Sequence_Shutdown();
    // The two tracks link to each other, but a link from a track that is itself unreachable keeps
    // nothing alive, so one collection takes both.
    GC_Collect(GC_GENERATION_COUNT - 1);
    EXPECT_EQ(SequenceTrackMap_Find(keptId), nullptr);
}

TEST_F(SequenceModelTest, SequenceTableReusesTheFirstFreeSlotAndFindsByName)
{
    auto* a = new CSequence();
    auto* b = new CSequence();
    auto* c = new CSequence();
    EXPECT_EQ(Sequence_AddToTable(a), 0);
    EXPECT_EQ(Sequence_AddToTable(b), 1);
    EXPECT_EQ(Sequence_AddToTable(c), 2);
    b->SetName("seq_b");
    EXPECT_EQ(Sequence_FindByName("seq_b"), 1);
    EXPECT_EQ(Sequence_FindByName("SEQ_B"), -1);
    // The name is null for an unnamed sequence, an emptied slot, a negative index and one past the
    // end alike, so callers must test for null.
    EXPECT_EQ(Sequence_GetName(0), nullptr) << "unnamed";
    EXPECT_TRUE(Sequence_RemoveFromTable(1));
    // A second removal of the same slot returns false and changes nothing.
    EXPECT_FALSE(Sequence_RemoveFromTable(1));
    EXPECT_FALSE(Sequence_Exists(1));
    EXPECT_EQ(Sequence_GetName(1), nullptr);
    auto* d = new CSequence();
    // Slots 0 and 2 are still taken, so the new sequence gets the freed 1 and not 3. An index kept
    // from before the removal would now name a different sequence.
    EXPECT_EQ(Sequence_AddToTable(d), 1);
    EXPECT_EQ(d->m_index, 1);
    EXPECT_EQ(Sequence_GetName(-1), nullptr);
    EXPECT_EQ(Sequence_GetName(99), nullptr);
}

TEST_F(SequenceModelTest, TrackStackPushPopAndCopy)
{
    CSequenceBaseTrack* a = SequenceTrack_Create(SEQ_TRACK_GROUP);
    CSequenceBaseTrack* b = SequenceTrack_Create(SEQ_TRACK_GROUP);
    SequenceTrackStack_Pop(); // empty: nothing happens
    SequenceTrackStack_Push(a);
    SequenceTrackStack_Push(b);
    // The copy lists the tracks from the bottom of the stack to the top, in the order they were
    // pushed.
    EXPECT_EQ(SequenceTrackStack_Copy(), (std::vector<CSequenceBaseClass*>{a, b}));
    SequenceTrackStack_Pop();
    SequenceTrackStack_Pop();
    // The third pop meets a stack that two pops have emptied; the count must stay at 0 and not
    // fall to -1.
    SequenceTrackStack_Pop();
    EXPECT_EQ(SequenceTrackStack_Count(), 0);
}

} // namespace
