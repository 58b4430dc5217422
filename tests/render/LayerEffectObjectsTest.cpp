// Layer effect types and objects on the headless OpenGL device: descriptions read from FEDS chunks written by the
// data packer, the registry's defaults, effect objects with their hosts and parameter members, and the filter pass
// of a filter host (an inverting shader) with the target surface's pixels read back.
#include "support/GraphicsFixtures.h"

#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/ValueTestUtil.h"
#include "datapack/EffectChunks.h"
#include "datapack/RunnerChunks.h"
#include "datapack/ShaderChunks.h"
#include "graphics/PrimitiveDrawing.h"
#include "render/EffectRegistry.h"
#include "render/Effects.h"
#include "render/FilterHost.h"
#include "render/RenderClear.h"
#include "render/Shaders.h"
#include "render/Surfaces.h"
#include "render/TextureTable.h"
#include "room/EventDispatch.h"
#include "runner/GameData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace graphicstest;

namespace {

// Collects the console text of one test. It is global because the hook is a plain function with no
// context argument; SetUp empties it.
std::string g_effectConsole;
void CaptureEffectConsole(const char* text)
{
    g_effectConsole += text;
}

// Only the last of the five matrices is used to place the vertices. COLOR0 is declared but does
// not affect the picture.
const char* const kFilterVertex = R"(#version 330 core
#extension GL_ARB_shading_language_420pack : require
layout(std140, binding = 0) uniform VertexGlobals { mat4 qm_Matrices[5]; };
in vec3 POSITION0;
in vec4 COLOR0;
in vec2 TEXCOORD0;
out vec2 v_uv;
void main() {
    gl_Position = qm_Matrices[4] * vec4(POSITION0, 1.0);
    v_uv = TEXCOORD0;
}
)";

// Inverts the picture; the parameters only need to exist for their handles.
const char* const kInvertFragment = R"(#version 330 core
#extension GL_ARB_shading_language_420pack : require
layout(std140, binding = 16) uniform FilterGlobals { vec2 qm_pSurfaceDimensions; float u_strength; };
layout(binding = 0) uniform sampler2D qm_BaseTexture;
in vec2 v_uv;
out vec4 result;
void main() {
    vec4 c = texture(qm_BaseTexture, v_uv);
    result = vec4(vec3(1.0) - c.rgb * u_strength, 1.0);
}
)";

// Covers the different kinds of default: a single number, a list shorter than its elements, a bool
// and a sprite name. Of the four names only u_strength is a uniform of the shader above, so the
// others show what happens to parameters without a handle.
const char* const kInvertInfo = R"({"name": "filter_inv", "displayname": "Invert", "type": "filter",
  "parameters": [
    {"name": "u_strength", "type": "float", "elements": 1, "default": 1.0},
    {"name": "u_tint", "type": "float", "elements": 4, "defaults": [1, 0.5]},
    {"name": "u_flag", "type": "bool", "elements": 1, "default": true},
    {"name": "u_sprite", "type": "sampler", "elements": 1, "default": "spr_none", "options": "repeat|filter"}
  ]})";

