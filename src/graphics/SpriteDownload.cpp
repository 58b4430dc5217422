/*
 * Fills sprites from HTTP answers. An empty slot is appended first, so the caller holds an index
 * while the bytes travel, and a heap record carries that index and the load options along as the
 * request's user data. The completion reads the record and looks the sprite up again by index; the
 * clean-up then frees the record. When the request cannot be made, the code that made the record
 * frees it instead.
 */
#include "graphics/SpriteDownload.h"

#include <cstring>

#include "core/Console.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "io/AsyncRequests.h"
#include "io/HttpClient.h"
#include "library/DsMap.h"
#include "render/ImageDecoding.h"

namespace {

// Only the three formats a download may carry, each recognised by its first bytes.
bool LooksLikeImage(const std::vector<uint8_t>& data)
{
    // The tests below read up to four bytes, so this check keeps them inside the buffer.
    if (data.size() < 4) return false;
    const uint8_t* d = data.data();
    return (d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) || std::memcmp(d, "GIF8", 4) == 0 ||
           (d[0] == 0x89 && std::memcmp(d + 1, "PNG", 3) == 0);
}

} // namespace

bool Sprite_IsWebAddress(const char* name)
{
    return name != nullptr && (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0);
}

SpriteAddRequest* Sprite_AddPending(int32_t* index, int32_t xorigin, int32_t yorigin, int32_t frameCount,
                                    int32_t flags)
{
    const int32_t added = Sprite_AddEmpty();
    if (index != nullptr) *index = added;
    // The record's field order differs from the parameter order: frameCount comes before the
    // origin.
    return new SpriteAddRequest{added, frameCount, xorigin, yorigin, flags};
}

int32_t Sprite_AddFromWeb(const char* url, int32_t frameCount, int32_t flags, int32_t xorigin, int32_t yorigin)
{
    int32_t index = -1;
    SpriteAddRequest* record = Sprite_AddPending(&index, xorigin, yorigin, frameCount, flags);
    if (Http_Get(url, Sprite_AddCompleted, Sprite_AddRequestCleanup, record) < 0) {
        // Nothing was queued, so no event will ever fill the sprite: it is not reported as added.
        delete record;
        // This works because the pending slot was the last one appended; Sprite_GiveBackLast
        // ignores other indexes.
        Sprite_GiveBackLast(index);
        return -1;
    }
    return index;
}

int32_t Sprite_AddCompleted(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad)
{
    const auto* record = static_cast<const SpriteAddRequest*>(userData);
    // Bytes alone count as arrival: a 404 with an error page reports "status" 0 and "http_status"
    // 404, yet is not decoded.
    const bool arrived = !request->data.empty();
    *asyncLoad = DsMap_CreateWithPairs(4, "filename", 0.0, request->url.c_str(), "id",
                                       static_cast<double>(record->index), nullptr, "http_status",
                                       static_cast<double>(request->httpStatus), nullptr, "status",
                                       arrived ? 0.0 : -1.0, nullptr);
    // The sprite may have been deleted during the download. The map is already built, so the event
    // still goes out.
    CSprite* sprite = Sprite_Get(record->index);
    if (request->httpStatus != 200 || !arrived || sprite == nullptr) return SPRITE_LOADED_EVENT;

    DecodedImage image;
    const bool removeBackground = (record->flags & SPRITE_ADD_REMOVE_BACKGROUND) != 0;
    const bool decoded =
        LooksLikeImage(request->data) && Image_Decode(request->data.data(), request->data.size(), &image) &&
        sprite->LoadFromImage(image.pixels.data(), image.width, image.height, record->frameCount,
                              (record->flags & SPRITE_ADD_PRECISE) != 0, removeBackground,
                              (record->flags & SPRITE_ADD_SMOOTH) != 0, record->xorigin, record->yorigin,
                              !removeBackground);
    if (!decoded) DiagnosticConsole.Output("Failed to decode data in Sprite_Add %s\n", request->url.c_str());
    Sprite_DirtyInstanceBBoxes(record->index);
    return SPRITE_LOADED_EVENT;
}

void Sprite_AddRequestCleanup(HTTP_REQ_CONTEXT* request)
{
    delete static_cast<SpriteAddRequest*>(request->userData);
    // Cleared so that a second clean-up would delete null, which does nothing.
    request->userData = nullptr;
}
