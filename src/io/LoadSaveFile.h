// Open files held whole in memory: opening loads the file into a growable buffer, reads and writes act on the
// copy, and closing writes the used bytes back into the save area when the file was opened for writing. The
// paths handed in are already translated by one of the save-area rules and are not translated again on reading;
// the write-back passes the save rule, which leaves a save-area path as it is and keeps every write inside the
// save area.
#pragma once

#include <cstdint>
#include <string>

class IBuffer;

struct LoadSaveFile
{
    IBuffer* buffer = nullptr; // buffer_grow, alignment 1
    bool textMode = false;
    std::string savePath; // where the content goes on close (empty: nowhere)
    bool writeBack = false;
};

// Mode letters anywhere in the text: r, w, a, + and t. Null when the mode only reads and the file is missing.
LoadSaveFile* LoadSave_fopen(const std::string& fullPath, const char* mode);
// A read-only file over a copy of the bytes; never written back.
LoadSaveFile* LoadSave_OpenMemory(const void* bytes, int32_t length);
// Writes back (when asked) and frees the file; false when the write-back failed.
bool LoadSave_fclose(LoadSaveFile* file);
// The byte at the position, advancing; 0xFF (and one step past the end) at the end.
int32_t LoadSave_fgetc(LoadSaveFile* file);
// Writes the text with every LF that follows no CR made CR LF; the bytes written.
int32_t LoadSave_fputs(LoadSaveFile* file, const char* text);
int32_t LoadSave_fread(void* bytes, int32_t size, int32_t count, LoadSaveFile* file);
int32_t LoadSave_fwrite(const void* bytes, int32_t size, int32_t count, LoadSaveFile* file);
int32_t LoadSave_fseek(LoadSaveFile* file, int32_t offset, int32_t base);
int32_t LoadSave_ftell(LoadSaveFile* file);
bool LoadSave_feof(LoadSaveFile* file);
// At or past the end, or on a CR or LF.
bool LoadSave_IsEndOfLine(LoadSaveFile* file);
// Skips white space, then reads a number as strtod does (never past the end of the bytes).
double LoadSave_ReadReal(LoadSaveFile* file);
