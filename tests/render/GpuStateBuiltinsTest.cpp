// The gpu_* built-ins over the render-state manager: the state map round trip, the blend-mode
// shorthand, fog, sampler stages, their error texts and the "3D.." registration order.
#include "render/GpuStateBuiltins.h"
#include "core/ValueTestUtil.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "library/LibraryServices.h"
#include "render/GpuState.h"
#include "render/RenderLog.h"
#include "render/RenderStateManager.h"
#include "script/BuiltinFunctions.h"
#include "support/HeapFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using valuetest::Arr;
using valuetest::R;
using valuetest::Str;

namespace {

// The log sink is a lambda without captures and cannot reach the fixture, so the lines it receives
// are kept in this function's static. SetUp clears them because they outlive a test.
std::vector<std::string>& Logged()
{
    static std::vector<std::string> lines;
    return lines;
}

class GpuStateBuiltinsTest : public HeapFixture
{
protected:
    void SetUp() override
    {
        HeapFixture::SetUp();
        // Puts the manager at its defaults. Many checks below rely on them, such as cull mode 0,
        // blending on and a maximum anisotropy of 16.
        RenderStateManager::Init();
        Logged().clear();
        Render_SetLogSink([](const char* text) { Logged().emplace_back(text); });
    }
    // The sink is removed first. The held results and the data structures are then released while
    // the heap is still up, and the base class takes the heap down last.
    void TearDown() override
    {
        Render_SetLogSink(nullptr);
        FreeHeld();
        DS_FreeAll();
        RenderStateManager::Reset();
        HeapFixture::TearDown();
    }

    // Calls the named built-in; the error text ("" for none) and the result.
    struct Outcome
    {
        // Tests compare this with the full message, so both an unexpected error and changed
        // wording show up.
        std::string error;
        // Shares its contents with the copy in held. It stays usable until TearDown and must not
        // be freed by the test.
        RValue result;
    };
    // Runs a built-in as a script call would, with an argument count and an array. The arguments
    // passed in are freed here, so a caller must not use them again. The result is kept in held
    // and released by FreeHeld.
    Outcome Call(const char* name, std::vector<RValue> args = {})
    {
        BuiltinRoutine routine = GpuState_FindBuiltin(name);
        EXPECT_NE(routine, nullptr) << name;
        // The value -999 marks a result the routine never wrote. It differs from the 0 and -1 that
        // the getters start from, so the two cases can be told apart.
        Outcome out{"", RValue_MakeReal(-999)};
        if (routine == nullptr) return out;
        // Turns a raised error into text, so execution goes on and the arguments below are freed
        // on the error path too.
        out.error = valuetest::ErrorOf(
            [&] { routine(out.result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data()); });
        for (RValue& a : args)
            RValue_Free(&a);
        held.push_back(out.result);
        return out;
    }
    // For calls that must succeed. A result of another kind becomes -999, which then fails the
    // caller's comparison instead of being read as a number.
    double Real(const char* name, std::vector<RValue> args = {})
    {
        Outcome o = Call(name, std::move(args));
        EXPECT_EQ(o.error, "") << name;
        return RValue_Kind(&o.result) == KIND_REAL ? o.result.real : -999;
    }
    // A result that is not an array gives an empty vector, so a refused call fails the comparison
    // with the expected values. The elements are read as reals without checking their kinds.
    std::vector<double> Array(const char* name)
    {
        Outcome o = Call(name);
        std::vector<double> out;
        if (RValue_Kind(&o.result) != KIND_ARRAY) return out;
        for (int32_t i = 0; i < o.result.arr->m_length; ++i)
            out.push_back(o.result.arr->m_elements[i].real);
        return out;
    }
    // Reads the manager directly, so that a setter is checked without relying on the matching
    // getter.
    static uint32_t RS(int index) { return RenderStateManager::GetRenderState(static_cast<uint32_t>(index)); }
    static uint32_t SS(int stage, int state)
    {
        return RenderStateManager::GetSamplerState(static_cast<uint32_t>(stage), static_cast<uint32_t>(state));
    }

