// Shaders on the headless OpenGL device: entries written by the datapack writer (checked by
// compiling and linking them on the device), loaded from the SHDR chunk and drawn, with the
// pixels read back.
#include "support/GraphicsFixtures.h"

#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"
#include "datapack/ShaderChunks.h"
#include "graphics/PrimitiveDrawing.h"
#include "render/RenderClear.h"
#include "render/ShaderBuiltins.h"
#include "render/Shaders.h"
#include "runner/GameData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace graphicstest;
using namespace platform::gfx;

namespace {

// Spells "in vec4 COLOR0;", "v_colour = COLOR0;" and "gl_Position = " exactly as the tests below
// look for them. A changed spelling makes find return npos, and the replace that follows then
// throws std::out_of_range.
const char* const kVertex = R"(#version 330 core
#extension GL_ARB_shading_language_420pack : require
layout(std140, binding = 0) uniform VertexGlobals { mat4 qm_Matrices[5]; };
in vec3 POSITION0;
in vec4 COLOR0;
out vec4 v_colour;
void main() {
    gl_Position = qm_Matrices[4] * vec4(POSITION0, 1.0);
    v_colour = COLOR0;
}
)";

// Red comes from the uniform and green from the vertex colour, so one pixel tells both paths
// apart. The leading vec2 puts u_uDistortion at byte 8 of the block, so a write that ignored the
// member offset would not show as red.
const char* const kFragment = R"(#version 330 core
#extension GL_ARB_shading_language_420pack : require
layout(std140, binding = 16) uniform FragmentGlobals { vec2 u_pad; float u_uDistortion; };
in vec4 v_colour;
out vec4 result;
void main() {
    result = vec4(u_uDistortion, v_colour.g, 0.0, 1.0);
}
)";

class ShaderPixelTest : public HeadlessGraphicsTest
{
protected:
    void SetUp() override
    {
        HeadlessGraphicsTest::SetUp();
        g_ErrorContext = ErrorContext{};
        ErrorNameProviders names;
        names.shaderName = Shader_ErrorName;
        Error_SetNameProviders(names);
        Graphics_ResetDrawState();
        ASSERT_TRUE(Start_Frame());
        // With blending off, a pixel read back is what the fragment stage wrote, not a mix with
        // the opaque black clear below.
        RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 0);
        Graphics_Clear(0xFF000000u);
    }
    void TearDown() override
    {
        // The shaders go while the device still exists, so this must come before the base
        // TearDown. The image pointer is cleared because it refers to the fixture's own byte
        // vector.
        Shader_FreeAll();
        Error_SetNameProviders(ErrorNameProviders{});
        GameData_SetImage(nullptr, 0);
        HeadlessGraphicsTest::TearDown();
    }

    // With checked set the writer compiles the pairs on this device first, as the game's build does; without it
    // the entries are written as built for another device.
    bool Load(const std::vector<datapack::ShaderEntry>& entries, bool checked = true)
    {
        datapack::FormWriter f;
        datapack::WriteSHDR(f, entries,
                            checked ? datapack::ShaderCompiler(CompileShadersOnDevice) : datapack::ShaderCompiler());
        // The bytes stay in a member, so the pointer passed on the next line remains valid after
        // Load returns. A second Load replaces the vector and sets the new pointer straight away.
        file = f.Build();
        GameData_SetImage(file.data(), static_cast<uint32_t>(file.size()));
        // The reader gets the chunk's data and length, not the whole form. A file without an SHDR
        // chunk counts as a failed load.
        for (const auto& c : datapack::ListChunks(file))
            if (c.tag == "SHDR") return Shader_LoadSHDR(file.data() + c.offset, c.length);
        return false;
    }

    static datapack::ShaderEntry Pair(const std::string& name, const std::string& fragment = kFragment)
    {
        datapack::ShaderEntry e;
        e.name = name;
        e.vertexSource = kVertex;
        e.fragmentSource = fragment;
        return e;
    }

    // Drops the result and lets a raised ZBQILException through to the caller. The arguments are
    // not freed here, so pass reals; a string argument needs its own RValue_Free, as in the
    // uniform lookup below.
    static void Call(BuiltinRoutine f, std::vector<RValue> args)
    {
        RValue r = RValue_MakeUndefined();
        f(r, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        RValue_Free(&r);
    }

    std::vector<uint8_t> file;
};

