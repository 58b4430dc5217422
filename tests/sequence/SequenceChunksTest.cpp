// The ACRV and SEQN chunks written with the data-file writer and read back: curves, sequences, track order and
// classes, tags and links, embedded curves, key kinds, event keyframes, event bindings, and damaged records.
#include <gtest/gtest.h>

#include "SequenceFixture.h"
#include "datapack/SequenceChunks.h"
#include "script/Scripts.h"
#include "sequence/AnimCurve.h"
#include "sequence/Keyframes.h"
#include "sequence/SequenceModel.h"

namespace {

using datapack::CurveRecord;
using datapack::SeqKeyframeRecord;
using datapack::SeqKeyRecord;
using datapack::SeqRecord;
using datapack::SeqTrackRecord;

// Each test describes its data as plain records, has them written into a data file in memory and
// loaded, then checks the run-time objects through the global tables, such as Sequence_Get and
// AnimCurveTable_Get. The helpers fill in just the fields a case needs and leave the others at the
// record defaults.
class SequenceChunksTest : public SequenceFixture
{
protected:
    // A one-channel curve from (0, 0) to (1, to). Its expected value is the position times the end
    // value, so a ramp to 10 gives 2.5 at 0.25.
    static CurveRecord Ramp(const std::string& name, float to)
    {
        CurveRecord c;
        c.name = name;
        // The channel's values are its name, type, iterations and points; the points here leave
        // their tangents at the defaults.
        c.channels.push_back({"x", 0, 16, {{0, 0}, {1, to}}});
        return c;
    }
    // The channel number is held in each key record, not in its place in the list, so one keyframe
    // can carry two records for the same channel.
    static SeqKeyframeRecord KF(float frame, std::vector<SeqKeyRecord> keys, float length = 1.0f)
    {
        SeqKeyframeRecord k;
        k.frame = frame;
        k.length = length;
        k.channels = std::move(keys);
        return k;
    }
    static SeqKeyRecord Int(int32_t channel, int32_t value)
    {
        SeqKeyRecord k;
        k.channel = channel;
        k.ints[0] = value;
        return k;
    }
    // The model is given without its prefix: a record of "HoloTrack" is reported by the loader as
    // "QMHoloTrack".
    static SeqTrackRecord Track(const std::string& model, const std::string& name)
    {
        SeqTrackRecord t;
        t.model = model;
        t.name = name;
        return t;
    }
    // Returns the result of the load, so a test can assert it and print GameData_LastError() when
    // it fails. The lists are captured by reference, which holds because the file is built before
    // this function returns.
    static bool LoadSequences(const std::vector<SeqRecord>& sequences, const std::vector<CurveRecord>& curves = {},
                              const std::vector<std::string>& scripts = {})
    {
        return Load(Build(
            [&](datapack::FormWriter& f) {
                // ACRV is written even when the list of curves is empty, so the sequence tests
                // without curves also load an empty chunk.
                datapack::WriteACRV(f, curves);
                datapack::WriteSEQN(f, sequences);
            },
            scripts));
    }
    // The top-level tracks first to last.
    static std::vector<std::string> TrackNames(const CSequenceBaseTrack* first)
    {
        std::vector<std::string> names;
        for (const CSequenceBaseTrack* t = first; t != nullptr; t = t->m_next)
            names.push_back(t->m_name != nullptr ? t->m_name : "<none>");
        return names;
    }
};

TEST_F(SequenceChunksTest, CurvesOfTheDataFileAreBuiltInAndInOrder)
{
    CurveRecord bezier;
    bezier.name = "curve_bezier";
    // The six values of a point are its position and value, then the incoming and the outgoing
    // tangent, x before y. The sixth value of the first point, 0.2, must come back as m_outY, and
    // the third of the second point, -0.3, as m_inX.
    bezier.channels.push_back({"a", 2, 3, {{0, 0, 0, 0, 0.1f, 0.2f}, {1, 1, -0.3f, 0.4f, 0, 0}}});
    // A channel with an empty name and no points still takes its place in the curve, and its name
    // comes back as an empty string, not null.
    bezier.channels.push_back({"", 1, 4, {}});
    ASSERT_TRUE(LoadSequences({}, {Ramp("curve_ramp", 10), bezier})) << GameData_LastError();
    ASSERT_EQ(AnimCurveTable_Count(), 2);
    EXPECT_EQ(AnimCurve_Find("curve_bezier"), 1);
    CAnimCurve* c = AnimCurveTable_Get(1);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->m_builtIn);
    EXPECT_EQ(c->m_index, 1);
    ASSERT_EQ(c->m_channels.size(), 2u);
    CAnimCurveChannel* a = c->m_channels[0];
    EXPECT_STREQ(a->m_name, "a");
    EXPECT_EQ(a->m_type, 2);
    EXPECT_EQ(a->m_iterations, 3);
    ASSERT_EQ(a->m_points.size(), 2u);
    EXPECT_EQ(a->m_points[0]->m_outY, 0.2f);
    EXPECT_EQ(a->m_points[1]->m_inX, -0.3f);
    EXPECT_STREQ(c->m_channels[1]->m_name, "");
    // A quarter of the way along the ramp to 10.
    EXPECT_FLOAT_EQ(AnimCurveTable_Get(0)->m_channels[0]->Evaluate(0.25f), 2.5f);
}

