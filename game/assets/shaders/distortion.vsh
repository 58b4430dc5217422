#version 330 core
#extension GL_ARB_shading_language_420pack : require
// The distortion pass: the application surface drawn as one textured quad.
layout(std140, binding = 0) uniform DistortionMatrices { mat4 qm_Matrices[5]; };
in vec3 POSITION0;
in vec4 COLOR0;
in vec2 TEXCOORD0;
out vec4 v_colour;
out vec2 v_uv;
void main() {
    gl_Position = qm_Matrices[4] * vec4(POSITION0, 1.0);
    v_colour = COLOR0;
    v_uv = TEXCOORD0;
}
