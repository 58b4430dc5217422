/*
 * Converts between packed colours, HSV values and separate channels, and keeps no state. A packed
 * colour goes through Colour_ToHSV to floats and comes back through ColourHSV::ToColour, which
 * leaves alpha 0. Hue uses the same 0 to 255 scale as the other two values and is in degrees only
 * inside the conversions.
 */
#include "render/ColourUtils.h"

#include <cmath>

namespace {
float Clamp255(float v)
{
    return v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
}
} // namespace

uint32_t Colour_FloatToByte(float x)
{
    // Written as a negated test so that NaN also becomes 0 instead of reaching the cast.
    if (!(x > 0.0f)) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    return static_cast<uint32_t>(x * 255.0f);
}

uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alphaByte)
{
    return (alphaByte << 24) | (colour & 0xFFFFFF);
}

uint32_t Colour_FromRGB(uint32_t red, uint32_t green, uint32_t blue)
{
    return ((blue & 0xFF) << 16) | ((green & 0xFF) << 8) | (red & 0xFF);
}

ColourHSVValues Colour_ToHSV(uint32_t colour)
{
    float r = static_cast<float>(colour & 0xFF) / 255.0f;
    float g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    float b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    float mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    float mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    float d = mx - mn;
    float s = 0.0f, h = 0.0f;
    if (mx != 0.0f) {
        s = d / mx;
        // A saturation other than 0 means d is not 0 either, so greys skip the divisions and keep
        // hue 0.
        if (s != 0.0f) {
            if (r == mx)
                h = (g - b) * 60.0f / d;
            else if (g == mx)
                h = (b - r) * 60.0f / d + 120.0f;
            else
                h = (r - g) * 60.0f / d + 240.0f;
            // Only the red case can go negative, when blue exceeds green.
            if (h < 0.0f) h += 360.0f;
        }
    }
    // Pure green has hue 120 degrees, returned as 120 * 255 / 360 = 85.
    return {Clamp255(h * 255.0f / 360.0f), Clamp255(s * 255.0f), Clamp255(mx * 255.0f)};
}

ColourHSV ColourHSV_Set(float h, float s, float v)
{
    return {Clamp255(h), Clamp255(s), Clamp255(v)};
}

uint32_t ColourHSV::ToColour() const
{
    float H = h * 360.0f / 255.0f;
    // Hue 255 is the full circle, the same red as 0; unwrapped it would reach the default case
    // with f 0 and turn magenta.
    if (H == 360.0f) H = 0.0f;
    float S = s / 255.0f, V = v / 255.0f;
    float red, green, blue;
    if (S == 0.0f) {
        red = green = blue = V;
    } else {
        H /= 60.0f;
        // Hue 85 is 120 degrees, so i is 2 and f is 0; with full s and v, p and t are 0 and only
        // green is lit.
        int i = static_cast<int>(H);
        float f = H - static_cast<float>(i);
        float p = (1.0f - S) * V, q = (1.0f - f * S) * V, t = (1.0f - (1.0f - f) * S) * V;
        switch (i) {
        case 0:
            red = V, green = t, blue = p;
            break;
        case 1:
            red = q, green = V, blue = p;
            break;
        case 2:
            red = p, green = V, blue = t;
            break;
        case 3:
            red = p, green = q, blue = V;
            break;
        case 4:
            red = t, green = p, blue = V;
            break;
        default:
            red = V, green = p, blue = q;
            break;
        }
    }
    auto channel = [](float x) -> uint32_t {
        // Adding a half rounds to nearest: 0.5 gives 128 here, but 127 in Colour_FloatToByte,
        // which truncates.
        int32_t c = static_cast<int32_t>(x * 255.0f + 0.5f);
        if (c > 254) return 255;
        if (c < 0) return 0;
        return static_cast<uint32_t>(c);
    };
    return channel(red) | (channel(green) << 8) | (channel(blue) << 16);
}

ColourRGB ColourRGB_Set(uint8_t red, uint8_t green, uint8_t blue)
{
    return {blue, green, red};
}
