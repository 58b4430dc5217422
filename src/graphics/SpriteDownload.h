// Sprites whose image comes from a web address: the sprite is added empty at once, the image is fetched with an
// HTTP GET, and when the answer arrives (on the main thread, as the async queue is drained) it is decoded into
// the sprite and the scripts get async event 60 with a map of "filename" (the address), "id" (the sprite),
// "http_status" and "status" (0 when bytes arrived, -1 when none did). Native extensions drive the same steps
// through their runner interface: they add the pending sprite, queue the GET with the completion and clean-up
// below, and keep nothing else.
#pragma once

#include <cstdint>

struct HTTP_REQ_CONTEXT;

constexpr int32_t SPRITE_LOADED_EVENT = 60;

// The flag word of a download: the four options of the sprite-adding routines, in their order.
constexpr int32_t SPRITE_ADD_PRECISE = 1;
constexpr int32_t SPRITE_ADD_REMOVE_BACKGROUND = 2;
constexpr int32_t SPRITE_ADD_SMOOTH = 4;
constexpr int32_t SPRITE_ADD_PRELOAD = 8;

// What a download needs to fill its sprite. Native libraries hold it as an opaque 20-byte record.
struct SpriteAddRequest
{
    int32_t index;
    int32_t frameCount;
    int32_t xorigin;
    int32_t yorigin;
    int32_t flags;
};
static_assert(sizeof(SpriteAddRequest) == 20);

// True for an address the sprite routines download ("http://" or "https://", letter case as written).
bool Sprite_IsWebAddress(const char* name);
// Appends an empty sprite named "__newsprite<index>", stores its index and returns a new request record for it
// (freed by Sprite_AddRequestCleanup).
SpriteAddRequest* Sprite_AddPending(int32_t* index, int32_t xorigin, int32_t yorigin, int32_t frameCount,
                                    int32_t flags);
// Adds a pending sprite and starts its download; the sprite's index, or -1 (slot given back) when no request could
// be made.
int32_t Sprite_AddFromWeb(const char* url, int32_t frameCount, int32_t flags, int32_t xorigin, int32_t yorigin);
// The completion of a download: builds the event's map (stored in *asyncLoad), decodes a JPEG, GIF or PNG answer
// of status 200 into the sprite (frames, origin and options from the record) and has the instances that use the
// sprite renew their boxes; returns SPRITE_LOADED_EVENT.
int32_t Sprite_AddCompleted(HTTP_REQ_CONTEXT* request, void* record, int32_t* asyncLoad);
// The clean-up of a download: frees the request record held as the request's user data.
void Sprite_AddRequestCleanup(HTTP_REQ_CONTEXT* request);
