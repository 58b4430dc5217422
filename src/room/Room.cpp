/*
 * Builds, copies, resets and releases rooms, and keeps their instances in two chains: active ones
 * sorted by depth, deactivated ones in order of arrival. A room is filled from another by copying
 * settings and layers first, then the record lists, then the instances and tiles made from them.
 * Record lists may be shared between rooms, and the m_free flags tell which ones a room has to
 * free. Destroying and deactivating are first marked on the instance and take effect in
 * RemoveDeadInstances and UpdateActivation. Layers, the collision tree and physics are reached
 * through two tables of routines whose entries are tested for null before a call.
 */
#include "room/Room.h"

#include "platform/SeamRegistry.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/CInstance.h"
#include "core/CStringRoutines.h"
#include "core/GCObjectContainer.h"
#include "core/InstanceServices.h"
#include "core/MemoryManager.h"
#include "datafile/GeneralInfo.h"
#include "room/Cameras.h"
#include "room/CollisionTree.h"
#include "room/EventDispatch.h"
#include "room/LayerRoomHooks.h"
#include "room/ObjectTypes.h"
#include "room/RoomInternal.h"
#include "room/RoomOwnRoutines.h"
#include "room/RoomServices.h"
#include "script/CodeTable.h"

CRoom* Run_Room = nullptr;
// Holds the last id handed out, not the next free one: at 100, Room_NextInstanceId returns 101.
int32_t Room_LastInstanceId = 0;
int32_t Room_LastTileId = 0;
// RemoveDeadInstances stops once it has taken out this many instances and then sets the count to
// zero, so a doomed instance that was not counted can stay in its chain until a later pass.
int32_t Room_RemovalCount = 0;

namespace {

// Gives the rebuild the form without parameters that the treeRebuild entry is called with.
void RebuildTree()
{
    CollisionTree_Rebuild(false);
}

} // namespace

RoomOwnRoutines Room_DefaultOwnRoutines()
{
    RoomOwnRoutines r;
    r.treeAddInstance = CollisionTree_AddInstance;
    r.treeReset = CollisionTree_Reset;
    // Both tree entries run the same routine by default. Reset calls treeReset, while
    // RemoveDeadInstances calls treeDelete ahead of a large removal.
    r.treeDelete = CollisionTree_Reset;
    r.treeRebuild = RebuildTree;
    r.loadRoomLayers = LayerRoom_LoadLayers;
    r.buildRoomLayers = LayerRoom_BuildLayers;
    r.freeRoomLayers = LayerRoom_FreeLayers;
    r.placeInstance = LayerRoom_PlaceInstance;
    r.addInstanceToLayer = LayerRoom_AddInstanceToLayer;
    r.placeRecordInstance = LayerRoom_PlaceRecordInstance;
    r.removeInstance = LayerRoom_RemoveInstance;
    r.moveInstanceElement = LayerRoom_MoveInstanceElement;
    r.updateSpriteElements = LayerRoom_UpdateSpriteElements;
    r.layerDepth = LayerRoom_Depth;
    return r;
}

namespace {

RoomServices g_roomServices;
SEAM_REGISTER(g_roomServices);
// Room's own routines behind a test entry point (RoomOwnRoutines.h), not a seam: the program never fills it.
RoomOwnRoutines g_own = Room_DefaultOwnRoutines();

// Decides whether resetting a room also resets its view cameras, whether copied views get cloned
// cameras, whether Clear runs Clean Up events and whether sprite elements are updated.
bool NewerTool()
{
    return GeneralInfo_Get().newerTool;
}

// One block {list header, count pointers, count records}.
template <typename Record> RoomRecordList<Record>* NewRecordList(int64_t count)
{
    // For 3 records the block holds the header, 3 pointers and then the 3 records they point to.
    // One MM_FREE of the list releases everything, so a single record must never be freed. A count
    // of 0 still gives a valid list with no records.
    size_t bytes = sizeof(RoomRecordList<Record>) + static_cast<size_t>(count) * (sizeof(Record*) + sizeof(Record));
    auto* list = static_cast<RoomRecordList<Record>*>(MM_ALLOC(bytes, true));
    if (list == nullptr) return nullptr;
    list->count = count;
    list->records = reinterpret_cast<Record**>(list + 1);
    Record* records = reinterpret_cast<Record*>(list->records + count);
    for (int64_t i = 0; i < count; ++i)
        list->records[i] = &records[i];
    return list;
}

// A null source gives an empty list, so a null result means that the allocation failed. Records
// are copied by value and the new pointers refer to the new block, which makes the copy
// independent of its source.
template <typename Record> RoomRecordList<Record>* CopyRecordList(const RoomRecordList<Record>* source)
{
    int64_t count = source != nullptr ? source->count : 0;
    RoomRecordList<Record>* copy = NewRecordList<Record>(count);
    if (copy == nullptr) return nullptr;
    for (int64_t i = 0; i < count; ++i)
        *copy->records[i] = *source->records[i];
    return copy;
}

} // namespace

