#version 330 core
#extension GL_ARB_shading_language_420pack : require
// The distortion pass. u_uDistortion is the strength (the screen shake / 8: a little below 0 up to 3).
// At 0 every offset is exactly 0 and the picture is drawn unchanged; as it grows, rows sway sideways and columns
// up and down in a ripple of a few pixels, and red and blue split apart horizontally.
layout(std140, binding = 16) uniform DistortionGlobals { float u_uDistortion; };
layout(binding = 0) uniform sampler2D qm_BaseTexture;
in vec4 v_colour;
in vec2 v_uv;
out vec4 result;
void main() {
    float d = u_uDistortion;
    vec2 size = vec2(textureSize(qm_BaseTexture, 0));
    vec2 pixel = v_uv * size;
    vec2 ripple = vec2(sin(pixel.y * 0.09 + d * 2.0), sin(pixel.x * 0.06 - d * 1.7)) * (d * 0.9) / size;
    vec2 uv = v_uv + ripple;
    vec2 split = vec2(d * 0.6, 0.0) / size;
    vec4 centre = texture(qm_BaseTexture, uv);
    float red = texture(qm_BaseTexture, uv + split).r;
    float blue = texture(qm_BaseTexture, uv - split).b;
    result = vec4(red, centre.g, blue, centre.a) * v_colour;
}
