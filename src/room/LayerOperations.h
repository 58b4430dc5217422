// What the layer built-ins do to layers, their elements and the instances on them: making and naming layers,
// listing ids, moving elements and instances between layers, depth changes that carry the layer's instances
// along, and (de)activating a layer's instances. The built-ins find their room and layer, read their arguments
// and report; these routines do the rest.
#pragma once

#include <cstdint>
#include <vector>

#include "room/Layers.h"

class CInstance;

int32_t Layer_GetId(const CRoomLayer* layer);
int32_t Layer_GetDepth(const CRoomLayer* layer);
bool Layer_IsVisible(const CRoomLayer* layer);
void Layer_SetVisible(CRoomLayer* layer, bool visible);
int32_t Layer_GetShader(const CRoomLayer* layer);
void Layer_SetShader(CRoomLayer* layer, int32_t shader);

// The position and scroll speed of a layer.
enum class LayerMotionField
{
    X,
    Y,
    HSpeed,
    VSpeed,
};
float Layer_GetMotion(const CRoomLayer* layer, LayerMotionField field);
void Layer_SetMotion(CRoomLayer* layer, LayerMotionField field, float value);

// A new layer at the depth; without a name it is named "_layer_" and its id in hexadecimal. Its id.
int32_t Layer_CreateNamed(CRoomLayers* room, int32_t depth, const char* name);

// Ids of the layers made by scripts or the room (not the automatic ones), in depth order; all of them, or those
// at one depth.
std::vector<int32_t> Layer_UserLayerIds(const CRoomLayers* room);
std::vector<int32_t> Layer_UserLayerIdsAtDepth(const CRoomLayers* room, int32_t depth);
// Ids of every element of the layer, in its order.
std::vector<int32_t> Layer_ElementIds(const CRoomLayer* layer);

// Removes every instance element of the layer, destroying its instance; stops when a Destroy event destroyed
// the layer itself.
void Layer_DestroyInstances(CRoomLayers* room, CRoomLayer* layer);

// Puts the instance of that id on the layer of a room that does not run (a room template): a new instance
// element at the front, after taking the instance's element off the layer it was on (an automatic layer left
// empty goes). An element whose layer is not that room's is left, with a message on the console.
void Layer_AddInstanceToTemplate(CRoomLayers* room, CRoomLayer* layer, int32_t instanceId);

// True when the instance is on the layer.
bool Layer_HoldsInstance(const CRoomLayer* layer, const CInstance* instance);
// True when an instance on the layer is of the object type or of one descending from it.
bool Layer_HoldsInstanceOf(const CRoomLayer* layer, int32_t objectIndex);

// Moves the layer to the depth (nothing when it is there already) and gives every instance on it that depth,
// queueing their depth changes.
void Layer_ChangeDepth(CRoomLayers* room, CRoomLayer* layer, int32_t depth);

// The layer an element is on (null: none), its kind, and the instance id of an instance element.
CRoomLayer* Layer_ElementLayer(const CLayerElement* element);
uint32_t Layer_ElementType(const CLayerElement* element);
int32_t Layer_ElementInstanceId(const CLayerElement* element);
// Moves the element to the target layer (nothing when it is there); an instance it holds goes with it.
void Layer_MoveElement(CRoomLayers* room, CLayerElement* element, CRoomLayer* target);

// Deactivates the active instances at the front of the layer, in order, up to the first deactivated one; and
// activates the deactivated instances at its back, from the last, up to the first active one.
void Layer_DeactivateInstances(CRoomLayer* layer);
void Layer_ActivateInstances(CRoomLayer* layer);