void Room_SetServices(const RoomServices* services)
{
    // The table is copied, so the caller need not keep its own. Null puts back an empty table.
    g_roomServices = services != nullptr ? *services : RoomServices{};
}

const RoomOwnRoutines& Room_OwnRoutines()
{
    return g_own;
}

void Room_ReplaceOwnRoutines(const RoomOwnRoutines* routines)
{
    g_own = routines != nullptr ? *routines : Room_DefaultOwnRoutines();
}

const RoomServices& Room_Services()
{
    return g_roomServices;
}

int32_t Room_NextInstanceId()
{
    return ++Room_LastInstanceId;
}

// Shared with the chunk reader and the room table.
RoomInstanceList* Room_NewInstanceList(int64_t count)
{
    return NewRecordList<RoomInstanceRecord>(count);
}

RoomTileList* Room_NewTileList(int64_t count)
{
    return NewRecordList<RoomTileRecord>(count);
}

// ---------------------------------------------------------------- CRoomView

void CRoomView::Reset(bool resetCamera)
{
    // The surface id outlives every reset. The camera id does so only when resetCamera is false;
    // otherwise it takes the default of a new view.
    int32_t surface = surfaceId;
    int32_t camera = cameraId;
    *this = CRoomView{};
    surfaceId = surface;
    if (!resetCamera) cameraId = camera;
}

// ---------------------------------------------------------------- CRoom lifecycle

CRoom::CRoom()
{
    // Backgrounds and views must exist before Reset, which writes the default values into them.
    for (auto& background : m_backgrounds)
        background = new CRoomBackground();
    for (auto& view : m_views)
        view = new CRoomView();
    Reset();
}

CRoom::~CRoom()
{
    if (m_backgrounds[0] == nullptr) return; // released by Clear
    // The instances leave first, because TakeOutOfRoom passes this room to the layer routine,
    // which needs the layers freed further down.
    DestroyActiveInstances();
    DestroyDeactivatedInstances();
    FreeOwnLists();
    ReleaseTexts();
    if (g_own.freeRoomLayers != nullptr) g_own.freeRoomLayers(this);
    FreeCreatedIds();
    MM_FREE(m_tiles);
    if (m_physics != nullptr && g_roomServices.physicsFree != nullptr) g_roomServices.physicsFree(m_physics);
    for (auto& background : m_backgrounds)
        delete background;
    for (auto& view : m_views)
        delete view;
    // Keeps the global from pointing at a deleted room.
    if (Run_Room == this) Run_Room = nullptr;
}

// The pointers are set to null because Clear calls this and then Reset, which frees two of the
// texts again. Reset itself leaves the name alone, so a room that is merely reset keeps it.
void CRoom::ReleaseTexts()
{
    MM_FREE(m_caption);
    m_caption = nullptr;
    MM_FREE(m_creationCodeText);
    m_creationCodeText = nullptr;
    MM_FREE(m_name);
    m_name = nullptr;
}

// A list or entry whose flag is false belongs to another record and is only dropped here. Pointers
// and flags are all cleared, so a second call does nothing. The entry was made with new and the
// lists with MM_ALLOC, hence the two ways of freeing.
void CRoom::FreeOwnLists()
{
    if (m_freeInstanceList) MM_FREE(m_instanceList);
    if (m_freeTileList) MM_FREE(m_tileList);
    if (m_freeEntry) delete m_entry;
    m_instanceList = nullptr;
    m_tileList = nullptr;
    m_entry = nullptr;
    m_freeEntry = m_freeInstanceList = m_freeTileList = false;
}

void CRoom::FreeCreatedIds()
{
    MM_FREE(m_createdIds);
    m_createdIds = nullptr;
    m_createdIdCount = 0;
}

// Brings the record back to an empty room of 640 by 480 at speed 30. The name and m_ownsLists are
// kept; CopyFrom relies on the latter, since it resets first and then uses the flag to choose
// between sharing and copying the lists.
void CRoom::Reset()
{
    m_lastTileIndex = -1;
    m_speed = 30;
    m_width = 640;
    m_height = 480;
    m_persistent = false;
    m_colour = 0xC0C0C0;
    m_showColour = true;
    for (auto* background : m_backgrounds)
        if (background != nullptr) *background = CRoomBackground{};
    m_viewsEnabled = false;
    m_clearViewBackground = false;
    m_clearDisplayBuffer = false;
    const bool newer = NewerTool();
    for (auto* view : m_views)
        if (view != nullptr) view->Reset(newer);
    m_creationCode = nullptr;
    m_physicsWorld = false;
    m_gravityX = m_gravityY = 0;
    m_pixelsToMetres = 0.0f;
    // The instances go before the layers, as in the destructor. No event is performed in this
    // step, so a caller that wants Clean Up events must run them beforehand.
    DestroyActiveInstances();
    DestroyDeactivatedInstances();
    FreeCreatedIds();
    MM_FREE(m_tiles);
    m_tiles = nullptr;
    m_tileCount = 0;
    m_tileCapacity = 0;
    if (g_own.freeRoomLayers != nullptr) g_own.freeRoomLayers(this);
    // The collision tree holds the current room's instances: resetting any other record (a template, a room
    // made by room_add) must leave it alone.
    if (Run_Room == this && g_own.treeReset != nullptr) g_own.treeReset();
    // Lists this record read or built itself are freed; shared lists and owned copies (freed by Clear) are
    // dropped. Caption and creation code text are always this record's own copies.
    FreeOwnLists();
    m_entry = nullptr;
    m_tileList = nullptr;
    m_instanceList = nullptr;
    MM_FREE(m_caption);
    m_caption = nullptr;
    MM_FREE(m_creationCodeText);
    m_creationCodeText = nullptr;
}

