/*
 * Turns the ROOM chunk into CRoom templates held by the room table, and the room order of GEN8
 * into a stored list of indexes. Room_Load first fixes the byte range that records may occupy,
 * then runs CRoom::Load for each non-empty entry: the header, then backgrounds, views, instances,
 * tiles, layers and sequences. Lists pass through CheckList before a record is read, so the field
 * reads carry no checks of their own. The record range, the index of the room being read and the
 * current chunk are shared globals, so two loads must not overlap.
 */
#include "room/RoomChunks.h"

#include <cmath>
#include <cstring>

#include "core/CStringRoutines.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "datafile/ChunkReading.h"
#include "datafile/GeneralInfo.h"
#include "room/Cameras.h"
#include "room/Room.h"
#include "room/RoomInternal.h"
#include "room/RoomOwnRoutines.h"
#include "room/RoomServices.h"
#include "room/RoomTable.h"
#include "script/CodeTable.h"

namespace {

// Each size reaches the end of the last field its loader reads, here offset 36 plus 4 bytes.
// CheckList proves only this many bytes, so reading a further field means raising the size too.
constexpr uint32_t BACKGROUND_RECORD_SIZE = 40;
constexpr uint32_t VIEW_RECORD_SIZE = 56;
// Shared by instances and tiles, whose last field starts at 44 in both.
constexpr uint32_t ITEM_RECORD_SIZE = 48;
constexpr uint32_t ROOM_SLOTS = 8;

int32_t I32(const uint8_t* p)
{
    return static_cast<int32_t>(GameData_U32(p));
}

float F32(const uint8_t* p)
{
    // The bits are copied rather than cast through a pointer, which would break the aliasing
    // rules; 0x3F800000 becomes 1.0.
    uint32_t bits = GameData_U32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Whole number toward zero; values outside int32 (and NaN) saturate instead of being undefined.
int32_t Truncate(float value)
{
    if (std::isnan(value)) return 0;
    // The limits are compared as doubles because a float cannot hold 2147483647 exactly. 2.9 gives
    // 2, -2.9 gives -2 and 3e9 gives INT32_MAX.
    double t = std::trunc(static_cast<double>(value));
    if (t >= 2147483647.0) return INT32_MAX;
    if (t <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(t);
}

// The part of the file the ROOM records may occupy: the chunk being read (the whole image when the payload does
// not lie inside it). Texts are looked up in the whole file.
uint32_t g_recordsBegin = 0;
// One past the last usable byte, in 64 bits so that begin plus length cannot wrap.
uint64_t g_recordsEnd = 0;

// Must run before InRecords is used for a chunk. A payload at image offset 1000 with length 500
// gives the range 1000 up to, but not including, 1500.
void SetRecordRange(const uint8_t* payload, uint32_t length)
{
    const uint8_t* image = GameData_Image();
    const uint32_t size = GameData_ImageSize();
    if (image != nullptr && payload >= image && payload + length <= image + size) {
        g_recordsBegin = static_cast<uint32_t>(payload - image);
        g_recordsEnd = static_cast<uint64_t>(g_recordsBegin) + length;
    } else {
        g_recordsBegin = 0;
        g_recordsEnd = size;
    }
}

// The sum is taken in 64 bits because `bytes` is. With a range of 1000 to 1500, 40 bytes at 1460
// pass and 40 bytes at 1461 fail.
bool InRecords(uint32_t offset, uint64_t bytes)
{
    return GameData_RangeValid(offset, bytes) && offset >= g_recordsBegin && offset + bytes <= g_recordsEnd;
}

// A list {count, count offsets} at an absolute image offset: checks that the count and every offset fit in the
// image and that each record (of `recordSize` bytes) lies inside it. Offset 0 is an empty list; a record offset
// of 0 is a missing record. On success `*count` is the list's count and `*at` its first offset.
bool CheckList(uint32_t listOffset, uint32_t recordSize, const char* what, int32_t room, uint32_t* count,
               const uint8_t** at)
{
    *count = 0;
    *at = nullptr;
    if (listOffset == 0) return true;
    // The count word itself has to be in range before it can be read.
    if (!InRecords(listOffset, 4)) {
        GameData_SetLoadError("ROOM: room %d: the %s list lies outside the ROOM chunk", room, what);
        return false;
    }
    const uint8_t* image = GameData_Image();
    uint32_t n = GameData_U32(image + listOffset);
    // The 64-bit factors matter: a count of 0x40000000 needs 4 + 2^32 bytes, which would wrap to 4
    // in 32 bits and pass.
    if (!InRecords(listOffset, 4ull + 4ull * n)) {
        GameData_SetLoadError("ROOM: room %d: the %s list of %u entries does not fit in the ROOM chunk", room, what, n);
        return false;
    }
    const uint8_t* offsets = image + listOffset + 4;
    // The whole list is checked, even entries a caller will not read: a bad ninth background still
    // fails the room.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t record = GameData_U32(offsets + 4 * i);
        if (record != 0 && !InRecords(record, recordSize)) {
            GameData_SetLoadError("ROOM: room %d: %s %u lies outside the ROOM chunk", room, what, i);
            return false;
        }
    }
    *count = n;
    *at = offsets;
    return true;
}

// `i` must be below the count CheckList returned. Callers have to test for null, since CheckList
// lets zero offsets through.
const uint8_t* Record(const uint8_t* offsets, uint32_t i)
{
    uint32_t at = GameData_U32(offsets + 4 * i);
    return at != 0 ? GameData_Image() + at : nullptr;
}

// The run-time code slot of a code index in the file (ROOM_NO_CODE for -1 or when the table could not grow).
int32_t CodeSlot(int32_t codeIndex)
{
    // Tested first so that "no code" adds no entry to the code table.
    if (codeIndex == -1) return ROOM_NO_CODE;
    int32_t slot = Code_AddEntry(codeIndex, CODE_KIND_CODE);
    return slot >= 0 ? slot : ROOM_NO_CODE;
}

// Carries the table index into CRoom::Load, which receives only an offset; the readers use it in
// their messages. It is -1 between rooms.
int32_t g_loadingIndex = -1;

} // namespace

// The header must come first: it sets m_entry, from which the later readers take their list
// offsets, and the room size that stretched backgrounds need. The && chain stops at the first
// failure and leaves the room partly filled, for Room_Load to delete.
bool CRoom::Load(uint32_t entryOffset)
{
    Reset();
    const int32_t index = g_loadingIndex;
    const uint8_t* e = LoadHeader(entryOffset, index);
    if (e == nullptr) return false;
    return LoadBackgrounds(GameData_U32(e + 40), index) && LoadViews(GameData_U32(e + 44), index) &&
           LoadInstances(index) && LoadTiles(index) && LoadLayersAndSequences(index);
}

// Checks and reads the fixed part of an entry. The result points into the image, so nobody frees
// it; null means a load error was set.
const uint8_t* CRoom::LoadHeader(uint32_t entryOffset, int32_t index)
{
    const GeneralInfo& info = GeneralInfo_Get();
    const RoomServices& services = Room_Services();
    // The format ends at byte 40 (offset 38 plus 2), so this much must be present before the full
    // size can be worked out.
    if (!InRecords(entryOffset, 40)) {
        GameData_SetLoadError("ROOM: room %d: the entry lies outside the ROOM chunk", index);
        return nullptr;
    }
    const uint8_t* e = GameData_Image() + entryOffset;
    const int16_t format = static_cast<int16_t>(GameData_U16(e + 38));
    // The size follows the last field that will be read: the tile offset at 52 needs 56, the
    // physics scale at 84 needs 88, the layer offset at 88 needs 92 and the sequence offset at 92
    // needs 96. The tests run upward so the largest applies: bytecode 6 with format 3 gives 96.
    uint32_t need = 56;
    if (info.bytecodeVersion >= 6) need = 88;
    if (format >= 2) need = 92;
    if (format >= 3) need = 96;
    if (!InRecords(entryOffset, need)) {
        GameData_SetLoadError("ROOM: room %d: the entry of %u bytes does not fit in the ROOM chunk", index, need);
        return nullptr;
    }

    const char* name = nullptr;
    const char* caption = nullptr;
    // Both texts are checked before the RoomEntry is allocated, so this failure has nothing to
    // free.
    if (!GameData_ReadString(GameData_U32(e + 0), &name) || !GameData_ReadString(GameData_U32(e + 4), &caption)) {
        GameData_SetLoadError("ROOM: room %d: a name or caption points outside the file", index);
        return nullptr;
    }
    auto* entry = new RoomEntry();
    entry->fileOffset = entryOffset;
    entry->speed = I32(e + 16);
    entry->flags = GameData_U16(e + 36);
    entry->format = format;
    entry->instancesOffset = GameData_U32(e + 48);
    entry->tilesOffset = GameData_U32(e + 52);
    // Older formats get 0, because bytes 88 to 95 may lie beyond the entry size checked above.
    entry->layersOffset = format >= 2 ? GameData_U32(e + 88) : 0;
    entry->sequencesOffset = format >= 3 ? GameData_U32(e + 92) : 0;
    m_entry = entry;
    // Marks the entry as the room's own to free.
    m_freeEntry = true;

    MM_FREE(m_name);
    m_name = VM_StrDup(name);
    m_caption = VM_StrDup(caption);
    m_width = I32(e + 8);
    m_height = I32(e + 12);
    m_speed = I32(e + 16);
    m_persistent = GameData_U32(e + 20) != 0;
    m_colour = GameData_U32(e + 24);
    m_showColour = GameData_U32(e + 28) != 0;
    m_creationCodeText = VM_StrDup("");
    const int32_t creation = I32(e + 32);
    m_creationCode = creation == -1 ? nullptr : Code_GetEntry(CodeSlot(creation));
    m_viewsEnabled = (entry->flags & 1) != 0;
    m_clearViewBackground = (entry->flags & 2) != 0;
    // This bit is inverted: when set, it turns clearing off. Flags of 5 enable views, leave the
    // view background uncleared and leave the display buffer uncleared.
    m_clearDisplayBuffer = (entry->flags & 4) == 0;

    m_physicsWorld = false;
    // These fields are covered by the size check only from bytecode 6 on. Gravity loses its
    // fraction, so -9.8 is kept as -9.
    if (info.bytecodeVersion >= 6) {
        m_physicsWorld = GameData_U32(e + 56) != 0;
        m_gravityX = Truncate(F32(e + 76));
        m_gravityY = Truncate(F32(e + 80));
        m_pixelsToMetres = F32(e + 84);
    }
    // Without the service the room still reports a physics world, but no world is created here.
    if (m_physicsWorld && services.physicsCreate != nullptr)
        m_physics = services.physicsCreate(m_pixelsToMetres, m_speed, static_cast<float>(m_gravityX),
                                           static_cast<float>(m_gravityY));
    return e;
}

bool CRoom::LoadBackgrounds(uint32_t listOffset, int32_t index)
{
    const RoomServices& services = Room_Services();
    // A room has eight slots; a longer list fills those and the rest is not read.
    uint32_t count = 0;
    const uint8_t* list = nullptr;
    if (!CheckList(listOffset, BACKGROUND_RECORD_SIZE, "background", index, &count, &list)) return false;
    if (count > ROOM_SLOTS)
        DebugConsole->Output("Room %d: %u backgrounds, only the first %u are read\n", index, count, ROOM_SLOTS);
    for (uint32_t k = 0; k < count && k < ROOM_SLOTS; ++k) {
        const uint8_t* r = Record(list, k);
        // The slot keeps the values it had, and later records keep their own slot numbers.
        if (r == nullptr) continue;
        CRoomBackground& b = *m_backgrounds[k];
        b.visible = GameData_U32(r + 0) != 0;
        b.foreground = GameData_U32(r + 4) != 0;
        b.backgroundIndex = I32(r + 8);
        b.x = static_cast<float>(I32(r + 12));
        b.y = static_cast<float>(I32(r + 16));
        b.tileHorizontally = GameData_U32(r + 20) != 0;
        b.tileVertically = GameData_U32(r + 24) != 0;
        b.hspeed = static_cast<float>(I32(r + 28));
        b.vspeed = static_cast<float>(I32(r + 32));
        b.blend = 0xFFFFFF;
        b.alpha = 1.0f;
        int32_t w = 0, h = 0;
        // A non-zero last field stretches the image over the room: a room 1024 wide with a
        // background 256 wide gets an xscale of 4. A size of 0 leaves that scale alone instead of
        // dividing by zero.
        if (GameData_U32(r + 36) != 0 && services.backgroundSize != nullptr &&
            services.backgroundSize(b.backgroundIndex, &w, &h)) {
            if (w > 0) b.xscale = static_cast<float>(m_width) / static_cast<float>(w);
            if (h > 0) b.yscale = static_cast<float>(m_height) / static_cast<float>(h);
        }
    }
    return true;
}

// Fills the view slots by position, as for backgrounds, and with the newer tool also makes one
// camera for each view record read, visible or not.
bool CRoom::LoadViews(uint32_t listOffset, int32_t index)
{
    const GeneralInfo& info = GeneralInfo_Get();
    uint32_t count = 0;
    const uint8_t* list = nullptr;
    if (!CheckList(listOffset, VIEW_RECORD_SIZE, "view", index, &count, &list)) return false;
    if (count > ROOM_SLOTS)
        DebugConsole->Output("Room %d: %u views, only the first %u are read\n", index, count, ROOM_SLOTS);
    for (uint32_t k = 0; k < count && k < ROOM_SLOTS; ++k) {
        const uint8_t* r = Record(list, k);
        if (r == nullptr) continue;
        CRoomView& v = *m_views[k];
        v.visible = GameData_U32(r + 0) != 0;
        v.viewX = static_cast<float>(I32(r + 4));
        v.viewY = static_cast<float>(I32(r + 8));
        v.viewWidth = static_cast<float>(I32(r + 12));
        v.viewHeight = static_cast<float>(I32(r + 16));
        v.portX = I32(r + 20);
        v.portY = I32(r + 24);
        v.portWidth = I32(r + 28);
        v.portHeight = I32(r + 32);
        v.angle = 0.0f;
        v.borderX = I32(r + 36);
        v.borderY = I32(r + 40);
        v.speedX = I32(r + 44);
        v.speedY = I32(r + 48);
        v.followedObject = I32(r + 52);
        if (info.newerTool) {
            // Position and size come from the record's integers again, not from the floats in `v`,
            // which lose exactness above 16777216.
            CameraViewSource source{I32(r + 4), I32(r + 8), I32(r + 12), I32(r + 16),     v.speedX,
                                    v.speedY,   v.borderX,  v.borderY,   v.followedObject};
            CViewCamera* camera = g_CameraManager.CreateFromRoomView(&source);
            v.cameraId = camera != nullptr ? camera->m_id : -1;
        }
    }
    return true;
}

// Copies the instance records into a block the room owns, closing the gaps left by missing ones.
bool CRoom::LoadInstances(int32_t index)
{
    uint32_t count = 0;
    const uint8_t* list = nullptr;
    if (!CheckList(m_entry->instancesOffset, ITEM_RECORD_SIZE, "instance", index, &count, &list)) return false;
    // No list is made for an empty room, so m_instanceList stays as Reset left it; LoadTiles
    // differs here.
    if (count == 0) return true;
    RoomInstanceList* instances = Room_NewInstanceList(count);
    if (instances == nullptr) {
        GameData_SetLoadError("ROOM: room %d: out of memory for %u instances", index, count);
        return false;
    }
    int64_t kept = 0;
    for (uint32_t k = 0; k < count; ++k) {
        // `k` walks the file and `kept` the result: offsets {A, 0, B} fill records 0 and 1, and
        // the count becomes 2.
        const uint8_t* r = Record(list, k);
        if (r == nullptr) continue; // a missing record creates nothing
        RoomInstanceRecord& rec = *instances->records[kept++];
        // The raw copy needs RoomInstanceRecord to hold at least 48 bytes. The decoded fields then
        // replace it; the two code fields in particular change meaning, from code indexes in the
        // file to run-time slots.
        std::memcpy(&rec, r, ITEM_RECORD_SIZE);
        rec.x = I32(r + 0);
        rec.y = I32(r + 4);
        rec.objectIndex = I32(r + 8);
        rec.id = I32(r + 12);
        rec.creationCode = CodeSlot(I32(r + 16));
        rec.xscale = F32(r + 20);
        rec.yscale = F32(r + 24);
        rec.imageSpeed = F32(r + 28);
        rec.imageFrame = I32(r + 32);
        rec.colour = GameData_U32(r + 36);
        rec.rotation = F32(r + 40);
        rec.preCreateCode = CodeSlot(I32(r + 44));
    }
    // Lowered to the records filled; the block still has room for the original count.
    instances->count = kept;
    m_instanceList = instances;
    m_freeInstanceList = true;
    return true;
}

// Works like LoadInstances, but makes a list even for zero tiles, so m_tileList is set after every
// success.
bool CRoom::LoadTiles(int32_t index)
{
    uint32_t count = 0;
    const uint8_t* list = nullptr;
    if (!CheckList(m_entry->tilesOffset, ITEM_RECORD_SIZE, "tile", index, &count, &list)) return false;
    RoomTileList* tiles = Room_NewTileList(count);
    if (tiles == nullptr) {
        GameData_SetLoadError("ROOM: room %d: out of memory for %u tiles", index, count);
        return false;
    }
    int64_t keptTiles = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* r = Record(list, k);
        if (r == nullptr) continue;
        RoomTileRecord& rec = *tiles->records[keptTiles++];
        rec.x = I32(r + 0);
        rec.y = I32(r + 4);
        rec.backgroundIndex = I32(r + 8);
        rec.sourceLeft = I32(r + 12);
        rec.sourceTop = I32(r + 16);
        rec.width = I32(r + 20);
        rec.height = I32(r + 24);
        rec.depth = I32(r + 28);
        rec.id = I32(r + 32);
        rec.xscale = F32(r + 36);
        rec.yscale = F32(r + 40);
        rec.colour = GameData_U32(r + 44);
    }
    tiles->count = keptTiles;
    m_tileList = tiles;
    m_freeTileList = true;
    m_tileCount = static_cast<int32_t>(keptTiles);
    return true;
}

