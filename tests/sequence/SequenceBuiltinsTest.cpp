// The sequence, animation-curve and effect members of the resource group, called through the registry on a loaded
// data file: their results, their quiet defaults and their error texts.
#include <memory>

#include "SequenceFixture.h"

#include "core/GCHeap.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "datapack/SequenceChunks.h"
#include "render/EffectRegistry.h"
#include "render/Effects.h"
#include "script/EntryPoints.h"
#include "room/LayerServices.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "sequence/AnimCurve.h"
#include "sequence/Keyframes.h"
#include "sequence/SequenceBuiltins.h"
#include "sequence/SequenceInstance.h"

namespace {

using datapack::CurveRecord;
using datapack::SeqKeyframeRecord;
using datapack::SeqKeyRecord;
using datapack::SeqRecord;
using datapack::SeqTrackRecord;

// Loads a small data file before each test and calls script functions by name, comparing their
// results with the objects held in the sequence and curve tables. The file has one sequence with a
// text, a nested and a real track, and one curve with two channels. Helpers wrap arguments and
// unpack results, and an optional string receives the error text of a call. Calls within a test
// build on one another: a changed name, length or parameter stays changed, and a destroyed slot is
// used again to provoke an error.
class SequenceBuiltinsTest : public SequenceFixture
{
protected:
    void SetUp() override
    {
        SequenceFixture::SetUp();
        SeqRecord s;
        s.name = "seq_game";
        s.length = 40.0f;
        SeqTrackRecord text;
        text.model = "StringTrack";
        text.name = "caption";
        SeqKeyRecord hello;
        hello.text = "hello";
        SeqKeyframeRecord k;
        // Frame 3 and length 2 differ from each other, so a test that reads them back from the
        // keyframe's map would notice if they were swapped.
        k.frame = 3;
        k.length = 2;
        k.channels = {hello};
        text.keyframes = {k};
        SeqTrackRecord nested;
        nested.model = "SequenceTrack";
        nested.name = "inner";
        SeqKeyRecord seqKey;
        // Index 0 is seq_game itself, the one sequence in the file, so this key refers back to its
        // own sequence.
        seqKey.ints[0] = 0;
        SeqKeyframeRecord k2;
        k2.channels = {seqKey};
        nested.keyframes = {k2};
        SeqTrackRecord real;
        real.model = "RealTrack";
        real.name = "x";
        SeqKeyRecord r;
        r.value = 2.5f;
        r.curveIndex = 0;
        SeqKeyframeRecord k3;
        k3.channels = {r};
        real.keyframes = {k3};
        // These curves belong to the track and are counted through it; they are separate from the
        // file's curve_ramp, which is found at index 0 of the curve table.
        for (int i = 0; i < 3; ++i) {
            CurveRecord own;
            own.name = "own" + std::to_string(i);
            own.channels.push_back({"c", 0, 16, {{0, 0}, {1, 1}}});
            real.curves.push_back(own);
        }
        s.tracks = {text, nested, real};
        CurveRecord ramp;
        ramp.name = "curve_ramp";
        // The first channel rises from 0 to 10 while the second falls from 10 to 0, so picking the
        // wrong channel gives a different value at the ends.
        ramp.channels.push_back({"up", 0, 16, {{0, 0}, {1, 10}}});
        ramp.channels.push_back({"down", 0, 16, {{0, 10}, {1, 0}}});
        // A fatal failure in SetUp keeps the test body from running, so the tests can use game
        // without checking it again.
        ASSERT_TRUE(Load(Build([&](datapack::FormWriter& f) {
            datapack::WriteACRV(f, {ramp});
            datapack::WriteSEQN(f, {s});
        }))) << GameData_LastError();
        game = Sequence_Get(0);
        ASSERT_NE(game, nullptr);
    }
    // Wraps an existing object as a script argument by setting kind and pointer directly; nothing
    // is allocated or copied.
    static RValue O(ZBObjectBase* o)
    {
        RValue v = RValue_MakeUndefined();
        v.kind = KIND_OBJECT;
        v.obj = o;
        return v;
    }
    // Returns null when the result is not an object, which covers members that answer with -1. The
    // result is not freed here, since the caller goes on to use the object it points to.
    static ZBObjectBase* Object(const char* name, std::vector<RValue> args, std::string* error = nullptr)
    {
        RValue r = Call(name, std::move(args), error);
        return RValue_Kind(&r) == KIND_OBJECT ? r.obj : nullptr;
    }
    // Copies the elements out as doubles before freeing the array. A result that is not an array
    // gives an empty vector, just as an empty array does.
    static std::vector<double> Numbers(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        std::vector<double> out;
        if (RValue_Kind(&r) == KIND_ARRAY && r.arr != nullptr)
            for (int32_t i = 0; i < r.arr->m_length; ++i)
                out.push_back(RValue_ToReal(&r.arr->m_elements[i]));
        RValue_Free(&r);
        return out;
    }
    CSequenceBaseTrack* TrackNamed(const char* name) const
    {
        for (CSequenceBaseTrack* t = game->m_firstTrack; t != nullptr; t = t->m_next)
            if (t->m_name != nullptr && std::string(t->m_name) == name) return t;
        return nullptr;
    }
    static double MapReal(double map, const char* key) { return Real("ds_map_find_value", {N(map), S(key)}); }