// Draws three separate rectangles in one frame: before the uniform write, after it, and after the
// reset. One read-back can then compare the three states.
TEST_F(ShaderPixelTest, SettingTheUniformChangesTheDrawnPixels)
{
    ASSERT_TRUE(Load({Pair("sh_distort")})) << GameData_LastError();
    ASSERT_FALSE(Shader_Get(0)->hasError) << Shader_Get(0)->errorText;
    Graphics_SetColour(0x00FF00);
    Call(F_ShaderSet, {RValue_MakeReal(0)});
    RValue r = RValue_MakeUndefined();
    RValue args[2] = {RValue_MakeReal(0), RValue_MakeUndefined()};
    RValue_SetString(&args[1], "u_uDistortion");
    // Called directly because Call would throw the returned handle away.
    F_ShaderGetUniform(r, nullptr, nullptr, 2, args);
    RValue_Free(&args[1]);
    int32_t handle = RValue_ToInt32(&r);
    // Handles count through both stages: qm_Matrices is 0, u_pad is 1 and u_uDistortion is 2.
    ASSERT_EQ(handle, 2) << "vertex-stage uniforms come first";
    Graphics_DrawRectangle(0, 0, 9, 9, false);
    Call(F_ShaderSetUniformF, {RValue_MakeReal(handle), RValue_MakeReal(1.0)});
    Graphics_DrawRectangle(20, 0, 29, 9, false);
    Call(F_ShaderReset, {RValue_MakeReal(0)});
    Graphics_DrawRectangle(40, 0, 49, 9, false);
    auto px = PresentAndRead();
    EXPECT_EQ(Pixel(px, 4, 4) & 0xFFFFFF, 0x00FF00u) << "the uniform starts at 0";
    // Red sits in the low byte, so full red 0x0000FF and the green 0x00FF00 of the vertex colour
    // give 0x00FFFF. The mask leaves alpha out of the comparison.
    EXPECT_EQ(Pixel(px, 24, 4) & 0xFFFFFF, 0x00FFFFu) << "after the write red is full";
    EXPECT_EQ(Pixel(px, 44, 4) & 0xFFFFFF, 0x00FF00u) << "the built-in shader draws the vertex colour again";
    // x = 14 lies in the gap between the first two rectangles, so it must still hold the clear
    // colour.
    EXPECT_EQ(Pixel(px, 14, 4) & 0xFFFFFF, 0u);
}

TEST_F(ShaderPixelTest, AFormatThatLacksAShaderInputDrawsNothing)
{
    datapack::ShaderEntry e = Pair("sh_uv");
    e.vertexSource = std::string(kVertex);
    e.vertexSource.replace(e.vertexSource.find("in vec4 COLOR0;"), 15, "in vec4 COLOR0;\nin vec3 NORMAL0;");
    // The new input is added to the colour to keep it in use, since a GLSL linker may drop an
    // input that nothing reads.
    e.vertexSource.replace(e.vertexSource.find("v_colour = COLOR0;"), 18, "v_colour = COLOR0 + vec4(NORMAL0, 0.0);");
    ASSERT_TRUE(Load({e})) << GameData_LastError();
    ASSERT_FALSE(Shader_Get(0)->hasError) << Shader_Get(0)->errorText;
    Graphics_SetColour(0x00FF00);
    Call(F_ShaderSet, {RValue_MakeReal(0)});
    // Cleared just before the draw, so a matching line can only come from the draw or the present
    // that follows.
    LogLines().clear();
    Graphics_DrawRectangle(0, 0, 9, 9, false); // 24-byte vertices: no normals
    auto px = PresentAndRead();
    // Green was the draw colour, so black here means the rectangle was left out and not drawn with
    // some other shader.
    EXPECT_EQ(Pixel(px, 4, 4) & 0xFFFFFF, 0u);
    bool reported = false;
    for (const auto& l : LogLines())
        reported =
            reported ||
            l == "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n";
    EXPECT_TRUE(reported);
}

