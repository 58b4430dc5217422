/*
 * Keeps the script's open text and binary files in two fixed arrays and turns handle numbers into
 * LoadSaveFile pointers. Opening resolves a name to a save-area or bundle path, finds a free slot,
 * opens the file and only then marks the slot as taken, so a failed open leaves nothing behind.
 * Text reads and writes first pass through a lookup that checks handle and mode, then work on the
 * returned file. Binary byte access does its own lookup from the handle. Both arrays are global
 * and have no locking here.
 */
#include "io/OpenFiles.h"

#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/RunTimeError.h"
#include "io/Buffer.h"
#include "io/LoadSave.h"
#include "io/LoadSaveFile.h"

namespace {

// Slot 0 exists in both arrays but is never handed out, so valid handles are 1 to 31 and the range
// checks reject 0.
constexpr int32_t kHandles = 32;

enum TextMode
{
    TEXT_CLOSED = 0,
    TEXT_READ = 1,
    TEXT_WRITE = 2,
};

// The mode alone tells whether a slot is free; the two search and close functions do not judge by
// the file pointer.
struct TextSlot
{
    std::string name;
    LoadSaveFile* file = nullptr;
    int32_t mode = TEXT_CLOSED;
};

// A separate inUse flag is needed because mode 0 means open for reading and so cannot also mean
// free.
struct BinSlot
{
    std::string name;
    int32_t mode = 0;
    LoadSaveFile* file = nullptr;
    bool inUse = false;
};

TextSlot g_text[kHandles];
BinSlot g_bin[kHandles];

// Gives the lowest free handle without reserving it. The slot counts as taken only when OpenText
// sets its mode, so callers may still give up in between.
int32_t FreeTextSlot()
{
    for (int32_t i = 1; i < kHandles; ++i)
        if (g_text[i].mode == TEXT_CLOSED) return i;
    VM_ThrowError("Cannot open another file (maximum exceeded).");
    return -1;
}

int32_t FreeBinSlot()
{
    for (int32_t i = 1; i < kHandles; ++i)
        if (!g_bin[i].inUse) return i;
    VM_ThrowError("Cannot open another file (maximum exceeded).");
    return -1;
}

// The slot takes over the file, which is later closed by FileText_Close or OpenFiles_Reset.
int32_t OpenText(int32_t slot, const std::string& path, LoadSaveFile* file, int32_t mode)
{
    g_text[slot].name = path;
    g_text[slot].file = file;
    g_text[slot].mode = mode;
    return slot;
}

std::string SavePath(const char* name)
{
    std::string path;
    LoadSave_TranslateSavePath(path, name);
    return path;
}

} // namespace

// A save-area file hides a bundled one of the same name, so a script reads back its own changed
// copy.
std::string File_FindForReading(const char* name)
{
    std::string path;
    if (LoadSave_ExistsInSaveArea(name)) {
        LoadSave_TranslateSavePath(path, name);
    } else if (LoadSave_ExistsInBundle(name)) {
        LoadSave_TranslateBundlePath(path, name);
    }
    return path;
}

void OpenFiles_Reset()
{
    for (int32_t i = 0; i < kHandles; ++i) {
        // Binary files go through a normal close, so unlike the text files below they keep their
        // write-back.
        if (g_bin[i].inUse) LoadSave_fclose(g_bin[i].file);
        g_bin[i] = BinSlot();
        if (g_text[i].file != nullptr) {
            // Text files left open at the end of a game are dropped without being written.
            g_text[i].file->writeBack = false;
            LoadSave_fclose(g_text[i].file);
        }
        // A fresh slot has mode TEXT_CLOSED, which makes the handle available again.
        g_text[i] = TextSlot();
    }
}

// The name is looked up before a slot is sought, so a missing file gives a console line and -1
// even when all handles are taken.
int32_t FileText_OpenRead(const char* name)
{
    std::string path = File_FindForReading(name);
    if (path.empty()) {
        DiagnosticConsole.Output("ERROR!!! :: Failed to open file: %s\n", name);
        return -1;
    }
    int32_t slot = FreeTextSlot();
    if (slot < 0) return -1;
    LoadSaveFile* file = LoadSave_fopen(path, "rt");
    if (file == nullptr) {
        DiagnosticConsole.Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return -1;
    }
    return OpenText(slot, path, file, TEXT_READ);
}