void CRoom::Clear(CInstance* const* carried, int32_t carriedCount)
{
    if (m_backgrounds[0] == nullptr) return; // already released
    CRoom* previous = Run_Room;
    // Makes this the current room while the Clean Up events run. The former value comes back at
    // the end, or null if it was this room.
    Run_Room = this;
    if (NewerTool()) {
        // The next pointer is read before the event, which may change the instance's links. The
        // events come before anything is detached or freed, so their code still finds the room's
        // instances and lists in place.
        for (CInstance* i = m_active.head; i != nullptr;) {
            CInstance* next = i->m_roomNext;
            if (!i->Has(INSTANCE_DOOMED | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT))
                PerformEventSafe(i, i, EVENT_CLEANUP, 0);
            i = next;
        }
    }
    // Carried instances have to leave the chains before Reset, which would otherwise destroy them
    // along with the rest.
    for (int32_t k = 0; k < carriedCount; ++k)
        if (carried != nullptr && carried[k] != nullptr) DetachPersistentInstance(carried[k]);
    FreeOwnLists();
    m_ownsLists = false;
    ReleaseTexts();
    Reset();
    // A null first background is the mark by which the destructor and a second Clear see that the
    // room is already released.
    for (auto& background : m_backgrounds) {
        delete background;
        background = nullptr;
    }
    for (auto& view : m_views) {
        delete view;
        view = nullptr;
    }
    if (m_physics != nullptr && g_roomServices.physicsFree != nullptr) g_roomServices.physicsFree(m_physics);
    m_physics = nullptr;
    m_width = m_height = m_speed = 0;
    m_colour = 0;
    m_showColour = false;
    m_lastTileIndex = 0;
    Run_Room = previous == this ? nullptr : previous;
}

// Expects a record that owns no entry or lists, as after Reset, because the pointers are simply
// overwritten. The instance list may stay null: readers take that as 0 records, and
// AddInstanceRecord makes the first block.
void CRoom::InitNewRoom()
{
    m_entry = new RoomEntry();
    m_entry->speed = 30;
    m_entry->instancesOffset = 1;
    m_entry->tilesOffset = 1;
    m_tileList = Room_NewTileList(0);
    m_instanceList = nullptr;
    m_freeEntry = m_freeTileList = true;
}

// ---------------------------------------------------------------- CopyFrom

void CRoom::CopyFrom(const CRoom* source, bool reset, bool createInstances)
{
    // With reset set, a null source leaves the room at its default values; without it, a null
    // source changes nothing.
    if (reset) Reset();
    if (source == nullptr) return;
    // The order matters: CopySettings builds the layers that record instances are placed on, and
    // CopyEntryAndLists supplies the list that CreateRecordInstances reads.
    CopySettings(source);
    CopyEntryAndLists(source);
    if (createInstances && m_entry != nullptr) {
        CreateRecordInstances();
        CreateRecordTiles(source);
    } else if (!m_ownsLists) {
        CopyRunTimeTiles(source);
    }
    // Instances already living in the source are copied as well, whether or not others were just
    // made from records. A source without live instances adds nothing.
    CopyInstancesOf(source);
}

// Neither room may have been through Clear, since the 8 backgrounds and views are used without a
// null test. The texts are duplicated because each room frees its own.
void CRoom::CopySettings(const CRoom* source)
{
    MM_FREE(m_caption);
    m_caption = VM_StrDup(source->m_caption);
    MM_FREE(m_creationCodeText);
    m_creationCodeText = VM_StrDup(source->m_creationCodeText);
    m_width = source->m_width;
    m_height = source->m_height;
    m_speed = source->m_speed;
    m_persistent = source->m_persistent;
    m_colour = source->m_colour;
    m_showColour = source->m_showColour;
    m_creationCode = source->m_creationCode;
    m_physicsWorld = source->m_physicsWorld;
    m_gravityX = source->m_gravityX;
    m_gravityY = source->m_gravityY;
    m_pixelsToMetres = source->m_pixelsToMetres;
    for (int k = 0; k < 8; ++k)
        *m_backgrounds[k] = *source->m_backgrounds[k];
    m_viewsEnabled = source->m_viewsEnabled;
    m_clearViewBackground = source->m_clearViewBackground;
    m_clearDisplayBuffer = source->m_clearDisplayBuffer;
    const bool newer = NewerTool();
    for (int k = 0; k < 8; ++k) {
        CRoomView* to = m_views[k];
        const CRoomView* from = source->m_views[k];
        // The assignment below copies the whole view, so the target's own surface and camera ids
        // are saved and put back.
        int32_t surface = to->surfaceId;
        int32_t camera = to->cameraId;
        *to = *from;
        to->surfaceId = surface;
        to->cameraId = camera;
        if (newer) {
            // A cloned camera keeps the two rooms from moving each other's view. If there is
            // nothing to clone, the view ends up with -1.
            CViewCamera* clone = g_CameraManager.Clone(from->cameraId);
            to->cameraId = clone != nullptr ? clone->m_id : -1;
        }
    }
    if (source->m_physics != nullptr && g_roomServices.physicsCopy != nullptr)
        m_physics = g_roomServices.physicsCopy(source->m_physics);
    if (g_own.buildRoomLayers != nullptr) g_own.buildRoomLayers(this, source);
}

