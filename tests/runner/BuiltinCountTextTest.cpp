// Built-ins that report too few arguments with a text of their own show that text when a script calls them
// through the registry, after the real registration of every group; the others keep the registry's
// "<name>() - wrong number of arguments".
#include <gtest/gtest.h>

#include "RunnerFixture.h"
#include "core/RValue.h"
#include "render/VertexBufferBuiltins.h"
#include "room/CameraBuiltins.h"
#include "support/ScriptErrors.h"

namespace {

class BuiltinCountTextTest : public RunnerFixture
{
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        datapack::FormWriter f;
        datapack::WriteGEN8(f, datapack::Gen8{});
        ASSERT_TRUE(Load(f.Build())) << GameData_LastError();
        InitCameraFunctions(); // registered as the modules start, which the load leaves out
    }
    void TearDown() override
    {
        for (RValue& v : m_values)
            RValue_Free(&v);
        RunnerFixture::TearDown();
    }

    // The message of the error the call raises with `argc` arguments (the first an array when `array`, the rest
    // reals), "" when none: by pointers as compiled code calls, and by array as script_execute does, which must
    // agree.
    std::string ErrorOf(const char* name, int32_t argc, bool array)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<RValue> args(static_cast<size_t>(argc));
        for (int32_t i = 0; i < argc; ++i) {
            args[static_cast<size_t>(i)] = RValue_MakeUndefined();
            if (i == 0 && array) {
                RValue_MakeNewArray(&args[0]);
                RValue one = RValue_MakeReal(1);
                RValue_SetArrayElementNoCopy(&args[0], &one, nullptr, 0);
            } else {
                args[static_cast<size_t>(i)] = RValue_MakeReal(0);
            }
        }
        m_values.insert(m_values.end(), args.begin(), args.end());
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        std::string byPointers =
            Message([&](RValue* result) { VM_CallBuiltin(nullptr, nullptr, result, argc, id, pointers.data()); });
        std::string byArray =
            Message([&](RValue* result) { VM_CallBuiltinArray(nullptr, nullptr, result, argc, id, args.data()); });
        EXPECT_EQ(byPointers, byArray) << name;
        return byPointers;
    }

private:
    template <typename Call> std::string Message(Call&& call)
    {
        RValue result = RValue_MakeUndefined();
        std::string message;
        try {
            call(&result);
        } catch (const ZBQILException& e) {
            message = ScriptErrorMessage(e);
        }
        m_values.push_back(result);
        return message;
    }

    std::vector<RValue> m_values;
};

struct CountCase
{
    const char* name;
    int32_t argc;     // fewer than the built-in is registered with
    bool arrayFirst;  // the first argument an array (the array routines check the kind before the count)
    const char* text; // the built-in's own text
};