TEST_F(ShaderPixelTest, AFragmentStageThatDoesNotCompileIsRaisedAtSelection)
{
    std::string broken = std::string(kFragment);
    broken.replace(broken.find("result = "), 9, "result = undeclared_name + ");
    // A stage that fails to compile does not fail the load. Its text is stored with the entry and
    // surfaces when shader_set selects it.
    ASSERT_TRUE(Load({Pair("sh_broken", broken)})) << GameData_LastError();
    const CShader* s = Shader_Get(0);
    ASSERT_TRUE(s->hasError);
    EXPECT_EQ(s->errorStage, 1);
    EXPECT_NE(s->errorText.find("undeclared_name"), std::string::npos) << s->errorText;
    // Both strings stay empty if nothing is raised, and the comparisons below then fail, so no
    // separate flag is needed.
    std::string message, longMessage;
    try {
        Call(F_ShaderSet, {RValue_MakeReal(0)});
    } catch (const ZBQILException& e) {
        const RValue& v = e.Value();
        RValue* m = v.obj->FindOrAllocVarByName("message");
        RValue* lm = v.obj->FindOrAllocVarByName("longMessage");
        message = m->str->m_text;
        longMessage = lm->str->m_text;
    }
    EXPECT_EQ(message, s->errorText);
    // rfind with start position 0 returns 0 exactly when the text begins with the given prefix.
    // What follows the compiler text is left open.
    EXPECT_EQ(longMessage.rfind(
                  "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_broken\n\n\n" + s->errorText, 0),
              0u)
        << longMessage;
}

TEST_F(ShaderPixelTest, StagesThatDoNotLinkAreStoredAsTheFragmentError)
{
    // The fragment stage reads the vertex colour with another type than the vertex stage writes.
    std::string unlinked = std::string(kFragment);
    // Each stage still compiles alone; the types clash only when the two are linked. A link
    // failure has no stage of its own and is recorded as stage 1, the fragment stage.
    unlinked.replace(unlinked.find("in vec4 v_colour;"), 17, "in vec3 v_colour;");
    ASSERT_TRUE(Load({Pair("sh_unlinked", unlinked)})) << GameData_LastError();
    EXPECT_TRUE(Shader_Get(0)->hasError);
    EXPECT_EQ(Shader_Get(0)->errorStage, 1);
    EXPECT_FALSE(Shader_Get(0)->errorText.empty());
}

TEST_F(ShaderPixelTest, StagesThisDeviceCannotBuildAreNotCompatibleWithIt)
{
    std::string vertex = kVertex;
    vertex.replace(vertex.find("gl_Position = "), 14, "gl_Position = undeclared_name + ");
    std::string fragment = kFragment;
    fragment.replace(fragment.find("result = "), 9, "result = undeclared_name + ");
    // Each case breaks one stage and keeps the other intact, so the stage number and the header
    // show which one was blamed.
    struct Case
    {
        const char* what;
        std::string vertex, fragment;
        const char* text;
        int stage;
        const char* header;
    } cases[] = {
        {"vertex stage", vertex, kFragment, "Vertex shader not compatible with this device", 0,
         "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_elsewhere\n\n\n"},
        {"fragment stage", kVertex, fragment, "Pixel shader not compatible with this device", 1,
         "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_elsewhere\n\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        datapack::ShaderEntry e = Pair("sh_elsewhere", c.fragment);
        e.vertexSource = c.vertex;
        // Without a compiler the writer cannot notice the bad stage, so the failure first appears
        // while the entry is loaded on the device. The good second entry shows that loading
        // carries on past it.
        ASSERT_TRUE(Load({e, Pair("sh_fine")}, false)) << GameData_LastError();
        const CShader* s = Shader_Get(0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->program, -1);
        // The stored text is a fixed sentence here, unlike the compiler's own message kept when
        // the writer checks the pair.
        EXPECT_EQ(s->errorText, c.text);
        EXPECT_EQ(s->errorStage, c.stage);
        EXPECT_GE(Shader_Get(1)->program, 0) << "the next entry still builds";

        RValue compiled = RValue_MakeUndefined();
        std::vector<RValue> args = {RValue_MakeReal(0)};
        F_ShaderIsCompiled(compiled, nullptr, nullptr, 1, args.data());
        EXPECT_EQ(RValue_ToReal(&compiled), 0.0);
        std::string longMessage;
        try {
            Call(F_ShaderSet, {RValue_MakeReal(0)});
        } catch (const ZBQILException& e) {
            longMessage = e.Value().obj->FindOrAllocVarByName("longMessage")->str->m_text;
        }
        // If shader_set raised nothing, longMessage is empty, rfind gives npos and the check
        // fails.
        EXPECT_EQ(longMessage.rfind(std::string(c.header) + c.text, 0), 0u) << longMessage;

        // Deselects the refused shader before the next case loads a new table over this one.
        Call(F_ShaderReset, {RValue_MakeReal(0)});
    }
}

} // namespace
