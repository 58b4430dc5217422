// What the shaders compute:
// - clip position = (x, y, z, 1) x world-view-projection; colour and texture coordinates
//   pass through; the fog factor is ((x, y, z, 1) x world-view).z - fog start, times the
//   reciprocal fog range, when fog is on (0 otherwise);
// - the lit 3D shader sums the 8 directional and 8 point lights (point lights without
//   fall-off inside their range) times the vertex colour, adds the ambient colour and clamps;
// - the pixel shaders multiply the sampled texel (textured pairs) by the vertex colour,
//   discard pixels whose alpha is at or below the reference when alpha testing, and blend
//   towards the fog colour by the saturated fog factor.
// Matrices arrive row after row; GLSL reads them as their transpose, so M * v here is the
// row-vector product v x M.
#include "render/BuiltinShaders.h"

namespace {

#define SHADER_HEADER                                                                                                  \
    "#version 330 core\n"                                                                                              \
    "#extension GL_ARB_shading_language_420pack : require\n"

#define VERTEX_BLOCKS                                                                                                  \
    "layout(std140, binding = 0) uniform ModelViewProjectionConstantBuffer {\n"                                        \
    "    mat4 worldmat; mat4 worldviewmat; mat4 worldviewprojmat;\n"                                                   \
    "};\n"                                                                                                             \
    "layout(std140, binding = 1) uniform VertexMaterialConstantBuffer {\n"                                             \
    "    uint lightingenable; uint fogenable; float fogstart; float rcpfogrange;\n"                                    \
    "};\n"                                                                                                             \
    "float FogFactor(vec4 p) {\n"                                                                                      \
    "    return fogenable != 0u ? ((worldviewmat * p).z - fogstart) * rcpfogrange : 0.0;\n"                            \
    "}\n"

#define PIXEL_BLOCK                                                                                                    \
    "layout(std140, binding = 16) uniform PixelMaterialConstantBuffer {\n"                                             \
    "    uint fogenable; float fogcolr; float fogcolg; float fogcolb;\n"                                               \
    "    uint alphatestenable; float alpharef; float pad0; float pad1;\n"                                              \
    "} pm;\n"                                                                                                             \
    "out vec4 result;\n"                                                                                               \
    "vec4 Finish(vec4 c, float fog) {\n"                                                                               \
    "    if (pm.alphatestenable != 0u && c.a <= pm.alpharef) discard;\n"                                                     \
    "    if (pm.fogenable != 0u) c.rgb = mix(c.rgb, vec3(pm.fogcolr, pm.fogcolg, pm.fogcolb), clamp(fog, 0.0, 1.0));\n"           \
    "    return c;\n"                                                                                                  \
    "}\n"

// Each pair comes in two forms: with the fog factor passed from the vertex stage to the pixel stage, used while
// fog is on, and without it. Fog off, the pixel stage takes what a user shader usually takes (a colour and
// texture coordinates), so the software rasteriser builds one triangle set-up for both instead of one each.
#define FOG_OUTPUT "out float v_fog;\n"
#define FOG_WRITE "    v_fog = FogFactor(p);\n"
#define FOG_INPUT "in float v_fog;\n"

#define POSITION_COLOUR_VS(fogOutput, fogWrite)                                                                        \
    SHADER_HEADER VERTEX_BLOCKS                                                                                        \
    "in vec3 POSITION0;\n"                                                                                             \
    "in vec4 COLOR0;\n"                                                                                                \
    "out vec4 v_colour;\n" fogOutput "void main() {\n"                                                                 \
    "    vec4 p = vec4(POSITION0, 1.0);\n"                                                                             \
    "    gl_Position = worldviewprojmat * p;\n"                                                                        \
    "    v_colour = COLOR0;\n" fogWrite "}\n"

// The textured pair's vertex stage and the two 3D ones: the unlit one is given a normal it ignores, the lit one
// also its lights, which colour the vertex.
#define TEXTURED_VS(declarations, normalInput, lighting, fogOutput, fogWrite)                                          \
    SHADER_HEADER VERTEX_BLOCKS declarations "in vec3 POSITION0;\n" normalInput "in vec4 COLOR0;\n"                    \
    "in vec2 TEXCOORD0;\n"                                                                                             \
    "out vec4 v_colour;\n"                                                                                             \
    "out vec2 v_uv;\n" fogOutput "void main() {\n"                                                                     \
    "    vec4 p = vec4(POSITION0, 1.0);\n"                                                                             \
    "    gl_Position = worldviewprojmat * p;\n"                                                                        \
    "    v_colour = COLOR0;\n" lighting "    v_uv = TEXCOORD0;\n" fogWrite "}\n"

#define NORMAL_INPUT "in vec3 NORMAL0;\n"

#define LIGHTS_BLOCK                                                                                                   \
    "struct Light { vec4 posrange; vec4 col; };\n"                                                                     \
    "layout(std140, binding = 2) uniform LightingConstantBuffer {\n"                                                   \
    "    vec4 ambientcol; Light m_dirlights[8]; Light m_pointlights[8];\n"                                             \
    "};\n"

#define LIGHTING                                                                                                       \
    "    if (lightingenable != 0u) {\n"                                                                                \
    "        vec3 n = normalize(mat3(worldmat) * NORMAL0);\n"                                                          \
    "        vec3 wp = (worldmat * p).xyz;\n"                                                                          \
    "        vec3 sum = vec3(0.0);\n"                                                                                  \
    "        for (int i = 0; i < 8; ++i)\n"                                                                            \
    "            sum += max(0.0, dot(-n, m_dirlights[i].posrange.xyz)) * m_dirlights[i].col.rgb;\n"                    \
    "        for (int i = 0; i < 8; ++i) {\n"                                                                          \
    "            vec3 d = wp - m_pointlights[i].posrange.xyz;\n"                                                       \
    "            float inside = length(d) < m_pointlights[i].posrange.w ? 1.0 : 0.0;\n"                                \
    "            vec3 dir = length(d) > 0.0 ? normalize(d) : vec3(0.0);\n"                                             \
    "            sum += inside * max(0.0, dot(-n, dir)) * m_pointlights[i].col.rgb;\n"                                 \
    "        }\n"                                                                                                      \
    "        v_colour = vec4(min(sum * COLOR0.rgb + ambientcol.rgb, vec3(1.0)), COLOR0.a);\n"                          \
    "    }\n"

// Without the fog input the pixel stage finishes with a fog factor of 0, which leaves the colour as it is (and
// the form is used only while fog is off, when Finish does not blend at all).
#define UNTEXTURED_PS(fogInput, fogFactor)                                                                             \
    SHADER_HEADER PIXEL_BLOCK "in vec4 v_colour;\n" fogInput "void main() { result = Finish(v_colour, " fogFactor "); }\n"

#define TEXTURED_PS(fogInput, fogFactor)                                                                               \
    SHADER_HEADER PIXEL_BLOCK "layout(binding = 0) uniform sampler2D simpleTexture;\n"                                 \
    "in vec4 v_colour;\n"                                                                                              \
    "in vec2 v_uv;\n" fogInput "void main() { result = Finish(texture(simpleTexture, v_uv) * v_colour, " fogFactor     \
    "); }\n"

// Indexed by fog on (1) or off (0).
const char* const kPositionColourVS[2] = {POSITION_COLOUR_VS("", ""), POSITION_COLOUR_VS(FOG_OUTPUT, FOG_WRITE)};
const char* const kTexturedVS[2] = {TEXTURED_VS("", "", "", "", ""), TEXTURED_VS("", "", "", FOG_OUTPUT, FOG_WRITE)};
const char* const k3DUnlitVS[2] = {TEXTURED_VS("", NORMAL_INPUT, "", "", ""),
                                   TEXTURED_VS("", NORMAL_INPUT, "", FOG_OUTPUT, FOG_WRITE)};
const char* const k3DLitVS[2] = {TEXTURED_VS(LIGHTS_BLOCK, NORMAL_INPUT, LIGHTING, "", ""),
                                 TEXTURED_VS(LIGHTS_BLOCK, NORMAL_INPUT, LIGHTING, FOG_OUTPUT, FOG_WRITE)};
const char* const kUntexturedPS[2] = {UNTEXTURED_PS("", "0.0"), UNTEXTURED_PS(FOG_INPUT, "v_fog")};
const char* const kTexturedPS[2] = {TEXTURED_PS("", "0.0"), TEXTURED_PS(FOG_INPUT, "v_fog")};

#undef FOG_OUTPUT
#undef FOG_WRITE
#undef FOG_INPUT
#undef POSITION_COLOUR_VS
#undef TEXTURED_VS
#undef NORMAL_INPUT
#undef LIGHTS_BLOCK
#undef LIGHTING
#undef UNTEXTURED_PS
#undef TEXTURED_PS
#undef SHADER_HEADER
#undef VERTEX_BLOCKS
#undef PIXEL_BLOCK

} // namespace

const char* BuiltinShader_VertexSource(int pair, bool fog)
{
    switch (pair) {
    case BuiltinPair_PositionColour: return kPositionColourVS[fog];
    case BuiltinPair_Textured: return kTexturedVS[fog];
    case BuiltinPair_3DUnlit: return k3DUnlitVS[fog];
    case BuiltinPair_3DLit: return k3DLitVS[fog];
    default: return nullptr;
    }
}

const char* BuiltinShader_PixelSource(int pair, bool fog)
{
    switch (pair) {
    case BuiltinPair_PositionColour: return kUntexturedPS[fog];
    case BuiltinPair_Textured:
    case BuiltinPair_3DUnlit:
    case BuiltinPair_3DLit: return kTexturedPS[fog];
    default: return nullptr;
    }
}