    // Results may own strings or arrays. Keeping them here lets a test look inside an Outcome
    // after Call has returned.
    std::vector<RValue> held;
    void FreeHeld()
    {
        for (RValue& v : held)
            RValue_Free(&v);
        held.clear();
    }
};

// A value for every keyed state that differs from its default, and a second set of values
// that differs from the first.
uint32_t Distinct(int row, int stage, bool isFloat, int variant)
{
    // Eight numbers are set aside for each row, one per stage, so two sampler stages never share a
    // value. Row 6 at stage 0 gives 0.5 + 48 = 48.5, and variant 1 gives 148.5. The result is the
    // float's bit pattern, which is how the manager stores it.
    if (isFloat) return GpuState_FloatBits(0.5f + static_cast<float>(row * 8 + stage) + 100.0f * variant);
    // Row 8 at stage 3 gives 20 + 64 + 3 = 87, and variant 1 gives 1087. These values are only
    // stored and read back here, so they need not be meaningful settings.
    return static_cast<uint32_t>(20 + row * 8 + stage + 1000 * variant);
}

TEST_F(GpuStateBuiltinsTest, SetStateOfGetStateRestoresAllRenderAndSamplerStatesStageByStage)
{
    const GpuStateKey* render = GpuState_RenderKeys();
    const GpuStateKey* sampler = GpuState_SamplerKeys();
    // Fills every keyed render state and every keyed sampler state on all stages. The key tables
    // drive the loops, so a key added to them is covered without a change here.
    auto setAll = [&](int variant) {
        for (int r = 0; r < GpuState_RenderKeyCount; ++r)
            RenderStateManager::SetRenderState(render[r].state, Distinct(r, 0, render[r].isFloat, variant));
        for (int s = 0; s < GpuState_SamplerKeyCount; ++s)
            for (int stage = 0; stage < SamplerStageCount; ++stage)
                RenderStateManager::SetSamplerState(stage, sampler[s].state,
                                                    Distinct(s, stage, sampler[s].isFloat, variant));
    };
    setAll(0);
    // A fog colour with its alpha byte set is above the signed 32-bit range and must come back whole.
    RenderStateManager::SetRenderState(RS_FogColor, 0xFF123456u);

    double map = Real("gpu_get_state");
    ASSERT_GE(map, 0);
    {
        // The lock covers the time in which the map and its entries are used through raw pointers.
        // The block ends before gpu_set_state is called, so the lock is not held during that call.
        DS_Lock lock;
        CDS_Map* m = DsMap_Get(static_cast<int32_t>(map));
        ASSERT_NE(m, nullptr);
        // Render states have one entry each, sampler states one for each stage.
        EXPECT_EQ(m->Size(), GpuState_RenderKeyCount + GpuState_SamplerKeyCount * SamplerStageCount);
        // A sampler key is the state's name followed by its stage digit. This entry is sampler row
        // 8 at stage 3, so the expected value is 87.
        RValue key = Str("maxaniso3");
        DsMapEntry* e = m->Find(&key);
        RValue_Free(&key);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value.real, Distinct(8, 3, false, 0));
        RValue fogStart = Str("fogstart");
        e = m->Find(&fogStart);
        RValue_Free(&fogStart);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value.real, 0.5 + 6 * 8); // float states are exported as their float value
    }

    // Overwrites everything with the second set, so the values checked below can only have come
    // from the map.
    setAll(1);
    RenderStateManager::SetRenderState(RS_FogColor, 7);
    EXPECT_EQ(Call("gpu_set_state", {R(map)}).error, "");

    for (int r = 0; r < GpuState_RenderKeyCount; ++r) {
        // The fog colour was set apart from the pattern. As an unsigned number it is 4279383126,
        // so a conversion through a signed 32-bit integer on the way out or back would damage it.
        uint32_t want = render[r].state == RS_FogColor ? 0xFF123456u : Distinct(r, 0, render[r].isFloat, 0);
        EXPECT_EQ(RS(render[r].state), want) << render[r].key;
    }
    for (int s = 0; s < GpuState_SamplerKeyCount; ++s)
        for (int stage = 0; stage < SamplerStageCount; ++stage)
            EXPECT_EQ(SS(stage, sampler[s].state), Distinct(s, stage, sampler[s].isFloat, 0))
                << sampler[s].key << stage;
}