// Gives each test an empty effect registry, a captured console and a started frame on the headless
// device. Tests call Load first to put the shader and the effect descriptions in place.
class LayerEffectObjectsTest : public HeadlessGraphicsTest
{
protected:
    void SetUp() override
    {
        // The base sets up the graphics first, as the draw state and the frame below depend on it.
        // A failed assertion here keeps the test body from running.
        HeadlessGraphicsTest::SetUp();
        Graphics_ResetDrawState();
        Effects_ClearRegistry();
        g_effectConsole.clear();
        Console_SetDebuggerHook(CaptureEffectConsole);
        ASSERT_TRUE(Start_Frame());
    }
    void TearDown() override
    {
        // Undoes SetUp and whatever the test loaded, with the base class last, so that surfaces,
        // shaders and textures are released before its teardown.
        Console_SetDebuggerHook(nullptr);
        Effects_ClearRegistry();
        Surface_ResetPass();
        Shader_FreeAll();
        Texture_FreeAll();
        // The image is the fixture's own vector, so the pointer is withdrawn before that vector is
        // destroyed.
        GameData_SetImage(nullptr, 0);
        // The event type and number are globals that the filter pass test changes; left set, they
        // would carry over into other tests.
        Current_Event_Type = 0;
        Current_Event_Number = 0;
        HeadlessGraphicsTest::TearDown();
    }
    // A data file with the invert shader and the given descriptions; the chunks are read as the chunk walk would.
    void Load(const std::vector<std::optional<datapack::EffectDescriptionRecord>>& effects)
    {
        // Builds the file in memory, makes it the current game data and then reads its two chunks.
        // Assertions in here leave only this method, not the calling test.
        datapack::FormWriter f;
        datapack::ShaderEntry shader;
        shader.name = "filter_inv_shader";
        shader.vertexSource = kFilterVertex;
        shader.fragmentSource = kInvertFragment;
        datapack::WriteSHDR(f, {shader}, datapack::ShaderCompiler(CompileShadersOnDevice));
        datapack::WriteFEDS(f, effects);
        // Kept in a member because the game data is given a pointer into it; the vector must not
        // change while the test runs.
        file = f.Build();
        GameData_SetImage(file.data(), static_cast<uint32_t>(file.size()));
        // Offsets count from the start of the file, so each chunk is passed as a pointer into the
        // image and a length.
        for (const auto& c : datapack::ListChunks(file)) {
            if (c.tag == "SHDR") {
                ASSERT_TRUE(Shader_LoadSHDR(file.data() + c.offset, c.length));
            }
            if (c.tag == "FEDS") {
                ASSERT_TRUE(Effect_LoadFEDS(file.data() + c.offset, c.length)) << GameData_LastError();
            }
        }
    }
    static const RValue* Member(ZBObjectBase* object, const char* name)
    {
        // Turns the found flag into a null result, so that a missing member can be told from one
        // that is present.
        bool found = false;
        const RValue* v = Object_FindMemberIfPresent(object, name, &found);
        return found ? v : nullptr;
    }

    std::vector<uint8_t> file;
};

TEST_F(LayerEffectObjectsTest, DescriptionsComeFromTheChunkWithTheirParametersAndDefaults)
{
    // Two records share one name and the last entry has no value. The parameters of filter_two
    // include a bare 5 where an object belongs.
    Load({datapack::EffectDescriptionRecord{std::string("filter_inv"), std::string(R"({"name": "first"})")},
          datapack::EffectDescriptionRecord{std::string("filter_inv"), std::string(kInvertInfo)},
          datapack::EffectDescriptionRecord{std::string("filter_two"),
                                            std::string(R"({"name": "filter_two", "type": "filter", "parameters": [
              {"name": "a", "type": "int", "elements": 1, "default": 3, "min": 1, "max": 9}, 5,
              {"name": "b", "type": "float", "elements": 2, "default": 0.5}]})")},
          std::nullopt});
    ASSERT_TRUE(EffectsManager_HasInfo("filter_inv"));
    const EffectInfo* inv = EffectsManager_GetInfo("filter_inv");
    EXPECT_EQ(inv->name, "filter_inv") << "the second entry of the name replaced the first";
    EXPECT_EQ(inv->displayName, "Invert");
    EXPECT_EQ(inv->kind, EFFECT_KIND_FILTER);
    // The shader name is the effect's name with _shader added, the name Load gives its shader.
    EXPECT_EQ(inv->targetName, "filter_inv_shader");
    ASSERT_EQ(inv->params.size(), 4u);
    // The description lists two values for four elements, and the rest are filled with 0.
    EXPECT_EQ(inv->params[1].defaults.numbers, (std::vector<double>{1, 0.5, 0, 0})) << "padded to four values";
    EXPECT_EQ(inv->params[2].defaults.numbers, (std::vector<double>{1}));
    EXPECT_TRUE(inv->params[3].repeat);
    EXPECT_TRUE(inv->params[3].filter);
    EXPECT_EQ(inv->params[3].defaults.texts, (std::vector<std::string>{"spr_none"}));

    const EffectInfo* two = EffectsManager_GetInfo("filter_two");
    // Fatal, because the next lines index both parameters. The bare 5 costs only its own place and
    // one console message.
    ASSERT_EQ(two->params.size(), 2u) << "the number in the middle is skipped";
    EXPECT_EQ(two->params[0].name, "a");
    EXPECT_EQ(two->params[1].name, "b");
    EXPECT_EQ(two->params[0].min.numbers, (std::vector<double>{1}));
    EXPECT_EQ(two->params[0].max.numbers, (std::vector<double>{9}));
    // The parameter has two elements but a single default instead of a defaults list.
    EXPECT_FALSE(two->params[1].defaults.present) << "a single default for two elements is not kept";
    EXPECT_NE(g_effectConsole.find("Malformed parameter in filter/effect filter_two\n"), std::string::npos);

    // Types no description names are made from their names.
    const EffectInfo* effect = EffectsManager_GetInfo("effect_ripple");
    // The effect_ prefix selects the effect kind with the name itself as target. Any other name,
    // such as blur below, becomes a filter whose target is blur_shader.
    EXPECT_EQ(effect->kind, EFFECT_KIND_EFFECT);
    EXPECT_EQ(effect->targetName, "effect_ripple");
    const EffectInfo* blur = EffectsManager_GetInfo("blur");
    EXPECT_EQ(blur->kind, EFFECT_KIND_FILTER);
    EXPECT_EQ(blur->targetName, "blur_shader");
    // The same address on the second call shows that the made-up entry was stored and not built
    // again.
    EXPECT_EQ(EffectsManager_GetInfo("blur"), blur) << "registered once";

    EffectInfo bad;
    // Text that is not JSON raises an error, while the valid JSON array below raises none and
    // leaves the info unknown and empty.
    EXPECT_EQ(valuetest::ErrorOf([&] { EffectInfo_Parse(&bad, "{not json"); }), "JSON parse error");
    EffectInfo notObject;
    EffectInfo_Parse(&notObject, "[1, 2]");
    EXPECT_EQ(notObject.kind, EFFECT_KIND_UNKNOWN);
    EXPECT_TRUE(notObject.params.empty());
}