TEST_F(SequenceChunksTest, SequenceFieldsTrackOrderAndClasses)
{
    SeqRecord s;
    s.name = "seq_main";
    s.loopmode = 2;
    s.playbackSpeed = 24.0f;
    s.playbackSpeedType = 1;
    s.length = 90.0f;
    s.xorigin = 12;
    s.yorigin = -3;
    s.volume = 0.5f;
    SeqTrackRecord group = Track("GroupTrack", "C");
    group.subTracks = {Track("GraphicTrack", "c1"), Track("AudioTrack", "c2"), Track("ClipMaskTrack", "c3")};
    // The records run last to first: A, B, C here become C, B, A in the loaded list. The same turn
    // happens inside the group, where c1, c2, c3 become c3, c2, c1.
    s.tracks = {Track("RealTrack", "A"), Track("ColourTrack", "B"), group};
    SeqRecord empty;
    empty.present = false;
    ASSERT_TRUE(LoadSequences({s, empty})) << GameData_LastError();
    // The absent record keeps its slot, so the indices of the sequences stay those of the data
    // file.
    ASSERT_EQ(Sequence_HeldCount(), 2);
    CSequence* q = Sequence_Get(0);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q->m_name, "seq_main");
    EXPECT_EQ(q->m_loopmode, 2);
    EXPECT_EQ(q->m_playbackSpeed, 24.0f);
    EXPECT_EQ(q->m_playbackSpeedType, 1);
    EXPECT_EQ(q->m_length, 90.0f);
    EXPECT_EQ(q->m_xorigin, 12.0f);
    EXPECT_EQ(q->m_yorigin, -3.0f);
    EXPECT_EQ(q->m_volume, 0.5f);
    EXPECT_TRUE(q->m_fromGameData);
    EXPECT_EQ(TrackNames(q->m_firstTrack), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(q->m_lastTrack->m_name, std::string("A"));
    const CSequenceBaseTrack* c = q->m_firstTrack;
    EXPECT_EQ(c->m_type, SEQ_TRACK_GROUP);
    EXPECT_EQ(TrackNames(c->m_firstSubTrack), (std::vector<std::string>{"c3", "c2", "c1"}));
    EXPECT_EQ(c->m_firstSubTrack->m_parent, c);
    // The cast checks that the object really is of the class for its model, which m_type alone
    // would not show.
    EXPECT_NE(dynamic_cast<const CSequenceClipMaskTrack*>(c->m_firstSubTrack), nullptr);
    EXPECT_EQ(c->m_firstSubTrack->m_next->m_type, SEQ_TRACK_AUDIO);
    EXPECT_EQ(q->m_firstTrack->m_next->m_type, SEQ_TRACK_COLOUR);

    // An entry of offset 0 is a sequence of the defaults, from the data file all the same.
    CSequence* d = Sequence_Get(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_name, nullptr);
    EXPECT_EQ(d->m_playbackSpeed, 30.0f);
    EXPECT_TRUE(d->m_fromGameData);
    EXPECT_EQ(Sequence_FindByName("seq_main"), 0);
}

