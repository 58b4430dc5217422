/*
 * Adapts the layer functions to two callers: rooms, through the LayerRoom_ routines, and the
 * instance services, through three file-local hooks. The LayerRoom_ routines work on the layers of
 * the room they are given, while the local hooks take no room and look up the current one on each
 * call. Layer_InstallRoomServices must run before instance code can reach those hooks. Once per
 * step a room calls LayerRoom_UpdateSpriteElements, which adds the frame rate and hands over to
 * Layer_UpdateSpriteElements to scroll layers and advance animations.
 */
#include "room/LayerRoomHooks.h"

#include <cmath>

#include "core/CInstance.h"
#include "core/FrameTimer.h"
#include "core/InstanceServices.h"
#include "datafile/ChunkReading.h"
#include "room/LayerDrawing.h"
#include "room/LayerServices.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomChunks.h"
#include "room/RoomTable.h"

namespace {

// Returns whether the current room has the layer. The optional output is written only when the
// layer is found, so on false the caller's variable keeps its old value.
bool LayerExists(int32_t layerId, bool* autoDepth)
{
    CRoomLayer* layer = Layer_FindById(Layer_CurrentRoom(), layerId);
    if (layer == nullptr) return false;
    if (autoDepth != nullptr) *autoDepth = layer->m_automatic != 0;
    return true;
}

void LayerRemoveInstance(CInstance* instance)
{
    Layer_RemoveInstance(Layer_CurrentRoom(), instance);
}

void LayerAddInstance(int32_t layerId, CInstance* instance)
{
    // The room is fetched once, so the layer is looked up in the same room that receives the
    // instance.
    CRoomLayers* layers = Layer_CurrentRoom();
    Layer_AddInstance(layers, Layer_FindById(layers, layerId), instance);
}

// Advances an image index by its speed and wraps it once into the frame count.
void Animate(float* index, float speed, int32_t speedType, double fps, int32_t frames)
{
    // Speed type 1 is frames per step; other types are frames per second. At 60 fps a speed of 15
    // adds 0.25 per step. An fps of zero leaves the index alone rather than dividing by it.
    if (speedType == 1)
        *index += speed;
    else if (fps != 0.0)
        *index += static_cast<float>(speed / fps);
    // Without a known frame count the index still advances but is not wrapped. With 4 frames, 4.25
    // becomes 0.25 and -0.25 becomes 3.75.
    if (frames <= 0) return;
    if (*index >= static_cast<float>(frames))
        *index -= static_cast<float>(frames);
    else if (*index < 0.0f)
        *index += static_cast<float>(frames);
}

} // namespace

bool LayerRoom_LoadLayers(CRoom* room, uint32_t listOffset)
{
    LayerDataSpan span;
    span.image = GameData_Image();
    span.imageSize = GameData_ImageSize();
    const uint8_t* chunk = nullptr;
    uint32_t length = 0;
    // The chunk is used only if it starts at or after the image start, because the subtraction
    // below is stored unsigned. A chunk 0x400 bytes into the image with length 0x200 gives the
    // range 0x400 to 0x600. Otherwise the range is the whole image.
    if (Room_LoadingChunk(&chunk, &length) && span.image != nullptr && chunk >= span.image) {
        span.chunkBegin = static_cast<uint32_t>(chunk - span.image);
        span.chunkEnd = span.chunkBegin + length;
    } else {
        span.chunkBegin = 0;
        span.chunkEnd = span.imageSize;
    }
    return Layer_LoadRoomLayers(&room->m_layers, span, listOffset);
}

void LayerRoom_BuildLayers(CRoom* destination, const CRoom* source)
{
    Layer_BuildRoomLayers(&destination->m_layers, &source->m_layers);
}

void LayerRoom_FreeLayers(CRoom* room)
{
    Layer_ClearRoomLayers(&room->m_layers);
    // Emptied along with the layers so that no ids of removed layers stay listed.
    room->m_layers.m_effectLayerIds.ids.clear();
}

void LayerRoom_PlaceInstance(CRoom* room, CInstance* instance)
{
    Layer_PlaceInstance(&room->m_layers, instance);
}

void LayerRoom_AddInstanceToLayer(CRoom* room, CRoomLayer* layer, CInstance* instance)
{
    Layer_AddInstance(&room->m_layers, layer, instance);
}

// An instance made from an instance record goes on the layer whose instance element carries its id; the
// element is bound when the room is prepared.
void LayerRoom_PlaceRecordInstance(CRoom* room, CInstance* instance)
{
    CLayerInstanceElement** found = room->m_layers.m_instanceMap.FindValue(instance->m_id);
    // Only the layer id is recorded; the element is already in its layer's list. If the map has no
    // entry, or the element is on no layer, the instance keeps the layer id it had.
    if (found != nullptr && (*found)->m_layer != nullptr) instance->m_layer = (*found)->m_layer->m_id;
}