// A room without m_ownsLists borrows the source's entry and lists and leaves its m_free flags
// unset, so the source's blocks must live as long as they are used here. Otherwise it gets
// separate copies, with just the speed taken over from the source's entry.
void CRoom::CopyEntryAndLists(const CRoom* source)
{
    if (!m_ownsLists) {
        m_entry = source->m_entry;
        m_instanceList = source->m_instanceList;
        m_tileList = source->m_tileList;
    } else {
        m_entry = new RoomEntry();
        if (source->m_entry != nullptr) m_entry->speed = source->m_entry->speed;
        m_entry->instancesOffset = 1;
        m_entry->tilesOffset = 1;
        m_instanceList = CopyRecordList(source->m_instanceList);
        m_tileList = CopyRecordList(source->m_tileList);
        m_freeEntry = m_freeInstanceList = m_freeTileList = true;
        m_tileCount = m_tileList != nullptr ? static_cast<int32_t>(m_tileList->count) : 0;
    }
}

void CRoom::CreateRecordInstances()
{
    const RoomInstanceList* list = m_instanceList;
    int64_t count = list != nullptr ? list->count : 0;
    FreeCreatedIds();
    // Sized for all records, though fewer may be created: of 5 records, one with a negative object
    // index and one whose instance was carried over leave m_createdIdCount at 3.
    if (count > 0)
        m_createdIds = static_cast<int32_t*>(MM_ALLOC(sizeof(int32_t) * static_cast<size_t>(count), true));
    for (int64_t r = 0; r < count; ++r) {
        const RoomInstanceRecord& rec = *list->records[r];
        if (rec.objectIndex < 0) continue;
        CInstance* kept = CInstance_FindById(rec.id);
        // A carried-over instance that comes back to the room holding its own record is already
        // alive under that id. Creating it again would give two instances with one id.
        if (kept != nullptr && kept->Has(INSTANCE_CARRIED_OVER)) continue;
        auto* instance =
            new CInstance(static_cast<float>(rec.x), static_cast<float>(rec.y), rec.id, rec.objectIndex, true);
        instance->m_creationCode = Code_GetEntry(rec.creationCode);
        instance->m_preCreationCode = Code_GetEntry(rec.preCreateCode);
        instance->SetImageXScale(rec.xscale);
        instance->SetImageYScale(rec.yscale);
        instance->m_imageSpeed = rec.imageSpeed;
        instance->m_imageIndex = static_cast<float>(rec.imageFrame);
        // The low 24 bits are the blend colour and the top byte is the alpha: 0x40FFFFFF gives
        // white at 64 / 255, about 0.25.
        instance->m_imageBlend = rec.colour & 0xFFFFFF;
        instance->m_imageAlpha = static_cast<float>((rec.colour >> 24) / 255.0);
        instance->UpdateSimpleDrawFlag();
        instance->SetImageAngle(rec.rotation);
        Current_Event_Object = instance->m_objectIndex;
        if (g_roomServices.physicsCreateBody != nullptr) g_roomServices.physicsCreateBody(instance, this);
        // Placed before InsertByDepth, which reads m_depth once, so a depth assigned during
        // placement still counts for the sorting.
        if (g_own.placeRecordInstance != nullptr) g_own.placeRecordInstance(this, instance);
        GCObjectContainer_Add(instance);
        InsertByDepth(instance);
        CInstance_IdMapAdd(instance);
        if (g_own.treeAddInstance != nullptr) g_own.treeAddInstance(instance);
        if (m_createdIds != nullptr) m_createdIds[m_createdIdCount++] = instance->m_id;
    }
}

