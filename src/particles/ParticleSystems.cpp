// The particle system table and the emitters of each system; how systems sit on the layers of the current room
// and follow room changes.
#include "particles/Particles.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/Console.h"
#include "particles/ParticleEffects.h"
#include "room/LayerServices.h"
#include "room/Layers.h"
#include "datafile/GeneralInfo.h"

namespace {

// Keeps the particle systems in a table indexed by id, each owning its particle and emitter
// arrays, and ties a system to a layer of the current room through the id of one layer element. An
// element id of -1 means the system is on no layer. A depth change only queues the system; the
// move to another layer waits for ParticleSystem_RelayerQueued. Particle_RoomEnd takes elements
// off the ending room and notes layer names, and Particle_RoomStart uses those notes to attach the
// systems again once the next room's layers are current.
std::vector<CParticleSystem*> g_particleSystems;
// Systems whose depth changed this step, re-layered when the game step applies its deferred list changes.
std::vector<int32_t> g_relayerQueue;
// In-use emitters over all systems. ParticleEmitter_Create raises it; ParticleEmitter_Destroy and
// FreeEmitters lower it, so any new path that frees an emitter has to do the same.
int32_t g_liveEmitters = 0;
// Per system id, the name of the layer it left at room end, for the next room start.
std::vector<std::optional<std::string>> g_rememberedLayers;

// Gates all layer work in this file. When it is false, systems keep their depth but get no layer
// element, and the room change functions return at once.
bool SystemsHaveElements()
{
    return GeneralInfo_Get().newerTool;
}

// The layers of the current room as the layer system sees them.
CRoomLayers* CurrentRoomLayers()
{
    return Layer_CurrentRoom();
}

// The caller owns the new element until a layer accepts it, so each failed add has to release it.
CLayerParticleElement* ElementFor(int32_t system)
{
    CLayerParticleElement* element = Layer_NewParticleSystemElement();
    element->m_systemId = system;
    return element;
}

// Adds a fresh element of the system to an automatically created layer at the depth of the current room; the
// element id, or -1 (no current room) with the element given back.
int32_t AddElementAtDepth(int32_t system, int32_t depth)
{
    CLayerParticleElement* element = ElementFor(system);
    int32_t id = Layer_AddElementAtDepth(CurrentRoomLayers(), depth, element, true, true);
    if (id == -1) Layer_ReleaseElement(element);
    return id;
}

// Gives the element's id, or -1 with the element released when the layer system refuses it.
int32_t AddElementToLayer(int32_t system, CRoomLayer* layer)
{
    CLayerParticleElement* element = ElementFor(system);
    int32_t id = Layer_AddElement(CurrentRoomLayers(), layer, element, true);
    if (id == -1) Layer_ReleaseElement(element);
    return id;
}

// The depth of the automatically created layer for a system: its depth truncated toward zero, limited to the
// range of layer depths (a script may set any real; NaN gives 0).
int32_t LayerDepthOf(float depth)
{
    // The negated test is true for NaN as well as for depths at or below the lowest int32, so both
    // are dealt with before the cast, which is undefined for them. For example, -1e10 gives
    // INT32_MIN.
    if (!(depth > -2147483648.0f)) return depth != depth ? 0 : INT32_MIN;
    // The bound is 2 to the power 31, because INT32_MAX itself has no exact float. Depths below it
    // are cast, so -3.7 becomes -3.
    if (depth >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(depth);
}

// Leaves layerElement as it was; callers store a new id or -1 afterwards where they need one.
void RemoveElement(CParticleSystem* system)
{
    CRoomLayers* room = CurrentRoomLayers();
    if (room != nullptr && system->layerElement != -1) Layer_RemoveElement(room, system->layerElement, true, false);
}

// Frees the pointer array along with the particles and zeroes the capacity, so the system is left
// as if it had never held any. Calling it twice is harmless, since deleting null does nothing.
void FreeParticles(CParticleSystem* s)
{
    for (int32_t i = 0; i < s->particleCapacity; ++i)
        delete s->particles[i];
    delete[] s->particles;
    s->particles = nullptr;
    s->particleCapacity = 0;
    s->particleCount = 0;
}

void FreeEmitters(CParticleSystem* s)
{
    for (int32_t i = 0; i < s->emitterCount; ++i) {
        // Slots of destroyed emitters still hold an object but were already taken off the live
        // count, so only those in use are subtracted.
        if (s->emitters[i] != nullptr && s->emitters[i]->inUse) --g_liveEmitters;
        delete s->emitters[i];
    }
    delete[] s->emitters;
    s->emitters = nullptr;
    s->emitterCapacity = 0;
    s->emitterCount = 0;
}

// Finds the object in a slot even when its emitter was destroyed; EmitterInUse adds the check that
// it is live.
CParticleEmitter* EmitterOf(int32_t system, int32_t id)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || id < 0 || id >= s->emitterCount) return nullptr;
    return s->emitters[id];
}

