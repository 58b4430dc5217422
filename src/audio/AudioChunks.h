// Game data chunk readers of the sounds ("SOND"), the audio groups ("AGRP") and the embedded audio files
// ("AUDO"). Entries outside the file fail the load with a message.
#pragma once

#include <cstdint>

// "SOND"
bool Audio_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// "AGRP"
bool AudioGroup_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// "AUDO": the list's entries go to the sounds of group 0.
bool Audio_WAVs(const uint8_t* payload, uint32_t length, const uint8_t* image);
// Attaches the entries of an "AUDO" list held in a file image (the game data file or an audio-group file) to
// the sounds of a group; false when the list or an entry lies outside the image.
bool Audio_AttachList(const uint8_t* list, uint32_t listLength, const uint8_t* base, uint32_t baseLength,
                      int32_t group);