// Turns tile records into run-time tiles, all visible at first. m_tileCount is set last, and if
// the array cannot be allocated the method returns without changing it.
void CRoom::CreateRecordTiles(const CRoom* source)
{
    const RoomTileList* tiles = source->m_tileList;
    int32_t tileCount = tiles != nullptr ? static_cast<int32_t>(tiles->count) : 0;
    if (!SetTileCapacity(tileCount)) return;
    for (int32_t t = 0; t < tileCount; ++t) {
        const RoomTileRecord& rec = *tiles->records[t];
        CRoomTile& tile = m_tiles[t];
        tile.x = static_cast<float>(rec.x);
        tile.y = static_cast<float>(rec.y);
        tile.backgroundIndex = rec.backgroundIndex;
        tile.sourceLeft = rec.sourceLeft;
        tile.sourceTop = rec.sourceTop;
        tile.width = rec.width;
        tile.height = rec.height;
        tile.depth = static_cast<float>(rec.depth);
        tile.id = rec.id;
        tile.xscale = rec.xscale;
        tile.yscale = rec.yscale;
        tile.blend = rec.colour & 0xFFFFFF;
        tile.alpha = static_cast<float>((rec.colour >> 24) / 255.0);
        tile.visible = true;
    }
    m_tileCount = tileCount;
}

void CRoom::CopyRunTimeTiles(const CRoom* source)
{
    if (!SetTileCapacity(source->m_tileCount)) return;
    // A source with its own list copies can have m_tileCount set from its tile list while m_tiles
    // is still null. Nothing is copied then, and the count below becomes 0.
    for (int32_t t = 0; t < source->m_tileCount && source->m_tiles != nullptr; ++t)
        m_tiles[t] = source->m_tiles[t];
    m_tileCount = source->m_tiles != nullptr ? source->m_tileCount : 0;
}

void CRoom::CopyInstancesOf(const CRoom* source)
{
    // The copies keep the ids of their sources. InsertByDepth puts equal depths behind one
    // another, so instances of the same depth stay in the source's order.
    for (CInstance* from = source->m_active.head; from != nullptr; from = from->m_roomNext) {
        auto* copy = new CInstance(from->m_x, from->m_y, from->m_id, from->m_objectIndex, false);
        copy->CopyFrom(from, true);
        GCObjectContainer_Add(copy);
        InsertByDepth(copy);
        CInstance_IdMapAdd(copy);
    }
    for (CInstance* from = source->m_deactivated.head; from != nullptr; from = from->m_roomNext) {
        auto* copy = new CInstance(from->m_x, from->m_y, from->m_id, from->m_objectIndex, false);
        copy->CopyFrom(from, true);
        GCObjectContainer_Add(copy);
        Append(copy, m_deactivated);
        // UpdateActivation normally sets this bit when it moves an instance. Here the copy goes
        // straight into the deactivated chain, and RemoveInstance would search the wrong chain
        // without the bit.
        copy->m_instanceFlags |= INSTANCE_DEACTIVATED_APPLIED;
        CInstance_IdMapAdd(copy);
    }
}

// Sets the room for n tiles, not their number: m_tileCount is lowered when it no longer fits but
// never raised. On a failed allocation the old array and its capacity stay in use.
bool CRoom::SetTileCapacity(int32_t n)
{
    if (n <= 0) {
        MM_FREE(m_tiles);
        m_tiles = nullptr;
        m_tileCapacity = 0;
        if (m_tileCount > 0) m_tileCount = 0;
        return true;
    }
    auto* grown = static_cast<CRoomTile*>(MM_REALLOC(m_tiles, sizeof(CRoomTile) * static_cast<size_t>(n)));
    if (grown == nullptr) return false;
    // Only slots beyond the old capacity are constructed: going from 4 to 6 builds tiles 4 and 5
    // and leaves 0 to 3 with their contents.
    for (int32_t i = m_tileCapacity; i < n; ++i)
        new (&grown[i]) CRoomTile();
    m_tiles = grown;
    m_tileCapacity = n;
    if (m_tileCount > n) m_tileCount = n;
    return true;
}

// ---------------------------------------------------------------- instance lists

void CRoom::Append(CInstance* instance, RoomInstanceChain& chain)
{
    // Both links are overwritten, so the instance must not be in a chain at this point.
    instance->m_roomNext = nullptr;
    instance->m_roomPrev = chain.tail;
    if (chain.tail != nullptr)
        chain.tail->m_roomNext = instance;
    else
        chain.head = instance;
    chain.tail = instance;
    ++chain.count;
}

// The caller must name the chain that really holds the instance, because the count drops in any
// case. Clearing the links is why loops that remove instances read the next one first.
void CRoom::Unchain(CInstance* instance, RoomInstanceChain& chain)
{
    if (instance->m_roomPrev != nullptr)
        instance->m_roomPrev->m_roomNext = instance->m_roomNext;
    else if (chain.head == instance)
        chain.head = instance->m_roomNext;
    if (instance->m_roomNext != nullptr)
        instance->m_roomNext->m_roomPrev = instance->m_roomPrev;
    else if (chain.tail == instance)
        chain.tail = instance->m_roomPrev;
    instance->m_roomNext = nullptr;
    instance->m_roomPrev = nullptr;
    --chain.count;
}

