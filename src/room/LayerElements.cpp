/*
 * Creates tile, background and sprite elements on room layers and exposes their fields to scripts
 * as doubles. The three add routines fill a new element completely and then hand it to
 * Layer_AddElement, whose id they return. The getters and setters are switches over a field enum:
 * most reals are narrowed to float, while sprite indices are converted straight from the double.
 * Tile and sprite fields sit in the element itself, but a background keeps its fields in a
 * separate LayerBackgroundData that callers fetch through LayerBackground_Data first. Getters and
 * setters dereference their argument at once, so the caller must already hold a valid element or
 * data block.
 */
#include "room/LayerElements.h"

#include <cmath>

#include "room/LayerServices.h"

// ---- tile elements ------------------------------------------------------------------------------------------------

int32_t Layer_AddTileElement(CRoomLayers* room, CRoomLayer* layer, const LayerTilePlacement& placement)
{
    // The placement carries no scale, blend or alpha, so those keep the values Layer_NewElement
    // gave them.
    auto* t = static_cast<CLayerTileElement*>(Layer_NewElement(LAYER_ELEMENT_TILE));
    t->m_backgroundIndex = placement.spriteIndex;
    t->m_x = placement.x;
    t->m_y = placement.y;
    t->m_sourceLeft = placement.sourceLeft;
    t->m_sourceTop = placement.sourceTop;
    t->m_width = placement.width;
    t->m_height = placement.height;
    t->m_visible = 1;
    // The element is added last because a running room prepares it on being added; anything set
    // afterwards would come too late for that step.
    return Layer_AddElement(room, layer, t, Layer_TargetIsCurrentRoom(room));
}

// A field value outside the enum falls through the switch and reads as 0. Blend is read unsigned,
// so a stored 0xFFFFFFFF comes back as 4294967295, unlike a background's blend, which reads as -1.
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
        // Converted from the double and not from f, because a float holds whole numbers exactly
        // only up to 16777216; an index of 16777217 would otherwise change.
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
        // Converting a NaN, an infinity or a float beyond the int64 range to an integer is
        // undefined in C++, so the test comes before the cast. Going through int64_t lets negative
        // input wrap: -1 is stored as 0xFFFFFFFF.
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

// The four numbers are stored as given, without clamping them to the sprite's size.
void LayerTile_SetRegion(CLayerTileElement* t, int32_t left, int32_t top, int32_t width, int32_t height)
{
    t->m_sourceLeft = left;
    t->m_sourceTop = top;
    t->m_width = width;
    t->m_height = height;
}

// The caller supplies room for four integers; their order matches the arguments of
// LayerTile_SetRegion, so a region can be read and written back unchanged.
void LayerTile_GetRegion(const CLayerTileElement* t, int32_t region[4])
{
    region[0] = t->m_sourceLeft;
    region[1] = t->m_sourceTop;
    region[2] = t->m_width;
    region[3] = t->m_height;
}

// ---- background elements ----------------------------------------------------------------------------------------

int32_t Layer_AddBackgroundElement(CRoomLayers* room, CRoomLayer* layer, int32_t spriteIndex)
{
    auto* e = static_cast<CLayerBackgroundElement*>(Layer_NewElement(LAYER_ELEMENT_BACKGROUND));
    // The data block is filled and attached to the element before the element joins the layer, so
    // that preparing it never meets a background with a null m_data.
    auto* d = new LayerBackgroundData();
    d->visible = 1;
    d->foreground = 0;
    d->spriteIndex = spriteIndex;
    d->htiled = d->vtiled = d->stretch = 0;
    d->xscale = d->yscale = 1.0f;
    d->blend = 0xFFFFFFFF;
    d->alpha = 1.0f;
    d->imageIndex = 0.0f;
    d->animationSpeed = 1.0f;
    d->speedType = 0;
    e->m_data = d;
    return Layer_AddElement(room, layer, e, Layer_TargetIsCurrentRoom(room));
}

// The cast is not checked against m_type, so a non-null element must already be known to be a
// background.
LayerBackgroundData* LayerBackground_Data(CLayerElement* element)
{
    return element != nullptr ? static_cast<CLayerBackgroundElement*>(element)->m_data : nullptr;
}

double LayerBackground_Get(const LayerBackgroundData* d, LayerBackgroundField field)
{
    switch (field) {
    case LayerBackgroundField::Visible:
        return d->visible ? 1 : 0;
    case LayerBackgroundField::HTiled:
        return d->htiled ? 1 : 0;
    case LayerBackgroundField::VTiled:
        return d->vtiled ? 1 : 0;
    case LayerBackgroundField::Stretch:
        return d->stretch ? 1 : 0;
    case LayerBackgroundField::XScale:
        return d->xscale;
    case LayerBackgroundField::YScale:
        return d->yscale;
    case LayerBackgroundField::Blend:
        // Going through int32_t makes colours with the top bit set negative: white, 0xFFFFFFFF,
        // reads as -1.
        return static_cast<int32_t>(d->blend);
    case LayerBackgroundField::Alpha:
        return d->alpha;
    case LayerBackgroundField::Index:
        return d->imageIndex;
    case LayerBackgroundField::Speed:
        return d->animationSpeed;
    case LayerBackgroundField::Sprite:
        return d->spriteIndex;
    }
    return 0.0;
}