CParticleEmitter* EmitterInUse(int32_t system, int32_t id)
{
    CParticleEmitter* e = EmitterOf(system, id);
    return e != nullptr && e->inUse ? e : nullptr;
}

} // namespace

// Null for an id out of range and for an emptied slot. The other functions look up through it,
// which is why stale ids from scripts or from the re-layer queue are simply ignored.
CParticleSystem* ParticleSystem_Get(int32_t id)
{
    if (id < 0 || id >= static_cast<int32_t>(g_particleSystems.size())) return nullptr;
    return g_particleSystems[static_cast<size_t>(id)];
}

// Counts emptied slots too, so it is the bound for walking ids, not the number of systems.
int32_t ParticleSystem_TableLength()
{
    return static_cast<int32_t>(g_particleSystems.size());
}

bool ParticleSystem_Exists(int32_t id)
{
    return ParticleSystem_Get(id) != nullptr;
}

// Takes the lowest free id. With layerId -1, or with a target room that is not the current one,
// the element goes to an automatic layer at depth 0; otherwise it goes to the given layer. Returns
// -1 when the layer is not found or refuses the element.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent)
{
    size_t slot = 0;
    while (slot < g_particleSystems.size() && g_particleSystems[slot] != nullptr)
        ++slot;
    // The id is settled before the table changes because the layer element has to carry it. The
    // failure returns below therefore leave no half-made system behind.
    const int32_t id = static_cast<int32_t>(slot);

    int32_t element = -1;
    if (SystemsHaveElements()) {
        if (layerId == -1) {
            element = AddElementAtDepth(id, 0);
        } else {
            CRoomLayers* target = Layer_GetTargetRoom();
            CRoomLayer* layer = Layer_FindById(target, layerId);
            if (layer == nullptr) return -1;
            if (!Layer_TargetIsCurrentRoom(target)) {
                // The result may be -1 when there is no current room. The system is still created,
                // and Particle_RoomStart attaches it later.
                element = AddElementAtDepth(id, 0);
            } else {
                element = AddElementToLayer(id, layer);
                if (element == -1) return -1;
            }
        }
    }

    // The table grows only when no gap was found: with ids 0 and 2 in use the new system takes
    // slot 1 and the length stays 3.
    if (slot == g_particleSystems.size()) g_particleSystems.push_back(nullptr);
    auto* system = new CParticleSystem{};
    g_particleSystems[slot] = system;
    system->layerElement = -1;
    // Passing false stops the reset before its layer step, so the element added above is not moved
    // or doubled; its id is stored only after this call.
    ParticleSystem_Reset(id, false);
    if (SystemsHaveElements()) {
        system->layerElement = element;
        system->destroyAtRoomEnd = !persistent;
        // A system placed on a layer takes over that layer's depth, so a later re-layering by
        // depth starts from the right value.
        if (layerId != -1 && element != -1) {
            CRoomLayer* holder = nullptr;
            Layer_FindElementById(CurrentRoomLayers(), element, &holder);
            if (holder != nullptr) system->depth = static_cast<float>(holder->m_depth);
        }
    }
    return id;
}