TEST_F(LayerEffectObjectsTest, EffectsGetAFilterHostWithTheDefaultsAsMembers)
{
    Load({datapack::EffectDescriptionRecord{std::string("filter_inv"), std::string(kInvertInfo)}});
    // The counter is global, so it is reset to make the serial of the next instance predictable.
    Effect_SetSerialCounter(0);
    EffectInstance* effect = EffectsManager_CreateEffect("filter_inv");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->m_serial, 1) << "the first instance";
    ASSERT_NE(effect->m_host, nullptr);
    EXPECT_EQ(effect->m_host->m_kind, OBJECT_KIND_FILTERHOST);
    EXPECT_STREQ(effect->m_host->m_className, "FilterHost");
    const RValue* strength = Member(effect->m_host, "u_strength");
    ASSERT_NE(strength, nullptr);
    // The kind is checked before the value is read, since the real field has meaning only for that
    // kind.
    EXPECT_EQ(RValue_Kind(strength), KIND_REAL);
    EXPECT_EQ(strength->real, 1.0);
    const RValue* tint = Member(effect->m_host, "u_tint");
    ASSERT_NE(tint, nullptr);
    ASSERT_EQ(RValue_Kind(tint), KIND_ARRAY);
    // The array has the padded length of four, not the two values of the description.
    EXPECT_EQ(tint->arr->m_length, 4);
    const RValue* flag = Member(effect->m_host, "u_flag");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(RValue_Kind(flag), KIND_INT32) << "a bool default is an integer";
    EXPECT_EQ(RValue_ToInt32(flag), 1);
    const RValue* sprite = Member(effect->m_host, "u_sprite");
    ASSERT_NE(sprite, nullptr);
    // The default names a sprite and the member holds its index, so an unknown name ends as -1.
    EXPECT_EQ(RValue_ToInt32(sprite), -1) << "no sprite of that name";
    for (const char* method : {"cleanup", "step", "layer_begin", "layer_end", "room_start", "room_end", "@@Dispose@@"})
        EXPECT_NE(Member(effect->m_host, method), nullptr) << method;
    // The kind checked above is what makes this cast valid.
    auto* host = static_cast<FilterHost*>(effect->m_host);
    EXPECT_GE(host->m_surfaceSizeHandle, 0);
    // Handles are in the order of the description's parameters: 0 is u_strength and 2 is u_flag. A
    // handle of -1 means that the shader has no such uniform.
    EXPECT_GE(host->m_parameterHandles[0], 0) << "u_strength is in the shader";
    EXPECT_EQ(host->m_parameterHandles[2], -1) << "u_flag is not";
    // A plain number is not an effect, so it has no host.
    EXPECT_EQ(Effect_GetHost(RValue_MakeReal(3)), nullptr);

    // A parameter is set only by its name; a host member of another name is not a parameter.
    RValue two = RValue_MakeReal(2);
    EXPECT_TRUE(effect->SetParameter("u_strength", &two));
    EXPECT_EQ(Member(effect->m_host, "u_strength")->real, 2.0);
    // The loop above found cleanup among the host's members, so the refusal must come from the
    // parameter list. Otherwise a script could overwrite the host's methods.
    EXPECT_FALSE(effect->SetParameter("cleanup", &two));

    EXPECT_EQ(EffectsManager_CreateEffect("filter_missing"), nullptr) << "no shader of that name";
    EXPECT_EQ(EffectsManager_CreateEffect("effect_missing"), nullptr) << "no constructor script";
}