// Passes the offsets saved by LoadHeader to the layer and sequence readers. A routine that is not
// installed is skipped and counts as success.
bool CRoom::LoadLayersAndSequences(int32_t index)
{
    const RoomServices& services = Room_Services();
    const RoomOwnRoutines& own = Room_OwnRoutines();
    const RoomEntry* entry = m_entry;
    if (entry->format >= 2 && own.loadRoomLayers != nullptr && !own.loadRoomLayers(this, entry->layersOffset)) {
        // The general message is used only when the routine left none, so a more exact one
        // survives.
        if (GameData_LastError().empty()) GameData_SetLoadError("ROOM: room %d: damaged layer records", index);
        return false;
    }
    if (entry->format >= 3 && services.loadRoomSequences != nullptr &&
        !services.loadRoomSequences(this, entry->sequencesOffset)) {
        if (GameData_LastError().empty()) GameData_SetLoadError("ROOM: room %d: damaged sequence list", index);
        return false;
    }
    return true;
}

namespace {
// Non-null only while Room_Load runs; Room_LoadingChunk takes its answer from this.
const uint8_t* g_loadingChunk = nullptr;
uint32_t g_loadingChunkLength = 0;
} // namespace

// Both outputs are written in either case, but the length is not cleared after a load, so use it
// only when the result is true.
bool Room_LoadingChunk(const uint8_t** payload, uint32_t* length)
{
    *payload = g_loadingChunk;
    *length = g_loadingChunkLength;
    return g_loadingChunk != nullptr;
}