// Frees particles and emitters and restores the settings, but keeps the layer element id and the
// room-end flag. Only a call with fromScript true goes on to move the element.
void ParticleSystem_Reset(int32_t id, bool fromScript)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr) return;
    FreeParticles(s);
    FreeEmitters(s);
    s->oldToNew = true;
    s->depth = 0.0f;
    s->x = s->y = 0.0f;
    s->automaticUpdate = true;
    s->automaticDraw = true;
    if (!fromScript || !SystemsHaveElements()) return;
    // A cleared system draws at depth 0 again: its element moves to a depth-0 layer unless it is on one.
    CRoomLayers* room = CurrentRoomLayers();
    if (room == nullptr) return;
    CRoomLayer* holder = nullptr;
    if (s->layerElement != -1) Layer_FindElementById(room, s->layerElement, &holder);
    if (holder != nullptr && holder->m_depth == 0) return;
    RemoveElement(s);
    s->layerElement = AddElementAtDepth(id, 0);
}

// Resetting first frees the particle and emitter arrays and corrects the live emitter count before
// the system itself is deleted. The slot becomes null instead of being erased, so the other
// systems keep their ids.
void ParticleSystem_Destroy(int32_t id)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr) return;
    ParticleSystem_Reset(id, false);
    if (SystemsHaveElements()) {
        RemoveElement(s);
        s->layerElement = -1;
        s->destroyAtRoomEnd = false;
    }
    delete s;
    g_particleSystems[static_cast<size_t>(id)] = nullptr;
    Effect_ForgetSystem(id);
}

// Each system goes through ParticleSystem_Destroy so that its layer element and the effect
// module's record of it go too. Dropping the table afterwards makes ids start from 0 again.
void ParticleSystem_DestroyAll()
{
    for (size_t i = 0; i < g_particleSystems.size(); ++i)
        ParticleSystem_Destroy(static_cast<int32_t>(i));
    g_particleSystems.clear();
    g_particleSystems.shrink_to_fit();
    g_rememberedLayers.clear();
}

int32_t ParticleSystem_CountExisting()
{
    int32_t n = 0;
    for (CParticleSystem* s : g_particleSystems)
        n += s != nullptr ? 1 : 0;
    return n;
}

void ParticleSystem_SetDrawOrder(int32_t id, bool oldToNew)
{
    if (CParticleSystem* s = ParticleSystem_Get(id)) s->oldToNew = oldToNew;
}

void ParticleSystem_SetAutomaticUpdate(int32_t id, bool on)
{
    if (CParticleSystem* s = ParticleSystem_Get(id)) s->automaticUpdate = on;
}

void ParticleSystem_SetAutomaticDraw(int32_t id, bool on)
{
    if (CParticleSystem* s = ParticleSystem_Get(id)) s->automaticDraw = on;
}

void ParticleSystem_SetPosition(int32_t id, float x, float y)
{
    if (CParticleSystem* s = ParticleSystem_Get(id)) {
        s->x = x;
        s->y = y;
    }
}

// Stores the depth at once but leaves the layer alone until the queue is worked off.
void ParticleSystem_SetDepth(int32_t id, float depth)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr) return;
    s->depth = depth;
    // An id waits at most once: a system whose depth is set twice in one step is re-layered once.
    for (int32_t queued : g_relayerQueue)
        if (queued == id) return;
    // ParticleSystem_RelayerQueued swaps the storage away, so the queue is back at capacity 0
    // after each pass and reserves again here.
    if (g_relayerQueue.capacity() == 0) g_relayerQueue.reserve(32);
    g_relayerQueue.push_back(id);
}

const std::vector<int32_t>& ParticleSystem_RelayerQueue()
{
    return g_relayerQueue;
}

void ParticleSystem_RelayerQueued()
{
    if (g_relayerQueue.empty()) return;
    std::vector<int32_t> ids;
    // The ids are moved to a local list first, so a depth change made during the pass would join a
    // fresh queue instead of altering the list being walked.
    ids.swap(g_relayerQueue);
    for (int32_t id : ids)
        ParticleSystem_Relayer(id);
}

void ParticleSystem_ClearRelayerQueue()
{
    g_relayerQueue.clear();
}