void CRoom::InsertByDepth(CInstance* instance)
{
    const float depth = instance->m_depth;
    CInstance* after = m_active.tail;
    // Searches from the tail and stops at an equal depth: with 0, 100, 100, 200 in the chain, a
    // new 100 goes behind the second 100. The comparison uses m_sortedDepth, the depth at
    // insertion, because m_depth can change later without moving the instance.
    while (after != nullptr && depth < after->m_sortedDepth)
        after = after->m_roomPrev;
    if (after == nullptr) {
        instance->m_roomPrev = nullptr;
        instance->m_roomNext = m_active.head;
        if (m_active.head != nullptr)
            m_active.head->m_roomPrev = instance;
        else
            m_active.tail = instance;
        m_active.head = instance;
    } else {
        instance->m_roomPrev = after;
        instance->m_roomNext = after->m_roomNext;
        if (after->m_roomNext != nullptr)
            after->m_roomNext->m_roomPrev = instance;
        else
            m_active.tail = instance;
        after->m_roomNext = instance;
    }
    instance->m_sortedDepth = depth;
    ++m_active.count;
}

namespace {

// An object type that takes no part in collisions but has an ancestor that does is marked as taking part
// because of a query, so that its instances enter the collision tree.
void FlagCollisionAncestry(int32_t objectIndex)
{
    CObjectDef* type = Object_FindByIndex(objectIndex);
    if (type == nullptr || (type->m_flags & (OBJECT_COLLISIONS | OBJECT_COLLISIONS_QUERY)) != 0) return;
    // Ends the walk even if the parent links formed a loop.
    int guard = 0;
    for (CObjectDef* p = type->m_parent; p != nullptr && guard < 100000; p = p->m_parent, ++guard) {
        if ((p->m_flags & (OBJECT_COLLISIONS | OBJECT_COLLISIONS_QUERY)) != 0) {
            type->m_flags |= OBJECT_COLLISIONS_QUERY;
            return;
        }
    }
}

} // namespace

CInstance* CRoom::CreateInstance(float x, float y, float depth, int32_t objectIndex)
{
    auto* instance = new CInstance(x, y, Room_NextInstanceId(), objectIndex, true);
    // The depth must be set before InsertByDepth picks the place in the chain.
    instance->m_depth = depth;
    if (g_roomServices.physicsCreateBody != nullptr) g_roomServices.physicsCreateBody(instance, this);
    GCObjectContainer_Add(instance);
    InsertByDepth(instance);
    CInstance_IdMapAdd(instance);
    if (g_own.placeInstance != nullptr) g_own.placeInstance(this, instance);
    // The type has to be flagged before the instance is offered to the tree, because the flag is
    // what lets its instances in.
    FlagCollisionAncestry(objectIndex);
    if (g_own.treeAddInstance != nullptr) g_own.treeAddInstance(instance);
    return instance;
}

CInstance* CRoom::CreateInstanceOnLayer(float x, float y, CRoomLayer* layer, int32_t objectIndex)
{
    // Tested before an id is drawn, so a refused call does not use one up.
    if (layer == nullptr) return nullptr;
    auto* instance = new CInstance(x, y, Room_NextInstanceId(), objectIndex, true);
    if (g_own.layerDepth != nullptr) instance->m_depth = g_own.layerDepth(layer);
    if (g_roomServices.physicsCreateBody != nullptr) g_roomServices.physicsCreateBody(instance, this);
    GCObjectContainer_Add(instance);
    InsertByDepth(instance);
    CInstance_IdMapAdd(instance);
    if (g_own.addInstanceToLayer != nullptr) g_own.addInstanceToLayer(this, layer, instance);
    FlagCollisionAncestry(objectIndex);
    if (g_own.treeAddInstance != nullptr) g_own.treeAddInstance(instance);
    return instance;
}

// Takes an instance that already has its id and depth and enters it in the container, chain, id
// map, layers and tree. Unlike CreateInstance it makes no physics body.
void CRoom::AddInstance(CInstance* instance)
{
    if (instance == nullptr) return;
    GCObjectContainer_Add(instance);
    InsertByDepth(instance);
    CInstance_IdMapAdd(instance);
    if (g_own.placeInstance != nullptr) g_own.placeInstance(this, instance);
    FlagCollisionAncestry(instance->m_objectIndex);
    if (g_own.treeAddInstance != nullptr) g_own.treeAddInstance(instance);
}

namespace {
// Instance-list blocks replaced by AddInstanceRecord. A run-time room may still share the old block of its
// template, so replaced blocks are kept until the room table is freed.
RoomInstanceList** g_retiredLists = nullptr;
int32_t g_retiredCount = 0;
int32_t g_retiredCapacity = 0;
} // namespace

// May run only when no room uses a replaced list any more. The array and both counters start from
// nothing afterwards, so retiring can begin again.
void Room_FreeRetiredLists()
{
    for (int32_t i = 0; i < g_retiredCount; ++i)
        MM_FREE(g_retiredLists[i]);
    MM_FREE(g_retiredLists);
    g_retiredLists = nullptr;
    g_retiredCount = g_retiredCapacity = 0;
}

