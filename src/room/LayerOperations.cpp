/*
 * Carries out layer operations for the built-ins: plain field access, id lists, and moves of
 * elements and instances that must keep several records in step. An instance's place is held
 * twice, as an instance element in a layer's list and as m_layer with INSTANCE_ON_LAYER on the
 * instance itself, and moving an element updates both. LayerOpBoundInstance is the shared filter
 * that lets the loops skip elements without a live instance. Apart from the name given to
 * Layer_CreateNamed, pointers are used without null checks.
 */
#include "room/LayerOperations.h"

#include <cstdio>

#include "core/CInstance.h"
#include "core/Console.h"
#include "room/ObjectTypes.h"

namespace {

// The instance an instance element holds; null for other elements and for one not bound to an instance.
CInstance* LayerOpBoundInstance(const CLayerElement* e)
{
    if (e->m_type != LAYER_ELEMENT_INSTANCE) return nullptr;
    return static_cast<const CLayerInstanceElement*>(e)->m_instance;
}

} // namespace

int32_t Layer_GetId(const CRoomLayer* layer)
{
    return layer->m_id;
}

int32_t Layer_GetDepth(const CRoomLayer* layer)
{
    return layer->m_depth;
}

bool Layer_IsVisible(const CRoomLayer* layer)
{
    return layer->m_visible != 0;
}

void Layer_SetVisible(CRoomLayer* layer, bool visible)
{
    layer->m_visible = visible ? 1 : 0;
}

int32_t Layer_GetShader(const CRoomLayer* layer)
{
    return layer->m_shader;
}

void Layer_SetShader(CRoomLayer* layer, int32_t shader)
{
    layer->m_shader = shader;
}

float Layer_GetMotion(const CRoomLayer* layer, LayerMotionField field)
{
    switch (field) {
    case LayerMotionField::X:
        return layer->m_x;
    case LayerMotionField::Y:
        return layer->m_y;
    case LayerMotionField::HSpeed:
        return layer->m_hspeed;
    case LayerMotionField::VSpeed:
        return layer->m_vspeed;
    }
    return 0.0f;
}

void Layer_SetMotion(CRoomLayer* layer, LayerMotionField field, float value)
{
    switch (field) {
    case LayerMotionField::X:
        layer->m_x = value;
        break;
    case LayerMotionField::Y:
        layer->m_y = value;
        break;
    case LayerMotionField::HSpeed:
        layer->m_hspeed = value;
        break;
    case LayerMotionField::VSpeed:
        layer->m_vspeed = value;
        break;
    }
}

int32_t Layer_CreateNamed(CRoomLayers* room, int32_t depth, const char* name)
{
    // The layer has to exist before it can get a default name, because that name is made from its
    // id.
    CRoomLayer* layer = Layer_Create(room, depth, name);
    if (name == nullptr) {
        // Sixteen bytes fit exactly: seven for "_layer_", at most eight hexadecimal digits and the
        // terminator. Id 26 gives "_layer_1a".
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%s_%x", "_layer", static_cast<unsigned>(layer->m_id));
        layer->SetName(buffer);
    }
    return layer->m_id;
}

std::vector<int32_t> Layer_UserLayerIds(const CRoomLayers* room)
{
    std::vector<int32_t> ids;
    for (CRoomLayer* l = room->m_layers.m_first; l != nullptr; l = l->m_next)
        if (!l->m_automatic) ids.push_back(l->m_id);
    return ids;
}

std::vector<int32_t> Layer_UserLayerIdsAtDepth(const CRoomLayers* room, int32_t depth)
{
    std::vector<int32_t> ids;
    for (CRoomLayer* l = room->m_layers.m_first; l != nullptr; l = l->m_next)
        if (l->m_depth == depth && !l->m_automatic) ids.push_back(l->m_id);
    return ids;
}

std::vector<int32_t> Layer_ElementIds(const CRoomLayer* layer)
{
    std::vector<int32_t> ids;
    for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next)
        ids.push_back(e->m_id);
    return ids;
}

void Layer_DestroyInstances(CRoomLayers* room, CRoomLayer* layer)
{
    // Kept in a local because the layer may be gone after an element is removed, and the id is
    // then the only thing left to look it up by.
    int32_t layerId = layer->m_id;
    CLayerElement* e = layer->m_elements.m_first;
    while (e != nullptr) {
        if (e->m_type != LAYER_ELEMENT_INSTANCE) {
            e = e->m_next;
            continue;
        }
        // Removing e ends its links, so the walk remembers the element before it. With a tile T
        // followed by instances A and B, removing A leaves T as prev and the walk goes on at B.
        CLayerElement* prev = e->m_prev;
        Layer_RemoveElement(room, e->m_id, false, true);
        // A Destroy event may have destroyed the layer itself.
        if (Layer_FindById(room, layerId) != layer) return;
        // If the neighbour has left this layer in the meantime, the walk starts again at the
        // front. That costs only time, since elements of other kinds are skipped and removed
        // instances are no longer there.
        e = prev != nullptr && prev->m_layer == layer ? prev->m_next : layer->m_elements.m_first;
    }
}

