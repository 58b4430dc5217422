// Drawing and measuring text: the current font and alignments, the default font, splitting UTF-8 text into lines
// (at line breaks and, with a width, at spaces), and the four drawing forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CFontQM;

// One line list: the text as code points with a 0 written where each line ends, and each line's start.
struct TextLines
{
    std::vector<uint32_t> codes;
    std::vector<size_t> starts;
    const uint32_t* Line(size_t i) const { return codes.data() + starts[i]; }
    size_t Count() const { return starts.size(); }
};

void Text_SplitLines(const char* text, int32_t width, TextLines* lines);
bool Text_IsWhitespace(uint32_t code);

void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width);
void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha);
void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                          float yscale, float angle);
void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha);
int32_t Text_Width(const char* text, int32_t separation, int32_t width);
int32_t Text_Height(const char* text, int32_t separation, int32_t width);

void Text_SetFont(int32_t font);
int32_t Text_GetFont();
void Text_SetHAlign(int32_t align);
int32_t Text_GetHAlign();
void Text_SetVAlign(int32_t align);
int32_t Text_GetVAlign();
// The font text operations use: the current font when it exists, else the default font (made when missing).
CFontQM* Text_ActiveFont();
void Text_ResetState();
// Back to no font set (the default font is used), alignment kept: the game end's reset.
void Text_ResetFont();
// Destroys the default font (its texture too) and resets the state.
void Text_Free();
