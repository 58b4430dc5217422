// The four built-in vertex/pixel shader pairs of the back end, as GLSL for the GPU stand-in.
#pragma once

enum BuiltinShaderPair
{
    BuiltinPair_PositionColour = 0, // stride 16: untextured
    BuiltinPair_Textured = 1,       // stride 24
    BuiltinPair_3DUnlit = 2,        // stride 36, lighting off
    BuiltinPair_3DLit = 3,          // stride 36, lighting on
    BuiltinPair_Count = 4,
};

// `fog`: the form that passes the fog factor on, for draws while fog is on; the other leaves it out.
const char* BuiltinShader_VertexSource(int pair, bool fog);
const char* BuiltinShader_PixelSource(int pair, bool fog);
