/*
 * Ties effect objects to room layers and passes game events on to their hosts. The start pass
 * makes the owner instance first, then walks the rooms and attaches effects, which also enters
 * each such layer's id in its room's effect-layer list. Steps and room events work from that list
 * alone and look each id up again, so a layer with an effect but no entry is not reached. The
 * started flag blocks a second start pass until it is cleared.
 */
#include "room/LayerEffects.h"

#include "core/CInstance.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/RValue.h"
#include "render/EffectRegistry.h"
#include "render/Effects.h"
#include "room/Layers.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "room/RoomTable.h"

#include <cstring>
#include <string>

namespace {

bool g_layerEffectsStarted = false;
int32_t g_layerEffectsStepPass = 0;

bool NamedForEffect(const char* name)
{
    // Both prefixes are 7 characters long and case counts: "filter_blur" passes, "Filter_blur" and
    // "filter" do not.
    return name != nullptr && (std::strncmp(name, "filter_", 7) == 0 || std::strncmp(name, "effect_", 7) == 0);
}

// Stores an effect on a layer and enters the layer into the room's effect-layer list.
void GiveLayerEffect(CRoom* room, CRoomLayer* layer, EffectInstance* effect)
{
    RValue value = RValue_MakeUndefined();
    value.obj = effect;
    value.kind = KIND_OBJECT;
    layer->SetEffectValue(value);
    room->m_layers.m_effectLayerIds.Add(layer->m_id);
}

EffectValues RecordValues(const LayerEffectParam& p)
{
    EffectValues values;
    values.present = true;
    values.numbers.assign(p.numbers.begin(), p.numbers.end());
    values.texts = p.texts;
    return values;
}

CRoom* RoomOrCurrent(CRoom* room)
{
    return room != nullptr ? room : Run_Room;
}

EffectInstance* EffectOf(const CRoomLayer* layer)
{
    // The kind is tested before the cast, so a layer whose effect value is still undefined gives
    // null.
    return Effect_IsEffect(layer->m_effect) ? static_cast<EffectInstance*>(layer->m_effect.obj) : nullptr;
}

} // namespace

void LayerEffects_GameStart()
{
    if (g_layerEffectsStarted) return;
    // An owner still set from an earlier run leaves the container before the new one replaces it.
    if (CInstance* old = EffectsManager_OwnerInstance()) GCObjectContainer_Remove(old);
    auto* owner = new CInstance(0.0f, 0.0f, 0, Object_InternalIndex(), false);
    GCObjectContainer_Add(owner);
    EffectsManager_SetOwnerInstance(owner);
    for (int32_t i = 0; i < Room_Number(); ++i) {
        CRoom* room = Room_Data(i);
        if (room == nullptr) continue;
        for (CRoomLayer* layer = room->m_layers.m_layers.m_first; layer != nullptr; layer = layer->m_next) {
            // A record takes precedence over the name. Without one, "filter_blur" asks for the
            // type "_filter_blur".
            if (layer->m_effectRecord != nullptr) {
                LayerEffects_AttachLayerEffect(room, layer);
            } else if (NamedForEffect(layer->m_name)) {
                EffectsManager_GetInfo((std::string("_") + layer->m_name).c_str());
                LayerEffects_AttachLayerEffect(room, layer);
            }
        }
    }
    g_layerEffectsStarted = true;
}

void LayerEffects_AttachLayerEffect(CRoom* room, CRoomLayer* layer)
{
    if (room == nullptr || layer == nullptr) return;
    if (const LayerEffectRecord* record = layer->m_effectRecord) {
        EffectInstance* effect = EffectsManager_CreateEffect(record->typeName.c_str());
        // A record whose effect cannot be created leaves the layer without one and off the list;
        // its name is not tried instead.
        if (effect == nullptr) return;
        GiveLayerEffect(room, layer, effect);
        for (const LayerEffectParam& p : record->params)
            effect->SetParameterValues(p.name.c_str(), p.type, p.valueCount, RecordValues(p));
        return;
    }
    // By name, only a layer whose effect value is still undefined gets one, so a repeated call
    // adds no second list entry.
    if (!NamedForEffect(layer->m_name) || RValue_Kind(&layer->m_effect) != KIND_UNDEFINED) return;
    if (EffectInstance* effect = EffectsManager_CreateEffect((std::string("_") + layer->m_name).c_str()))
        GiveLayerEffect(room, layer, effect);
}

void LayerEffects_Step(CRoom* room)
{
    room = RoomOrCurrent(room);
    if (room != nullptr) {
        // The list is read by index: a host's "step" may change the room's layers.
        for (size_t i = 0; i < room->m_layers.m_effectLayerIds.ids.size(); ++i) {
            CRoomLayer* layer = Layer_FindById(&room->m_layers, room->m_layers.m_effectLayerIds.ids[i]);
            if (layer == nullptr || !layer->m_visible) continue;
            EffectInstance* effect = EffectOf(layer);
            // An effect object shared by two layers steps at the first one only: at the second its
            // mark already equals the pass number.
            if (effect == nullptr || effect->m_lastStepPass == g_layerEffectsStepPass) continue;
            effect->m_lastStepPass = g_layerEffectsStepPass;
            Effect_CallHostMethod(effect->m_host, "step", 0, nullptr);
        }
    }
    // Advanced even without a room, and after the loop, so the number stays the same for the whole
    // pass.
    ++g_layerEffectsStepPass;
}

// The same walk as in the step, but without the pass mark: an effect shared by two listed layers
// gets the call twice.
void LayerEffects_CallRoomEvent(const char* method, CRoom* room, bool visibleOnly)
{
    room = RoomOrCurrent(room);
    if (room == nullptr) return;
    for (size_t i = 0; i < room->m_layers.m_effectLayerIds.ids.size(); ++i) {
        CRoomLayer* layer = Layer_FindById(&room->m_layers, room->m_layers.m_effectLayerIds.ids[i]);
        if (layer == nullptr || (visibleOnly && !layer->m_visible)) continue;
        if (EffectInstance* effect = EffectOf(layer)) Effect_CallHostMethod(effect->m_host, method, 0, nullptr);
    }
}

void LayerEffects_GameEnd()
{
    for (int32_t i = 0; i < Room_Number(); ++i) {
        CRoom* room = Room_Data(i);
        if (room == nullptr) continue;
        for (int32_t id : room->m_layers.m_effectLayerIds.ids)
            if (CRoomLayer* layer = Layer_FindById(&room->m_layers, id))
                layer->SetEffectValue(RValue_MakeUndefined());
        room->m_layers.m_effectLayerIds.ids.clear();
    }
    // The owner goes last, once the layers have given up their effects.
    if (CInstance* owner = EffectsManager_OwnerInstance()) GCObjectContainer_Remove(owner);
    EffectsManager_SetOwnerInstance(nullptr);
    g_layerEffectsStarted = false;
}

void LayerEffects_ForgetHeap()
{
    EffectsManager_SetOwnerInstance(nullptr);
    g_layerEffectsStarted = false;
}

int32_t LayerEffects_StepPass()
{
    return g_layerEffectsStepPass;
}
