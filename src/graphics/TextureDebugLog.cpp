/*
 * Filters texture residency events by the debug level and writes those that pass to the console,
 * once Texture_InstallDebugLog has handed LogResidency to the render back end.
 */
#include "graphics/TextureDebugLog.h"

#include "core/Console.h"
#include "graphics/TextureGroups.h"
#include "render/PlatformTextures.h"

namespace {

int32_t g_textureDebugLevel = 0;

void LogTexture(const GRTexture* texture, const char* what)
{
    // Index -1 is dropped here, before it can reach the group search.
    if (g_textureDebugLevel == 0 || texture == nullptr || texture->textureIndex == -1) return;
    // A null group name is printed as an empty string, since %s needs one.
    if (const TextureGroup* group = TextureGroup_FindByTexture(texture->textureIndex)) {
        OutputConsole.Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                             group->name ? group->name : "", texture->textureIndex, texture->width,
                             texture->height);
    } else if (g_textureDebugLevel > 1) {
        OutputConsole.Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what,
                             texture->textureIndex, texture->width, texture->height);
    }
}

void LogResidency(const GRTexture* texture, bool unpacked)
{
    if (unpacked)
        Texture_LogUnpacked(texture);
    else
        Texture_LogFlushed(texture);
}

} // namespace

void Texture_SetDebugLevel(int32_t level)
{
    g_textureDebugLevel = level;
}

int32_t Texture_GetDebugLevel()
{
    return g_textureDebugLevel;
}

void Texture_LogUnpacked(const GRTexture* texture)
{
    LogTexture(texture, "unpacked");
}

void Texture_LogFlushed(const GRTexture* texture)
{
    LogTexture(texture, "flushed");
}

void Texture_InstallDebugLog()
{
    // Installing does not switch logging on: the level starts at 0 and is checked at each event.
    GR_Texture_SetResidencyLog(LogResidency);
}
