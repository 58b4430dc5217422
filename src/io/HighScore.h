// The ten-place high-score table and its file "hiscore.dat" in the save area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t HIGHSCORE_PLACES = 10;

// Every place gets the default name "<nobody>" and value 0; the changed flag is kept.
void HighScore_Clear();
// Inserts below every value that is not smaller; the place-10 entry drops out. Null name: an entry without name.
void HighScore_Add(const char* name, int32_t value);
// Places 1 to 10; outside that range: null and 0.
const char* HighScore_GetName(int32_t place);
int32_t HighScore_GetValue(int32_t place);
bool HighScore_IsChanged();

// Reads "hiscore.dat" from the save area; a missing, short or foreign file leaves the table as it is.
void HighScore_Load();
// Writes "hiscore.dat" when the table changed (through a temporary file that replaces the old one).
void HighScore_Save();

// The file image of the table, and reading one (exposed for tests of the format).
std::vector<uint8_t> HighScore_Serialize();
bool HighScore_Parse(const uint8_t* bytes, size_t size);

// Back ends of the splash built-ins: nothing to show on this platform.
bool Splash_ShowImage(const char* file, bool fullScreen, int32_t delay);
bool Splash_ShowVideo(const char* file, bool fullScreen, bool loop);
bool Splash_ShowText(const char* file, int32_t delay);