int32_t FileText_OpenWrite(const char* name)
{
    int32_t slot = FreeTextSlot();
    if (slot < 0) return -1;
    std::string path = SavePath(name);
    LoadSave_CreateParentDirectories(path);
    return OpenText(slot, path, LoadSave_fopen(path, "w"), TEXT_WRITE);
}

int32_t FileText_OpenAppend(const char* name)
{
    int32_t slot = FreeTextSlot();
    if (slot < 0) return -1;
    std::string path = SavePath(name);
    // Only a file that exists in the bundle and not yet in the save area is copied. A second
    // append finds the saved copy and keeps what was added to it.
    if (!LoadSave_ExistsInSaveArea(name) && LoadSave_ExistsInBundle(name)) {
        // The shipped file is copied into the save area first; the bundle stays unchanged.
        std::vector<uint8_t> bytes;
        if (LoadSave_ReadBundleFile(name, bytes)) LoadSave_WriteFile(path, bytes.data(), bytes.size());
    }
    LoadSave_CreateParentDirectories(path);
    // A file too large to hold is not opened (it would be written back with nothing of it).
    LoadSaveFile* file = LoadSave_fopen(path, "a+");
    if (file == nullptr) return -1;
    // Appending is recorded as plain writing, so FileText_ForWriting accepts the handle; the
    // append position comes from the open mode alone.
    return OpenText(slot, path, file, TEXT_WRITE);
}

int32_t FileText_OpenFromString(const char* text)
{
    int32_t slot = FreeTextSlot();
    if (slot < 0) return -1;
    // Null text counts as length 0 and opens as an empty file.
    size_t n = text != nullptr ? std::strlen(text) : 0;
    return OpenText(slot, "FileFromString", LoadSave_OpenMemory(text, static_cast<int32_t>(n)), TEXT_READ);
}

// A handle outside 1 to 31 raises an error, but closing one in range that is already closed does
// nothing.
void FileText_Close(int32_t handle)
{
    if (handle < 1 || handle >= kHandles) {
        VM_ThrowError("Trying to close text file that has not been opened.");
        return;
    }
    TextSlot& slot = g_text[handle];
    if (slot.mode != TEXT_CLOSED) {
        slot.name.clear();
        LoadSave_fclose(slot.file);
        slot.file = nullptr;
    }
    slot.mode = TEXT_CLOSED;
}

LoadSaveFile* FileText_ForReading(int32_t handle)
{
    // A bad handle, a closed slot, a file open for writing and a null file all end in the same
    // error, so callers need to test only for null.
    if (handle < 1 || handle >= kHandles || g_text[handle].mode != TEXT_READ || g_text[handle].file == nullptr) {
        VM_ThrowError("File is not opened for reading.");
        return nullptr;
    }
    return g_text[handle].file;
}

LoadSaveFile* FileText_ForWriting(int32_t handle)
{
    if (handle < 1 || handle >= kHandles || g_text[handle].mode != TEXT_WRITE || g_text[handle].file == nullptr) {
        VM_ThrowError("File not opened for writing.");
        return nullptr;
    }
    return g_text[handle].file;
}

// Reads up to a line end and leaves it unread. For "ab\ncd" the first call gives "ab" and a second
// gives an empty string, still in front of the LF; FileText_ReadLine must take that LF before "cd"
// can be read.
std::string FileText_ReadString(LoadSaveFile* file)
{
    std::string out;
    while (!LoadSave_feof(file)) {
        int32_t c = LoadSave_fgetc(file);
        if (c == '\r' || c == '\n') {
            // The line-end character has already been consumed by the read, so the position goes
            // back by one.
            LoadSave_fseek(file, -1, BUFFER_SEEK_RELATIVE);
            break;
        }
        if (c != 0xFF) out.push_back(static_cast<char>(c));
    }
    return out;
}