bool Room_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    g_loadingChunk = payload;
    g_loadingChunkLength = length;
    SetRecordRange(payload, length);
    // The destructor forgets the chunk on every way out, including the early error returns.
    struct ChunkDone
    {
        ~ChunkDone() { g_loadingChunk = nullptr; }
    } done;
    uint32_t count = 0;
    if (!GameData_CheckCountedTable("ROOM", length, payload, 4, &count)) return false;
    // Sizing the table frees the rooms it held, so a later failure does not bring them back.
    if (!Room_TableSetSize(count)) {
        GameData_SetLoadError("ROOM: out of memory for %u rooms", count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = GameData_U32(payload + 4 + 4 * i);
        if (offset == 0) {
            // An empty entry still takes its slot, so table indexes keep matching those in the
            // room order.
            Room_TableStore(static_cast<int32_t>(i), nullptr, nullptr);
            continue;
        }
        auto* room = new CRoom();
        g_loadingIndex = static_cast<int32_t>(i);
        bool ok = room->Load(offset);
        g_loadingIndex = -1;
        if (!ok) {
            // The table has not taken this room yet, so it is freed here. Rooms stored before it
            // stay in the table.
            delete room;
            return false;
        }
        Room_TableStore(static_cast<int32_t>(i), room, room->m_name);
    }
    // Cameras made at run time search above the ones the room views made.
    if (GeneralInfo_Get().newerTool && g_CameraManager.LastFound() >= 0)
        g_CameraManager.SetFirstSearchSlot(g_CameraManager.LastFound());
    return true;
}

