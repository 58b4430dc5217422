// Small TrueType files cut from a large one, for the seeds of the font target: the glyphs of a few characters (with
// the glyphs their composites are built from), their metrics, a character map of just those characters, and on
// request the hinting programs and the kerning pairs among them.
#pragma once

#include <cstdint>
#include <vector>

// The subset of `font` (a TrueType file with glyf outlines and a Unicode BMP character map); empty when the file
// is not of that kind. Characters the font does not map are left out.
std::vector<uint8_t> FontSubset(const std::vector<uint8_t>& font, const std::vector<uint32_t>& characters,
                                bool hinting, bool kerning);
