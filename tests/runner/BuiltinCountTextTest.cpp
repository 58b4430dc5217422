// Built-ins that report a wrong argument count with a text of their own show that text when a script calls them
// through the registry, after the real registration of every group, with too few arguments as with too many; the
// others keep the registry's "<name>() - wrong number of arguments" for too few.
#include <gtest/gtest.h>

#include "RunnerFixture.h"
#include "datapack/RoomChunks.h"
#include "core/RValue.h"
#include "render/VertexBufferBuiltins.h"
#include "room/CameraBuiltins.h"
#include "support/ScriptErrors.h"

namespace {

// Calls built-ins by name with a chosen number of arguments and hands back the error text. A test
// goes through ErrorOf, which builds the arguments and makes the call in two ways, and Message
// turns a raised error into a string. The argument and result values are collected in m_values and
// stay alive until TearDown.
class BuiltinCountTextTest : public RunnerFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, then the data is loaded, and the camera functions are
        // registered last. The tests look functions up by name, so a group that is not registered
        // by the end of this method would fail in ErrorOf at the lookup.
        RunnerFixture::SetUp();
        // The game data is built in memory and holds just a default GEN8 and a list with one
        // default room. The tests need no objects or sprites, since they look at how a call is
        // refused and not at what it draws or creates.
        datapack::FormWriter f;
        datapack::WriteGEN8(f, datapack::Gen8{});
        datapack::WriteROOM(f, {datapack::Room{}}); // a room for the built-ins that count only with one
        // A failed load ends the set-up here and prints the loader's own message, which is more
        // use than the string of failed lookups that would follow.
        ASSERT_TRUE(Load(f.Build())) << GameData_LastError();
        InitCameraFunctions(); // registered as the modules start, which the load leaves out
    }
    void TearDown() override
    {
        // The values are released before the base TearDown, while the runner that the fixture set
        // up is still there. Some of them hold arrays, so dropping the vector without this loop
        // would not be enough.
        for (RValue& v : m_values)
            RValue_Free(&v);
        RunnerFixture::TearDown();
    }

    // The message of the error the call raises with `argc` arguments (the first an array when `array`, the rest
    // reals), "" when none: by pointers as compiled code calls, and by array as script_execute does, which must
    // agree.
    std::string ErrorOf(const char* name, int32_t argc, bool array)
    {
        // The id starts at -1, so a failed lookup does not leave it unset. The check is an EXPECT
        // because this method returns a string, and the ASSERT macros can be used only in
        // functions that return void.
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        // Builds the argument list. With argc 3 and `array` set it becomes an array holding the
        // single element 1, then 0, then 0. With `array` unset it is three zeros. With argc 0 the
        // loop does not run, so `array` has no effect.
        std::vector<RValue> args(static_cast<size_t>(argc));
        for (int32_t i = 0; i < argc; ++i) {
            // The slot is made undefined first, so that MakeNewArray starts from a valid value and
            // not from whatever the slot held.
            args[static_cast<size_t>(i)] = RValue_MakeUndefined();
            if (i == 0 && array) {
                RValue_MakeNewArray(&args[0]);
                RValue one = RValue_MakeReal(1);
                // The element is a plain real with nothing to release, so `one` needs no free of
                // its own after it is stored.
                RValue_SetArrayElementNoCopy(&args[0], &one, nullptr, 0);
            } else {
                args[static_cast<size_t>(i)] = RValue_MakeReal(0);
            }
        }
        // The values are recorded before the calls, so they are released even if a call throws
        // something that Message does not catch. TearDown frees them through m_values, and `args`
        // must not be freed here as well, or an array would be released twice.
        m_values.insert(m_values.end(), args.begin(), args.end());
        // The pointers refer to the elements of `args`, so that vector must not grow or shrink
        // between here and the calls.
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        // The built-in is called twice for one ErrorOf, with the same argument values. One that
        // changes lasting state has to stand being run twice in a row, as layer_set_target_room
        // does below.
        std::string byPointers =
            Message([&](RValue* result) { VM_CallBuiltin(nullptr, nullptr, result, argc, id, pointers.data()); });
        std::string byArray =
            Message([&](RValue* result) { VM_CallBuiltinArray(nullptr, nullptr, result, argc, id, args.data()); });
        // A difference between the two ways of calling is reported but does not stop the test. The
        // text from the call by pointers is what the caller goes on to compare.
        EXPECT_EQ(byPointers, byArray) << name;
        return byPointers;
    }