    CSequence* game = nullptr;
};

TEST_F(SequenceBuiltinsTest, SequencesAreFoundSetAndMade)
{
    EXPECT_EQ(Object("sequence_get", {S("seq_game")}), game);
    EXPECT_EQ(Object("sequence_get", {N(0)}), game);
    std::string error;
    // The argument is a real object but a curve, so the check must look at the object's class and
    // not just at its being an object.
    Object("sequence_get", {O(AnimCurveTable_Get(0))}, &error);
    EXPECT_EQ(error, "sequence_get() - specified sequence not valid");
    EXPECT_EQ(Text("sequence_get_name", {N(0)}), "seq_game");
    EXPECT_EQ(Real("sequence_get_length", {O(game)}), 40.0);
    EXPECT_EQ(Real("sequence_exists", {O(game)}), 1.0);
    // The same curve object that makes sequence_get fail is simply answered with 0 here.
    EXPECT_EQ(Real("sequence_exists", {O(AnimCurveTable_Get(0))}), 0.0);
    EXPECT_EQ(Real("sequence_exists", {N(5)}), 0.0);
    EXPECT_EQ(Real("sequence_get_fps", {N(9)}), -1.0) << "a missing sequence leaves the preset";

    // A negative length is raised to 0, while a fractional one below loses its fraction: 12.7
    // becomes 12.
    Real("sequence_length", {N(0), N(-5)});
    EXPECT_EQ(game->m_length, 0.0f);
    Real("sequence_length", {N(0), N(12.7)});
    EXPECT_EQ(game->m_length, 12.0f) << "the integer part";
    Real("sequence_fps", {N(0), N(0)});
    EXPECT_EQ(game->m_playbackSpeed, 0.0f);
    Real("sequence_loopmode", {N(0), N(7)});
    EXPECT_EQ(Real("sequence_get_loopmode", {N(0)}), 7.0) << "stored unchecked";
    Real("sequence_name", {N(0), S("renamed")});
    EXPECT_STREQ(game->m_name, "renamed");
    // A second argument to a getter is refused, not ignored.
    Real("sequence_get_length", {N(0), N(1)}, &error);
    EXPECT_EQ(error, "sequence_get_length() - wrong number of arguments");

    // Tracks in list order (the reader builds the list reversed) and the objects of instance tracks.
    std::vector<double> ids;
    // The expected ids are collected from the sequence's own list, so the test holds whatever ids
    // the loader gave out.
    for (CSequenceBaseTrack* t = game->m_firstTrack; t != nullptr; t = t->m_next)
        ids.push_back(t->m_trackId);
    EXPECT_EQ(Numbers("sequence_get_tracks", {O(game)}), ids);
    // Guards the comparison above, which would also hold for two empty lists.
    EXPECT_EQ(ids.size(), 3u);
    // The loaded sequence has no instance track, so there are no objects to list.
    EXPECT_TRUE(Numbers("sequence_get_objects", {O(game)}).empty());

    // Made and destroyed; the game's own cannot be destroyed.
    ZBObjectBase* made = Object("sequence_create", {});
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->m_className, "Sequence");
    // The slot is read before the destruction, since made must not be touched afterwards.
    const int32_t slot = static_cast<CSequence*>(made)->m_index;
    EXPECT_EQ(Sequence_Get(slot), made);
    Real("sequence_destroy", {O(game)}, &error);
    EXPECT_EQ(error, "sequence_destroy() - can't delete a sequence created in the IDE");
    // The refused call must leave the sequence in its slot.
    EXPECT_EQ(Sequence_Get(0), game);
    Real("sequence_destroy", {N(slot)}, &error);
    // The string still held the previous message before this call, so an empty one shows that a
    // successful call clears it.
    EXPECT_EQ(error, "");
    EXPECT_EQ(Sequence_Get(slot), nullptr);
    // Destroying the same slot again is an error, because the first call emptied it.
    Real("sequence_destroy", {N(slot)}, &error);
    EXPECT_EQ(error, "sequence_destroy() - specified sequence not valid");
}