// Adds a record, not a live instance; the instance appears when CreateRecordInstances next reads
// the list. Header, pointers and records share one block, so adding one means building a larger
// block and copying. Returns the new id, or -1 when the block cannot be allocated.
int32_t CRoom::AddInstanceRecord(float x, float y, int32_t objectIndex)
{
    int64_t count = m_instanceList != nullptr ? m_instanceList->count : 0;
    RoomInstanceList* list = Room_NewInstanceList(count + 1);
    if (list == nullptr) return -1;
    for (int64_t i = 0; i < count; ++i)
        *list->records[i] = *m_instanceList->records[i];
    RoomInstanceRecord& rec = *list->records[count];
    // Rounds towards zero, so 3.7 becomes 3 and -3.7 becomes -3.
    rec.x = static_cast<int32_t>(std::trunc(x));
    rec.y = static_cast<int32_t>(std::trunc(y));
    rec.objectIndex = objectIndex;
    rec.id = Room_NextInstanceId();
    rec.creationCode = ROOM_NO_CODE;
    rec.preCreateCode = ROOM_NO_CODE;
    rec.xscale = 1.0f;
    rec.yscale = 1.0f;
    rec.imageSpeed = 1.0f;
    rec.imageFrame = 0;
    rec.colour = 0xFFFFFFFF;
    rec.rotation = 0.0f;
    // A borrowed list belongs to another record and is just let go. An owned one is retired, since
    // rooms copied from this record may still point to it. The array of retired blocks starts at 8
    // places and doubles.
    if (m_instanceList != nullptr && m_freeInstanceList) {
        {
            if (g_retiredCount == g_retiredCapacity) {
                int32_t capacity = g_retiredCapacity == 0 ? 8 : g_retiredCapacity * 2;
                auto* grown = static_cast<RoomInstanceList**>(
                    MM_REALLOC(g_retiredLists, sizeof(RoomInstanceList*) * static_cast<size_t>(capacity)));
                if (grown != nullptr) {
                    g_retiredLists = grown;
                    g_retiredCapacity = capacity;
                }
            }
            if (g_retiredCount < g_retiredCapacity) g_retiredLists[g_retiredCount++] = m_instanceList;
        }
    }
    m_instanceList = list;
    m_freeInstanceList = true;
    if (m_entry != nullptr) m_entry->instancesOffset = m_entry->instancesOffset != 0 ? m_entry->instancesOffset : 1;
    return rec.id;
}

// Leaves the room chain and the container to the caller. The layer routine and the id map come
// first, while the instance still has the object type link that Unlink takes away.
void CRoom::TakeOutOfRoom(CInstance* instance)
{
    if (g_own.removeInstance != nullptr) g_own.removeInstance(this, instance);
    CInstance_IdMapRemove(instance);
    instance->Unlink();
}

void CRoom::RemoveDeadInstances()
{
    int32_t n = Room_RemovalCount;
    const int32_t atStart = n;
    // For more than 250 removals the tree is dropped once here and built again at the end, instead
    // of losing its entries one by one. The test at the end uses atStart because n has been
    // counted down by then.
    if (n > 250 && g_own.treeDelete != nullptr) g_own.treeDelete();
    if (n > 0) {
        for (CInstance* i = m_active.head; i != nullptr && n > 0;) {
            CInstance* next = i->m_roomNext;
            if (i->Has(INSTANCE_DOOMED) && !i->Has(INSTANCE_DEACTIVATED_APPLIED)) {
                TakeOutOfRoom(i);
                // Unchain still uses the instance after this call, so the container must not free
                // its memory at once.
                GCObjectContainer_Remove(i);
                Unchain(i, m_active);
                --n;
            }
            i = next;
        }
    }
    if (n > 0) {
        for (CInstance* i = m_deactivated.head; i != nullptr && n > 0;) {
            CInstance* next = i->m_roomNext;
            if (i->Has(INSTANCE_DOOMED)) {
                TakeOutOfRoom(i);
                GCObjectContainer_Remove(i);
                Unchain(i, m_deactivated);
                --n;
            }
            i = next;
        }
    }
    if (atStart > 250 && g_own.treeRebuild != nullptr) g_own.treeRebuild();
    Room_RemovalCount = 0;
}