void LayerBackground_Set(LayerBackgroundData* d, LayerBackgroundField field, double value)
{
    const auto f = static_cast<float>(value);
    // Tested on the double, so a value too small for a float, such as 1e-50, still counts as set.
    const uint8_t flag = value != 0.0 ? 1 : 0;
    switch (field) {
    case LayerBackgroundField::Visible:
        d->visible = flag;
        break;
    case LayerBackgroundField::HTiled:
        d->htiled = flag;
        break;
    case LayerBackgroundField::VTiled:
        d->vtiled = flag;
        break;
    case LayerBackgroundField::Stretch:
        d->stretch = flag;
        break;
    case LayerBackgroundField::XScale:
        d->xscale = f;
        break;
    case LayerBackgroundField::YScale:
        d->yscale = f;
        break;
    case LayerBackgroundField::Blend:
        // The inverse of the read in LayerBackground_Get: -1 passes through int32_t and is stored
        // as 0xFFFFFFFF again.
        d->blend = static_cast<uint32_t>(static_cast<int32_t>(value));
        break;
    case LayerBackgroundField::Alpha:
        d->alpha = f;
        break;
    case LayerBackgroundField::Index:
        d->imageIndex = f;
        break;
    case LayerBackgroundField::Speed:
        d->animationSpeed = f;
        break;
    case LayerBackgroundField::Sprite:
        d->spriteIndex = static_cast<int32_t>(value);
        break;
    }
}

// ---- sprite elements --------------------------------------------------------------------------------------------

int32_t Layer_AddSpriteElement(CRoomLayers* room, CRoomLayer* layer, int32_t spriteIndex, float x, float y)
{
    // Only the sprite and the position are set here; scale, angle, blend, alpha and animation
    // speed stay as Layer_NewElement left them.
    auto* e = static_cast<CLayerSpriteElement*>(Layer_NewElement(LAYER_ELEMENT_SPRITE));
    e->m_spriteIndex = spriteIndex;
    e->m_x = x;
    e->m_y = y;
    return Layer_AddElement(room, layer, e, Layer_TargetIsCurrentRoom(room));
}

double LayerSprite_Get(const CLayerSpriteElement* s, LayerSpriteField field)
{
    switch (field) {
    case LayerSpriteField::Sprite:
        return s->m_spriteIndex;
    case LayerSpriteField::Index:
        return s->m_imageIndex;
    case LayerSpriteField::Speed:
        return s->m_animationSpeed;
    case LayerSpriteField::XScale:
        return s->m_xscale;
    case LayerSpriteField::YScale:
        return s->m_yscale;
    case LayerSpriteField::Angle:
        return s->m_angle;
    case LayerSpriteField::Blend:
        return s->m_blend;
    case LayerSpriteField::Alpha:
        return s->m_alpha;
    case LayerSpriteField::X:
        return s->m_x;
    case LayerSpriteField::Y:
        return s->m_y;
    }
    return 0.0;
}

// Writing Index here changes m_imageIndex alone and leaves m_headPosition where it was. Use
// LayerSprite_SetImageIndex when a sequence's head has to follow.
void LayerSprite_Set(CLayerSpriteElement* s, LayerSpriteField field, double value)
{
    const auto f = static_cast<float>(value);
    switch (field) {
    case LayerSpriteField::Sprite:
        s->m_spriteIndex = static_cast<int32_t>(value);
        break;
    case LayerSpriteField::Index:
        s->m_imageIndex = f;
        break;
    case LayerSpriteField::Speed:
        s->m_animationSpeed = f;
        break;
    case LayerSpriteField::XScale:
        s->m_xscale = f;
        break;
    case LayerSpriteField::YScale:
        s->m_yscale = f;
        break;
    case LayerSpriteField::Angle:
        s->m_angle = f;
        break;
    case LayerSpriteField::Blend:
        s->m_blend = static_cast<uint32_t>(static_cast<int32_t>(value));
        break;
    case LayerSpriteField::Alpha:
        s->m_alpha = f;
        break;
    case LayerSpriteField::X:
        s->m_x = f;
        break;
    case LayerSpriteField::Y:
        s->m_y = f;
        break;
    }
}

// The service receives the address of the local imageIndex and may rewrite it, which is how the
// wrapped index gets back here. When the service is not installed or returns false, the head
// position is left alone.
void LayerSprite_SetImageIndex(CLayerSpriteElement* s, float imageIndex)
{
    const LayerServices& services = Layer_Services();
    float head = 0.0f;
    if (services.sequenceSpriteHead != nullptr && services.sequenceSpriteHead(s->m_spriteIndex, &imageIndex, &head))
        s->m_headPosition = head;
    // Stored after the service call, since storing it earlier would keep the unwrapped index.
    s->m_imageIndex = imageIndex;
}