TEST_F(SequenceBuiltinsTest, TracksAndTheirKeyframesAsMaps)
{
    CSequenceBaseTrack* text = TrackNamed("caption");
    CSequenceBaseTrack* inner = TrackNamed("inner");
    CSequenceBaseTrack* real = TrackNamed("x");
    ASSERT_TRUE(text && inner && real);
    // Tracks are accepted as a numeric id here and as an object in the next call.
    EXPECT_EQ(Text("sequence_track_get_name", {N(text->m_trackId)}), "caption");
    EXPECT_EQ(Real("sequence_track_get_type", {O(inner)}), SEQ_TRACK_SEQUENCE);
    EXPECT_EQ(Real("sequence_track_get_numkeyframes", {O(text)}), 1.0);
    EXPECT_EQ(Real("sequence_track_get_numkeyframes", {N(99999)}), 0.0) << "preset 0";
    EXPECT_EQ(Numbers("sequence_track_get_animcurves", {O(real)}).size(), 3u);

    // A string key's map holds its text; a sequence key's map exactly five keys.
    const double m = Real("sequence_track_get_keyframe", {O(text), N(0)});
    // The result is the id of a map, read below with the ds_map functions; a negative number means
    // there is no such keyframe.
    ASSERT_GE(m, 0);
    EXPECT_EQ(Text("ds_map_find_value", {N(m), S("value")}), "hello");
    EXPECT_EQ(MapReal(m, "key"), 3.0);
    EXPECT_EQ(MapReal(m, "length"), 2.0);
    // The count catches extra entries that looking up single names would miss.
    EXPECT_EQ(Real("ds_map_size", {N(m)}), 5.0);
    const double s = Real("sequence_track_get_keyframe", {O(inner), N(0)});
    EXPECT_EQ(Real("ds_map_size", {N(s)}), 5.0);
    EXPECT_EQ(MapReal(s, "sequence_index"), 0.0);
    const double r = Real("sequence_track_get_keyframe", {O(real), N(0)});
    EXPECT_EQ(MapReal(r, "value"), 2.5);
    EXPECT_EQ(MapReal(r, "curve_index"), 0.0);
    // The track has one keyframe, so index 1 is just past the end and -1 just before the start;
    // both give -1 and no map.
    EXPECT_EQ(Real("sequence_track_get_keyframe", {O(text), N(1)}), -1.0);
    EXPECT_EQ(Real("sequence_track_get_keyframe", {O(text), N(-1)}), -1.0);

    // A keyframe without keys reports what every keyframe has.
    text->GetKeyframeStore()->At(0)->m_channels->Clear();
    const double bare = Real("sequence_track_get_keyframe", {O(text), N(0)});
    // One fewer than the five above: with no key left there is nothing to supply the "value"
    // entry.
    EXPECT_EQ(Real("ds_map_size", {N(bare)}), 4.0);

    // Creation members.
    struct Case
    {
        double type;
        const char* trackClass; // null: unsupported
        const char* keyClass;
    };
    // Track and key support are separate, hence two nullable names: 8 has a track but no key, 15
    // and 16 have a key but no track, and 12 has neither.
    const Case cases[] = {
        {1, "SequenceTrack", "SequenceGraphicKeyframeData"},
        {3, "SequenceRealTrack", "SequenceRealKeyframeData"},
        {8, "SequenceClipMaskTrack", nullptr},
        {12, nullptr, nullptr},
        {14, "SequenceTrack", "SequenceInstanceKeyframeData"},
        {15, nullptr, "SequenceMessageEventKeyframeData"},
        {16, nullptr, "SequenceKeyframeData"},
    };
    std::string error;
    for (const Case& c : cases) {
        ZBObjectBase* t = Object("sequence_track_new", {N(c.type)}, &error);
        if (c.trackClass != nullptr) {
            ASSERT_NE(t, nullptr) << c.type;
            EXPECT_STREQ(t->m_className, c.trackClass);
            // Types 1 and 14 share the class SequenceTrack, so the class name alone cannot tell
            // them apart and the stored type is checked too.
            EXPECT_EQ(static_cast<CSequenceBaseTrack*>(t)->m_type, c.type);
        } else {
            EXPECT_EQ(error, "Unsupported track type") << c.type;
        }
        ZBObjectBase* k = Object("sequence_keyframe_new", {N(c.type)}, &error);
        // Both calls report into the same string, so the text compared for an unsupported type is
        // the one left by this second call.
        ZBObjectBase* d = Object("sequence_keyframedata_new", {N(c.type)}, &error);
        if (c.keyClass != nullptr) {
            ASSERT_NE(k, nullptr) << c.type;
            // The keyframe has the same class for each supported type; what varies with the type
            // is the class of its data.
            EXPECT_STREQ(k->m_className, "SequenceKeyframe");
            ASSERT_NE(d, nullptr);
            EXPECT_STREQ(d->m_className, c.keyClass);
        } else {
            EXPECT_EQ(error, "Unsupported keyframe type") << c.type;
        }
    }
}