TEST_F(SequenceChunksTest, EventKeyframesSnapToTheEndAndHaveNoLength)
{
    SeqRecord s;
    s.name = "seq";
    s.length = 60.0f;
    // The length of 5 is there to be discarded: the loaded event keyframes must have length 0.
    auto message = [](float frame) {
        SeqKeyRecord k;
        k.messages = {"hello", "world"};
        return KF(frame, {k}, 5.0f);
    };
    // The frames are given out of order and must come back ascending. With a length of 60, 59.9999
    // is 0.0001 short and snaps to 60, while 59.9997 is 0.0003 short and stays. Of the four
    // records, one of the pair at 10 goes, which leaves 10, 59.9997 and 60.
    s.messages = {message(59.9999f), message(59.9997f), message(10.0f), message(10.0f)};
    SeqKeyRecord moment;
    // A moment with an empty text still makes a keyframe.
    moment.text = "";
    s.moments = {KF(60.0f, {moment}, 3.0f)};
    ASSERT_TRUE(LoadSequences({s})) << GameData_LastError();
    CKeyFrameStore* messages = Sequence_Get(0)->m_messageEventKeyframes;
    ASSERT_EQ(messages->GetKeyframeCount(), 3) << "the second keyframe at 10 is dropped";
    EXPECT_EQ(messages->At(0)->m_frame, 10.0f);
    EXPECT_EQ(messages->At(1)->m_frame, 59.9997f);
    EXPECT_EQ(messages->At(2)->m_frame, 60.0f);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(messages->At(i)->m_length, 0.0f);
    auto* key = static_cast<CMessageEventKey*>(messages->At(0)->FirstKey());
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->m_events.size(), 2u);
    EXPECT_STREQ(key->m_events[1], "world");
    CKeyFrameStore* moments = Sequence_Get(0)->m_momentKeyframes;
    ASSERT_EQ(moments->GetKeyframeCount(), 1);
    EXPECT_EQ(moments->At(0)->m_frame, 60.0f);
    EXPECT_EQ(moments->At(0)->m_length, 0.0f);
}

