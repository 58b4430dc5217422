/*
 * Gives C-style file calls over a whole-file copy in memory. LoadSave_fopen or LoadSave_OpenMemory
 * fills a buffer, the calls in between move or use that buffer's single position, and nothing
 * reaches the disk until LoadSave_fclose writes the used bytes back and frees the file. Reads and
 * writes therefore share one position, and the calls other than close expect a non-null file.
 */
#include "io/LoadSaveFile.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/Buffer.h"
#include "io/LoadSave.h"

LoadSaveFile* LoadSave_fopen(const std::string& fullPath, const char* mode)
{
    if (mode == nullptr) mode = "";
    bool read = std::strchr(mode, 'r') != nullptr;
    bool append = std::strchr(mode, 'a') != nullptr;
    // A plus sign alone asks for writing, so "r+" loads the old content and also writes it back on
    // close.
    bool write = std::strchr(mode, 'w') != nullptr || append || std::strchr(mode, '+') != nullptr;
    bool text = std::strchr(mode, 't') != nullptr;
    LoadSaveFile* file = nullptr;
    std::vector<uint8_t> bytes;
    // A file too large to hold is not opened at all: opened for appending, it would be written back empty.
    if ((read || append) && LoadSave_TooLargeToRead(fullPath, BUFFER_MAX_SIZE)) return nullptr;
    if ((read || append) && LoadSave_ReadWholeFile(fullPath, bytes) && bytes.size() <= size_t(BUFFER_MAX_SIZE)) {
        file = new LoadSaveFile;
        file->buffer = new Buffer_Standard(static_cast<int32_t>(bytes.size()), BUFFER_GROW, 1);
        if (!bytes.empty()) std::memcpy(file->buffer->Data(), bytes.data(), bytes.size());
        // The UTF-8 mark is stepped over but stays in the buffer, so a write-back keeps it and the
        // first position reported is 3.
        if (text && bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            file->buffer->Seek(BUFFER_SEEK_START, 3);
    }
    if (write) {
        if (file != nullptr) {
            // Appending only sets the starting position; a later seek moves where writes land.
            if (append) file->buffer->Seek(BUFFER_SEEK_END, 0);
            // The content was copied in directly rather than through WriteBytes, and closing
            // writes UsedSize() bytes, so the loaded length is recorded here.
            file->buffer->MarkUsed(static_cast<int64_t>(bytes.size()));
        } else {
            // Reached for "w", and also for "a" or "r+" when nothing could be loaded: the file
            // starts empty.
            file = new LoadSaveFile;
            file->buffer = new Buffer_Standard(0, BUFFER_GROW, 1);
        }
        file->savePath = fullPath;
        file->writeBack = true;
    }
    if (file != nullptr) file->textMode = text;
    return file;
}

LoadSaveFile* LoadSave_OpenMemory(const void* bytes, int32_t length)
{
    auto* file = new LoadSaveFile;
    file->buffer = new Buffer_Standard(length > 0 ? length : 0, BUFFER_GROW, 1);
    if (length > 0) std::memcpy(file->buffer->Data(), bytes, static_cast<size_t>(length));
    return file;
}

bool LoadSave_fclose(LoadSaveFile* file)
{
    if (file == nullptr) return false;
    bool ok = true;
    if (file->writeBack && !file->savePath.empty()) {
        static const uint8_t kNothing = 0;
        // An empty buffer may have no data pointer; the write still happens, with length 0 and a
        // valid address.
        const uint8_t* data = file->buffer->Data() != nullptr ? file->buffer->Data() : &kNothing;
        ok = LoadSave_WriteSaveFile(file->savePath.c_str(), data, static_cast<size_t>(file->buffer->UsedSize()));
    }
    delete file->buffer;
    delete file;
    return ok;
}

int32_t LoadSave_fgetc(LoadSaveFile* file)
{
    IBuffer* b = file->buffer;
    if (b->Position() >= b->Size()) {
        b->Seek(BUFFER_SEEK_RELATIVE, 1);
        return 0xFF;
    }
    uint8_t byte = 0;
    b->ReadBytes(&byte, 1, 1);
    return byte;
}

int32_t LoadSave_fputs(LoadSaveFile* file, const char* text)
{
    if (text == nullptr) return 0;
    std::string out;
    size_t n = std::strlen(text);
    out.reserve(n + 16);
    for (size_t i = 0; i < n; ++i) {
        // "a\nb" goes out as four bytes, while an existing CR LF pair is left alone.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
        out.push_back(text[i]);
    }
    return file->buffer->WriteBytes(out.data(), 1, static_cast<int32_t>(out.size()));
}

int32_t LoadSave_fread(void* bytes, int32_t size, int32_t count, LoadSaveFile* file)
{
    return file->buffer->ReadBytes(bytes, size, count);
}

int32_t LoadSave_fwrite(const void* bytes, int32_t size, int32_t count, LoadSaveFile* file)
{
    return file->buffer->WriteBytes(bytes, size, count);
}

int32_t LoadSave_fseek(LoadSaveFile* file, int32_t offset, int32_t base)
{
    return file->buffer->Seek(base, offset);
}

int32_t LoadSave_ftell(LoadSaveFile* file)
{
    return file->buffer->Position();
}

bool LoadSave_feof(LoadSaveFile* file)
{
    return file->buffer->Position() >= file->buffer->Size();
}

bool LoadSave_IsEndOfLine(LoadSaveFile* file)
{
    IBuffer* b = file->buffer;
    if (b->Position() >= b->Size()) return true;
    uint8_t c = b->Data()[b->Position()];
    return c == '\r' || c == '\n';
}

double LoadSave_ReadReal(LoadSaveFile* file)
{
    IBuffer* b = file->buffer;
    int32_t p = b->Position();
    // Line breaks count as white space, so the number may be found on a later line.
    while (p < b->Size() && std::isspace(b->Data()[p]))
        ++p;
    // strtod reads a terminated copy of what is left (a number never needs more than this).
    char number[512];
    // The position can lie past the end after LoadSave_fgetc; n is then 0 and the result is 0.
    int32_t n = p < b->Size() ? std::min<int32_t>(b->Size() - p, sizeof number - 1) : 0;
    if (n > 0) std::memcpy(number, b->Data() + p, static_cast<size_t>(n));
    number[n] = 0;
    char* end = number;
    double value = std::strtod(number, &end);
    // With " 12.5,7" read from 0, p is 1 and four characters are used, leaving position 5, on the
    // comma. Without a number, only the white space is passed.
    b->Seek(BUFFER_SEEK_START, p + static_cast<int32_t>(end - number));
    return value;
}