// Takes the old element away and adds a new one, so the system's element id changes. An id whose
// system was destroyed while queued is skipped.
void ParticleSystem_Relayer(int32_t id)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr || !SystemsHaveElements()) return;
    RemoveElement(s);
    s->layerElement = AddElementAtDepth(id, LayerDepthOf(s->depth));
}

// Also sets the system's depth to that of the layer. If the layer is not found or belongs to a
// room other than the current one, the system ends up on no layer and keeps its depth.
void ParticleSystem_SetLayer(int32_t id, int32_t layerId)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr || !SystemsHaveElements()) return;
    // The element leaves its layer; its id stays stored until the system is attached again (a stored id that
    // no longer exists finds no element, and room end sets it to -1).
    RemoveElement(s);
    CRoomLayers* target = Layer_GetTargetRoom();
    CRoomLayer* layer = Layer_FindById(target, layerId);
    if (layer == nullptr || !Layer_TargetIsCurrentRoom(target)) return;
    int32_t element = AddElementToLayer(id, layer);
    if (element == -1) return;
    s->layerElement = element;
    s->depth = static_cast<float>(layer->m_depth);
}

// Looks the layer up through the element each time, so a stored id whose element is gone gives -1.
int32_t ParticleSystem_GetLayer(int32_t id)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    CRoomLayers* room = CurrentRoomLayers();
    if (s == nullptr || room == nullptr || s->layerElement == -1) return -1;
    CRoomLayer* holder = nullptr;
    if (Layer_FindElementById(room, s->layerElement, &holder) == nullptr || holder == nullptr) return -1;
    return holder->m_id;
}

void ParticleSystem_ClearParticles(int32_t id)
{
    if (CParticleSystem* s = ParticleSystem_Get(id)) FreeParticles(s);
}

int32_t ParticleSystem_ParticleCount(int32_t id)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    return s != nullptr ? s->particleCount : 0;
}

// ---- emitters ---------------------------------------------------------------------------------------------------

int32_t ParticleEmitter_Create(int32_t system)
{
    // Reuses the first slot not in use, so destroying emitter 1 of 0, 1 and 2 makes the next id 1
    // again. Otherwise the pointer array grows by exactly one.
    CParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return -1;
    int32_t slot = 0;
    while (slot < s->emitterCount && s->emitters[slot] != nullptr && s->emitters[slot]->inUse)
        ++slot;
    if (slot == s->emitterCount) {
        auto** grown = new CParticleEmitter*[static_cast<size_t>(s->emitterCount) + 1];
        for (int32_t i = 0; i < s->emitterCount; ++i)
            grown[i] = s->emitters[i];
        grown[slot] = nullptr;
        delete[] s->emitters;
        s->emitters = grown;
        ++s->emitterCount;
        s->emitterCapacity = s->emitterCount;
    }
    // A reused slot still holds the old emitter's settings, so the assignment below restores the
    // defaults before the slot is marked in use.
    if (s->emitters[slot] == nullptr) s->emitters[slot] = new CParticleEmitter{};
    *s->emitters[slot] = CParticleEmitter{};
    s->emitters[slot]->inUse = true;
    ++g_liveEmitters;
    return slot;
}

void ParticleEmitter_Destroy(int32_t system, int32_t id)
{
    if (CParticleEmitter* e = EmitterInUse(system, id)) {
        // The object stays in its slot for reuse, which keeps the other emitter ids unchanged.
        e->inUse = false;
        --g_liveEmitters;
    }
}

// Frees the slots as well, so the ids of this system's next emitters start at 0.
void ParticleEmitter_DestroyAll(int32_t system)
{
    if (CParticleSystem* s = ParticleSystem_Get(system)) FreeEmitters(s);
}

bool ParticleEmitter_Exists(int32_t system, int32_t id)
{
    return EmitterInUse(system, id) != nullptr;
}

void ParticleEmitter_Clear(int32_t system, int32_t id)
{
    if (CParticleEmitter* e = EmitterInUse(system, id)) {
        *e = CParticleEmitter{};
        // The assignment above also overwrites the in-use flag. Without setting it again the
        // emitter would vanish while still being counted as live.
        e->inUse = true;
    }
}

