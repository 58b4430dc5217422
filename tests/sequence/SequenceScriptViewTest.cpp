// The sequence and curve families as scripts see them: properties read and written through the variable access of
// compiled code, with element indices, the list rules, conversions, side effects and error texts.
#include "SequenceFixture.h"

#include "core/RefDynamicArrayOfRValue.h"
#include "core/VariableNames.h"
#include "script/VariableAccess.h"
#include "sequence/AnimCurve.h"
#include "sequence/Keyframes.h"
#include "sequence/SequenceInstance.h"

namespace {

// Fixture for reading and writing properties by name through Variable_GetOfObject and
// Variable_SetOfObject. Get and Set turn a thrown ZBQILException into its text, so a test compares
// plain strings and "" means that nothing was thrown. Many tests then look at the C++ fields too,
// because several bad writes are ignored without an exception.
class SequenceScriptViewTest : public SequenceFixture
{
protected:
    // Built-in variables are looked up first; a negative result falls back to the id of an
    // ordinary variable name. The same helper therefore serves both kinds of property name.
    static int32_t Id(const char* name)
    {
        int32_t id = Code_Variable_FindBuiltIn(name);
        return id >= 0 ? id : Code_Variable_GetId(name);
    }
    // Without an error pointer, an exception fails the running test and names the property. With
    // one, the text is handed back instead, and a successful read overwrites it with "", so one
    // string can be reused for several reads.
    static RValue Get(ZBObjectBase* o, const char* name, int32_t index = ARRAY_INDEX_NONE, std::string* error = nullptr)
    {
        RValue out = RValue_MakeUndefined();
        std::string e;
        try {
            Variable_GetOfObject(o, Id(name), index, &out, false, false);
        } catch (const ZBQILException& x) {
            e = MessageOf(x);
        }
        if (error != nullptr) *error = e;
        else EXPECT_EQ(e, "") << name;
        return out;
    }
    // A value of any kind other than KIND_REAL becomes NAN, which compares unequal to everything,
    // so an EXPECT_EQ on the result fails. Integer properties such as traits have to be read with
    // Get.
    static double GetReal(ZBObjectBase* o, const char* name, int32_t index = ARRAY_INDEX_NONE)
    {
        RValue v = Get(o, name, index);
        const double r = RValue_Kind(&v) == KIND_REAL ? v.real : NAN;
        RValue_Free(&v);
        return r;
    }
    // Gives null for anything that is not an object. Where a property answers -1 for "no object",
    // the tests read it with GetReal instead.
    static ZBObjectBase* GetObject(ZBObjectBase* o, const char* name, int32_t index = ARRAY_INDEX_NONE)
    {
        RValue v = Get(o, name, index);
        return RValue_Kind(&v) == KIND_OBJECT ? v.obj : nullptr;
    }
    // The objects of an array value, in order.
    static std::vector<ZBObjectBase*> Objects(ZBObjectBase* o, const char* name)
    {
        RValue v = Get(o, name);
        std::vector<ZBObjectBase*> out;
        EXPECT_EQ(RValue_Kind(&v), KIND_ARRAY) << name;
        // A value that is not an array has already failed the expectation above and gives an empty
        // vector. An element that is not an object becomes null rather than being skipped, so the
        // positions still match the script array.
        if (RValue_Kind(&v) == KIND_ARRAY && v.arr != nullptr)
            for (int32_t i = 0; i < v.arr->m_length; ++i)
                out.push_back(RValue_Kind(&v.arr->m_elements[i]) == KIND_OBJECT ? v.arr->m_elements[i].obj : nullptr);
        RValue_Free(&v);
        return out;
    }
    // Reads a whole array as numbers, converting each element with RValue_ToReal. The overload
    // further down goes the other way and builds an array value to write.
    static std::vector<double> Reals(ZBObjectBase* o, const char* name)
    {
        RValue v = Get(o, name);
        std::vector<double> out;
        EXPECT_EQ(RValue_Kind(&v), KIND_ARRAY) << name;
        if (RValue_Kind(&v) == KIND_ARRAY && v.arr != nullptr)
            for (int32_t i = 0; i < v.arr->m_length; ++i)
                out.push_back(RValue_ToReal(&v.arr->m_elements[i]));
        RValue_Free(&v);
        return out;
    }
    // Consumes the value: it is freed here whether or not the write threw, so a caller must not
    // free or reuse what it passed in. Returns the exception text, or "" if there was none.
    static std::string Set(ZBObjectBase* o, const char* name, RValue value, int32_t index = ARRAY_INDEX_NONE)
    {
        std::string e;
        try {
            Variable_SetOfObject(o, Id(name), index, &value);
        } catch (const ZBQILException& x) {
            e = MessageOf(x);
        }
        RValue_Free(&value);
        return e;
    }
    // Builds a script array and frees each source value once it has been stored. The array is made
    // before the loop, so an empty list still gives an array value, which the tests use to clear
    // lists.
    static RValue Array(std::vector<RValue> values)
    {
        RValue a = RValue_MakeUndefined();
        RValue_MakeNewArray(&a);
        for (size_t i = 0; i < values.size(); ++i) {
            RValue_SetArrayElement(&a, &values[i], nullptr, static_cast<int32_t>(i));
            RValue_Free(&values[i]);
        }
        return a;
    }
    static RValue Reals(std::vector<double> values)
    {
        std::vector<RValue> v;
        for (double d : values)
            v.push_back(RValue_MakeReal(d));
        return Array(std::move(v));
    }
    // Fills in kind and pointer by hand to wrap an existing object as a value.
    static RValue O(ZBObjectBase* o)
    {
        RValue v = RValue_MakeUndefined();
        v.kind = KIND_OBJECT;
        v.obj = o;
        return v;
    }
    // Held by the global object (when there is one), as script variables would hold them.
    template <typename T> static T* Keep(T* o)
    {
        static int n = 0;
        if (ZBObjectBase* global = GC_GetGlobalObject())
            global->AddObject(("held_" + std::to_string(n++)).c_str(), o, 0);
        return o;
    }
};

TEST_F(SequenceScriptViewTest, ClassesAndPrototypes)
{
    struct Case
    {
        ZBObjectBase* object;
        const char* className;
        const char* prototypeName;
    };
    // Class and prototype names are compared exactly. Each prototype name is the class name plus
    // "Prototype", except for the colour track, whose prototype is SequenceColourPrototype,
    // without "Track".
    const Case cases[] = {
        {Keep(new CSequence()), "Sequence", "SequencePrototype"},
        {Keep(SequenceTrack_Create(SEQ_TRACK_GRAPHIC)), "SequenceTrack", "SequenceTrackPrototype"},
        {Keep(SequenceTrack_Create(SEQ_TRACK_CLIPMASK)), "SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype"},
        {Keep(SequenceTrack_Create(SEQ_TRACK_REAL)), "SequenceRealTrack", "SequenceRealTrackPrototype"},
        {Keep(SequenceTrack_Create(SEQ_TRACK_COLOUR)), "SequenceColourTrack", "SequenceColourPrototype"},
        {Keep(new Keyframe(SEQ_KEY_GRAPHIC)), "SequenceKeyframe", "SequenceKeyframePrototype"},
        {Keep(SequenceKey_Create(SEQ_KEY_MOMENT)), "SequenceKeyframeData", "SequenceKeyframeDataPrototype"},
        {Keep(SequenceKey_Create(SEQ_KEY_AUDIO)), "SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype"},
        {Keep(new CAnimCurve()), "AnimationCurve", "AnimationCurvePrototype"},
        {Keep(new CAnimCurveChannel()), "AnimationCurveChannel", "AnimationCurveChannelPrototype"},
        {Keep(new CCurvePoint()), "CurvePoint", "CurvePointPrototype"},
        {Keep(new TrackEvalNode()), "SequenceEvalNode", "SequenceEvalNodePrototype"},
        {SequenceInstance_Create(), "SequenceInstance", "SequenceInstancePrototype"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.object->m_className, c.className);
        // An ASSERT, because the next line goes through the prototype pointer.
        ASSERT_NE(c.object->m_prototype, nullptr) << c.className;
        EXPECT_STREQ(c.object->m_prototype->m_className, c.prototypeName);
    }
    // One prototype per class.
    auto* other = Keep(new CSequence());
    EXPECT_EQ(other->m_prototype, cases[0].object->m_prototype);
    // Read-only properties refuse writes.
    EXPECT_EQ(Set(cases[1].object, "type", N(3)), "Unable to set property");
    // The field is read directly to show that the refused write did not change it on the way to
    // the error.
    EXPECT_EQ(static_cast<CSequenceBaseTrack*>(cases[1].object)->m_type, SEQ_TRACK_GRAPHIC);
}

// Two ways of handling a bad number are pinned here. Mode properties print a message and keep the
// old value, while length and volume clamp negatives to 0. None of these raises an exception, so
// the fields and the log have to be checked.
TEST_F(SequenceScriptViewTest, SequenceScalarsClampAndPrintOutOfBoundsModes)
{
    auto* s = Keep(new CSequence());
    EXPECT_EQ(Set(s, "name", S("intro")), "");
    EXPECT_STREQ(s->m_name, "intro");
    RValue name = Get(s, "name");
    ASSERT_EQ(RValue_Kind(&name), KIND_STRING);
    EXPECT_STREQ(name.str->m_text, "intro");
    RValue_Free(&name);

    EXPECT_EQ(Set(s, "loopmode", N(2)), "");
    EXPECT_EQ(s->m_loopmode, 2);
    // One value past each end of the range. Both writes return "" although neither takes effect.
    EXPECT_EQ(Set(s, "loopmode", N(3)), "");
    EXPECT_EQ(Set(s, "loopmode", N(-1)), "");
    EXPECT_EQ(s->m_loopmode, 2) << "out-of-bounds modes are printed and ignored";
    const std::string log = DebugLog();
    // The rejected value is printed as a real with six decimals, so 3 appears as 3.000000.
    EXPECT_NE(log.find("Trying to set loopmode property of sequence to out-of-bounds value 3.000000\n"), std::string::npos);
    EXPECT_NE(log.find("Trying to set loopmode property of sequence to out-of-bounds value -1.000000\n"), std::string::npos);
    EXPECT_EQ(Set(s, "playbackSpeedType", N(4)), "");
    // Nothing valid was written before, so this is still the starting value.
    EXPECT_EQ(s->m_playbackSpeedType, 0);
    EXPECT_NE(DebugLog().find("playbackSpeedType property of sequence to out-of-bounds value 4.000000"), std::string::npos);

    EXPECT_EQ(Set(s, "length", N(-4)), "");
    EXPECT_EQ(s->m_length, 0.0f);
    EXPECT_EQ(Set(s, "length", N(90)), "");
    EXPECT_EQ(GetReal(s, "length"), 90.0);
    EXPECT_EQ(Set(s, "volume", N(-1)), "");
    EXPECT_EQ(s->m_volume, 0.0f);
    EXPECT_EQ(Set(s, "playbackSpeed", N(12.5)), "");
    EXPECT_EQ(s->m_playbackSpeed, 12.5f);

    std::string error;
    // Index 0 counts as an index; only ARRAY_INDEX_NONE asks for the whole property.
    Get(s, "length", 0, &error);
    EXPECT_EQ(error, "trying to index a property which is not an array");
    // The keyframe list of a sequence refuses an index even though its whole value is an array.
    // The "keyframes" property of a track does accept one.
    Get(s, "messageEventKeyframes", 0, &error);
    EXPECT_EQ(error, "trying to index a property which is not an array");
    EXPECT_EQ(Set(s, "xorigin", N(3), 1), "trying to index a property which is not an array");
}

TEST_F(SequenceScriptViewTest, TrackListsOfSequencesReverseAndOfTracksKeepOrderAndParent)
{
    auto* s = Keep(new CSequence());
    auto* a = Keep(SequenceTrack_Create(SEQ_TRACK_GRAPHIC));
    auto* b = Keep(SequenceTrack_Create(SEQ_TRACK_REAL));
    auto* c = Keep(SequenceTrack_Create(SEQ_TRACK_AUDIO));
    EXPECT_EQ(Set(s, "tracks", Array({O(a), O(b), O(c)})), "");
    // Writing a, b, c to a sequence gives c, b, a when read back. Writing back the result of a
    // read would therefore turn the order round again.
    EXPECT_EQ(Objects(s, "tracks"), (std::vector<ZBObjectBase*>{c, b, a}));
    EXPECT_EQ(a->m_parent, nullptr) << "a sequence's tracks keep their parent";
    // Indices follow the reversed order, so a, written first, is element 2.
    EXPECT_EQ(GetObject(s, "tracks", 2), a);
    std::string error;
    Get(s, "tracks", 3, &error);
    EXPECT_EQ(error, "trying to access index 3 from an array with 3 elements");

    // A track lives in one list: the group gets tracks of its own.
    auto* g = Keep(SequenceTrack_Create(SEQ_TRACK_GROUP));
    auto* d = Keep(SequenceTrack_Create(SEQ_TRACK_GRAPHIC));
    auto* e = Keep(SequenceTrack_Create(SEQ_TRACK_REAL));
    auto* f = Keep(SequenceTrack_Create(SEQ_TRACK_AUDIO));
    EXPECT_EQ(Set(g, "tracks", Array({O(d), O(e), O(f)})), "");
    EXPECT_EQ(Objects(g, "tracks"), (std::vector<ZBObjectBase*>{d, e, f}));
    // Unlike a sequence, a track that receives a list becomes the parent of its entries.
    for (auto* t : {d, e, f})
        EXPECT_EQ(t->m_parent, g);
    // Goes in at the head, which is why g comes first in the list checked below, ahead of c, b and
    // a.
    s->PushTrackFront(g);

    // The list errors, each leaving the list as it was.
    EXPECT_EQ(Set(s, "tracks", O(a), 0), "Can't currently set an individual element of the tracks property");
    // Entry 0 is a valid track and entry 1 is not. The error names the position of the bad entry,
    // and the good one before it must not have been linked in by then.
    EXPECT_EQ(Set(s, "tracks", Array({O(a), N(4)})), "Entry 1 in array passed to tracks property is not a track");
    // Being an object is not enough: a keyframe is refused just as a number is.
    EXPECT_EQ(Set(s, "tracks", Array({O(a), O(new Keyframe(SEQ_KEY_REAL))})),
              "Entry 1 in array passed to tracks property is not a track");
    EXPECT_EQ(Set(s, "tracks", Array({O(a), O(a)})), "Entry 1 in array passed to tracks property is not a track")
        << "a track twice would close the list into a loop";
    // d is already a child of g, so accepting g under d would make the hierarchy circular.
    EXPECT_EQ(Set(d, "tracks", Array({O(g)})), "Entry 0 in array passed to tracks property is not a track")
        << "a track cannot hold its own parent";
    EXPECT_EQ(Objects(s, "tracks"), (std::vector<ZBObjectBase*>{g, c, b, a}));
    EXPECT_EQ(Set(s, "tracks", N(5)), "") << "a value that is not an array changes nothing";
    EXPECT_EQ(Objects(s, "tracks").size(), 4u);
    // An empty array clears the list, whereas the number above left it alone.
    EXPECT_EQ(Set(s, "tracks", Array({})), "");
    EXPECT_EQ(s->m_firstTrack, nullptr);
}

TEST_F(SequenceScriptViewTest, TrackNamesTagsLinksAndClipMaskParts)
{
    auto* t = Keep(SequenceTrack_Create(SEQ_TRACK_REAL));
    // The subtype is derived from the name whenever the name is written. Case does not matter,
    // since "POSITION" and "Image_Blend" both match, but the whole name must match: "positions"
    // gives 0, as does the empty name.
    const struct
    {
        const char* name;
        int32_t subType;
    } names[] = {{"POSITION", 14}, {"Image_Blend", 20}, {"gain", 5}, {"mask", 12}, {"positions", 0}, {"", 0}};
    for (const auto& n : names) {
        EXPECT_EQ(Set(t, "name", S(n.name)), "");
        EXPECT_EQ(GetReal(t, "subType"), n.subType) << n.name;
    }
    // The subtype can only change by way of the name.
    EXPECT_EQ(Set(t, "subType", N(3)), "Unable to set property");

    EXPECT_EQ(GetReal(t, "visible"), 1.0);
    EXPECT_EQ(Set(t, "visible", N(0)), "");
    // Visibility is stored as the presence of a tag: writing 0 adds TRACK_TAG_INVISIBLE and
    // writing 1 takes it away again.
    EXPECT_NE(t->FindTag(TRACK_TAG_INVISIBLE), nullptr);
    EXPECT_EQ(GetReal(t, "visible"), 0.0);
    EXPECT_EQ(Set(t, "visible", N(1)), "");
    EXPECT_EQ(t->FindTag(TRACK_TAG_INVISIBLE), nullptr);
    EXPECT_EQ(Set(t, "enabled", N(0)), "");
    EXPECT_FALSE(t->IsEnabled());
    // Enabled and visible are independent, so disabling the track leaves it visible.
    EXPECT_TRUE(t->IsVisible());

    EXPECT_EQ(Set(t, "traits", N(7)), "");
    // Read with Get because the value comes back as KIND_INT32, which GetReal would turn into NAN.
    RValue traits = Get(t, "traits");
    EXPECT_EQ(RValue_Kind(&traits), KIND_INT32);
    EXPECT_EQ(RValue_ToInt32(&traits), 7);

    EXPECT_EQ(Set(t, "interpolation", N(1)), "");
    // 1 is accepted and 2 is out of bounds. The second write is printed and ignored, like the
    // modes of a sequence.
    EXPECT_EQ(Set(t, "interpolation", N(2)), "");
    EXPECT_EQ(static_cast<CSequenceParameterTrack*>(t)->m_interpolation, 1);
    EXPECT_NE(DebugLog().find("Trying to set interpolation property of track to out-of-bounds value 2.000000\n"),
              std::string::npos);

    // A linked track reads and writes the keyframes of the track it links to.
    auto* target = Keep(SequenceTrack_Create(SEQ_TRACK_REAL));
    auto* linked = Keep(SequenceTrack_Create(SEQ_TRACK_REAL));
    // The link is made by track id, not by pointer; the "linkedTrack" property turns the id back
    // into the object.
    linked->AddTag(new TagLink(target->m_trackId));
    EXPECT_EQ(GetReal(linked, "linked"), 1.0);
    EXPECT_EQ(GetObject(linked, "linkedTrack"), target);
    EXPECT_EQ(GetReal(t, "linked"), 0.0);
    // An unlinked track answers -1 here, not undefined.
    EXPECT_EQ(GetReal(t, "linkedTrack"), -1.0);
    auto* k = Keep(new Keyframe(SEQ_KEY_REAL));
    EXPECT_EQ(Set(linked, "keyframes", Array({O(k)})), "");
    // The write lands in the store of the target, and the linked track's own store stays empty.
    // Code that goes to GetKeyframeStore directly does not follow the link.
    EXPECT_EQ(target->GetKeyframeStore()->GetKeyframeCount(), 1);
    EXPECT_EQ(linked->GetKeyframeStore()->GetKeyframeCount(), 0);
    EXPECT_EQ(GetObject(linked, "keyframes", 0), k);

    auto* clip = Keep(static_cast<CSequenceClipMaskTrack*>(SequenceTrack_Create(SEQ_TRACK_CLIPMASK)));
    auto* subject = Keep(SequenceTrack_Create(SEQ_TRACK_CLIPMASK_SUBJECT));
    auto* mask = Keep(SequenceTrack_Create(SEQ_TRACK_CLIPMASK_MASK));
    EXPECT_EQ(GetReal(clip, "subject"), -1.0);
    EXPECT_EQ(Set(clip, "subject", O(subject)), "");
    EXPECT_EQ(GetObject(clip, "subject"), subject);
    EXPECT_EQ(clip->m_mask, nullptr) << "the mask is left as it was";
    // The kind of track is checked as well: a subject track cannot serve as the mask.
    EXPECT_EQ(Set(clip, "mask", O(subject)), "Attempting to set mask track to an invalid value");
    EXPECT_EQ(Set(clip, "subject", N(3)), "Attempting to set subject track to an invalid value");
    EXPECT_EQ(Set(clip, "mask", O(mask)), "");
    EXPECT_EQ(clip->m_mask, mask);
    EXPECT_EQ(clip->m_subject, subject);
    // A group track has no keyframes.
    auto* group = Keep(SequenceTrack_Create(SEQ_TRACK_GROUP));
    // Reading gives -1, but writing raises an error even for an empty array, because there is no
    // store to put the keyframes in.
    EXPECT_EQ(GetReal(group, "keyframes"), -1.0);
    EXPECT_EQ(Set(group, "keyframes", Array({})), "Track data is corrupted");
}

TEST_F(SequenceScriptViewTest, KeyframeListsAndChannels)
{
    auto* s = Keep(new CSequence());
    auto* k1 = Keep(new Keyframe(SEQ_KEY_MESSAGE));
    auto* k2 = Keep(new Keyframe(SEQ_KEY_MESSAGE));
    // k1 is given a later frame and still put first in the array, so a store that sorted by frame
    // would swap the two.
    k1->m_frame = 9;
    // Neither sorted nor checked for equal frames.
    EXPECT_EQ(Set(s, "messageEventKeyframes", Array({O(k1), O(k2)})), "");
    EXPECT_EQ(s->m_messageEventKeyframes->GetKeyframeCount(), 2);
    EXPECT_EQ(s->m_messageEventKeyframes->At(0), k1);
    EXPECT_EQ(Objects(s, "messageEventKeyframes"), (std::vector<ZBObjectBase*>{k1, k2}));
    EXPECT_EQ(Set(s, "messageEventKeyframes", Array({O(k1)}), 0),
              "Can't currently set an individual element of the keyframes property");
    EXPECT_EQ(Set(s, "messageEventKeyframes", Array({O(k1), N(1)})),
              "Invalid value found in keyframe array passed to keyframes property");
    // k1 is a real keyframe and was accepted by the message store above. Here the type of its keys
    // decides.
    EXPECT_EQ(Set(s, "momentKeyframes", Array({O(k1)})),
              "Invalid value found in keyframe array passed to keyframes property")
        << "a keyframe of message keys does not go into the store of moments";
    EXPECT_EQ(s->m_momentKeyframes->GetKeyframeCount(), 0);
    // Taken away by hand to reach the branch for a sequence without this store: a read answers -1,
    // a write raises an error.
    s->m_momentKeyframes = nullptr;
    EXPECT_EQ(GetReal(s, "momentKeyframes"), -1.0);
    EXPECT_EQ(Set(s, "momentKeyframes", Array({})), "Sequence data is corrupted");

    // Keyframe scalars and channels.
    auto* k = Keep(new Keyframe(SEQ_KEY_GRAPHIC));
    EXPECT_EQ(Set(k, "frame", N(4.5)), "");
    EXPECT_EQ(Set(k, "length", N(2)), "");
    EXPECT_EQ(Set(k, "stretch", N(1)), "");
    EXPECT_EQ(Set(k, "disabled", RValue_MakeBool(true)), "");
    EXPECT_EQ(k->m_frame, 4.5f);
    EXPECT_EQ(k->m_length, 2.0f);
    EXPECT_TRUE(k->m_stretch);
    EXPECT_TRUE(k->m_disabled);
    EXPECT_EQ(GetReal(k, "stretch"), 1.0);
    auto* a = Keep(SequenceKey_Create(SEQ_KEY_GRAPHIC));
    auto* b = Keep(SequenceKey_Create(SEQ_KEY_GRAPHIC));
    auto* c = Keep(SequenceKey_Create(SEQ_KEY_GRAPHIC));
    // Channels 3, 1, 3: a goes in under 3, b under 1, then c takes the place of a. Two keys
    // remain, and reading them gives b (1) before c (3), not the order in which they were written.
    a->m_channel = 3;
    b->m_channel = 1;
    c->m_channel = 3;
    EXPECT_EQ(Set(k, "channels", Array({O(a), O(b), O(c)})), "");
    EXPECT_EQ(k->m_channels->Count(), 2) << "a later key of the same channel replaces the earlier one";
    EXPECT_EQ(k->FindKey(3), c);
    EXPECT_EQ(Objects(k, "channels"), (std::vector<ZBObjectBase*>{b, c})) << "sorted by channel";
    std::string error;
    Get(k, "channels", 2, &error);
    EXPECT_EQ(error, "trying to access index 2 from an array with 2 elements");
    // k is a keyframe, which holds channels but is not itself one.
    EXPECT_EQ(Set(k, "channels", Array({O(a), O(k)})),
              "Entry 1 in array passed to channels property is not an keyframe channel");
    EXPECT_EQ(Set(k, "channels", Array({O(SequenceKey_Create(SEQ_KEY_REAL))})),
              "Entry 0 in array passed to channels property is not an keyframe channel")
        << "a real key would be read as a sprite key";
    // Still 2 after both refusals, although a was a valid entry ahead of the bad one in the first
    // array.
    EXPECT_EQ(k->m_channels->Count(), 2);

    // A track's keyframes: element 0 is the first keyframe.
    auto* track = Keep(SequenceTrack_Create(SEQ_TRACK_GRAPHIC));
    EXPECT_EQ(Set(track, "keyframes", Array({O(k)})), "");
    EXPECT_EQ(GetObject(track, "keyframes", 0), k);
    // The keyframe store is an object scripts can read as well, and it answers the same property
    // with the same element.
    EXPECT_EQ(GetObject(track->GetKeyframeStore(), "keyframes", 0), k);
    Get(track, "keyframes", 1, &error);
    EXPECT_EQ(error, "trying to access index 1 from an array with 1 elements");
}

TEST_F(SequenceScriptViewTest, KeyValuesColoursAndCurves)
{
    auto* colour = Keep(static_cast<CColorTrackKey*>(SequenceKey_Create(SEQ_KEY_COLOUR)));
    auto* curve = Keep(AnimCurve_Add());
    // The key refers to the curve by its table index; reading "curve" looks the object up again.
    colour->m_curveIndex = curve->m_index;
    EXPECT_EQ(GetObject(colour, "curve"), curve);
    // The array runs alpha, red, green, blue, while the packed value holds alpha in the top byte
    // and red in the lowest. So {1, 1, 0, 0}, opaque red, becomes 0xFF0000FF.
    EXPECT_EQ(Set(colour, "colour", Reals({1, 1, 0, 0})), "");
    EXPECT_EQ(colour->m_colour, 0xFF0000FFu);
    EXPECT_EQ(colour->m_curveIndex, -1) << "a written colour replaces the curve";
    // Both spellings reach the same field, and the read gives back the order that was written.
    EXPECT_EQ(Reals(colour, "color"), (std::vector<double>{1, 1, 0, 0}));
    // Components above 1 wrap instead of clamping: 1.2 * 255 = 306 = 0x132, and the low byte 0x32
    // is 50.
    EXPECT_EQ(Set(colour, "color", Reals({1.2, 0, 0, 0})), "");
    EXPECT_EQ(colour->m_colour >> 24, 50u) << "306 & 255";
    EXPECT_EQ(Set(colour, "colour", Reals({1, 1, 0})), "Invalid array passed to color property");
    // A plain number is taken as the packed colour. In 0x80FF0000 the byte below alpha is blue, so
    // element 3 reads 0xFF / 255 = 1.
    EXPECT_EQ(Set(colour, "colour", N(0x80FF0000)), "");
    EXPECT_EQ(colour->m_colour, 0x80FF0000u);
    EXPECT_NEAR(GetReal(colour, "colour", 3), 1.0, 1e-6) << "blue";
    std::string error;
    Get(colour, "colour", 4, &error);
    EXPECT_EQ(error, "trying to access index 4 from an array with 4 elements");

    // Real keys: a value removes the curve; a curve is owned or referred to by index; anything else is refused.
    auto* real = Keep(static_cast<CRealTrackKey*>(SequenceKey_Create(SEQ_KEY_REAL)));
    EXPECT_EQ(GetReal(real, "curve"), -1.0);
    // This curve came from AnimCurve_Add and has a table index, so the key stores the index and
    // embeds nothing.
    EXPECT_EQ(Set(real, "curve", O(curve)), "");
    EXPECT_EQ(real->m_curveIndex, curve->m_index);
    EXPECT_EQ(real->m_hasEmbeddedCurve, 0);
    // A curve that was not added to the table has no index to refer to, so the key embeds the
    // object itself. The two forms exclude each other: embedding sets m_curveIndex to -1, and
    // going back to an index clears m_embeddedCurve.
    auto* own = Keep(new CAnimCurve());
    EXPECT_EQ(Set(real, "curve", O(own)), "");
    EXPECT_EQ(real->m_hasEmbeddedCurve, 1);
    EXPECT_EQ(real->m_embeddedCurve, own);
    EXPECT_EQ(real->m_curveIndex, -1);
    EXPECT_EQ(GetObject(real, "curve"), own);
    EXPECT_EQ(Set(real, "curve", N(curve->m_index)), "") << "a number names a curve of the table";
    EXPECT_EQ(real->m_curveIndex, curve->m_index);
    EXPECT_EQ(real->m_embeddedCurve, nullptr);
    // Three refusals: a number with no curve behind it, an object that is not a curve, and a
    // string.
    EXPECT_EQ(Set(real, "curve", N(77)), "Invalid curve passed to curve property of keyframe channel");
    EXPECT_EQ(Set(real, "curve", O(real)), "Invalid curve passed to curve property of keyframe channel");
    EXPECT_EQ(Set(real, "curve", S("x")), "Invalid curve passed to curve property of keyframe channel");
    EXPECT_EQ(real->m_curveIndex, curve->m_index) << "a refused curve leaves the key as it was";
    // Writing a value drops the curve, so the property answers -1 afterwards.
    EXPECT_EQ(Set(real, "value", N(3)), "");
    EXPECT_EQ(real->m_value, 3.0f);
    EXPECT_EQ(GetReal(real, "curve"), -1.0);

    // Messages: copies of the texts; non-strings refused.
    auto* message = Keep(static_cast<CMessageEventKey*>(SequenceKey_Create(SEQ_KEY_MESSAGE)));
    EXPECT_EQ(Set(message, "events", Array({S("go"), S("stop")})), "");
    ASSERT_EQ(message->m_events.size(), 2u);
    EXPECT_STREQ(message->m_events[1], "stop");
    RValue e1 = Get(message, "events", 1);
    EXPECT_STREQ(e1.str->m_text, "stop");
    RValue_Free(&e1);
    Get(message, "events", 2, &error);
    // Events word this error differently from the colour and keyframe lists, "entry" in place of
    // "index". Scripts see the text, so each wording is pinned as it is.
    EXPECT_EQ(error, "Trying to access entry 2 in an array with 2 elements");
    EXPECT_EQ(Set(message, "events", Array({S("a"), N(1)})), "Entry 1 in array passed to events property is not a string");
    EXPECT_EQ(message->m_events.size(), 2u);

    // Sequence keys name sequences of the table.
    auto* seqKey = Keep(static_cast<CSequenceTrackKey*>(SequenceKey_Create(SEQ_KEY_SEQUENCE)));
    auto* nested = new CSequence();
    // The key stores an index, so the sequence needs its table index before it can be assigned to
    // one.
    nested->m_index = Sequence_AddToTable(nested);
    EXPECT_EQ(GetReal(seqKey, "sequence"), -1.0);
    EXPECT_EQ(Set(seqKey, "sequence", O(nested)), "");
    EXPECT_EQ(seqKey->m_sequence, nested->m_index);
    EXPECT_EQ(GetObject(seqKey, "sequence"), nested);
    EXPECT_EQ(Set(seqKey, "sequence", N(50)), "Invalid sequence passed to sequence property of keyframe channel");

    // Plain fields.
    auto* audio = Keep(static_cast<CAudioTrackKey*>(SequenceKey_Create(SEQ_KEY_AUDIO)));
    // The fraction is cut off, not rounded: 4.7 becomes 4.
    EXPECT_EQ(Set(audio, "soundIndex", N(4.7)), "");
    EXPECT_EQ(Set(audio, "playbackMode", N(1)), "");
    EXPECT_EQ(Set(audio, "channel", N(2)), "");
    EXPECT_EQ(audio->m_soundIndex, 4);
    EXPECT_EQ(audio->m_playbackMode, 1);
    EXPECT_EQ(GetReal(audio, "channel"), 2.0);
    auto* text = Keep(static_cast<CStringTrackKey*>(SequenceKey_Create(SEQ_KEY_STRING)));
    // A number is converted to text, where the events above refuse one.
    EXPECT_EQ(Set(text, "value", N(12)), "");
    EXPECT_STREQ(text->m_value, "12");
}

TEST_F(SequenceScriptViewTest, EvalNodeColoursMatrixAndKindFields)
{
    auto* n = Keep(new TrackEvalNode());
    // The fields hold red, green, blue, alpha. Four different values make any change of order
    // visible.
    n->m_colorMultiply[0] = 1.0f;
    n->m_colorMultiply[1] = 0.5f;
    n->m_colorMultiply[2] = 0.25f;
    n->m_colorMultiply[3] = 0.0f;
    RValue read = Get(n, "colormultiply");
    // Reading and writing back is not neutral here. The read gives {0, 1, 0.5, 0.25} with alpha in
    // front, and the write stores these four as they come, so every component moves up one place.
    // Set frees the value that was read.
    EXPECT_EQ(Set(n, "colourmultiply", read), "");
    EXPECT_EQ((std::vector<float>(n->m_colorMultiply, n->m_colorMultiply + 4)),
              (std::vector<float>{0.0f, 1.0f, 0.5f, 0.25f}))
        << "the whole read is alpha-first, the whole write red-first";
    // A whole write also marks the parameter as set in m_setParams; the bits are compared under a
    // mask because others may be set too.
    EXPECT_EQ(n->m_setParams & 0x100400u, 0x100400u);
    // An indexed read takes the field at that position without moving alpha to the front: element
    // 1 is m_colorMultiply[1], now 1. Element 1 of a whole read would be m_colorMultiply[0], which
    // is 0.
    EXPECT_EQ(GetReal(n, "colormultiply", 1), 1.0);

    // 255 is 0x000000FF as a packed colour: red is full and the other bytes, alpha included, are
    // 0.
    EXPECT_EQ(Set(n, "coloradd", N(255)), "");
    EXPECT_EQ((std::vector<float>(n->m_colorAdd, n->m_colorAdd + 4)), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(n->m_colorMultiply[1], 1.0f) << "the multiply colour is left as it was";
    EXPECT_EQ(n->m_setParams & 0x200u, 0x200u);
    EXPECT_EQ(Set(n, "coloradd", Reals({1, 2})), "Invalid array passed to colorAdd property");
    EXPECT_EQ(Set(n, "coloradd", N(1), 4), "Trying to access index 4 from an array with 4 elements");

    // Transform fields rebuild the matrix; origins and image fields set their override bits.
    EXPECT_EQ(Set(n, "posx", N(10)), "");
    EXPECT_EQ(Set(n, "xorigin", N(2)), "");
    EXPECT_EQ(n->m_overrides & 0x01, 0x01);
    // Element 12 holds the x translation: 10 - 2 = 8. The matrix must be rebuilt after either
    // write for this to be right.
    EXPECT_EQ(GetReal(n, "matrix", 12), 8.0) << "translation x = posx - xorigin";
    EXPECT_EQ(Set(n, "imageindex", N(3)), "");
    EXPECT_EQ(Set(n, "width", N(3)), "");
    // Compared without a mask, so it also shows that posx set no override bit.
    EXPECT_EQ(n->m_overrides, 0x01 | 0x08 | 0x10);
    std::vector<double> m(16, 0.0);
    m[0] = m[5] = m[10] = m[15] = 2.0;
    // Cleared so that the exact comparison below sees only the bits set by writing the matrix.
    n->m_setParams = 0;
    EXPECT_EQ(Set(n, "matrix", Reals(m)), "");
    EXPECT_EQ(n->m_matrix.m[5], 2.0f);
    EXPECT_EQ(n->m_setParams, 0x8C100u);
    EXPECT_EQ(Set(n, "matrix", Reals({1, 2})), "Invalid array passed to matrix property");
    std::string error;
    Get(n, "matrix", 16, &error);
    EXPECT_EQ(error, "trying to access index 16 from an array with 16 elements");

    // Kind fields answer only for their track type.
    EXPECT_EQ(GetReal(n, "instanceID"), -4.0);
    EXPECT_EQ(GetReal(n, "spriteIndex"), -1.0);
    n->m_track = Keep(SequenceTrack_Create(SEQ_TRACK_GRAPHIC));
    // Set through the field because scripts may not write it, as the last check shows.
    n->m_spriteIndex = 6;
    EXPECT_EQ(GetReal(n, "spriteIndex"), 6.0);
    EXPECT_EQ(GetObject(n, "track"), n->m_track);
    EXPECT_EQ(GetReal(n, "parent"), -1.0);
    EXPECT_EQ(Set(n, "spriteIndex", N(1)), "Unable to set property");
}

TEST_F(SequenceScriptViewTest, InstancePropertiesClampAndReportBadSequences)
{
    auto* s = new CSequence();
    s->m_index = Sequence_AddToTable(s);
    s->m_length = 60.0f;
    CSequenceInstance* i = SequenceInstance_Create();
    EXPECT_EQ(GetReal(i, "sequence"), -1.0);
    // An object or a number is accepted, but a bad one is only printed and the old sequence stays.
    // This differs from the "sequence" property of a keyframe channel, which raises an error.
    EXPECT_EQ(Set(i, "sequence", O(s)), "");
    EXPECT_EQ(i->m_sequence, s->m_index);
    EXPECT_EQ(GetObject(i, "sequence"), s);
    EXPECT_NE(DebugLog().find("setting sequence ID 0!!!\n"), std::string::npos);
    EXPECT_EQ(Set(i, "sequence", N(9)), "");
    // A curve is an object but not a sequence, and gets a message of its own.
    EXPECT_EQ(Set(i, "sequence", O(new CAnimCurve())), "");
    EXPECT_EQ(i->m_sequence, s->m_index);
    EXPECT_NE(DebugLog().find("sequence property - specified sequence does not exist\n"), std::string::npos);
    EXPECT_NE(DebugLog().find("sequence property - specified object is not a sequence\n"), std::string::npos);

    // The head is clamped to the range from 0 to the length of the sequence: 5000 becomes 60 and
    // -3 becomes 0. The previous position moves along with it.
    EXPECT_EQ(Set(i, "headPosition", N(5000)), "");
    EXPECT_EQ(i->m_headPosition, 60.0f);
    EXPECT_EQ(i->m_previousHeadPosition, 60.0f);
    EXPECT_EQ(Set(i, "headPosition", N(-3)), "");
    EXPECT_EQ(i->m_headPosition, 0.0f);
    // Only the sign of a written direction counts. Starting at -1 shows that 0 changes nothing,
    // while 0.2 becomes a full 1.
    i->m_headDirection = -1.0f;
    EXPECT_EQ(Set(i, "headDirection", N(0)), "");
    EXPECT_EQ(i->m_headDirection, -1.0f);
    EXPECT_EQ(Set(i, "headDirection", N(0.2)), "");
    EXPECT_EQ(i->m_headDirection, 1.0f);
    EXPECT_EQ(Set(i, "volume", N(-1)), "");
    EXPECT_EQ(i->m_volume, 0.0f);
    // Unlike volume, the speed scale keeps negative values.
    EXPECT_EQ(Set(i, "speedScale", N(-2)), "");
    EXPECT_EQ(i->m_speedScale, -2.0f);
    EXPECT_EQ(Set(i, "paused", N(1)), "Unable to set property");
    EXPECT_EQ(GetReal(i, "finished"), 0.0);
    EXPECT_EQ(GetReal(i, "elementID"), -1.0) << "no room plays it";
    EXPECT_EQ(GetReal(i, "event_data"), -1.0);
    // With nothing playing, this is an empty array and not -1.
    EXPECT_EQ(Objects(i, "activeTracks").size(), 0u);
    std::string error;
    Get(i, "headPosition", 0, &error);
    EXPECT_EQ(error, "trying to index a property which is not an array");
}

TEST_F(SequenceScriptViewTest, CurvesChannelsAndPointsTouchWhatTheyChange)
{
    auto* curve = Keep(new CAnimCurve());
    auto* channel = Keep(new CAnimCurveChannel());
    auto* p0 = Keep(new CCurvePoint());
    auto* p1 = Keep(new CCurvePoint());
    // p0 stays as constructed and p1 moves to (1, 10). Halfway between them the channel gives 5,
    // and after p1 is raised to 20 it gives 10.
    EXPECT_EQ(Set(p1, "posx", N(1)), "");
    EXPECT_EQ(Set(p1, "value", N(10)), "");
    EXPECT_EQ(Set(channel, "points", Array({O(p0), O(p1)})), "");
    EXPECT_EQ(Set(curve, "channels", Array({O(channel)})), "");
    EXPECT_EQ(Objects(curve, "channels"), (std::vector<ZBObjectBase*>{channel}));
    EXPECT_EQ(Objects(channel, "points"), (std::vector<ZBObjectBase*>{p0, p1}));
    EXPECT_NEAR(channel->Evaluate(0.5f), 5.0f, 1e-4);
    // A moved point is seen by the next evaluation.
    const int32_t before = p1->m_stamp;
    EXPECT_EQ(Set(p1, "value", N(20)), "");
    EXPECT_GT(p1->m_stamp, before);
    EXPECT_NEAR(channel->Evaluate(0.5f), 10.0f, 1e-4);
    EXPECT_EQ(Set(channel, "points", O(p0), 0), "Can't currently set an individual element of the points property");
    EXPECT_EQ(Set(channel, "points", Array({O(p0), O(channel)})),
              "Entry 1 in array passed to points property is not a point");
    // The list rules are those of tracks and keyframes, but each property names the type it
    // expected.
    EXPECT_EQ(Set(curve, "channels", Array({O(p0)})),
              "Entry 0 in array passed to channels property is not an animation curve channel");
    std::string error;
    Get(curve, "channels", 1, &error);
    EXPECT_EQ(error, "Trying to access entry 1 in an array with 1 elements");
    EXPECT_EQ(Set(channel, "type", N(1)), "");
    EXPECT_EQ(channel->m_type, 1);
    // Writing the type leaves no samples behind, so none made for the former type can be used for
    // the new one.
    EXPECT_TRUE(channel->m_samples.empty());
    EXPECT_EQ(Set(curve, "name", S("ease")), "");
    EXPECT_STREQ(curve->m_name, "ease");
}

} // namespace