private:
    // Runs one call and gives the text of the script error it raised, or "" when it returned
    // normally. An error whose own text is empty would look the same as no error. Other kinds of
    // exception pass through and fail the test.
    template <typename Call> std::string Message(Call&& call)
    {
        RValue result = RValue_MakeUndefined();
        std::string message;
        try {
            call(&result);
        } catch (const ZBQILException& e) {
            message = ScriptErrorMessage(e);
        }
        // This comes after the catch, so the result is kept for release whether the call returned
        // or threw. It was made undefined beforehand, which leaves it valid to free when the
        // built-in raised its error before writing to it.
        m_values.push_back(result);
        return message;
    }

    // Grows with every argument and result of the whole test and is emptied by nobody in between,
    // so values from earlier calls stay valid while later ones run.
    std::vector<RValue> m_values;
};

// One built-in that leaves the count check to the registry. There is no count above the range
// here, because the test that uses it covers calls with too few arguments.
struct CountCase
{
    const char* name;
    int32_t argc;     // fewer than the built-in is registered with
    bool arrayFirst;  // the first argument an array
    const char* text; // the text shown
};

// A built-in whose own text covers a wrong count, with a count below the fewest it takes and one above the most
// (kNone where there is no such count: it takes none, or any number more). A "%d" in the text stands for the count
// given.
struct OwnCountCase
{
    // The name the built-in is looked up by, which need not be the name in its text:
    // tile_get_empty reports itself as tilemap_tile_get_empty.
    const char* name;
    // Need not be just one below the smallest valid count. gpu_set_fog takes four parameters and
    // is tried with 0.
    int32_t fewer;
    // Must lie above the largest valid count, optional arguments included. layer_tile_exists takes
    // one or two, so it is tried with 3 and not with 2.
    int32_t more;
    bool arrayFirst; // the first argument an array (the array routines check the kind before the count)
    // Compared as a whole with the error message, so quotes, capitals and line ends count. The
    // text of tilemap_set ends in a newline and that of tile_get_empty does not.
    const char* text;
};
// No real count is negative, so -1 cannot be mistaken for one. 0 could not serve, as many rows use
// it as a count to try.
constexpr int32_t kNone = -1;