void ParticleEmitter_SetRegion(int32_t system, int32_t id, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution)
{
    if (CParticleEmitter* e = EmitterInUse(system, id)) {
        e->xmin = xmin;
        e->xmax = xmax;
        e->ymin = ymin;
        e->ymax = ymax;
        e->shape = shape;
        e->distribution = distribution;
    }
}

// Unlike the other setters, it reports a missing system or emitter slot on the diagnostic console
// before giving up.
void ParticleEmitter_SetStream(int32_t system, int32_t id, int32_t type, int32_t count)
{
    if (!ParticleSystem_Exists(system)) {
        DiagnosticConsole.Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    CParticleEmitter* e = EmitterOf(system, id);
    if (e == nullptr) {
        DiagnosticConsole.Output("part_emitter_stream :: specified emitter does not exist\n");
        return;
    }
    e->particleType = type;
    e->streamCount = count;
}

int32_t ParticleEmitter_LiveCount()
{
    return g_liveEmitters;
}

// ---- room changes -----------------------------------------------------------------------------------------------

void Particle_RoomEnd()
{
    if (!SystemsHaveElements()) return;
    // One entry per slot, emptied slots included, so that the index is the system id.
    g_rememberedLayers.resize(g_particleSystems.size());
    CRoomLayers* room = CurrentRoomLayers();
    for (size_t i = 0; i < g_particleSystems.size(); ++i) {
        CParticleSystem* s = g_particleSystems[i];
        if (s == nullptr) continue;
        std::optional<std::string> name;
        bool onLayer = false;
        if (s->layerElement != -1) {
            CRoomLayer* holder = nullptr;
            if (room != nullptr && Layer_FindElementById(room, s->layerElement, &holder) != nullptr &&
                holder != nullptr) {
                onLayer = true;
                // Only layers that were not created automatically are remembered by name. The text
                // is copied because the layer may not outlive the room.
                if (!holder->m_automatic && holder->m_name != nullptr) name = std::string(holder->m_name);
                Layer_RemoveElement(room, s->layerElement, true, false);
            }
            s->layerElement = -1;
        }
        if (s->destroyAtRoomEnd) {
            // The element was removed and its id set to -1 above, so the destruction does not
            // touch the layer again.
            ParticleSystem_Destroy(static_cast<int32_t>(i));
            g_rememberedLayers[i].reset();
        } else {
            g_rememberedLayers[i] = onLayer ? name : std::nullopt;
        }
    }
}

void Particle_RoomStart()
{
    if (!SystemsHaveElements()) return;
    // Systems created since the room ended get an empty entry here and are placed by depth.
    g_rememberedLayers.resize(g_particleSystems.size());
    CRoomLayers* room = CurrentRoomLayers();
    for (size_t i = 0; i < g_particleSystems.size(); ++i) {
        CParticleSystem* s = g_particleSystems[i];
        // A system that already has an element, such as one created in the new room, stays where
        // it is.
        if (s == nullptr || s->layerElement != -1) continue;
        const int32_t id = static_cast<int32_t>(i);
        const int32_t depth = LayerDepthOf(s->depth);
        int32_t element = -1;
        if (room != nullptr && g_rememberedLayers[i].has_value()) {
            const char* name = g_rememberedLayers[i]->c_str();
            CRoomLayer* layer = Layer_FindByName(room, name);
            // When the new room has no layer of the remembered name, one is created at the
            // system's depth. A later system remembering the same name can then find it.
            if (layer == nullptr) layer = Layer_Create(room, depth, name);
            element = AddElementToLayer(id, layer);
        }
        // Reached when no name was remembered or the named layer refused the element. It may still
        // give -1, and the next room start then tries again.
        if (element == -1) element = AddElementAtDepth(id, depth);
        s->layerElement = element;
    }
    // The names serve one room change only; left in place, they would outlast the systems they
    // belong to.
    g_rememberedLayers.clear();
}