namespace {

// Where the room order sits in GEN8, by version byte.
uint32_t OrderOffset(uint8_t version)
{
    // The result is the offset of the count word, with the entries 4 bytes after it: version 9 has
    // its count at 100 and its first entry at 104.
    if (version < 8) return 44;
    if (version <= 9) return 100;
    if (version == 10) return 104;
    if (version == 11) return 112;
    if (version == 12) return 120;
    if (version == 13) return 124;
    return 128;
}

} // namespace

bool Room_LoadOrder(const uint8_t* payload, uint32_t length)
{
    if (length < 2) {
        GameData_SetLoadError("GEN8: chunk of %u bytes has no version byte", length);
        return false;
    }
    const uint32_t at = OrderOffset(payload[1]);
    if (length < at + 4) {
        GameData_SetLoadError("GEN8: chunk of %u bytes ends before the room order at %u", length, at);
        return false;
    }
    const uint32_t count = GameData_U32(payload + at);
    // Dividing the space left avoids the overflow that multiplying the count could cause. A length
    // of 120 with the count at 100 leaves 16 bytes, so at most 4 entries. The check above keeps
    // the subtraction from going below zero.
    if (count > (length - at - 4) / 4) {
        GameData_SetLoadError("GEN8: room order of %u entries does not fit in the chunk", count);
        return false;
    }
    int32_t* indexes = nullptr;
    if (count > 0) {
        indexes = static_cast<int32_t*>(MM_ALLOC(sizeof(int32_t) * count, false));
        if (indexes == nullptr) {
            GameData_SetLoadError("GEN8: out of memory for a room order of %u entries", count);
            return false;
        }
        for (uint32_t i = 0; i < count; ++i)
            indexes[i] = I32(payload + at + 4 + 4 * i);
    }
    // An empty order is stored as null with count 0. The array is freed right after, so the store
    // must not keep the pointer.
    bool ok = Room_OrderStore(indexes, count);
    MM_FREE(indexes);
    return ok;
}