void LayerRoom_RemoveInstance(CRoom* room, CInstance* instance)
{
    Layer_RemoveInstance(&room->m_layers, instance);
}

void LayerRoom_MoveInstanceElement(CRoom* room, CInstance* instance, bool toFront)
{
    CRoomLayers* layers = &room->m_layers;
    CLayerInstanceElement** found = layers->m_instanceMap.FindValue(instance->m_id);
    if (found == nullptr || (*found)->m_layer == nullptr) return;
    CLayerInstanceElement* element = *found;
    CLayerElementList& list = element->m_layer->m_elements;
    // The element carries its own list link, so it must leave the list before it is pushed again.
    // It stays on the same layer, and the instance map still points to it, so neither needs an
    // update.
    list.Remove(element);
    if (toFront)
        list.PushFront(element);
    else
        list.PushBack(element);
}

void LayerRoom_UpdateSpriteElements(CRoom* room)
{
    Layer_UpdateSpriteElements(room, g_FrameTimer.GetFPS());
}

float LayerRoom_Depth(CRoomLayer* layer)
{
    // A float holds whole numbers exactly only up to 16777216, so larger depths may be rounded.
    return static_cast<float>(layer->m_depth);
}

void Layer_UpdateSpriteElements(CRoom* room, double fps)
{
    if (room == nullptr) return;
    const LayerServices& services = Layer_Services();
    for (CRoomLayer* layer = room->m_layers.m_layers.m_first; layer != nullptr; layer = layer->m_next) {
        // Layer speeds are in units per step and are not scaled by fps, unlike the animations
        // below.
        layer->m_x += layer->m_hspeed;
        layer->m_y += layer->m_vspeed;
        for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next) {
            if (e->m_type == LAYER_ELEMENT_INSTANCE) {
                CInstance* instance = static_cast<CLayerInstanceElement*>(e)->m_instance;
                // This ends the walk of this layer only: its later elements do not animate this
                // step, and the next layer is still processed.
                if (instance != nullptr && instance->Has(INSTANCE_DEACTIVATED)) break;
            } else if (e->m_type == LAYER_ELEMENT_BACKGROUND) {
                LayerBackgroundData* d = static_cast<CLayerBackgroundElement*>(e)->m_data;
                if (d == nullptr) continue;
                // Without the service the count is 0, so Animate advances the index without
                // wrapping it.
                int32_t frames = services.spriteFrameCount != nullptr ? services.spriteFrameCount(d->spriteIndex) : 0;
                Animate(&d->imageIndex, d->animationSpeed, d->speedType, fps, frames);
            } else if (e->m_type == LAYER_ELEMENT_SPRITE) {
                auto* s = static_cast<CLayerSpriteElement*>(e);
                // A true result means the service has animated this sprite itself, so the frame
                // step below must not run as well.
                if (services.animateSequenceSprite != nullptr && services.animateSequenceSprite(s, fps)) continue;
                int32_t frames = services.spriteFrameCount != nullptr ? services.spriteFrameCount(s->m_spriteIndex) : 0;
                Animate(&s->m_imageIndex, s->m_animationSpeed, s->m_speedType, fps, frames);
            } else if (e->m_type == LAYER_ELEMENT_TILEMAP) {
                auto* t = static_cast<CLayerTilemapElement*>(e);
                LayerTilesetInfo info;
                if (services.tileset == nullptr || !services.tileset(t->m_tilesetIndex, &info)) continue;
                // Each of these values is a divisor below, so a zero must be ruled out first.
                if (info.frameTimeMicros <= 0 || fps == 0.0 || info.frameCount <= 0) continue;
                // Frames per second divided by steps per second. A frame time of 100000
                // microseconds at 60 fps gives 10 / 60, about 0.167 frames per step. The remainder
                // wraps any overshoot, so with 4 frames 4.067 becomes 0.067.
                double frame = t->m_animationFrame + 1000000.0 / static_cast<double>(info.frameTimeMicros) / fps;
                t->m_animationFrame = static_cast<float>(std::fmod(frame, static_cast<double>(info.frameCount)));
            }
        }
    }
}

void Layer_InstallRoomServices()
{
    // Starts from the services already set and replaces three entries, so that the others survive
    // the call to Instance_SetServices. The layer services below are handled the same way.
    InstanceServices instances = Instance_Services();
    instances.layerExists = LayerExists;
    instances.layerRemoveInstance = LayerRemoveInstance;
    instances.layerAddInstance = LayerAddInstance;
    Instance_SetServices(&instances);

    LayerServices layers = Layer_Services();
    // Layer_ReadSaved calls this when a loaded layer has a valid begin or end script.
    layers.ensureScriptInstance = []() { Layer_ScriptInstance(); };
    Layer_SetServices(&layers);
}
