// Rooms that hold a sequence on a layer: the layer list a test room is given, and the element found again in the
// running room.
#pragma once

#include <cstdint>
#include <vector>

#include "datapack/LayerRecords.h"
#include "datapack/RoomChunks.h"
#include "room/LayerServices.h"
#include "room/Layers.h"

// Gives the room one asset layer ("Assets", id 1) at the depth given, holding the one sequence element.
inline void SetSequenceLayer(datapack::Room& room, const datapack::LayerSequenceRec& element, int32_t depth = 0)
{
    std::vector<datapack::LayerRec> layers(1);
    layers[0].name = "Assets";
    layers[0].id = 1;
    layers[0].kind = 3;
    layers[0].depth = depth;
    layers[0].sequences = {element};
    room.layers = [layers](datapack::ChunkWriter& chunk) { datapack::WriteLayerList(chunk, layers); };
}

// The first sequence element on the running room's layers, or null.
inline CLayerSequenceElement* FirstSequenceElement()
{
    CRoomLayers* room = Layer_GetTargetRoom();
    if (room == nullptr) return nullptr;
    for (CRoomLayer* l = room->m_layers.m_first; l != nullptr; l = l->m_next)
        for (CLayerElement* e = l->m_elements.m_first; e != nullptr; e = e->m_next)
            if (e->m_type == LAYER_ELEMENT_SEQUENCE) return static_cast<CLayerSequenceElement*>(e);
    return nullptr;
}