TEST_F(SequenceChunksTest, KeysOfEveryKind)
{
    SeqRecord s;
    s.name = "seq";
    SeqTrackRecord graphic = Track("GraphicTrack", "g");
    // The second keyframe has three records but two channels: 8 and then 9 for channel 0, and 3
    // for channel 1. Two keys must remain, with 9 on channel 0.
    graphic.keyframes = {KF(0, {Int(0, 7)}), KF(4, {Int(0, 8), Int(0, 9), Int(1, 3)})};
    graphic.keyframes[1].disabled = 1;
    graphic.keyframes[1].stretch = 1;
    SeqTrackRecord audio = Track("AudioTrack", "a");
    SeqKeyRecord sound;
    // The three integers of a sound key are the sound, the emitter and the playback mode, in this
    // order. Different values show up a swap.
    sound.ints[0] = 4;
    sound.ints[1] = 2;
    sound.ints[2] = 1;
    audio.keyframes = {KF(0, {sound})};
    SeqTrackRecord boolean = Track("BoolTrack", "b");
    SeqKeyRecord flag;
    // The lowest byte of 0x100 is 0, so the key reads as false although the word is not zero.
    flag.word = 0x100; // only the lowest byte counts
    SeqKeyRecord set;
    set.word = 0x1;
    boolean.keyframes = {KF(0, {flag}), KF(1, {set})};
    SeqTrackRecord text = Track("StringTrack", "s");
    SeqKeyRecord words;
    words.text = "caption";
    text.keyframes = {KF(0, {words})};
    SeqTrackRecord colour = Track("ColourTrack", "c");
    colour.interpolation = 1;
    SeqKeyRecord red;
    red.word = 0x800000FF;
    // This file has no curves, so the index points at nothing; the loader must store it without
    // checking it against the table.
    red.curveIndex = 5;
    // An embedded curve makes the key record longer. The second channel follows it so that a wrong
    // count of the curve's bytes shows up as a missing or garbled key.
    red.embedded = Ramp("", 2);
    SeqKeyRecord next;
    next.channel = 1;
    next.word = 0xFF00FF00;
    colour.keyframes = {KF(0, {red, next})};
    SeqTrackRecord frames = Track("SpriteFramesTrack", "f");
    frames.keyframes = {KF(0, {Int(0, 3)})};
    SeqTrackRecord instance = Track("InstanceTrack", "i");
    instance.keyframes = {KF(0, {Int(0, 2)})};
    SeqTrackRecord nested = Track("SequenceTrack", "n");
    // The key names sequence 0, the very sequence that holds it, so the index must be kept without
    // needing a finished sequence behind it.
    nested.keyframes = {KF(0, {Int(0, 0)})};
    s.tracks = {graphic, audio, boolean, text, colour, frames, instance, nested};
    ASSERT_TRUE(LoadSequences({s})) << GameData_LastError();

    std::vector<CSequenceBaseTrack*> tracks;
    // Walking back from the last track undoes the turned order, so tracks[0] is the first record
    // and the indices below match the order of s.tracks.
    for (CSequenceBaseTrack* t = Sequence_Get(0)->m_lastTrack; t != nullptr; t = t->m_previous)
        tracks.push_back(t);
    ASSERT_EQ(tracks.size(), 8u);
    CKeyFrameStore* g = tracks[0]->GetKeyframeStore();
    ASSERT_EQ(g->GetKeyframeCount(), 2);
    Keyframe* second = g->At(1);
    EXPECT_TRUE(second->m_disabled);
    EXPECT_TRUE(second->m_stretch);
    EXPECT_EQ(second->m_channels->Count(), 2);
    EXPECT_EQ(static_cast<CGraphicTrackKey*>(second->FindKey(0))->m_spriteIndex, 9) << "the later channel record wins";
    auto* a = static_cast<CAudioTrackKey*>(tracks[1]->GetKeyframeStore()->At(0)->FirstKey());
    EXPECT_EQ(a->m_soundIndex, 4);
    EXPECT_EQ(a->m_emitterIndex, 2);
    EXPECT_EQ(a->m_playbackMode, 1);
    EXPECT_EQ(static_cast<CBoolTrackKey*>(tracks[2]->GetKeyframeStore()->At(0)->FirstKey())->m_value, 0);
    EXPECT_EQ(static_cast<CBoolTrackKey*>(tracks[2]->GetKeyframeStore()->At(1)->FirstKey())->m_value, 1);
    EXPECT_STREQ(static_cast<CStringTrackKey*>(tracks[3]->GetKeyframeStore()->At(0)->FirstKey())->m_value, "caption");
    auto* colourTrack = static_cast<CSequenceParameterTrack*>(tracks[4]);
    EXPECT_EQ(colourTrack->m_interpolation, 1);
    Keyframe* ck = colourTrack->GetKeyframeStore()->At(0);
    auto* r = static_cast<CColorTrackKey*>(ck->FindKey(0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_colour, 0x800000FFu);
    EXPECT_EQ(r->m_curveIndex, 5) << "kept as read";
    EXPECT_NE(r->m_hasEmbeddedCurve, 0);
    ASSERT_NE(r->m_embeddedCurve, nullptr);
    EXPECT_EQ(r->m_embeddedCurve->m_index, -1) << "an embedded key curve is not in the table";
    // Halfway along the embedded ramp to 2.
    EXPECT_FLOAT_EQ(r->m_embeddedCurve->m_channels[0]->Evaluate(0.5f), 1.0f);
    auto* g2 = static_cast<CColorTrackKey*>(ck->FindKey(1));
    ASSERT_NE(g2, nullptr) << "the next channel record starts right after the curve record";
    EXPECT_EQ(g2->m_colour, 0xFF00FF00u);
    EXPECT_EQ(static_cast<CSpriteFramesTrackKey*>(tracks[5]->GetKeyframeStore()->At(0)->FirstKey())->m_imageIndex, 3);
    EXPECT_EQ(static_cast<CInstanceTrackKey*>(tracks[6]->GetKeyframeStore()->At(0)->FirstKey())->m_objectIndex, 2);
    EXPECT_EQ(static_cast<CSequenceTrackKey*>(tracks[7]->GetKeyframeStore()->At(0)->FirstKey())->m_sequence, 0);
}

TEST_F(SequenceChunksTest, TagsOwnedCurvesLinksAndPadding)
{
    SeqRecord s;
    s.name = "seq";
    SeqTrackRecord first = Track("RealTrack", "first");
    // The empty entry stands for one that carries no curve, so the two entries give one curve on
    // the track.
    first.curves = {Ramp("QMAnimCurve", 4), std::nullopt};
    // Together these tags must leave the track neither visible nor enabled. The 7 stands in the
    // middle, so the tag after it has to be read as well.
    first.tags = {{1, 0}, {7, 0}, {2, 0}};
    // A keyframe without keys still counts as a keyframe of the track.
    first.keyframes = {KF(0, {})};
    // Tag 0 links a track to another by its id. The id has to be asked for before the load, since
    // reading the tracks moves the counter on, and it belongs to "first" because that record is
    // read first.
    SeqTrackRecord second = Track("RealTrack", "second");
    // Track ids are those of this run: the first track read takes the next id.
    second.tags = {{0, static_cast<int32_t>(SequenceTrack_NextId())}};
    SeqKeyRecord k;
    k.value = 2.5f;
    second.keyframes = {KF(3, {k}), KF(6, {k})};
    // Names of 1, 2 and 3 characters shift the end of the records against the multiple of 4.
    SeqTrackRecord odd = Track("StringTrack", "abc");
    odd.subTracks = {Track("GroupTrack", "x")};
    SeqKeyRecord t;
    t.text = "t";
    odd.keyframes = {KF(2, {t})};
    s.tracks = {first, second, odd};
    ASSERT_TRUE(LoadSequences({s})) << GameData_LastError();
    // The last track is the first record, so m_previous leads from here to "second" and then to
    // "abc".
    CSequenceBaseTrack* f = Sequence_Get(0)->m_lastTrack;
    ASSERT_STREQ(f->m_name, "first");
    EXPECT_FALSE(f->IsVisible());
    EXPECT_FALSE(f->IsEnabled());
    EXPECT_EQ(f->GetLinkedTrack(), nullptr);
    ASSERT_EQ(f->m_curves.size(), 1u) << "only a QMAnimCurve entry carries a curve";
    EXPECT_GE(f->m_curves[0]->m_index, 0) << "a track's curves go into the table";
    EXPECT_FLOAT_EQ(f->m_curves[0]->m_channels[0]->Evaluate(0.5f), 2.0f);
    CSequenceBaseTrack* second_ = f->m_previous;
    ASSERT_STREQ(second_->m_name, "second");
    EXPECT_EQ(second_->GetLinkedTrack(), f);
    EXPECT_EQ(second_->GetKeyframeStore()->GetKeyframeCount(), 0) << "its keys went to the linked track";
    // The linked track's own keyframe at 0 is joined by those at 3 and 6.
    ASSERT_EQ(f->GetKeyframeStore()->GetKeyframeCount(), 3);
    EXPECT_EQ(f->GetKeyframeStore()->At(2)->m_frame, 6.0f);
    CSequenceBaseTrack* o = second_->m_previous;
    ASSERT_STREQ(o->m_name, "abc");
    ASSERT_EQ(o->GetKeyframeStore()->GetKeyframeCount(), 1);
    EXPECT_STREQ(static_cast<CStringTrackKey*>(o->GetKeyframeStore()->At(0)->FirstKey())->m_value, "t");
    EXPECT_EQ(o->m_firstSubTrack->m_type, SEQ_TRACK_GROUP);
}

TEST_F(SequenceChunksTest, AnUnknownTrackModelEndsItsSequenceButNotTheLoad)
{
    SeqRecord s;
    s.name = "seq";
    SeqTrackRecord unknown = Track("HoloTrack", "u");
    s.tracks = {Track("GroupTrack", "before"), unknown, Track("GroupTrack", "after")};
    // The script exists in this file, so an empty binding list below can't come from a failed name
    // lookup.
    s.eventScripts = {{0, "scr_create"}};
    SeqRecord other;
    other.name = "seq_other";
    // The next sequence is found through its own entry offset, so it loads whole although the one
    // before it was left partway.
    other.tracks = {Track("GroupTrack", "ok")};
    ASSERT_TRUE(LoadSequences({s, other}, {}, {"scr_create"})) << GameData_LastError();
    EXPECT_EQ(TrackNames(Sequence_Get(0)->m_firstTrack), (std::vector<std::string>{"before"}));
    EXPECT_EQ(Sequence_Get(0)->m_eventScripts.Count(), 0) << "nothing after the unknown track is read";
    EXPECT_EQ(TrackNames(Sequence_Get(1)->m_firstTrack), (std::vector<std::string>{"ok"}));
    EXPECT_NE(DebugLog().find("unknown track model \"QMHoloTrack\""), std::string::npos) << DebugLog();
}

TEST_F(SequenceChunksTest, EventBindingsAndMomentScriptsBecomeMethods)
{
    SeqRecord s;
    s.name = "seq";
    // The first two entries are kept. The events -1 and 9 are out of range although their scripts
    // exist, and the last two entries name no script of the file, which leaves a count of 2.
    s.eventScripts = {{0, "scr_create"}, {3, "scr_step"}, {-1, "scr_create"}, {9, "scr_step"}, {4, "missing"},
                      {5, ""}};
    SeqKeyRecord call;
    call.text = "scr_step";
    SeqKeyRecord nobody;
    nobody.text = "missing";
    s.moments = {KF(1, {call}), KF(2, {nobody})};
    ASSERT_TRUE(LoadSequences({s}, {}, {"scr_create", "scr_step"})) << GameData_LastError();
    CSequence* q = Sequence_Get(0);
    EXPECT_EQ(q->m_eventScripts.Count(), 2);
    ASSERT_NE(q->m_eventScripts.FindValue(3), nullptr);
    // The stored value is a function id: the script base plus the script's place in the list,
    // which is 1 for scr_step.
    EXPECT_EQ(*q->m_eventScripts.FindValue(3), FUNCTION_ID_SCRIPT_BASE + 1);
    // Loading leaves function ids and names behind; this separate step turns them into method
    // members, so the members are looked up after it.
    ASSERT_TRUE(Sequence_BindEventScripts());
    bool found = false;
    RValue* create = Object_FindMemberIfPresent(q, "event_create", &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(RValue_Kind(create), KIND_OBJECT);
    // An event without a script still has its member, holding the number -1 in place of a method.
    EXPECT_EQ(Object_FindMemberIfPresent(q, "event_step_begin", &found)->real, -1.0) << "not bound";
    auto* bound = static_cast<CMomentEventKey*>(q->m_momentKeyframes->At(0)->FirstKey());
    EXPECT_EQ(RValue_Kind(Object_FindMemberIfPresent(bound, "event", &found)), KIND_OBJECT);
    // The name is dropped once binding has been done, and the same holds below for the moment
    // whose script was not found.
    EXPECT_EQ(bound->m_eventName, nullptr);
    auto* unbound = static_cast<CMomentEventKey*>(q->m_momentKeyframes->At(1)->FirstKey());
    EXPECT_EQ(Object_FindMemberIfPresent(unbound, "event", &found)->real, -1.0);
    EXPECT_EQ(unbound->m_eventName, nullptr);
}

TEST_F(SequenceChunksTest, RecordsThatRunPastTheFileFailTheLoad)
{
    // The sequence's entry offset is moved to the last bytes of the file: the record is cut short.
    auto bytes = Build([](datapack::FormWriter& f) {
        SeqRecord s;
        s.name = "seq";
        datapack::WriteSEQN(f, {s});
    });
    const auto chunks = datapack::ListChunks(bytes);
    uint32_t seqn = 0;
    for (const auto& c : chunks)
        if (c.tag == "SEQN") seqn = c.offset;
    // Zero means that the chunk was not found; the writes below would then damage the start of the
    // file instead.
    ASSERT_NE(seqn, 0u);
    // Just 8 bytes are left from this offset to the end of the file, far fewer than a sequence
    // record needs.
    const uint32_t cut = static_cast<uint32_t>(bytes.size()) - 8;
    // The first entry offset lies 8 bytes into the chunk and is stored lowest byte first, so
    // 0x1234 is written as 34 12 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[seqn + 8 + i] = static_cast<uint8_t>(cut >> (8 * i));
    EXPECT_FALSE(Load(bytes));
    EXPECT_NE(GameData_LastError().find("SEQN"), std::string::npos) << GameData_LastError();

    // A curve whose point count runs past the file.
    auto curves = Build([](datapack::FormWriter& f) {
        CurveRecord c;
        c.name = "c";
        c.channels.push_back({"x", 0, 16, {{0, 0}}});
        datapack::WriteACRV(f, {c});
    });
    // ACRV is the second chunk of the file that Build makes here.
    const uint32_t acrv = datapack::ListChunks(curves)[1].offset;
    // entry offset -> name, skipped word, channel count, channel name, type, iterations, point count
    const uint32_t entry = GameData_U32(curves.data() + acrv + 8);
    // Six words of 4 bytes come before the point count, hence 24. With 0x7F in each of its bytes
    // the count is 2139062143, still positive as a signed number, so a test for negative counts
    // would not catch it.
    for (int i = 0; i < 4; ++i)
        curves[entry + 24 + i] = 0x7F;
    // The message of the first failed load is cleared, so that the ACRV looked for below has to
    // come from the second load.
    GameData_ClearLoadError();
    EXPECT_FALSE(Load(curves));
    EXPECT_NE(GameData_LastError().find("ACRV"), std::string::npos) << GameData_LastError();
}

} // namespace