// INSTANCE_DEACTIVATED says what is wanted, and INSTANCE_DEACTIVATED_APPLIED says which chain
// holds the instance; this method brings the two into line. Changing the wanted bit while a loop
// runs over a chain therefore moves nothing until this is called.
void CRoom::UpdateActivation()
{
    const InstanceServices& services = Instance_Services();
    for (CInstance* i = m_deactivated.head; i != nullptr;) {
        CInstance* next = i->m_roomNext;
        if (!i->Has(INSTANCE_DEACTIVATED)) {
            Unchain(i, m_deactivated);
            // Sorted in afresh by the present m_depth, so a depth changed during deactivation
            // takes effect now.
            InsertByDepth(i);
            i->m_instanceFlags &= ~INSTANCE_DEACTIVATED_APPLIED;
            if (i->m_objectType != nullptr && services.typeAddInstance != nullptr)
                services.typeAddInstance(i->m_objectType, i);
            if (g_own.moveInstanceElement != nullptr) g_own.moveInstanceElement(this, i, true);
        }
        i = next;
    }
    // Instances just brought back are walked again here but stay, since their deactivated bit is
    // clear. Those moved out also leave their type's instance lists until they return.
    for (CInstance* i = m_active.head; i != nullptr;) {
        CInstance* next = i->m_roomNext;
        if (i->Has(INSTANCE_DEACTIVATED)) {
            Unchain(i, m_active);
            Append(i, m_deactivated);
            if (i->m_objectType != nullptr && services.typeRemoveInstance != nullptr)
                services.typeRemoveInstance(i->m_objectType, i);
            i->m_instanceFlags |= INSTANCE_DEACTIVATED_APPLIED;
            if (g_own.moveInstanceElement != nullptr) g_own.moveInstanceElement(this, i, false);
        }
        i = next;
    }
}

void CRoom::UpdateSpriteElements()
{
    if (NewerTool() && g_own.updateSpriteElements != nullptr) g_own.updateSpriteElements(this);
}

void CRoom::ScrollBackgrounds()
{
    for (auto* background : m_backgrounds) {
        // Clear leaves null entries behind.
        if (background == nullptr) continue;
        background->x += background->hspeed;
        background->y += background->vspeed;
    }
}

void CRoom::RemoveInstance(CInstance* instance, bool leaveContainer)
{
    if (instance == nullptr) return;
    TakeOutOfRoom(instance);
    // Despite its name, a true leaveContainer takes the instance out of the container.
    // DetachPersistentInstance passes false because its instance lives on in another room.
    if (leaveContainer) GCObjectContainer_Remove(instance);
    // The list that holds the instance is the one its held-in-deactivated-list bit names (the deactivated bit
    // alone may have changed since the lists were last updated).
    RoomInstanceChain& chain = instance->Has(INSTANCE_DEACTIVATED_APPLIED) ? m_deactivated : m_active;
    // The chain is searched first because Unchain lowers the count even for an instance that is
    // not in it.
    bool linked = false;
    for (CInstance* i = chain.head; i != nullptr; i = i->m_roomNext)
        if (i == instance) {
            linked = true;
            break;
        }
    if (linked) Unchain(instance, chain);
}

void CRoom::DetachPersistentInstance(CInstance* instance)
{
    if (instance == nullptr) return;
    RemoveInstance(instance, false);
    // Unlink took the instance off its object type's lists and link; the link comes back, and the next room's start
    // files the carried instance into its type's lists again (once: filing it here as well made it run and count
    // twice from then on).
    const InstanceServices& services = Instance_Services();
    InstanceObjectTypeInfo info;
    // If the type is no longer found, the link stays as Unlink left it.
    if (services.getObjectType != nullptr && services.getObjectType(instance->m_objectIndex, &info))
        instance->m_objectType = info.type;
}

// Searches both chains instead of trusting the flag bits, and touches nothing but the chain and
// the container: the id map, layers and type lists keep the instance. An instance in neither chain
// is ignored.
void CRoom::UnlinkInstance(CInstance* instance)
{
    for (RoomInstanceChain* chain : {&m_active, &m_deactivated}) {
        for (CInstance* i = chain->head; i != nullptr; i = i->m_roomNext) {
            if (i == instance) {
                Unchain(instance, *chain);
                GCObjectContainer_Remove(instance);
                return;
            }
        }
    }
}

void CRoom::CleanUpPersistentInstances()
{
    for (CInstance* i = m_active.head; i != nullptr;) {
        CInstance* next = i->m_roomNext;
        if (i->Has(INSTANCE_PERSISTENT)) PerformEventSafe(i, i, EVENT_CLEANUP, 0);
        i = next;
    }
}

// Takes out persistent instances too, so those that should survive must be detached beforehand.
// Links are cleared one by one and the chain is emptied as a whole at the end, which saves an
// Unchain for each.
void CRoom::DestroyActiveInstances()
{
    for (CInstance* i = m_active.head; i != nullptr;) {
        CInstance* next = i->m_roomNext;
        TakeOutOfRoom(i);
        GCObjectContainer_Remove(i);
        i->m_roomNext = i->m_roomPrev = nullptr;
        // Otherwise the pending lists could still name an instance that no longer belongs to a
        // room.
        Instance_RemoveFromPendingLists(i);
        i = next;
    }
    m_active = RoomInstanceChain{};
}

// Works like the active version, on the chain that UpdateActivation fills. Here too the next
// pointer is read first, because the links are cleared inside the loop.
void CRoom::DestroyDeactivatedInstances()
{
    for (CInstance* i = m_deactivated.head; i != nullptr;) {
        CInstance* next = i->m_roomNext;
        TakeOutOfRoom(i);
        GCObjectContainer_Remove(i);
        i->m_roomNext = i->m_roomPrev = nullptr;
        i = next;
    }
    m_deactivated = RoomInstanceChain{};
}
