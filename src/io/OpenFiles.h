// The script's open text and binary files: two tables of 31 handles (1 to 31) over in-memory files. Reads and
// writes act on the memory copy; closing a file opened for writing writes it into the save area. Errors of a
// script's use of a handle are raised as run-time errors.
#pragma once

#include <cstdint>
#include <string>

struct LoadSaveFile;

// Closes every binary file (written back when writable), drops the text files unwritten, and empties the tables.
void OpenFiles_Reset();

int32_t FileText_OpenRead(const char* name);
int32_t FileText_OpenWrite(const char* name);
int32_t FileText_OpenAppend(const char* name);
int32_t FileText_OpenFromString(const char* text);
void FileText_Close(int32_t handle);
// The file of a handle open for reading / writing, or null after the run-time error.
LoadSaveFile* FileText_ForReading(int32_t handle);
LoadSaveFile* FileText_ForWriting(int32_t handle);
// Up to the next CR or LF (not consumed).
std::string FileText_ReadString(LoadSaveFile* file);
// Up to and including the next LF.
std::string FileText_ReadLine(LoadSaveFile* file);
void FileText_WriteReal(LoadSaveFile* file, double value);

// Modes: 0 read, 1 write, any other read and write.
int32_t FileBin_Open(const char* name, int32_t mode);
void FileBin_Rewrite(int32_t handle);
void FileBin_Close(int32_t handle);
// The file of an open handle, or null after "File is not opened.".
LoadSaveFile* FileBin_Get(int32_t handle, int32_t* mode);
int32_t FileBin_Size(LoadSaveFile* file);
int32_t FileBin_ReadByte(int32_t handle);
void FileBin_WriteByte(int32_t handle, int32_t byte);

// The path of a name for reading: the save-area path when the file is there, else the bundle path when it is
// there; empty when it is in neither.
std::string File_FindForReading(const char* name);
