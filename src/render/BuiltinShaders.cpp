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

const char* kPositionColourVS = SHADER_HEADER VERTEX_BLOCKS
    "in vec3 POSITION0;\n"
    "in vec4 COLOR0;\n"
    "out vec4 v_colour;\n"
    "out float v_fog;\n"
    "void main() {\n"
    "    vec4 p = vec4(POSITION0, 1.0);\n"
    "    gl_Position = worldviewprojmat * p;\n"
    "    v_colour = COLOR0;\n"
    "    v_fog = FogFactor(p);\n"
    "}\n";

const char* kTexturedVS = SHADER_HEADER VERTEX_BLOCKS
    "in vec3 POSITION0;\n"
    "in vec4 COLOR0;\n"
    "in vec2 TEXCOORD0;\n"
    "out vec4 v_colour;\n"
    "out vec2 v_uv;\n"
    "out float v_fog;\n"
    "void main() {\n"
    "    vec4 p = vec4(POSITION0, 1.0);\n"
    "    gl_Position = worldviewprojmat * p;\n"
    "    v_colour = COLOR0;\n"
    "    v_uv = TEXCOORD0;\n"
    "    v_fog = FogFactor(p);\n"
    "}\n";

const char* k3DUnlitVS = SHADER_HEADER VERTEX_BLOCKS
    "in vec3 POSITION0;\n"
    "in vec3 NORMAL0;\n"
    "in vec4 COLOR0;\n"
    "in vec2 TEXCOORD0;\n"
    "out vec4 v_colour;\n"
    "out vec2 v_uv;\n"
    "out float v_fog;\n"
    "void main() {\n"
    "    vec4 p = vec4(POSITION0, 1.0);\n"
    "    gl_Position = worldviewprojmat * p;\n"
    "    v_colour = COLOR0;\n"
    "    v_uv = TEXCOORD0;\n"
    "    v_fog = FogFactor(p);\n"
    "}\n";

const char* k3DLitVS = SHADER_HEADER VERTEX_BLOCKS
    "struct Light { vec4 posrange; vec4 col; };\n"
    "layout(std140, binding = 2) uniform LightingConstantBuffer {\n"
    "    vec4 ambientcol; Light m_dirlights[8]; Light m_pointlights[8];\n"
    "};\n"
    "in vec3 POSITION0;\n"
    "in vec3 NORMAL0;\n"
    "in vec4 COLOR0;\n"
    "in vec2 TEXCOORD0;\n"
    "out vec4 v_colour;\n"
    "out vec2 v_uv;\n"
    "out float v_fog;\n"
    "void main() {\n"
    "    vec4 p = vec4(POSITION0, 1.0);\n"
    "    gl_Position = worldviewprojmat * p;\n"
    "    v_colour = COLOR0;\n"
    "    if (lightingenable != 0u) {\n"
    "        vec3 n = normalize(mat3(worldmat) * NORMAL0);\n"
    "        vec3 wp = (worldmat * p).xyz;\n"
    "        vec3 sum = vec3(0.0);\n"
    "        for (int i = 0; i < 8; ++i)\n"
    "            sum += max(0.0, dot(-n, m_dirlights[i].posrange.xyz)) * m_dirlights[i].col.rgb;\n"
    "        for (int i = 0; i < 8; ++i) {\n"
    "            vec3 d = wp - m_pointlights[i].posrange.xyz;\n"
    "            float inside = length(d) < m_pointlights[i].posrange.w ? 1.0 : 0.0;\n"
    "            vec3 dir = length(d) > 0.0 ? normalize(d) : vec3(0.0);\n"
    "            sum += inside * max(0.0, dot(-n, dir)) * m_pointlights[i].col.rgb;\n"
    "        }\n"
    "        v_colour = vec4(min(sum * COLOR0.rgb + ambientcol.rgb, vec3(1.0)), COLOR0.a);\n"
    "    }\n"
    "    v_uv = TEXCOORD0;\n"
    "    v_fog = FogFactor(p);\n"
    "}\n";

const char* kUntexturedPS = SHADER_HEADER PIXEL_BLOCK
    "in vec4 v_colour;\n"
    "in float v_fog;\n"
    "void main() { result = Finish(v_colour, v_fog); }\n";

const char* kTexturedPS = SHADER_HEADER PIXEL_BLOCK
    "layout(binding = 0) uniform sampler2D simpleTexture;\n"
    "in vec4 v_colour;\n"
    "in vec2 v_uv;\n"
    "in float v_fog;\n"
    "void main() { result = Finish(texture(simpleTexture, v_uv) * v_colour, v_fog); }\n";

} // namespace

const char* BuiltinShader_VertexSource(int pair)
{
    switch (pair) {
    case BuiltinPair_PositionColour: return kPositionColourVS;
    case BuiltinPair_Textured: return kTexturedVS;
    case BuiltinPair_3DUnlit: return k3DUnlitVS;
    case BuiltinPair_3DLit: return k3DLitVS;
    default: return nullptr;
    }
}

const char* BuiltinShader_PixelSource(int pair)
{
    switch (pair) {
    case BuiltinPair_PositionColour: return kUntexturedPS;
    case BuiltinPair_Textured:
    case BuiltinPair_3DUnlit:
    case BuiltinPair_3DLit: return kTexturedPS;
    default: return nullptr;
    }
}
