// A room of the game: its size, speed, colour, eight legacy backgrounds and eight views, creation code, physics
// settings, the two instance lists (active, kept in ascending depth, and deactivated), legacy tiles and, in data
// files of the newer tool version, its layers and the id maps that find them.
//
// The same record serves twice: the room table (RoomTable.h) holds one template per ROOM entry, which never runs;
// room start makes a run-time copy of the template with CRoom::CopyFrom, and the current room (Run_Room) is the
// run-time record the step, the drawing and the built-ins act on.
//
// Sequences, backgrounds and physics worlds stand above room and are reached through the routines of
// RoomServices.h; the collision tree and the layers are room's own (RoomOwnRoutines.h, which tests may replace).
#pragma once

#include <cstdint>

#include "room/Layers.h"

class CInstance;
class CCode;
class CRoomLayer;

// ---------------------------------------------------------------- records of a room

// A legacy background slot.
struct CRoomBackground
{
    bool visible = false;
    bool foreground = false;
    int32_t backgroundIndex = -1;
    float x = 0.0f;
    float y = 0.0f;
    bool tileHorizontally = true;
    bool tileVertically = true;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

// One of the eight views.
struct CRoomView
{
    bool visible = false;
    float viewX = 0.0f;
    float viewY = 0.0f;
    float viewWidth = 640.0f;
    float viewHeight = 480.0f;
    int32_t portX = 0;
    int32_t portY = 0;
    int32_t portWidth = 640;
    int32_t portHeight = 480;
    float angle = 0.0f;
    int32_t borderX = 32;
    int32_t borderY = 32;
    int32_t speedX = -1;
    int32_t speedY = -1;
    int32_t followedObject = -1;
    int32_t surfaceId = -1; // -1: the view draws to its port
    int32_t cameraId = -1;  // set only in data files of the newer tool version

    // Back to the defaults above; the surface id keeps its value, the camera id is reset only when asked.
    void Reset(bool resetCamera);
};

// One run-time legacy tile.
struct CRoomTile
{
    float x = 0.0f;
    float y = 0.0f;
    int32_t backgroundIndex = -1;
    int32_t sourceLeft = 0;
    int32_t sourceTop = 0;
    int32_t width = 0;
    int32_t height = 0;
    float depth = 0.0f;
    int32_t id = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    bool visible = true;
};

// The 48-byte instance record of a ROOM entry. In a room the two code fields hold run-time code slots
// (Code_GetEntry), ROOM_NO_CODE for none.
struct RoomInstanceRecord
{
    int32_t x;
    int32_t y;
    int32_t objectIndex;
    int32_t id;
    int32_t creationCode;
    float xscale;
    float yscale;
    float imageSpeed;
    int32_t imageFrame;
    uint32_t colour; // blend colour in the low 24 bits, alpha in the top byte
    float rotation;  // degrees
    int32_t preCreateCode;
};
static_assert(sizeof(RoomInstanceRecord) == 48, "instance records are 48 bytes");

// The 48-byte tile record of a ROOM entry.
struct RoomTileRecord
{
    int32_t x;
    int32_t y;
    int32_t backgroundIndex;
    int32_t sourceLeft;
    int32_t sourceTop;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t id;
    float xscale;
    float yscale;
    uint32_t colour;
};
static_assert(sizeof(RoomTileRecord) == 48, "tile records are 48 bytes");

// A code slot that names no code: records added at run time hold it, so they run no creation code.
constexpr int32_t ROOM_NO_CODE = -1;

// A list of records: the count, then that many pointers to the records. One block holds the pointers and the
// records they point at.
template <typename Record> struct RoomRecordList
{
    int64_t count;
    Record** records;
};
using RoomInstanceList = RoomRecordList<RoomInstanceRecord>;
using RoomTileList = RoomRecordList<RoomTileRecord>;

// What a room keeps of its ROOM entry (or the header that stands in for one in a room made at run time).
struct RoomEntry
{
    uint32_t fileOffset = 0; // 0: made at run time
    int32_t speed = 30;
    uint16_t flags = 0;
    int16_t format = 0;
    uint32_t instancesOffset = 0; // non-zero in a run-time header
    uint32_t tilesOffset = 0;
    uint32_t layersOffset = 0;    // format 2 or more
    uint32_t sequencesOffset = 0; // format 3 or more
};

// The two instance lists of a room, linked through CInstance::m_roomNext / m_roomPrev.
struct RoomInstanceChain
{
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int32_t count = 0;
};

// ---------------------------------------------------------------- the room

class CRoom
{
public:
    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // ---- lifecycle
    // Every field back to its default; destroys both instance lists; frees the created-instance ids, the tile
    // array, the layers and the map slots; the entry, list, caption and creation code text pointers are dropped
    // without freeing. Rebuilds an empty collision tree.
    void Reset();
    // Releases a run-time room: CleanUp events (newer tool version) on the live, non-persistent instances; the
    // `carried` instances (persistent ones going to the next room) are taken out of the room, kept alive;
    // owned lists, caption and creation code text are freed; Reset. The record can be deleted afterwards.
    void Clear(CInstance* const* carried = nullptr, int32_t carriedCount = 0);
    // Fills the room from a ROOM entry at an absolute image offset. False (with a load error) when the entry
    // or anything it points at does not fit in the image.
    bool Load(uint32_t entryOffset);
    // Gives a room made at run time its own empty entry header and lists (room_add).
    void InitNewRoom();
    // Makes this room a copy of `source`: settings, backgrounds, views, layers; shared or owned copies of the
    // entry and lists (m_ownsLists); with createInstances, one instance per instance record (records of a
    // negative object and records whose id names a carried-over instance are skipped; the ids of the created
    // instances go to m_createdIds in order) and the run-time tiles; then copies of the source's instances.
    void CopyFrom(const CRoom* source, bool reset, bool createInstances);