const CountCase kOwnTexts[] = {
    {"sprite_get_nineslice", 0, false, "Invalid number of arguments to sprite_get_nineslice() - should be 1 argument"},
    {"sprite_set_nineslice", 1, false,
     "Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments"},
    {"tilemap_set", 3, false, "tilemap_set() - wrong number of arguments\n"},
    {"layer_depth", 1, false, "layer_depth() - wrong number of parameters"},
    {"layer_destroy_instances", 0, false, "layer_destroy_instances() - takes one argument"},
    {"layer_element_move", 1, false, "layer_element_move() - takes two parameters"},
    {"layer_force_draw_depth", 1, false, "layer_force_draw_depth() - takes two parameters"},
    {"layer_get_all_elements", 0, false, "layer_get_all_elements() - takes one argument"},
    {"layer_get_element_layer", 0, false, "layer_get_element_layer() - takes a single parameter"},
    {"layer_get_element_type", 0, false, "layer_get_element_type() - takes a single parameter"},
    {"layer_get_name", 0, false, "layer_get_name() - takes a layer name or ID"},
    {"camera_create_view", 3, false, "camera_create_view() - must have at least 4 arguments"},
    {"gpu_set_blendenable", 0, false,
     "gpu_set_blendenable() - wrong number of parameters (takes a single true\\false parameter)"},
    {"gpu_set_ztestenable", 0, false,
     "gpu_set_ztestenable() - wrong number of parameters (takes a single true\\false parameter)"},
    {"gpu_set_zwriteenable", 0, false,
     "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\\false parameter)"},
    {"gpu_set_alphatestenable", 0, false,
     "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\\false parameter)"},
    {"gpu_set_alphatestref", 0, false,
     "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
    {"gpu_set_zfunc", 0, false, "gpu_set_zfunc() - should be passed a single parameter"},
    {"gpu_set_cullmode", 0, false, "gpu_set_cullmode() - should be passed a single parameter"},
    {"gpu_set_blendmode", 0, false, "gpu_set_blendmode() - should be passed a single parameter"},
    {"gpu_set_texfilter", 0, false, "gpu_set_texfilter() - should be passed a single parameter"},
    {"gpu_set_tex_filter", 0, false, "gpu_set_texfilter() - should be passed a single parameter"},
    {"gpu_set_texfilter_ext", 1, false,
     "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
    {"gpu_set_tex_filter_ext", 1, false,
     "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
    {"gpu_set_texrepeat", 0, false, "gpu_set_texrepeat() - should be passed a single parameter"},
    {"gpu_set_tex_repeat", 0, false, "gpu_set_texrepeat() - should be passed a single parameter"},
    {"gpu_set_texrepeat_ext", 1, false,
     "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
    {"gpu_set_tex_repeat_ext", 1, false,
     "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
    {"gpu_set_tex_mip_filter", 0, false, "gpu_set_texmipfilter() - should be passed a single parameter"},
    {"gpu_set_tex_mip_filter_ext", 1, false,
     "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"},
    {"gpu_set_tex_mip_bias", 0, false, "gpu_set_texmipbias() - should be passed a single parameter"},
    {"gpu_set_tex_mip_bias_ext", 1, false,
     "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"},
    {"gpu_set_tex_min_mip", 0, false, "gpu_set_texminmip() - should be passed a single parameter"},
    {"gpu_set_tex_min_mip_ext", 1, false,
     "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"},
    {"gpu_set_tex_max_mip", 0, false, "gpu_set_texmaxmip() - should be passed a single parameter"},
    {"gpu_set_tex_max_mip_ext", 1, false,
     "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"},
    {"gpu_set_tex_max_aniso", 0, false, "gpu_set_texmaxaniso() - should be passed a single parameter"},
    {"gpu_set_tex_max_aniso_ext", 1, false,
     "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"},
    {"gpu_set_tex_mip_enable", 0, false, "gpu_set_texmipenable() - should be passed a single parameter"},
    {"gpu_set_tex_mip_enable_ext", 1, false,
     "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"},
    {"gpu_get_texfilter_ext", 0, false,
     "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
    {"gpu_get_tex_filter_ext", 0, false,
     "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
    {"gpu_get_texrepeat_ext", 0, false,
     "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"},
    {"gpu_get_tex_repeat_ext", 0, false,
     "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"},
    {"gpu_get_tex_mip_filter_ext", 0, false,
     "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"},
    {"gpu_get_tex_mip_bias_ext", 0, false,
     "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"},
    {"gpu_get_tex_min_mip_ext", 0, false,
     "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
    {"gpu_get_tex_max_mip_ext", 0, false, "gpu_get_texmaxmip_ext() - should take stage index"},
    {"gpu_get_tex_max_aniso_ext", 0, false, "gpu_get_texmaxaniso_ext() - should take stage index"},
    {"gpu_get_tex_mip_enable_ext", 0, false, "gpu_get_texmipenable_ext() - should take stage index"},
    {"gpu_set_state", 0, false, "gpu_set_state() - wrong number of arguments - should take ds_map"},
    {"vertex_delete_buffer", 0, false, "vertex_delete_buffer: Illegal argument count"},
    {"vertex_create_buffer_from_buffer", 1, false, "vertex_create_buffer_from_buffer: Illegal argument count"},
    {"vertex_create_buffer_from_buffer_ext", 3, false, "vertex_create_buffer_from_buffer_ext: Illegal argument count"},
    {"vertex_submit", 2, false, "vertex_submit: Illegal argument count"},
    {"vertex_freeze", 0, false, "vertex_freeze: Illegal argument count"},
    {"vertex_get_number", 0, false, "vertex_get_number: Illegal argument count"},
    {"vertex_position", 2, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_position_3d", 3, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_colour", 2, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_color", 2, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_argb", 1, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_texcoord", 2, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_normal", 3, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_float1", 1, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_float2", 2, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_float3", 3, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_float4", 4, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_ubyte4", 4, false, "VERTEX BUILDER: Illegal argument count"},
    {"matrix_build", 8, false, "Illegal argument count or type"},
    {"matrix_multiply", 1, false, "Illegal argument count expected 2 got 1"},
    {"draw_light_get", 0, false, "draw_light_get() - wrong number of arguments - should take light index"},
    {"array_set", 2, true, "array_set :: takes 3 arguments"},
    {"array_set_pre", 2, true, "array_set_pre :: takes 3 arguments"},
    {"array_get_2D", 2, true, "array_get_2D :: takes 3 arguments"},
    {"array_set_2D", 3, true, "array_set_2d :: takes 4 arguments"},
    {"array_set_2D_pre", 3, true, "array_set_2d_pre :: takes 4 arguments"},
    {"array_set_2D_post", 3, true, "array_set_2d_post :: takes 4 arguments"},
    {"array_equals", 1, true, "array_equals :: takes 2 arguments"},
    {"array_copy", 4, true, "array_copy :: takes 5 arguments"},
    {"weak_ref_create", 0, false, "incorrect number of arguments to weak_ref_create"},
    {"weak_ref_alive", 0, false, "incorrect number of arguments to weak_ref_alive"},
    {"extension_get_string", 1, false, "extension_get_string() - should be passed two parameters"},
    {"network_connect", 2, false, "Illegal argument count"},
};

TEST_F(BuiltinCountTextTest, TooFewArgumentsShowTheBuiltinsOwnText)
{
    for (const CountCase& c : kOwnTexts)
        EXPECT_EQ(ErrorOf(c.name, c.argc, c.arrayFirst), c.text) << c.name << " with " << c.argc;
}

// Built-ins without a text of their own: the registry refuses the call before the routine runs.
TEST_F(BuiltinCountTextTest, OtherBuiltinsKeepTheRegistrysText)
{
    const CountCase cases[] = {
        {"draw_rectangle", 4, false, "draw_rectangle() - wrong number of arguments"},
        {"ds_map_add", 2, false, "ds_map_add() - wrong number of arguments"},
        {"array_get", 1, true, "array_get() - wrong number of arguments"},
        {"sequence_get_fps", 0, false, "sequence_get_fps() - wrong number of arguments"},
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(ErrorOf(c.name, c.argc, c.arrayFirst), c.text) << c.name << " with " << c.argc;
}

// The vertex writers of release mode check nothing: a short call never reaches them.
TEST_F(BuiltinCountTextTest, TheUncheckedVertexWritersAreRefusedByTheRegistry)
{
    VertexBuffer_SelectWriters(false);
    EXPECT_EQ(ErrorOf("vertex_position", 2, false), "vertex_position() - wrong number of arguments");
    EXPECT_EQ(ErrorOf("vertex_submit", 2, false), "vertex_submit() - wrong number of arguments");
    VertexBuffer_SelectWriters(true);
    EXPECT_EQ(ErrorOf("vertex_position", 2, false), "VERTEX BUILDER: Illegal argument count");
    EXPECT_EQ(ErrorOf("vertex_submit", 2, false), "vertex_submit: Illegal argument count");
}

} // namespace
