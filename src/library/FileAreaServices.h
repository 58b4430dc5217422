// What the data-structure library needs of the file area (save-area files, buffers, JSON) and of the
// platform services (the machine identifier) for the secure map files. The file area stands above the library
// (its JSON and buffers use the data structures), so the table breaks that upward call: io installs its
// functions here at start-up (io/FileAreaInstall.h); until it does, the secure forms report failure (save
// writes nothing, load gives -1).
#pragma once

#include <cstdint>

struct FileAreaServices
{
    // Writes the block as the whole file inside the save area (missing folders made); false when it cannot.
    bool (*LoadSave_WriteSaveFile)(const char* name, const void* data, int32_t length) = nullptr;
    // The whole file (save-area rule for writing) in a new memory-manager block with a terminating zero, its size
    // through *size; null when it does not open.
    char* (*LoadSave_ReadSaveFile)(const char* name, int32_t* size) = nullptr;
    // The JSON text of a map as a new memory-manager text (taking the data-structure lock), or null when the index
    // names no map.
    char* (*Json_EncodeDsMap)(int32_t mapIndex) = nullptr;
    // A new map parsed from JSON text, or -1 on a parse error.
    int32_t (*Json_DecodeToDsMap)(const char* text, int32_t targetMap) = nullptr;
    // Writes the characters as one buffer_text value at the buffer's position; the write's result (-1 and the
    // "Illegal Buffer Index %d" error for a missing buffer).
    int32_t (*Buffer_WriteText)(int32_t buffer, const char* text, int32_t length) = nullptr;
    // Whether the index names a buffer (no message).
    bool (*Buffer_Exists)(int32_t buffer) = nullptr;
    // Bytes read from the buffer's position, advancing it and stopping at its end.
    int32_t (*Buffer_ReadBytes)(int32_t buffer, void* destination, int32_t count) = nullptr;
    // The buffer's size in bytes.
    int32_t (*Buffer_GetSize)(int32_t buffer) = nullptr;
    // A text that identifies this machine, the same on every run (null when unknown).
    const char* (*Machine_GetIdentifier)() = nullptr;
};

// Installs the services (copied); null removes them all.
void FileArea_InstallServices(const FileAreaServices* services);
const FileAreaServices& FileArea_Services();