TEST_F(SequenceBuiltinsTest, CurvesAndChannels)
{
    CAnimCurve* ramp = AnimCurveTable_Get(0);
    EXPECT_EQ(Object("animcurve_get", {N(0)}), ramp);
    std::string error;
    Call("animcurve_get", {N(7)}, &error);
    EXPECT_EQ(error, "animcurve_get() - specified curve not valid");
    EXPECT_EQ(Real("animcurve_exists", {O(ramp)}), 1.0);
    EXPECT_EQ(Real("animcurve_exists", {N(40)}), 0.0);
    EXPECT_EQ(Object("animcurve_get_channel", {O(ramp), S("down")}), ramp->m_channels[1]);
    EXPECT_EQ(Object("animcurve_get_channel", {N(0), N(0)}), ramp->m_channels[0]);
    // A name that is not found gives -1 without an error, whereas an index out of range raises one
    // below.
    EXPECT_EQ(Real("animcurve_get_channel", {O(ramp), S("missing")}, &error), -1.0);
    EXPECT_EQ(error, "");
    Call("animcurve_get_channel", {O(ramp), N(99)}, &error);
    EXPECT_EQ(error, "animcurve_get_channel() - specified channel index out of range");
    // A sequence passed as the curve is an error, while a curve index with nothing behind it just
    // gives -1.
    Call("animcurve_get_channel", {O(game), N(0)}, &error);
    EXPECT_EQ(error, "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
    EXPECT_EQ(Real("animcurve_get_channel", {N(42), N(0)}, &error), -1.0) << "a missing index ends quietly";
    EXPECT_EQ(error, "");
    EXPECT_EQ(Real("animcurve_get_channel_index", {O(ramp), S("down")}), 1.0);
    // Channel names are matched with their case, so "Down" does not find "down".
    EXPECT_EQ(Real("animcurve_get_channel_index", {O(ramp), S("Down")}), -1.0);
    // The channel runs from (0, 0) to (1, 10), so a quarter of the way gives 2.5. The cast brings
    // the double result to the float type that the comparison expects.
    EXPECT_FLOAT_EQ(static_cast<float>(Real("animcurve_channel_evaluate", {O(ramp->m_channels[0]), N(0.25)})), 2.5f);
    Call("animcurve_channel_evaluate", {O(ramp), N(0)}, &error);
    // The message begins with animcurvechannel_evaluate, not with the name the function is called
    // by, and the test pins that exact text.
    EXPECT_EQ(error, "animcurvechannel_evaluate() - first parameter is not valid animation curve channel");

    ZBObjectBase* made = Object("animcurve_create", {});
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->m_className, "AnimationCurve");
    EXPECT_STREQ(Object("animcurve_channel_new", {})->m_className, "AnimationCurveChannel");
    EXPECT_STREQ(Object("animcurve_point_new", {})->m_className, "CurvePoint");
    Call("animcurve_destroy", {O(ramp)}, &error);
    EXPECT_EQ(error, "animcurve_destroy() - can't delete a curve created in the IDE");
    // Saved first, because the curve is destroyed through its object next and then addressed once
    // more by its slot.
    const int32_t slot = static_cast<CAnimCurve*>(made)->m_index;
    Call("animcurve_destroy", {O(made)}, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(AnimCurveTable_Get(slot), nullptr);
    Call("animcurve_destroy", {N(slot)}, &error);
    EXPECT_EQ(error, "animcurve_destroy() - specified curve not valid");
}

TEST_F(SequenceBuiltinsTest, EffectParametersAndLayerEffects)
{
    auto info = std::make_unique<EffectInfo>();
    info->name = "effect_tint";
    info->hasName = true;
    EffectParamInfo p;
    p.name = "g_Tint";
    p.hasName = true;
    // Four elements let the parameter be set from four separate numbers and read back as one
    // array.
    p.elements = 4;
    info->params.push_back(p);
    // Taken before the move below, which leaves info null. The effect uses this pointer, so the
    // info has to stay alive in the manager for the rest of the test.
    EffectInfo* held = info.get();
    EffectsManager_AddInfo("effect_tint", std::move(info));
    RValue hostValue = RValue_MakeUndefined();
    RValue_InitNewObject(&hostValue);
    // The effect is built on the host object, so hostValue is kept until the end of the test and
    // freed after the last use of the effect.
    auto* effect = new EffectInstance(hostValue.obj, held);

    EXPECT_EQ(Text("fx_get_name", {O(effect)}), "effect_tint");
    std::string error;
    Call("fx_get_name", {N(1)}, &error);
    EXPECT_EQ(error, "fx_get_name() - parameter should be an FX object");
    // A parameter name with no value after it counts as too few arguments.
    Call("fx_set_parameter", {O(effect), S("g_Tint")}, &error);
    EXPECT_EQ(error, "fx_set_parameter() - wrong number of arguments");

    Call("fx_set_parameter", {O(effect), S("g_Tint"), N(1), N(0), N(0), N(1)});
    RValue tint = Call("fx_get_parameter", {O(effect), S("g_Tint")});
    ASSERT_EQ(RValue_Kind(&tint), KIND_ARRAY);
    ASSERT_EQ(tint.arr->m_length, 4);
    // The elements are read through their real field without conversion, so they have to be stored
    // as plain numbers.
    EXPECT_EQ((std::vector<double>{tint.arr->m_elements[0].real, tint.arr->m_elements[1].real,
                                   tint.arr->m_elements[2].real, tint.arr->m_elements[3].real}),
              (std::vector<double>{1, 0, 0, 1}));
    RValue_Free(&tint);
    Call("fx_set_parameter", {O(effect), S("g_Tint"), N(3)});
    // Setting a single number replaces the earlier four-element array, and the value comes back as
    // a number, not as an array.
    EXPECT_EQ(Real("fx_get_parameter", {O(effect), S("g_Tint")}), 3.0);
    EXPECT_EQ(Real("fx_get_parameter", {O(effect), S("g_Other")}), -1.0);
    Call("fx_set_parameter", {O(effect), S("g_Other"), N(3)});
    EXPECT_FALSE(hostValue.obj->HasVariable("g_Other")) << "an unknown name changes nothing";
    ZBObjectBase* all = Object("fx_get_parameters", {O(effect)});
    ASSERT_NE(all, nullptr);
    EXPECT_STREQ(all->m_className, "EffectParameterObject");
    RValue names = Call("fx_get_parameter_names", {O(effect)});
    ASSERT_EQ(RValue_Kind(&names), KIND_ARRAY);
    // One name matches the one declared parameter; the attempt to set g_Other added none.
    EXPECT_EQ(names.arr->m_length, 1);
    RValue_Free(&names);
    Call("fx_set_parameters", {O(effect), N(2)}, &error);
    EXPECT_EQ(error, "fx_set_parameters() - second parameter should be a parameter struct");
    EXPECT_EQ(Real("fx_create", {S("no_such_effect")}), -1.0);

    // Layers of the target room.
    Layer_Init();
    auto current = std::make_unique<CRoom>(); // leaves Run_Room as it goes
    // Layer functions called by name need a current room, so it is set before the layer is made
    // and looked up.
    Run_Room = current.get();
    CRoomLayers* room = &current->m_layers;
    LayerServices services;
    Layer_SetServices(&services);
    CRoomLayer* layer = Layer_Create(room, 10, "fx_layer");
    Call("layer_set_fx", {S("fx_layer"), N(3)}, &error);
    EXPECT_EQ(error, "layer_set_fx() - second parameter should be an FX object");
    Call("layer_set_fx", {S("fx_layer"), O(effect)}, &error);
    EXPECT_EQ(error, "");
    // Setting an effect also enters the layer's id in the room's set of effect layers, and
    // clearing must undo both; the checks after layer_clear_fx cover the set and the stored value.
    EXPECT_TRUE(room->m_effectLayerIds.Contains(layer->m_id));
    // The layer is addressed by id here and by name in the calls around it, so both forms are
    // covered.
    EXPECT_EQ(Object("layer_get_fx", {N(layer->m_id)}), effect);
    Call("layer_clear_fx", {S("fx_layer")});
    EXPECT_FALSE(room->m_effectLayerIds.Contains(layer->m_id));
    EXPECT_EQ(RValue_Kind(&layer->m_effect), KIND_UNDEFINED);
    EXPECT_EQ(Real("layer_get_fx", {S("fx_layer")}), -1.0);
    Call("layer_clear_fx", {S("fx_layer")}, &error);
    EXPECT_EQ(error, "") << "a layer without an effect is a no-op";
    RValue_Free(&hostValue);
}

TEST_F(SequenceBuiltinsTest, OlderToolVersionsRegisterNoneOfThem)
{
    // Drops the data loaded by SetUp, so that the registry is filled anew for the file built on
    // the next line.
    Reset();
    ASSERT_TRUE(Load(Build([](datapack::FormWriter&) {}, {}, false)));
    int32_t id = -1;
    EXPECT_FALSE(Code_Function_Find("sequence_get", &id));
    EXPECT_FALSE(Code_Function_Find("fx_create", &id));
    // An unrelated function is still found, which shows that the registry was filled and that the
    // two lookups above fail because of the version.
    EXPECT_TRUE(Code_Function_Find("asset_get_index", &id));
}

} // namespace