TEST_F(GpuStateBuiltinsTest, SetStateSkipsEntriesThatNameNoStateAndRefusesAMissingMap)
{
    // The leading 5 counts the entries, and each is a key, a number and an optional text. Where
    // the text is not null it becomes the value, so "cullmode" holds "two" and not 0.
    int32_t map = DsMap_CreateWithPairs(5, "zfunc", 2.0, nullptr, "magfilter9", 0.0, nullptr, "minfilter1x", 0.0,
                                        nullptr, "cullmode", 0.0, "two", "unknownkey", 3.0, nullptr);
    {
        DS_Lock lock;
        CDS_Map* m = DsMap_Get(map);
        RValue numberKey = R(12), value = R(0);
        m->Add(&numberKey, &value); // a number key naming the blend-enable index is not a state key
        // A well-formed key among the bad ones, added last. Stage 6 must change from its default
        // of 1 to 0, which shows that the bad entries do not end the work early.
        RValue stageKey = Str("addressv6"), stageValue = R(0);
        m->Add(&stageKey, &stageValue);
        RValue_Free(&stageKey);
    }
    EXPECT_EQ(Call("gpu_set_state", {R(map)}).error, "");
    EXPECT_EQ(RS(RS_ZFunc), 2u);
    EXPECT_EQ(RS(RS_CullMode), 0u);         // default kept: the value was text
    EXPECT_EQ(RS(RS_AlphaBlendEnable), 1u); // default kept
    EXPECT_EQ(SS(1, SS_MinFilter), 1u);     // "minfilter1x" names no stage
    EXPECT_EQ(SS(6, SS_AddressV), 0u);
    for (int stage = 0; stage < SamplerStageCount; ++stage)
        EXPECT_EQ(SS(stage, SS_MagFilter), 1u) << stage; // stage 9 is out of range
    // No map was created under this index, so the call raises an error. Unknown keys inside a
    // valid map are passed over silently.
    EXPECT_EQ(Call("gpu_set_state", {R(map + 50)}).error, "gpu_set_state() - ds_map index is invalid");
    // With no argument there is no index to look up, and the error is about the argument count
    // instead.
    EXPECT_EQ(Call("gpu_set_state").error, "gpu_set_state() - wrong number of arguments - should take ds_map");
}