    // ---- instances
    CInstance* CreateInstance(float x, float y, float depth, int32_t objectIndex);
    // Null when the layer is null.
    CInstance* CreateInstanceOnLayer(float x, float y, CRoomLayer* layer, int32_t objectIndex);
    // Adds an instance made elsewhere (for example by copying) to the room.
    void AddInstance(CInstance* instance);
    // Appends an instance record (room_instance_add); returns its id. The record runs no code.
    int32_t AddInstanceRecord(float x, float y, int32_t objectIndex);
    // Links the instance into the active list by depth: after the last instance whose sorted depth is at or below
    // its depth; the head holds the lowest depth, and equal depths stay in creation order.
    void InsertByDepth(CInstance* instance);
    // Takes every instance flagged for removal out of the room (more than 250: the collision tree is dropped
    // and rebuilt once).
    void RemoveDeadInstances();
    // Moves instances whose deactivated bit changed between the two lists.
    void UpdateActivation();
    void UpdateSpriteElements();
    void ScrollBackgrounds();
    void RemoveInstance(CInstance* instance, bool leaveContainer);
    void DetachPersistentInstance(CInstance* instance);
    void UnlinkInstance(CInstance* instance);
    void CleanUpPersistentInstances();
    void DestroyActiveInstances();
    void DestroyDeactivatedInstances();

    // ---- tiles
    // The tile array becomes exactly n records (freed for 0). False when memory ran out (the array is kept).
    bool SetTileCapacity(int32_t n);

    // Walks an instance list head to tail.
    CInstance* ActiveHead() const { return m_active.head; }
    CInstance* ActiveTail() const { return m_active.tail; }
    int32_t ActiveCount() const { return m_active.count; }
    CInstance* DeactivatedHead() const { return m_deactivated.head; }
    int32_t DeactivatedCount() const { return m_deactivated.count; }

    // ---- fields
    int32_t m_lastTileIndex = -1;
    char* m_caption = nullptr;
    int32_t m_speed = 30;
    int32_t m_width = 640;
    int32_t m_height = 480;
    bool m_persistent = false;
    uint32_t m_colour = 0xC0C0C0;
    bool m_showColour = true;
    CRoomBackground* m_backgrounds[8] = {};
    bool m_viewsEnabled = false;
    bool m_clearViewBackground = false;
    bool m_clearDisplayBuffer = false;
    CRoomView* m_views[8] = {};
    char* m_creationCodeText = nullptr;
    CCode* m_creationCode = nullptr;
    bool m_physicsWorld = false;
    int32_t m_gravityX = 0;
    int32_t m_gravityY = 0;
    float m_pixelsToMetres = 0.0f;
    RoomInstanceChain m_active;
    RoomInstanceChain m_deactivated;
    int32_t* m_createdIds = nullptr; // ids of the instances CopyFrom created, in order; room start frees it
    int32_t m_createdIdCount = 0;
    RoomEntry* m_entry = nullptr;
    void* m_physics = nullptr; // the physics world, owned
    int32_t m_tileCount = 0;
    int32_t m_tileCapacity = 0;
    CRoomTile* m_tiles = nullptr;
    RoomTileList* m_tileList = nullptr;
    RoomInstanceList* m_instanceList = nullptr;
    char* m_name = nullptr;
    bool m_ownsLists = false; // the entry header and both lists are this room's own
    // The layers with their id maps, element cache, sequence-element and effect-layer ids.
    CRoomLayers m_layers;

    // Frees the created-instance ids (room start calls it once it has run them).
    void FreeCreatedIds();

private:
    // The steps of Load: the entry header (its fields, texts and physics world; the entry, or null after a load
    // error), then one reader per list. Each is false after a load error.
    const uint8_t* LoadHeader(uint32_t entryOffset, int32_t index);
    bool LoadBackgrounds(uint32_t listOffset, int32_t index);
    bool LoadViews(uint32_t listOffset, int32_t index);
    bool LoadInstances(int32_t index);
    bool LoadTiles(int32_t index);
    bool LoadLayersAndSequences(int32_t index);
    // The steps of CopyFrom: settings, backgrounds, views with their cameras, physics world and layers; the entry
    // and lists, shared or owned; the instances of the instance records and the tiles of the tile records; or the
    // source's run-time tiles; then copies of the source's instances.
    void CopySettings(const CRoom* source);
    void CopyEntryAndLists(const CRoom* source);
    void CreateRecordInstances();
    void CreateRecordTiles(const CRoom* source);
    void CopyRunTimeTiles(const CRoom* source);
    void CopyInstancesOf(const CRoom* source);

    void Unchain(CInstance* instance, RoomInstanceChain& chain);
    void Append(CInstance* instance, RoomInstanceChain& chain);
    void TakeOutOfRoom(CInstance* instance);
    void FreeOwnLists();
    void ReleaseTexts();
    // What this record made itself and frees (Load, InitNewRoom, owned copies, AddInstanceRecord); a record
    // that shares another's entry and lists frees none of them.
    bool m_freeEntry = false;
    bool m_freeInstanceList = false;
    bool m_freeTileList = false;
};

// The room being played; null before the first room starts and after the game ends.
extern CRoom* Run_Room;

// The last instance id and last tile id handed out: a new instance or tile takes the counter plus one.
extern int32_t Room_LastInstanceId;
extern int32_t Room_LastTileId;
// Instances flagged for removal since the last cleanup (instance destruction raises it).
extern int32_t Room_RemovalCount;
// Hands out the next instance id (the counter advances).
int32_t Room_NextInstanceId();
