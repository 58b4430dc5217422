#include "room/LayerElements.h"

#include <cmath>

#include "room/LayerServices.h"

// ---- tile elements ------------------------------------------------------------------------------------------------

int32_t Layer_AddTileElement(CRoomLayers* room, CRoomLayer* layer, const LayerTilePlacement& placement)
{
    auto* t = static_cast<CLayerTileElement*>(Layer_NewElement(LAYER_ELEMENT_TILE));
    t->m_backgroundIndex = placement.spriteIndex;
    t->m_x = placement.x;
    t->m_y = placement.y;
    t->m_sourceLeft = placement.sourceLeft;
    t->m_sourceTop = placement.sourceTop;
    t->m_width = placement.width;
    t->m_height = placement.height;
    t->m_visible = 1;
    return Layer_AddElement(room, layer, t, Layer_TargetIsCurrentRoom(room));
}

double LayerTile_Get(const CLayerTileElement* t, LayerTileField field)
{
    switch (field) {
    case LayerTileField::Sprite:
        return t->m_backgroundIndex;
    case LayerTileField::X:
        return t->m_x;
    case LayerTileField::Y:
        return t->m_y;
    case LayerTileField::XScale:
        return t->m_xscale;
    case LayerTileField::YScale:
        return t->m_yscale;
    case LayerTileField::Blend:
        return t->m_blend;
    case LayerTileField::Alpha:
        return t->m_alpha;
    case LayerTileField::Visible:
        return t->m_visible ? 1 : 0;
    }
    return 0.0;
}

void LayerTile_Set(CLayerTileElement* t, LayerTileField field, double value)
{
    const auto f = static_cast<float>(value);
    switch (field) {
    case LayerTileField::Sprite:
        t->m_backgroundIndex = static_cast<int32_t>(value);
        break;
    case LayerTileField::X:
        t->m_x = f;
        break;
    case LayerTileField::Y:
        t->m_y = f;
        break;
    case LayerTileField::XScale:
        t->m_xscale = f;
        break;
    case LayerTileField::YScale:
        t->m_yscale = f;
        break;
    case LayerTileField::Blend:
        t->m_blend = std::isfinite(f) && std::fabs(f) < 9.2e18f ? static_cast<uint32_t>(static_cast<int64_t>(f)) : 0u;
        break;
    case LayerTileField::Alpha:
        t->m_alpha = f;
        break;
    case LayerTileField::Visible:
        t->m_visible = f == 0.0f ? 0 : 1;
        break;
    }
}

void LayerTile_SetRegion(CLayerTileElement* t, int32_t left, int32_t top, int32_t width, int32_t height)
{
    t->m_sourceLeft = left;
    t->m_sourceTop = top;
    t->m_width = width;
    t->m_height = height;
}

void LayerTile_GetRegion(const CLayerTileElement* t, int32_t region[4])
{
    region[0] = t->m_sourceLeft;
    region[1] = t->m_sourceTop;
    region[2] = t->m_width;
    region[3] = t->m_height;
}
