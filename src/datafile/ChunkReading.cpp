/*
 * Keeps one data file image, the first load error and the texture creator for the chunk readers.
 * The image is held by pointer, not copied, so it must outlive the reads and the strings returned
 * from it. An error set after the first is ignored until the error is cleared.
 */
#include "datafile/ChunkReading.h"

#include "platform/SeamRegistry.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const uint8_t* g_image = nullptr;
uint32_t g_imageSize = 0;
std::string g_loadError;
TextureCreateRoutine g_textureCreator = nullptr;
SEAM_REGISTER(g_textureCreator);

} // namespace

void GameData_SetImage(const uint8_t* image, uint32_t length)
{
    g_image = image;
    g_imageSize = image != nullptr ? length : 0;
}

const uint8_t* GameData_Image()
{
    return g_image;
}

uint32_t GameData_ImageSize()
{
    return g_imageSize;
}

bool GameData_RangeValid(uint32_t offset, uint64_t bytes)
{
    // The subtraction cannot wrap, because the offset is tested first. With an image of 100 bytes,
    // offset 90 allows 10 bytes but not 11, and offset 100 allows only 0.
    return g_image != nullptr && offset <= g_imageSize && bytes <= g_imageSize - offset;
}

bool GameData_ReadString(uint32_t offset, const char** text)
{
    *text = nullptr;
    if (offset == 0) return true;
    if (g_image == nullptr || offset >= g_imageSize) return false;
    const void* nul = std::memchr(g_image + offset, 0, g_imageSize - offset);
    if (nul == nullptr) return false;
    *text = reinterpret_cast<const char*>(g_image + offset);
    return true;
}

bool GameData_CheckCountedTable(const char* tag, uint32_t length, const uint8_t* payload, uint32_t entrySize,
                                uint32_t* count)
{
    if (length < 4) {
        GameData_SetLoadError("%s: chunk of %u bytes has no count", tag, length);
        return false;
    }
    uint32_t n = GameData_U32(payload);
    // Dividing avoids the overflow that multiplying a large count could cause. A chunk of 20 bytes
    // with entries of 8 holds (20 - 4) / 8 = 2, so a count of 3 fails. Entry size 0 skips the test
    // and the division.
    if (entrySize != 0 && n > (length - 4) / entrySize) {
        GameData_SetLoadError("%s: %u entries do not fit in a chunk of %u bytes", tag, n, length);
        return false;
    }
    *count = n;
    return true;
}

void GameData_SetLoadError(const char* format, ...)
{
    if (!g_loadError.empty()) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_loadError = text;
}

const std::string& GameData_LastError()
{
    return g_loadError;
}

void GameData_ClearLoadError()
{
    g_loadError.clear();
}

void GameData_SetTextureCreator(TextureCreateRoutine routine)
{
    g_textureCreator = routine;
}

TextureCreateRoutine GameData_TextureCreator()
{
    return g_textureCreator;
}