// One row per registered name, so both spellings of a built-in get a row of their own even when
// they share a text, as gpu_get_colorwriteenable and gpu_get_colourwriteenable do. The row for
// layer_depth leads to a call with 1 argument and a call with 3, both expecting the same text. A
// new row needs a count outside the valid range on at least one side, and arrayFirst set when the
// built-in looks at the kind of its first argument before the count.
const OwnCountCase kOwnTexts[] = {
    {"sprite_get_nineslice", 0, 2, false, "Invalid number of arguments to sprite_get_nineslice() - should be 1 argument"},
    {"sprite_set_nineslice", 1, 3, false,
     "Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments"},
    {"texturegroup_get_textures", 0, 2, false, "texturegroup_get_textures() - needs the name of the texture group"},
    {"texturegroup_get_sprites", 0, 2, false, "texturegroup_get_sprites() - needs the name of the texture group"},
    {"texturegroup_get_fonts", 0, 2, false, "texturegroup_get_fonts() - needs the name of the texture group"},
    {"texturegroup_get_tilesets", 0, 2, false, "texturegroup_get_tilesets() - needs the name of the texture group"},
    {"gif_open", 1, kNone, false, "gif_open: must specify dimensions for gif"},
    // Tilemaps and tiles.
    {"tilemap_set", 3, 5, false, "tilemap_set() - wrong number of arguments\n"},
    {"tile_get_empty", 0, 2, false, "tilemap_tile_get_empty() - wrong number of arguments"},
    {"tile_get_index", 0, 2, false, "tilemap_tile_get_index() - wrong number of arguments"},
    {"tile_get_flip", 0, 2, false, "tilemap_tile_get_flip() - wrong number of arguments"},
    {"tile_get_mirror", 0, 2, false, "tilemap_tile_get_mirror() - wrong number of arguments"},
    {"tile_get_rotate", 0, 2, false, "tilemap_tile_get_rotate() - wrong number of arguments"},
    {"layer_tile_exists", 0, 3, false, "layer_tile_exists() - takes one or two parameters"},
    {"layer_tile_change", 1, 3, false, "\"layer_tile_change\"() - wrong number of arguments"},
    {"layer_tile_xscale", 1, 3, false, "\"layer_tile_xscale\"() - wrong number of arguments"},
    {"layer_tile_yscale", 1, 3, false, "\"layer_tile_yscale\"() - wrong number of arguments"},
    {"layer_tile_blend", 1, 3, false, "\"layer_tile_blend\"() - wrong number of arguments"},
    {"layer_tile_alpha", 1, 3, false, "\"layer_tile_alpha\"() - wrong number of arguments"},
    {"layer_tile_x", 1, 3, false, "\"layer_tile_x\"() - wrong number of arguments"},
    {"layer_tile_y", 1, 3, false, "\"layer_tile_y\"() - wrong number of arguments"},
    {"layer_tile_visible", 1, 3, false, "\"layer_tile_visible\"() - wrong number of arguments"},
    {"layer_tile_get_sprite", 0, 2, false, "\"layer_tile_get_sprite\"() - wrong number of arguments"},
    {"layer_tile_get_xscale", 0, 2, false, "\"layer_tile_get_xscale\"() - wrong number of arguments"},
    {"layer_tile_get_yscale", 0, 2, false, "\"layer_tile_get_yscale\"() - wrong number of arguments"},
    {"layer_tile_get_blend", 0, 2, false, "\"layer_tile_get_blend\"() - wrong number of arguments"},
    {"layer_tile_get_alpha", 0, 2, false, "\"layer_tile_get_alpha\"() - wrong number of arguments"},
    {"layer_tile_get_x", 0, 2, false, "\"layer_tile_get_x\"() - wrong number of arguments"},
    {"layer_tile_get_y", 0, 2, false, "\"layer_tile_get_y\"() - wrong number of arguments"},
    {"layer_tile_get_visible", 0, 2, false, "\"layer_tile_get_visible\"() - wrong number of arguments"},
    // Layers and cameras.
    {"layer_create", 0, kNone, false, "layer_create() - must have at least 1 argument"},
    {"layer_depth", 1, 3, false, "layer_depth() - wrong number of parameters"},
    {"layer_destroy_instances", 0, 2, false, "layer_destroy_instances() - takes one argument"},
    {"layer_element_move", 1, 3, false, "layer_element_move() - takes two parameters"},
    {"layer_force_draw_depth", 1, 3, false, "layer_force_draw_depth() - takes two parameters"},
    {"layer_get_all", kNone, 1, false, "layer_get_all() - doesn't take any arguments"},
    {"layer_get_all_elements", 0, 2, false, "layer_get_all_elements() - takes one argument"},
    {"layer_get_element_layer", 0, 2, false, "layer_get_element_layer() - takes a single parameter"},
    {"layer_get_element_type", 0, 2, false, "layer_get_element_type() - takes a single parameter"},
    {"layer_get_name", 0, 2, false, "layer_get_name() - takes a layer name or ID"},
    {"camera_create", kNone, 1, false, "camera_create() - doesn't take any arguments"},
    {"camera_create_view", 3, kNone, false, "camera_create_view() - must have at least 4 arguments"},
    // The GPU state.
    {"gpu_get_blendenable", kNone, 1, false, "gpu_get_blendenable() - shouldn't take any arguments"},
    {"gpu_get_ztestenable", kNone, 1, false, "gpu_get_ztestenable() - shouldn't take any arguments"},
    {"gpu_get_zfunc", kNone, 1, false, "gpu_get_zfunc() - shouldn't take any arguments"},
    {"gpu_get_zwriteenable", kNone, 1, false, "gpu_get_zwriteenable() - shouldn't take any arguments"},
    {"gpu_get_cullmode", kNone, 1, false, "gpu_get_cullmode() - shouldn't take any arguments"},
    {"gpu_get_alphatestenable", kNone, 1, false, "gpu_get_alphatestenable() - shouldn't take any arguments"},
    {"gpu_get_alphatestref", kNone, 1, false, "gpu_get_alphatestref() - shouldn't take any arguments"},
    {"gpu_get_blendmode_src", kNone, 1, false, "gpu_get_blendmode_src() - shouldn't take any arguments"},
    {"gpu_get_blendmode_dest", kNone, 1, false, "gpu_get_blendmode_dest() - shouldn't take any arguments"},
    {"gpu_get_blendmode_srcalpha", kNone, 1, false, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments"},
    {"gpu_get_blendmode_destalpha", kNone, 1, false,
     "gpu_get_blendmode_destalpha() - shouldn't take any arguments"},
    {"gpu_get_blendmode", kNone, 1, false, "gpu_get_blendmode() - shouldn't take any arguments"},
    {"gpu_get_blendmode_ext", kNone, 1, false, "gpu_get_blendmode_ext() - shouldn't take any arguments"},
    {"gpu_get_blendmode_ext_sepalpha", kNone, 1, false,
     "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments"},
    {"gpu_get_colorwriteenable", kNone, 1, false, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
    {"gpu_get_colourwriteenable", kNone, 1, false, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
    {"gpu_get_texfilter", kNone, 1, false, "gpu_get_texfilter() - shouldn't take any arguments"},
    {"gpu_get_tex_filter", kNone, 1, false, "gpu_get_texfilter() - shouldn't take any arguments"},
    {"gpu_get_texrepeat", kNone, 1, false, "gpu_get_texrepeat() - shouldn't take any arguments"},
    {"gpu_get_tex_repeat", kNone, 1, false, "gpu_get_texrepeat() - shouldn't take any arguments"},
    {"gpu_get_tex_mip_filter", kNone, 1, false, "gpu_get_texmipfilter() - shouldn't take any arguments"},
    {"gpu_get_tex_mip_bias", kNone, 1, false, "gpu_get_texmipbias() - shouldn't take any parameters"},
    {"gpu_get_tex_min_mip", kNone, 1, false, "gpu_get_texminmip() - shouldn't take any parameters"},
    {"gpu_get_tex_max_mip", kNone, 1, false, "gpu_get_texmaxmip() - shouldn't take any parameters"},
    {"gpu_get_tex_max_aniso", kNone, 1, false, "gpu_get_texmaxaniso() - shouldn't take any parameters"},
    {"gpu_get_tex_mip_enable", kNone, 1, false, "gpu_get_texmipenable() - shouldn't take any parameters"},
    {"gpu_set_blendenable", 0, 2, false,
     "gpu_set_blendenable() - wrong number of parameters (takes a single true\\false parameter)"},
    {"gpu_set_ztestenable", 0, 2, false,
     "gpu_set_ztestenable() - wrong number of parameters (takes a single true\\false parameter)"},
    {"gpu_set_zwriteenable", 0, 2, false,
     "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\\false parameter)"},
    {"gpu_set_alphatestenable", 0, 2, false,
     "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\\false parameter)"},
    {"gpu_set_alphatestref", 0, 2, false,
     "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
    {"gpu_set_zfunc", 0, 2, false, "gpu_set_zfunc() - should be passed a single parameter"},
    {"gpu_set_cullmode", 0, 2, false, "gpu_set_cullmode() - should be passed a single parameter"},
    {"gpu_set_blendmode", 0, 2, false, "gpu_set_blendmode() - should be passed a single parameter"},
    {"gpu_set_blendmode_ext", 0, 3, false, "gpu_set_blendmode_ext() - should be passed two parameters"},
    {"gpu_set_blendmode_ext_sepalpha", 0, 5, false,
     "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters"},
    {"gpu_set_colorwriteenable", 0, 5, false, "gpu_set_colourwriteenable() - should be passed four parameters"},
    {"gpu_set_colourwriteenable", 0, 5, false, "gpu_set_colourwriteenable() - should be passed four parameters"},
    {"gpu_set_fog", 0, 5, false,
     "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))"},
    {"gpu_set_texfilter", 0, 2, false, "gpu_set_texfilter() - should be passed a single parameter"},
    {"gpu_set_tex_filter", 0, 2, false, "gpu_set_texfilter() - should be passed a single parameter"},
    {"gpu_set_texfilter_ext", 1, 3, false,
     "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
    {"gpu_set_tex_filter_ext", 1, 3, false,
     "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
    {"gpu_set_texrepeat", 0, 2, false, "gpu_set_texrepeat() - should be passed a single parameter"},
    {"gpu_set_tex_repeat", 0, 2, false, "gpu_set_texrepeat() - should be passed a single parameter"},
    {"gpu_set_texrepeat_ext", 1, 3, false,
     "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
    {"gpu_set_tex_repeat_ext", 1, 3, false,
     "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
    {"gpu_set_tex_mip_filter", 0, 2, false, "gpu_set_texmipfilter() - should be passed a single parameter"},
    {"gpu_set_tex_mip_filter_ext", 1, 3, false,
     "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"},
    {"gpu_set_tex_mip_bias", 0, 2, false, "gpu_set_texmipbias() - should be passed a single parameter"},
    {"gpu_set_tex_mip_bias_ext", 1, 3, false,
     "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"},
    {"gpu_set_tex_min_mip", 0, 2, false, "gpu_set_texminmip() - should be passed a single parameter"},
    {"gpu_set_tex_min_mip_ext", 1, 3, false,
     "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"},
    {"gpu_set_tex_max_mip", 0, 2, false, "gpu_set_texmaxmip() - should be passed a single parameter"},
    {"gpu_set_tex_max_mip_ext", 1, 3, false,
     "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"},
    {"gpu_set_tex_max_aniso", 0, 2, false, "gpu_set_texmaxaniso() - should be passed a single parameter"},
    {"gpu_set_tex_max_aniso_ext", 1, 3, false,
     "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"},
    {"gpu_set_tex_mip_enable", 0, 2, false, "gpu_set_texmipenable() - should be passed a single parameter"},
    {"gpu_set_tex_mip_enable_ext", 1, 3, false,
     "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"},
    {"gpu_get_texfilter_ext", 0, 2, false,
     "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
    {"gpu_get_tex_filter_ext", 0, 2, false,
     "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
    {"gpu_get_texrepeat_ext", 0, 2, false,
     "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"},
    {"gpu_get_tex_repeat_ext", 0, 2, false,
     "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"},
    {"gpu_get_tex_mip_filter_ext", 0, 2, false,
     "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"},
    {"gpu_get_tex_mip_bias_ext", 0, 2, false,
     "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"},
    {"gpu_get_tex_min_mip_ext", 0, 2, false,
     "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
    {"gpu_get_tex_max_mip_ext", 0, 2, false, "gpu_get_texmaxmip_ext() - should take stage index"},
    {"gpu_get_tex_max_aniso_ext", 0, 2, false, "gpu_get_texmaxaniso_ext() - should take stage index"},
    {"gpu_get_tex_mip_enable_ext", 0, 2, false, "gpu_get_texmipenable_ext() - should take stage index"},
    {"gpu_set_state", 0, 2, false, "gpu_set_state() - wrong number of arguments - should take ds_map"},
    // Vertex formats and buffers, matrices, lights.
    {"vertex_format_begin", kNone, 1, false, "vertex_format_begin(): Illegal argument count"},
    {"vertex_create_buffer", kNone, 1, false, "vertex_create_buffer: Illegal argument count"},
    {"vertex_delete_buffer", 0, 2, false, "vertex_delete_buffer: Illegal argument count"},
    {"vertex_create_buffer_from_buffer", 1, 3, false, "vertex_create_buffer_from_buffer: Illegal argument count"},
    {"vertex_create_buffer_from_buffer_ext", 3, 5, false,
     "vertex_create_buffer_from_buffer_ext: Illegal argument count"},
    {"vertex_submit", 2, 4, false, "vertex_submit: Illegal argument count"},
    {"vertex_freeze", 0, 2, false, "vertex_freeze: Illegal argument count"},
    {"vertex_get_number", 0, 2, false, "vertex_get_number: Illegal argument count"},
    {"vertex_position", 2, 4, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_position_3d", 3, 5, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_colour", 2, 4, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_color", 2, 4, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_argb", 1, 3, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_texcoord", 2, 4, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_normal", 3, 5, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_float1", 1, 3, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_float2", 2, 4, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_float3", 3, 5, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_float4", 4, 6, false, "VERTEX BUILDER: Illegal argument count"},
    {"vertex_ubyte4", 4, 6, false, "VERTEX BUILDER: Illegal argument count"},
    {"matrix_build", 8, 10, false, "Illegal argument count or type"},
    {"matrix_multiply", 1, 3, false, "Illegal argument count expected 2 got %d"},
    {"matrix_stack_set", 0, 2, false, "matrix_stack_set() - expects matrix"},
    {"draw_light_get", 0, 2, false, "draw_light_get() - wrong number of arguments - should take light index"},
    // Arrays, types, data structures and the library's other members.
    {"array_set", 2, 4, true, "array_set :: takes 3 arguments"},
    {"array_set_pre", 2, 4, true, "array_set_pre :: takes 3 arguments"},
    {"array_get_2D", 2, 4, true, "array_get_2D :: takes 3 arguments"},
    {"array_set_2D", 3, 5, true, "array_set_2d :: takes 4 arguments"},
    {"array_set_2D_pre", 3, 5, true, "array_set_2d_pre :: takes 4 arguments"},
    {"array_set_2D_post", 3, 5, true, "array_set_2d_post :: takes 4 arguments"},
    {"array_equals", 1, 3, true, "array_equals :: takes 2 arguments"},
    {"array_copy", 4, 6, true, "array_copy :: takes 5 arguments"},
    {"instanceof", 0, 2, false, "too many arguments to instanceof"},
    {"weak_ref_create", 0, 2, false, "incorrect number of arguments to weak_ref_create"},
    {"weak_ref_alive", 0, 2, false, "incorrect number of arguments to weak_ref_alive"},
    {"weak_ref_any_alive", 0, 4, false, "incorrect number of arguments to weak_ref_any_alive"},
    {"ds_list_add", 1, kNone, false, "Data structure with index does not exist."},
    {"ds_stack_push", 1, kNone, false, "Data structure with index does not exist."},
    {"json_stringify", 0, kNone, false, "json_stringify expects a parameter"},
    // Five arguments and no argument types declare a function of none: six are one too many.
    {"external_define", 4, 6, false, "Wrong number of arguments to external_define()"},
    {"extension_get_string", 1, 3, false, "extension_get_string() - should be passed two parameters"},
    // Sequences, curves and tags.
    {"sequence_get", 0, 2, false, "sequence_get() - requires a sequence ID"},
    {"sequence_exists", 0, 2, false, "sequence_exists() - requires a sequence ID or struct"},
    {"sequence_destroy", 0, 2, false, "sequence_destroy() - requires a sequence ID or object"},
    {"sequence_track_new", 0, 2, false, "sequencetrack_new() - requires a type parameter"},
    {"sequence_keyframe_new", 0, 2, false, "sequencekeyframe_new() - requires a type parameter"},
    {"sequence_keyframedata_new", 0, 2, false, "sequencekeyframedata_new() - requires a type parameter"},
    {"animcurve_get", 0, 2, false, "animcurve_get() - requires a curve ID"},
    {"animcurve_destroy", 0, 2, false, "animcurve_destroy() - requires a curve ID or object"},
    {"animcurve_channel_evaluate", 1, 3, false, "animcurvechannel_evaluate() - wrong number of arguments"},
    {"asset_has_tags", 1, 4, false, "asset_has_tag() - wrong number of arguments"},
    // Network, URLs and the online services.
    {"network_connect", 2, 4, false, "Illegal argument count"},
    {"network_connect_async", 2, 4, false, "Illegal argument count"},
    {"url_open", 0, 2, false, "Illegal argument count"},
    {"Zubo_OpenURL", 0, 2, false, "Illegal argument count"},
    {"achievement_post", 1, 3, false, "Illegal argument count"},
    {"Zubo_PostAchievement", 1, 3, false, "Illegal argument count"},
    {"achievement_post_score", 1, 3, false, "Illegal argument count"},
    {"Zubo_PostScore", 1, 3, false, "Illegal argument count"},
    {"achievement_increment", 1, 3, false, "Illegal argument count"},
    {"cloud_file_save", 1, 3, false, "Illegal argument count"},
    {"cloud_string_save", 1, 3, false, "Illegal argument count"},
    {"winphone_tile_cycle_images", 0, 10, false, "Illegal argument count"},
};

// Fills in the count where the text asks for it. The row of matrix_multiply gives "expected 2 got
// 1" for one argument and "expected 2 got 3" for three. Only the first "%d" is replaced, and a
// text without one comes back unchanged.
std::string WithCount(const char* text, int32_t argc)
{
    std::string formatted = text;
    const size_t at = formatted.find("%d");
    if (at != std::string::npos) formatted.replace(at, 2, std::to_string(argc));
    return formatted;
}

// Goes through the whole table in one test. A mismatch is reported with the name and the count,
// and the loop goes on, so a single run shows every row that differs.
TEST_F(BuiltinCountTextTest, TooFewArgumentsShowTheBuiltinsOwnText)
{
    for (const OwnCountCase& c : kOwnTexts) {
        // Skips built-ins that take no arguments, such as camera_create, since nothing is fewer
        // than none. Passing kNone on would also turn -1 into a huge size for the argument vector.
        if (c.fewer == kNone) continue;
        EXPECT_EQ(ErrorOf(c.name, c.fewer, c.arrayFirst), WithCount(c.text, c.fewer)) << c.name << " with " << c.fewer;
    }
}

// The same table from the other side. Both tests compare with one text per row, so a built-in that
// worded its two cases differently would fail one of them.
TEST_F(BuiltinCountTextTest, TooManyArgumentsShowTheSameText)
{
    for (const OwnCountCase& c : kOwnTexts) {
        // Skips built-ins without an upper limit to try. camera_create_view, for one, asks for at
        // least 4 arguments, so a larger count is not an error.
        if (c.more == kNone) continue;
        EXPECT_EQ(ErrorOf(c.name, c.more, c.arrayFirst), WithCount(c.text, c.more)) << c.name << " with " << c.more;
    }
}

// Without a room layer_get_id_at_depth neither counts nor reads its argument; with one it counts first.
TEST_F(BuiltinCountTextTest, TheLayersAtADepthAreCountedOnceThereIsARoom)
{
    // No target room is set yet, so even a call without the argument passes silently. This has to
    // come before the room is set, or the count would already be checked.
    EXPECT_EQ(ErrorOf("layer_get_id_at_depth", 0, false), "");
    // ErrorOf passes 0 as the argument, which selects the room that SetUp wrote into the data. The
    // empty text also shows that the call itself was accepted.
    EXPECT_EQ(ErrorOf("layer_set_target_room", 1, false), "");
    // With the room in place both wrong counts are refused, one on each side of the single
    // argument it takes.
    for (int32_t argc : {0, 2})
        EXPECT_EQ(ErrorOf("layer_get_id_at_depth", argc, false), "layer_get_id_at_depth() - takes a single argument")
            << argc;
    // The right count raises nothing, so the two errors above came from the count and not from
    // having a room.
    EXPECT_EQ(ErrorOf("layer_get_id_at_depth", 1, false), "");
    // Takes the target room away again, so the choice does not outlast this test.
    EXPECT_EQ(ErrorOf("layer_reset_target_room", 0, false), "");
}

// The Windows Phone tile setters answer a wrong count with a line of their own on the console, and no error.
TEST_F(BuiltinCountTextTest, TheTileSettersOfThePhoneWriteTheirOwnLineForAWrongCount)
{
    // Pairs the built-in's name with the word its console line uses for the argument. The word
    // differs between setters, so it cannot be derived from the name by a single rule.
    const std::pair<const char*, const char*> setters[] = {
        {"winphone_tile_title", "title"},
        {"winphone_tile_back_title", "title"},
        {"winphone_tile_back_content", "content"},
        {"winphone_tile_back_content_wide", "content"},
        {"winphone_tile_front_image", "filename"},
        {"winphone_tile_front_image_small", "filename"},
        {"winphone_tile_front_image_wide", "filename"},
        {"winphone_tile_back_image", "filename"},
        {"winphone_tile_back_image_wide", "filename"},
        {"winphone_tile_icon_image", "filename"},
        {"winphone_tile_small_icon_image", "filename"},
        {"winphone_tile_small_background_image", "filename"},
    };
    for (const auto& [name, argument] : setters) {
        // Builds the full line, newline included. The first pair gives "incorrect arguments to
        // winphone_tile_title( title )".
        const std::string line = std::string("incorrect arguments to ") + name + "( " + argument + " )\n";
        for (int32_t argc : {0, 2}) {
            // Remembers where the log ends before the call. The line is the same for 0 and for 2
            // arguments, so a search from the start would find the one left by the first count and
            // pass even if the second wrote nothing.
            const size_t before = Log().size();
            // The empty text means that no script error was raised, so the script would carry on
            // after such a call.
            EXPECT_EQ(ErrorOf(name, argc, false), "") << name << " with " << argc;
            // Asks for the line at least once after the mark. ErrorOf makes the call in two ways,
            // so it may be there twice.
            EXPECT_NE(Log().find(line, before), std::string::npos) << name << " with " << argc;
        }
    }
}

// Built-ins without a text of their own: the registry refuses the call before the routine runs.
TEST_F(BuiltinCountTextTest, OtherBuiltinsKeepTheRegistrysText)
{
    // The counts lie below what the built-ins are registered with. array_get gets an array as its
    // one argument, so a wrong kind of value cannot be the reason for the refusal.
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
    // Switches to the unchecked writers. With 2 arguments vertex_position must now give the
    // registry's wording, although the table above expects its own text for the same count.
    VertexBuffer_SelectWriters(false);
    EXPECT_EQ(ErrorOf("vertex_position", 2, false), "vertex_position() - wrong number of arguments");
    EXPECT_EQ(ErrorOf("vertex_submit", 2, false), "vertex_submit() - wrong number of arguments");
    // Puts the checked writers back, which the table tests rely on for their vertex rows. The
    // checks above are EXPECTs, so a mismatch there does not skip this line.
    VertexBuffer_SelectWriters(true);
    // The same call with the same count now gives the built-in's own text, which shows that the
    // selection takes effect at once and in both directions.
    EXPECT_EQ(ErrorOf("vertex_position", 2, false), "VERTEX BUILDER: Illegal argument count");
    EXPECT_EQ(ErrorOf("vertex_submit", 2, false), "vertex_submit: Illegal argument count");
}

} // namespace