void Layer_AddInstanceToTemplate(CRoomLayers* room, CRoomLayer* layer, int32_t id)
{
    CLayerInstanceElement** found = room->m_instanceMap.FindValue(id);
    if (found != nullptr && (*found)->m_layer != nullptr) {
        CLayerInstanceElement* old = *found;
        CRoomLayer* oldLayer = old->m_layer;
        CRoomLayer* byId = Layer_FindById(room, oldLayer->m_id);
        // The element is taken off only if the room's own lookup yields the very same layer
        // object, not merely one with an equal id. Otherwise its links belong to a list this room
        // does not manage.
        if (byId == oldLayer) {
            // Both map entries and the one-element cache go before the element is released, while
            // its id can still be read; a lookup would otherwise return a released element.
            room->m_elementMap.Delete(old->m_id);
            room->m_instanceMap.Delete(id);
            if (room->m_elementCache == old) room->m_elementCache = nullptr;
            oldLayer->m_elements.Remove(old);
            Layer_ReleaseElement(old);
            if (oldLayer->m_automatic && oldLayer->m_elements.m_count == 0) Layer_Destroy(room, oldLayer->m_id);
        } else {
            DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", id,
                                 oldLayer->m_id);
        }
    }
    auto* element = static_cast<CLayerInstanceElement*>(Layer_NewElement(LAYER_ELEMENT_INSTANCE));
    element->m_instanceId = id;
    element->m_id = Layer_TakeElementId();
    Layer_InsertElement(room, layer, element, false);
}

// m_layer counts only while the INSTANCE_ON_LAYER flag is set, so both are tested.
bool Layer_HoldsInstance(const CRoomLayer* layer, const CInstance* instance)
{
    return instance->Has(INSTANCE_ON_LAYER) && instance->m_layer == layer->m_id;
}

bool Layer_HoldsInstanceOf(const CRoomLayer* layer, int32_t objectIndex)
{
    for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next) {
        CInstance* instance = LayerOpBoundInstance(e);
        if (instance == nullptr) continue;
        // An exact match is answered first, which also works for an object index that has no
        // definition to ask about ancestors.
        if (instance->m_objectIndex == objectIndex) return true;
        CObjectDef* type = Object_FindByIndex(instance->m_objectIndex);
        if (type != nullptr && type->HasAncestor(objectIndex)) return true;
    }
    return false;
}

void Layer_ChangeDepth(CRoomLayers* room, CRoomLayer* layer, int32_t depth)
{
    if (depth == layer->m_depth) return;
    Layer_SetDepth(room, layer, depth, false);
    for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next) {
        CInstance* instance = LayerOpBoundInstance(e);
        if (instance == nullptr) continue;
        // The instances copy the layer's depth, so they have to be rewritten along with it; the
        // integer depth is stored as a float.
        instance->m_depth = static_cast<float>(depth);
        Instance_QueueDepthChange(instance);
    }
}

CRoomLayer* Layer_ElementLayer(const CLayerElement* element)
{
    return element->m_layer;
}

uint32_t Layer_ElementType(const CLayerElement* element)
{
    return element->m_type;
}

int32_t Layer_ElementInstanceId(const CLayerElement* element)
{
    // The cast is unchecked: call this only for an element whose type is LAYER_ELEMENT_INSTANCE.
    return static_cast<const CLayerInstanceElement*>(element)->m_instanceId;
}

void Layer_MoveElement(CRoomLayers* room, CLayerElement* e, CRoomLayer* target)
{
    if (e->m_layer == target) return;
    // An element has a single pair of list links, so it must leave the old list before it enters
    // the new one. An element on no layer skips this step.
    if (e->m_layer != nullptr) e->m_layer->m_elements.Remove(e);
    CInstance* instance = LayerOpBoundInstance(e);
    if (instance != nullptr) {
        instance->m_layer = target->m_id;
        instance->m_instanceFlags |= INSTANCE_ON_LAYER;
    }
    Layer_InsertElement(room, target, e, false);
    // Done last, when the element already stands in the target's list and the instance already
    // names the target layer.
    if (instance != nullptr) Layer_UpdateInstanceOrder(room, instance);
}

void Layer_DeactivateInstances(CRoomLayer* layer)
{
    for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next) {
        CInstance* instance = LayerOpBoundInstance(e);
        if (instance == nullptr) continue;
        // Stopping here relies on deactivated instances standing together at the back of the list,
        // the order Layer_PrepareRoom sets up. With A and B active and C deactivated, A and B are
        // deactivated and the loop ends at C.
        if (instance->Has(INSTANCE_DEACTIVATED)) break;
        instance->Deactivate();
    }
}

void Layer_ActivateInstances(CRoomLayer* layer)
{
    for (CLayerElement* e = layer->m_elements.m_last; e != nullptr; e = e->m_prev) {
        CInstance* instance = LayerOpBoundInstance(e);
        if (instance == nullptr) continue;
        // The mirror of Layer_DeactivateInstances: from the back, the first active instance marks
        // the end of the deactivated group.
        if (!instance->Has(INSTANCE_DEACTIVATED)) break;
        instance->Activate();
    }
}