TEST_F(LayerEffectObjectsTest, TheFilterPassReplacesTheTargetWithItsFilteredPicture)
{
    Load({datapack::EffectDescriptionRecord{std::string("filter_inv"), std::string(kInvertInfo)}});
    EffectInstance* effect = EffectsManager_CreateEffect("filter_inv");
    ASSERT_NE(effect, nullptr);
    const int32_t target = Surface_Create(32, 16, -1);
    ASSERT_GE(target, 0);
    // Redraws the picture and leaves the surface set as target, so each use is followed by a reset
    // before pixels are read. Red at the top left and blue at the bottom right make a flip in
    // either direction visible.
    auto fill = [&] {
        ASSERT_TRUE(Surface_SetTarget(0, target));
        Graphics_Clear(0xFF000000u);
        Graphics_SetColour(0x0000FF); // red: the top left quarter
        // Both corners are included, so 0 to 15 by 0 to 7 covers 16 x 8 pixels, a quarter of the
        // 32 x 16 surface.
        Graphics_DrawRectangle(0, 0, 15, 7, false);
        Graphics_SetColour(0xFF0000); // blue: the bottom right quarter
        Graphics_DrawRectangle(16, 8, 31, 15, false);
    };
    // Reads one pixel into a buffer that must be freed, so the value is copied out first. Alpha is
    // masked off, and a failed read gives 0, which matches none of the colours expected below.
    auto pixel = [&](int32_t x, int32_t y) {
        uint32_t* px = Surface_GetPixels(target, x, y, 1, 1);
        const uint32_t p = px ? px[0] : 0;
        MM_FREE(px);
        return p & 0xFFFFFFu;
    };
    RValue layer = RValue_MakeInt32(3);

    // The Draw GUI pass: the layer's end is called, the filter does nothing.
    fill();
    Current_Event_Type = 8;
    Current_Event_Number = 64;
    Effect_CallHostMethod(effect->m_host, "layer_end", 1, &layer);
    ASSERT_TRUE(Surface_ResetTarget());
    // The pixel is still red, so the pass left the target alone.
    EXPECT_EQ(pixel(4, 2), 0x0000FFu);

    // Starts again from the unfiltered picture; only the event number differs from the pass above.
    fill();
    Current_Event_Number = 0;
    Effect_CallHostMethod(effect->m_host, "layer_end", 1, &layer);
    EXPECT_EQ(Surface_GetTarget(0), target) << "the source is the target again";
    EXPECT_EQ(Shader_Applied(), nullptr) << "no shader stays selected";
    ASSERT_TRUE(Surface_ResetTarget());
    // At strength 1 each channel c becomes 1 - c, so red 255, 0, 0 turns into 0, 255, 255, which
    // is 0xFFFF00 with red in the low byte.
    EXPECT_EQ(pixel(4, 2), 0xFFFF00u) << "red inverted is cyan, and stays at the top";
    EXPECT_EQ(pixel(20, 12), 0x00FFFFu) << "blue inverted is yellow";
    EXPECT_EQ(pixel(20, 2), 0xFFFFFFu) << "black inverted is white";
    EXPECT_EQ(pixel(4, 12), 0xFFFFFFu);
    auto* host = static_cast<FilterHost*>(effect->m_host);
    EXPECT_GE(host->m_surface, 0) << "the work surface stays for the next pass";
    // The work surface takes the width of the target it filters.
    EXPECT_EQ(Surface_GetWidth(host->m_surface), 32);
    Effect_CallHostMethod(effect->m_host, "room_end", 0, nullptr);
    // Ending the room gives the work surface up and marks it with -1.
    EXPECT_EQ(host->m_surface, -1);

    // Without a surface as the target (the back buffer) nothing happens.
    Effect_CallHostMethod(effect->m_host, "layer_end", 1, &layer);
    // The event is still the one that filtered before, so only the missing target can stop the
    // pass, and no new work surface is made.
    EXPECT_EQ(host->m_surface, -1);
    Surface_Free(target, true);
}

} // namespace