// Needs the image to be loaded but no room table. It sets the shared record range, which Room_Load
// sets again for itself.
bool Room_PeekFirstRoomSize(const uint8_t* gen8, uint32_t gen8Length, const uint8_t* rooms, uint32_t roomsLength,
                            int32_t* width, int32_t* height)
{
    if (gen8Length < 2 || roomsLength < 4) return false;
    const uint32_t count = GameData_U32(rooms);
    if (count > (roomsLength - 4) / 4) return false;
    SetRecordRange(rooms, roomsLength);
    // The first room of the order when the order names one, else the first room of the list.
    int64_t first = -1;
    const uint32_t at = OrderOffset(gen8[1]);
    // Eight bytes cover the count and the first entry.
    if (gen8Length >= at + 8 && GameData_U32(gen8 + at) > 0) first = I32(gen8 + at + 4);
    // Also runs when the order's first entry is negative. It picks the first non-zero offset: {0,
    // 0, 900} gives room 2.
    for (uint32_t i = 0; first < 0 && i < count; ++i)
        if (GameData_U32(rooms + 4 + 4 * i) != 0) first = i;
    if (first < 0 || first >= count) return false;
    const uint32_t entry = GameData_U32(rooms + 4 + 4 * static_cast<uint32_t>(first));
    // A room the order names but the list leaves empty fails here, with no second choice. Sixteen
    // bytes reach the end of the height at offset 12.
    if (entry == 0 || !InRecords(entry, 16)) return false;
    *width = I32(GameData_Image() + entry + 8);
    *height = I32(GameData_Image() + entry + 12);
    return true;
}