TEST_F(GpuStateBuiltinsTest, BlendModeTable)
{
    // A mode is reported only when the alpha pair equals the colour pair and the pair is one of
    // the four known ones. Row 5, 6, 5, 2 differs from mode 0 in the last factor alone and already
    // gives -1.
    const struct
    {
        uint32_t s, d, sa, da;
        double mode;
    } rows[] = {
        {5, 6, 5, 6, 0},  {5, 2, 5, 2, 1},  {5, 4, 5, 4, 2},  {1, 4, 1, 4, 3},
        {5, 6, 5, 2, -1}, {2, 2, 2, 2, -1}, {5, 2, 2, 2, -1}, {1, 4, 5, 4, -1},
    };
    for (const auto& r : rows) {
        GpuState_SetBlendModeExtSepAlpha(r.s, r.d, r.sa, r.da);
        EXPECT_EQ(Real("gpu_get_blendmode"), r.mode) << r.s << "," << r.d << "," << r.sa << "," << r.da;
    }
    // Numbers outside the four modes, here 17 and -1, select the factors of mode 0.
    const struct
    {
        double mode;
        uint32_t s, d;
    } modes[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {17, 5, 6}, {-1, 5, 6}};
    for (const auto& m : modes) {
        // Starts from separate alpha switched on and factors no mode uses. The check then proves
        // that the setter writes all four factors and clears the flag, not that they happened to
        // be right.
        RenderStateManager::SetRenderState(RS_SeparateAlphaBlendEnable, 1);
        GpuState_SetBlendModeExtSepAlpha(9, 9, 9, 9);
        EXPECT_EQ(Call("gpu_set_blendmode", {R(m.mode)}).error, "");
        EXPECT_EQ(std::vector<uint32_t>({RS(RS_SrcBlend), RS(RS_DestBlend), RS(RS_SrcBlendAlpha), RS(RS_DestBlendAlpha),
                                         RS(RS_SeparateAlphaBlendEnable)}),
                  std::vector<uint32_t>({m.s, m.d, m.s, m.d, 0}))
            << "mode " << m.mode;
    }

    // bm_src_alpha, bm_one is the additive mode, also given as an array.
    Call("gpu_set_blendmode_ext", {R(5), R(2)});
    EXPECT_EQ(Real("gpu_get_blendmode"), 1);
    // Values after the first two are ignored, so 99 has no effect. The four-value setter is
    // stricter and refuses an array of five further down.
    Call("gpu_set_blendmode_ext", {Arr({R(5), R(4), R(99)})});
    EXPECT_EQ(Real("gpu_get_blendmode"), 2);
    EXPECT_EQ(Array("gpu_get_blendmode_ext"), (std::vector<double>{5, 4}));
    // The colour pair 5, 2 is that of mode 1, but the alpha pair 2, 2 differs, so the shorthand
    // getter gives -1 while the separate getters still report the factors.
    Call("gpu_set_blendmode_ext_sepalpha", {R(5), R(2), R(2), R(2)});
    EXPECT_EQ(Real("gpu_get_blendmode"), -1);
    EXPECT_EQ(RS(RS_SeparateAlphaBlendEnable), 1u);
    EXPECT_EQ(Array("gpu_get_blendmode_ext_sepalpha"), (std::vector<double>{5, 2, 2, 2}));
    EXPECT_EQ(Real("gpu_get_blendmode_srcalpha"), 2);

    EXPECT_EQ(Call("gpu_set_blendmode_ext", {Arr({R(5)})}).error,
              "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
    // A lone argument is taken to be the array form, so a plain number gets the array message.
    // Three arguments get the message about the parameter count.
    EXPECT_EQ(Call("gpu_set_blendmode_ext", {R(5)}).error,
              "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
    EXPECT_EQ(Call("gpu_set_blendmode_ext", {R(5), R(2), R(1)}).error,
              "gpu_set_blendmode_ext() - should be passed two parameters");
    EXPECT_EQ(Call("gpu_set_blendmode_ext_sepalpha", {Arr({R(1), R(2), R(3), R(4), R(5)})}).error,
              "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
    EXPECT_EQ(Array("gpu_get_blendmode_ext_sepalpha"), (std::vector<double>{5, 2, 2, 2})); // unchanged by refusals
}

TEST_F(GpuStateBuiltinsTest, FogOffKeepsColourStartAndEnd)
{
    // The colour is stored with its alpha byte set to 0xFF and its other bytes in place, so
    // 0x00FF00 comes back as 0xFF00FF00.
    Call("gpu_set_fog", {R(1), R(0x00FF00), R(10), R(200)});
    EXPECT_EQ(Array("gpu_get_fog"), (std::vector<double>{1, double(0xFF00FF00u), 10, 200}));
    // Turning fog off changes the enable flag alone. The colour, 0 and 100 passed along are
    // dropped, and the earlier green, 10 and 200 remain.
    Call("gpu_set_fog", {R(0), R(0x0000FF), R(0), R(100)});
    EXPECT_EQ(Array("gpu_get_fog"), (std::vector<double>{0, double(0xFF00FF00u), 10, 200}));
    // One array of four values does the same as four arguments, and fractions in start and end are
    // kept.
    Call("gpu_set_fog", {Arr({R(1), R(0x0000FF), R(0.5), R(2.5)})});
    EXPECT_EQ(Array("gpu_get_fog"), (std::vector<double>{1, double(0xFF0000FFu), 0.5, 2.5}));
    EXPECT_EQ(Call("gpu_set_fog", {Arr({R(1), R(2), R(3)})}).error, "gpu_set_fog() - invalid array (must be 4 values)");
    EXPECT_EQ(Call("gpu_set_fog", {R(1), R(2)}).error,
              "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))");
}

TEST_F(GpuStateBuiltinsTest, ColourWriteMaskFromArgumentsOrAnArray)
{
    // The first value goes to bit 0 and the fourth to bit 3, so 1, 0, 1, 0 gives 1 + 4 = 5 and 0,
    // 1, 0, 1 gives 2 + 8 = 10. Both spellings work on the same state.
    Call("gpu_set_colourwriteenable", {Arr({R(1), R(0), R(1), R(0)})});
    EXPECT_EQ(RS(RS_ColorWriteEnable), 5u);
    EXPECT_EQ(Array("gpu_get_colorwriteenable"), (std::vector<double>{1, 0, 1, 0}));
    Call("gpu_set_colorwriteenable", {R(0), R(1), R(0), R(1)});
    EXPECT_EQ(RS(RS_ColorWriteEnable), 10u);
    // The message is the same literal text whichever spelling was called, so the name in it
    // differs from the one used here.
    EXPECT_EQ(Call("gpu_get_colourwriteenable", {R(1)}).error,
              "gpu_get_colorwriteenable_r() - shouldn't take any arguments");
}

TEST_F(GpuStateBuiltinsTest, SamplerSettersReachEveryStageOrOneAndIgnoreStagesOutOfRange)
{
    // The plain setters write all stages and the _ext ones a single stage. Order matters for the
    // filter: the call for all stages comes before the one for stage 7, or it would wipe that out.
    Call("gpu_set_tex_mip_bias", {R(-1.5)});
    Call("gpu_set_tex_max_mip_ext", {R(3), R(4.25)});
    Call("gpu_set_texrepeat_ext", {R(2), R(1)});
    Call("gpu_set_texfilter", {R(0)});
    Call("gpu_set_texfilter_ext", {R(7), R(1)});
    // Stage 8 is one past the last. The call is ignored without an error, and the mip setting
    // stays at 2 everywhere.
    Call("gpu_set_tex_mip_enable_ext", {R(8), R(0)});
    for (int stage = 0; stage < SamplerStageCount; ++stage) {
        EXPECT_EQ(GpuState_AsFloat(SS(stage, SS_MipBias)), -1.5f) << stage;
        EXPECT_EQ(GpuState_AsFloat(SS(stage, SS_MaxMip)), stage == 3 ? 4.25f : 16.0f) << stage;
        // The repeat flag is stored the other way round: repeat on is address mode 0 and repeat
        // off is 1. One flag sets both the U and V directions.
        EXPECT_EQ(SS(stage, SS_AddressU), stage == 2 ? 0u : 1u) << stage;
        EXPECT_EQ(SS(stage, SS_AddressV), stage == 2 ? 0u : 1u) << stage;
        EXPECT_EQ(SS(stage, SS_MagFilter), stage == 7 ? 1u : 0u) << stage;
        EXPECT_EQ(SS(stage, SS_MipEnable), 2u) << stage;
    }
    EXPECT_EQ(Real("gpu_get_texrepeat_ext", {R(2)}), 1);
    EXPECT_EQ(Real("gpu_get_texrepeat"), 0);
    EXPECT_EQ(Real("gpu_get_tex_max_mip_ext", {R(3)}), 4.25);
    EXPECT_EQ(Real("gpu_get_texfilter_ext", {R(7)}), 1);
    // Stages outside 0..7 keep the getter's initial result.
    EXPECT_EQ(Real("gpu_get_texfilter_ext", {R(9)}), 0);
    // The real bias is -1.5 on all stages, so -1 can only be the getter's starting value and not a
    // read from some other stage.
    EXPECT_EQ(Real("gpu_get_tex_mip_bias_ext", {R(9)}), -1);
    EXPECT_EQ(Real("gpu_get_tex_max_aniso_ext", {R(-1)}), -1);
}

TEST_F(GpuStateBuiltinsTest, AnisotropyOutsideOneToSixteenOnlyLogs)
{
    // 0 and 17 lie just outside the two ends of the range. Neither raises an error: each adds a
    // line to the log and leaves the value at 16.
    Call("gpu_set_tex_max_aniso", {R(0)});
    Call("gpu_set_tex_max_aniso_ext", {R(1), R(17)});
    EXPECT_EQ(Logged(), (std::vector<std::string>{"gpu_set_tex_max_aniso() - value must be between 1 and 16",
                                                  "gpu_set_tex_max_aniso() - value must be between 1 and 16"}));
    for (int stage = 0; stage < SamplerStageCount; ++stage)
        EXPECT_EQ(SS(stage, SS_MaxAniso), 16u);
    Call("gpu_set_tex_max_aniso_ext", {R(1), R(4)});
    // Stage 1 now differs from the rest, while the getter without a stage still reports 16.
    EXPECT_EQ(Real("gpu_get_tex_max_aniso_ext", {R(1)}), 4);
    EXPECT_EQ(Real("gpu_get_tex_max_aniso"), 16);
}

TEST_F(GpuStateBuiltinsTest, WrongArgumentCountsRaiseTheirMessagesAndKeepTheInitialResult)
{
    const struct
    {
        const char* name;
        int argc;
        // Compared literally. Some messages name another spelling than the function called, as
        // gpu_set_tex_filter_ext answers with gpu_set_texfilter_ext, so the text must not be built
        // from the name.
        const char* message;
        // Call fills the result with -999 beforehand. Finding 0 or -1 after the error therefore
        // proves that the routine wrote its starting value before it checked the count.
        double result;
    } rows[] = {
        {"gpu_get_blendenable", 1, "gpu_get_blendenable() - shouldn't take any arguments", 0},
        {"gpu_get_blendmode", 1, "gpu_get_blendmode() - shouldn't take any arguments", -1},
        {"gpu_get_blendmode_dest", 2, "gpu_get_blendmode_dest() - shouldn't take any arguments", 0},
        {"gpu_get_texfilter_ext", 0, "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index",
         0},
        {"gpu_get_tex_mip_filter_ext", 2,
         "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index", -1},
        {"gpu_get_tex_max_mip_ext", 0, "gpu_get_texmaxmip_ext() - should take stage index", -1},
        {"gpu_get_tex_mip_bias", 1, "gpu_get_texmipbias() - shouldn't take any parameters", -1},
        {"gpu_set_blendenable", 2,
         "gpu_set_blendenable() - wrong number of parameters (takes a single true\\false parameter)", -1},
        {"gpu_set_alphatestref", 0,
         "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)", -1},
        {"gpu_set_zfunc", 2, "gpu_set_zfunc() - should be passed a single parameter", -1},
        {"gpu_set_tex_filter_ext", 1,
         "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)", -1},
        {"gpu_set_tex_max_aniso_ext", 3,
         "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)", -1},
        {"gpu_set_colourwriteenable", 3, "gpu_set_colourwriteenable() - should be passed four parameters", -1},
    };
    for (const auto& r : rows) {
        std::vector<RValue> args;
        for (int i = 0; i < r.argc; ++i)
            args.push_back(R(1));
        Outcome o = Call(r.name, std::move(args));
        EXPECT_EQ(o.error, r.message) << r.name;
        EXPECT_EQ(o.result.real, r.result) << r.name;
    }
}

TEST_F(GpuStateBuiltinsTest, GettersReportFlagsAndValues)
{
    // Sets the whole group before reading any of it back, so a setter that writes a neighbour's
    // state would show up in the getters.
    Call("gpu_set_ztestenable", {R(1)});
    Call("gpu_set_zwriteenable", {R(0)});
    Call("gpu_set_zfunc", {R(7)});
    Call("gpu_set_cullmode", {R(2)});
    Call("gpu_set_alphatestenable", {R(1)});
    Call("gpu_set_alphatestref", {R(128)});
    Call("gpu_set_blendenable", {R(0)});
    EXPECT_EQ(Real("gpu_get_ztestenable"), 1);
    EXPECT_EQ(Real("gpu_get_zwriteenable"), 0);
    EXPECT_EQ(Real("gpu_get_zfunc"), 7);
    EXPECT_EQ(Real("gpu_get_cullmode"), 2);
    EXPECT_EQ(Real("gpu_get_alphatestenable"), 1);
    EXPECT_EQ(Real("gpu_get_alphatestref"), 128);
    EXPECT_EQ(Real("gpu_get_blendenable"), 0);
}

TEST_F(GpuStateBuiltinsTest, PushAndPopRestoreTheWholeState)
{
    Call("gpu_push_state");
    Call("gpu_set_cullmode", {R(1)});
    // One render state and one stage of a sampler state are changed, since the pop has to bring
    // back both kinds.
    Call("gpu_set_tex_min_mip_ext", {R(5), R(2)});
    Call("gpu_pop_state");
    EXPECT_EQ(RS(RS_CullMode), 0u);
    EXPECT_EQ(GpuState_AsFloat(SS(5, SS_MinMip)), 0.0f);
}

// The names of the "3D.." group in the order their ids are handed out.
TEST_F(GpuStateBuiltinsTest, ThreeDGroupRegistersItsHundredNamesInOrder)
{
    // A name's position is its id: "matrix_get" is 0 and "gpu_set_fog" is 22. Inserting a name in
    // the middle shifts the ids of those after it, so the order matters as much as the names.
    const char* const expected[] = {"matrix_get",
                                    "matrix_set",
                                    "matrix_build_identity",
                                    "matrix_build",
                                    "matrix_build_lookat",
                                    "matrix_build_projection_ortho",
                                    "matrix_build_projection_perspective",
                                    "matrix_build_projection_perspective_fov",
                                    "matrix_multiply",
                                    "matrix_transform_vertex",
                                    "draw_texture_flush",
                                    "draw_flush",
                                    "matrix_stack_push",
                                    "matrix_stack_pop",
                                    "matrix_stack_set",
                                    "matrix_stack_clear",
                                    "matrix_stack_top",
                                    "matrix_stack_is_empty",
                                    "gpu_set_blendenable",
                                    "gpu_set_ztestenable",
                                    "gpu_set_zfunc",
                                    "gpu_set_zwriteenable",
                                    "gpu_set_fog",
                                    "gpu_set_cullmode",
                                    "gpu_set_blendmode",
                                    "gpu_set_blendmode_ext",
                                    "gpu_set_blendmode_ext_sepalpha",
                                    "gpu_set_colorwriteenable",
                                    "gpu_set_colourwriteenable",
                                    "gpu_set_alphatestenable",
                                    "gpu_set_alphatestref",
                                    "gpu_set_texfilter",
                                    "gpu_set_texfilter_ext",
                                    "gpu_set_texrepeat",
                                    "gpu_set_texrepeat_ext",
                                    "gpu_set_tex_filter",
                                    "gpu_set_tex_filter_ext",
                                    "gpu_set_tex_repeat",
                                    "gpu_set_tex_repeat_ext",
                                    "gpu_set_tex_mip_filter",
                                    "gpu_set_tex_mip_filter_ext",
                                    "gpu_set_tex_mip_bias",
                                    "gpu_set_tex_mip_bias_ext",
                                    "gpu_set_tex_min_mip",
                                    "gpu_set_tex_min_mip_ext",
                                    "gpu_set_tex_max_mip",
                                    "gpu_set_tex_max_mip_ext",
                                    "gpu_set_tex_max_aniso",
                                    "gpu_set_tex_max_aniso_ext",
                                    "gpu_set_tex_mip_enable",
                                    "gpu_set_tex_mip_enable_ext",
                                    "gpu_get_blendenable",
                                    "gpu_get_ztestenable",
                                    "gpu_get_zfunc",
                                    "gpu_get_zwriteenable",
                                    "gpu_get_fog",
                                    "gpu_get_cullmode",
                                    "gpu_get_blendmode",
                                    "gpu_get_blendmode_ext",
                                    "gpu_get_blendmode_ext_sepalpha",
                                    "gpu_get_blendmode_src",
                                    "gpu_get_blendmode_dest",
                                    "gpu_get_blendmode_srcalpha",
                                    "gpu_get_blendmode_destalpha",
                                    "gpu_get_colorwriteenable",
                                    "gpu_get_colourwriteenable",
                                    "gpu_get_alphatestenable",
                                    "gpu_get_alphatestref",
                                    "gpu_get_texfilter",
                                    "gpu_get_texfilter_ext",
                                    "gpu_get_texrepeat",
                                    "gpu_get_texrepeat_ext",
                                    "gpu_get_tex_filter",
                                    "gpu_get_tex_filter_ext",
                                    "gpu_get_tex_repeat",
                                    "gpu_get_tex_repeat_ext",
                                    "gpu_get_tex_mip_filter",
                                    "gpu_get_tex_mip_filter_ext",
                                    "gpu_get_tex_mip_bias",
                                    "gpu_get_tex_mip_bias_ext",
                                    "gpu_get_tex_min_mip",
                                    "gpu_get_tex_min_mip_ext",
                                    "gpu_get_tex_max_mip",
                                    "gpu_get_tex_max_mip_ext",
                                    "gpu_get_tex_max_aniso",
                                    "gpu_get_tex_max_aniso_ext",
                                    "gpu_get_tex_mip_enable",
                                    "gpu_get_tex_mip_enable_ext",
                                    "gpu_push_state",
                                    "gpu_pop_state",
                                    "gpu_get_state",
                                    "gpu_set_state",
                                    "draw_light_define_ambient",
                                    "draw_light_define_direction",
                                    "draw_light_define_point",
                                    "draw_light_enable",
                                    "draw_set_lighting",
                                    "draw_light_get_ambient",
                                    "draw_light_get",
                                    "draw_get_lighting"};
    // Empties the function table first, so that the group's ids start at 0 and the loop below sees
    // no other names.
    Code_Function_Free();
    Init3DFunctions();
    std::vector<std::string> got;
    for (int32_t i = 0; i < Code_Function_Count(); ++i)
        got.emplace_back(Code_Function_Entry(i)->name);
    // Comparing whole vectors catches a missing or additional name as well as a wrong order.
    EXPECT_EQ(got, std::vector<std::string>(std::begin(expected), std::end(expected)));
    const BuiltinFunctionDef* fog = Code_Function_Entry(22);
    ASSERT_NE(fog, nullptr);
    // gpu_set_fog accepts four values or one array, so it is registered with -1 instead of a fixed
    // count and checks the number itself.
    EXPECT_EQ(fog->argumentCount, -1);
    // Filled in by the lookup with the function's id, which then serves as the index into the
    // table.
    int32_t direction = -1;
    ASSERT_TRUE(Code_Function_Find("draw_light_define_direction", &direction));
    EXPECT_EQ(Code_Function_Entry(direction)->argumentCount, 5);
    // Leaves the table empty, so this group does not remain registered for later tests.
    Code_Function_Free();
}

} // namespace

namespace {

// Category and text of the messages sent to the debugger. Static for the same reason as the log
// lines: the service callback has no captures.
std::vector<std::pair<int32_t, std::string>>& DebugMessages()
{
    static std::vector<std::pair<int32_t, std::string>> messages;
    return messages;
}

TEST_F(GpuStateBuiltinsTest, TextureFlushTellsTheDebuggerOnlyForNewerDataWhenNotQuiet)
{
    // Copies of the services and flags, both shared by the whole program. The fixture does not
    // restore them, so the end of the test does.
    const LibraryServices saved = Library_Services();
    const LibraryDataFlags savedFlags = Library_DataFlags();
    // Starts from the current services, so that only the message callback is replaced and the
    // others keep working.
    LibraryServices services = saved;
    services.Debug_AddMessage = [](int32_t category, const char* text) { DebugMessages().emplace_back(category, text); };
    Library_SetServices(services);
    DebugMessages().clear();
    const struct
    {
        bool newerTool, quiet;
        size_t messages;
    } rows[] = {{true, false, 1}, {true, true, 0}, {false, false, 0}};
    // A message is due only when the data comes from a newer tool and quiet is off. Either
    // condition failing is enough to suppress it, and the flush returns 0 in all three cases.
    for (const auto& r : rows) {
        DebugMessages().clear();
        // Starts from the saved flags in each round, so nothing but the two flags under test
        // varies.
        LibraryDataFlags flags = savedFlags;
        flags.newerTool = r.newerTool;
        flags.quiet = r.quiet;
        Library_SetDataFlags(flags);
        EXPECT_EQ(Real("draw_texture_flush"), 0);
        // A fatal check, because the lines below index the first message.
        ASSERT_EQ(DebugMessages().size(), r.messages) << r.newerTool << r.quiet;
        if (r.messages == 1) {
            EXPECT_EQ(DebugMessages()[0].first, 4);
            EXPECT_EQ(DebugMessages()[0].second, "Flushed all textures");
        }
    }
    EXPECT_EQ(Real("draw_flush"), 0);
    Library_SetDataFlags(savedFlags);
    Library_SetServices(saved);
}

} // namespace