// The LF is part of the returned text, and so is a CR before it. At the end of the file the result
// is empty.
std::string FileText_ReadLine(LoadSaveFile* file)
{
    std::string out;
    while (!LoadSave_feof(file)) {
        int32_t c = LoadSave_fgetc(file);
        out.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return out;
}

void FileText_WriteReal(LoadSaveFile* file, double value)
{
    char text[64];
    // %g keeps six significant digits, so 1234567 is written as "1.23457e+06 ". The trailing space
    // separates it from the next number.
    std::snprintf(text, sizeof text, "%g ", value);
    LoadSave_fputs(file, text);
}

int32_t FileBin_Open(const char* name, int32_t mode)
{
    int32_t slot = FreeBinSlot();
    if (slot < 0) return -1;
    std::string path = File_FindForReading(name);
    // A name found nowhere is taken as a new file in the save area. In read mode the open can then
    // fail, which gives the console line and -1.
    if (path.empty()) path = SavePath(name);
    const char* letters = mode == 0 ? "rb" : mode == 1 ? "wb" : "rw";
    // Reading creates no directories, so probing for a missing file leaves no trace.
    if (mode != 0) LoadSave_CreateParentDirectories(path);
    LoadSaveFile* file = path.empty() ? nullptr : LoadSave_fopen(path, letters);
    if (file == nullptr) {
        DiagnosticConsole.Output("Error opening binary file %s\n", name);
        return -1;
    }
    g_bin[slot].name = path;
    g_bin[slot].mode = mode;
    g_bin[slot].file = file;
    g_bin[slot].inUse = true;
    return slot;
}

// Empties an open file but keeps its handle: the old file is closed first, then the stored path is
// opened again with "wb+".
void FileBin_Rewrite(int32_t handle)
{
    if (handle < 1 || handle >= kHandles || !g_bin[handle].inUse) {
        VM_ThrowError("Trying to rewrite unopened file.");
        return;
    }
    BinSlot& slot = g_bin[handle];
    LoadSave_fclose(slot.file);
    slot.file = LoadSave_fopen(slot.name, "wb+");
    // The handle is write-only from here, whatever its mode was, so FileBin_ReadByte now raises
    // its error.
    slot.mode = 1;
}

void FileBin_Close(int32_t handle)
{
    if (handle < 1 || handle >= kHandles || !g_bin[handle].inUse) {
        VM_ThrowError("Trying to close unopened file.");
        return;
    }
    LoadSave_fclose(g_bin[handle].file);
    g_bin[handle] = BinSlot();
}

LoadSaveFile* FileBin_Get(int32_t handle, int32_t* mode)
{
    // The file pointer is tested as well as inUse, since FileBin_Rewrite stores the result of its
    // reopening unchecked.
    if (handle < 1 || handle >= kHandles || !g_bin[handle].inUse || g_bin[handle].file == nullptr) {
        VM_ThrowError("File is not opened.");
        return nullptr;
    }
    if (mode != nullptr) *mode = g_bin[handle].mode;
    return g_bin[handle].file;
}

// Takes the size from the return value of the seek to the end, so it needs LoadSave_fseek to
// return the new position. The old position is then restored.
int32_t FileBin_Size(LoadSaveFile* file)
{
    int32_t at = LoadSave_ftell(file);
    int32_t size = LoadSave_fseek(file, 0, BUFFER_SEEK_END);
    LoadSave_fseek(file, at, BUFFER_SEEK_START);
    return size;
}

int32_t FileBin_ReadByte(int32_t handle)
{
    int32_t mode = 0;
    LoadSaveFile* file = FileBin_Get(handle, &mode);
    if (file == nullptr) return 0;
    uint8_t byte = 0;
    // Write mode is tested first, so the file is not touched. The 0 returned on failure looks like
    // a real zero byte; only the raised error tells them apart.
    if (mode == 1 || LoadSave_fread(&byte, 1, 1, file) != 1) {
        VM_ThrowError("Error reading byte.");
        return 0;
    }
    return byte;
}

void FileBin_WriteByte(int32_t handle, int32_t byte)
{
    int32_t mode = 0;
    LoadSaveFile* file = FileBin_Get(handle, &mode);
    // Writing to a file opened for reading is ignored without an error.
    if (file == nullptr || mode == 0) return;
    // Only the low eight bits are stored: 300 is written as 44, and -1 as 255.
    uint8_t b = static_cast<uint8_t>(byte);
    LoadSave_fwrite(&b, 1, 1, file);
}
