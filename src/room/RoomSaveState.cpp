/*
 * Writes a run-time room to a buffer as a bare sequence of fields and fills a room back in from
 * it. The Serialise routines for backgrounds, views and tiles have Read partners that must take
 * the same fields in the same order and width, because nothing in the data marks where a field
 * starts. Room_ReadSaveState takes settings, tiles, layers, active instances and deactivated
 * instances in turn and stops at the first failed check. The reader and the layer and instance
 * loaders share one buffer, so each picks up where the one before ended.
 */
#include "room/RoomSaveState.h"

#include <cstring>
#include <string>

#include "core/CInstance.h"
#include "core/CStringRoutines.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "core/ValueSave.h"
#include "room/LayerSaveState.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/SavedDataReader.h"

namespace {

// The smallest number of bytes one saved record can take: a count that claims more records than the bytes left
// could hold is damage, not a reason to allocate.
constexpr size_t TILE_RECORD_BYTES = 14 * 4;
// Must not exceed what the smallest real record takes, or good data would be refused; a lower
// figure only loosens the check. With 46 * 4 = 184, 400 bytes left can hold at most 2 records.
constexpr size_t INSTANCE_RECORD_MIN_BYTES = 46 * 4;
constexpr size_t LAYER_RECORD_MIN_BYTES = 4 + 1 + 4 * 14;

// Null and empty text are written alike, so the reader cannot tell which of the two was saved.
void WriteText(IValueBuffer* buffer, const char* text)
{
    buffer->WriteString(text != nullptr ? text : "");
}

// A flag takes a full 32-bit word, which is why a tile's visible flag counts as 4 bytes in
// TILE_RECORD_BYTES.
void WriteFlag(IValueBuffer* buffer, bool flag)
{
    buffer->WriteS32(flag ? 1 : 0);
}

void SerialiseBackground(const CRoomBackground& b, IValueBuffer* buffer)
{
    WriteFlag(buffer, b.visible);
    WriteFlag(buffer, b.foreground);
    buffer->WriteS32(b.backgroundIndex);
    ValueBuffer_WriteF32(buffer, b.x);
    ValueBuffer_WriteF32(buffer, b.y);
    WriteFlag(buffer, b.tileHorizontally);
    WriteFlag(buffer, b.tileVertically);
    ValueBuffer_WriteF32(buffer, b.hspeed);
    ValueBuffer_WriteF32(buffer, b.vspeed);
    ValueBuffer_WriteF32(buffer, b.xscale);
    ValueBuffer_WriteF32(buffer, b.yscale);
    // The 32 bits go through a signed write and come back through U32, so a colour with its top
    // bit set survives.
    buffer->WriteS32(static_cast<int32_t>(b.blend));
    ValueBuffer_WriteF32(buffer, b.alpha);
}

void ReadBackground(CRoomBackground& b, SavedDataReader& in)
{
    b.visible = in.Flag();
    b.foreground = in.Flag();
    b.backgroundIndex = in.S32();
    b.x = in.F32();
    b.y = in.F32();
    b.tileHorizontally = in.Flag();
    b.tileVertically = in.Flag();
    b.hspeed = in.F32();
    b.vspeed = in.F32();
    b.xscale = in.F32();
    b.yscale = in.F32();
    b.blend = in.U32();
    b.alpha = in.F32();
}

void SerialiseView(const CRoomView& v, IValueBuffer* buffer)
{
    WriteFlag(buffer, v.visible);
    // The rectangle is held in floats but saved as whole numbers, cut toward zero: 10.75 comes
    // back as 10 and -3.5 as -3. The angle below keeps its fraction.
    buffer->WriteS32(static_cast<int32_t>(v.viewX));
    buffer->WriteS32(static_cast<int32_t>(v.viewY));
    buffer->WriteS32(static_cast<int32_t>(v.viewWidth));
    buffer->WriteS32(static_cast<int32_t>(v.viewHeight));
    buffer->WriteS32(v.portX);
    buffer->WriteS32(v.portY);
    buffer->WriteS32(v.portWidth);
    buffer->WriteS32(v.portHeight);
    ValueBuffer_WriteF32(buffer, v.angle);
    buffer->WriteS32(v.borderX);
    buffer->WriteS32(v.borderY);
    buffer->WriteS32(v.speedX);
    buffer->WriteS32(v.speedY);
    buffer->WriteS32(v.followedObject);
    buffer->WriteS32(v.surfaceId);
    buffer->WriteS32(v.cameraId);
}

void ReadView(CRoomView& v, SavedDataReader& in)
{
    v.visible = in.Flag();
    v.viewX = static_cast<float>(in.S32());
    v.viewY = static_cast<float>(in.S32());
    v.viewWidth = static_cast<float>(in.S32());
    v.viewHeight = static_cast<float>(in.S32());
    v.portX = in.S32();
    v.portY = in.S32();
    v.portWidth = in.S32();
    v.portHeight = in.S32();
    v.angle = in.F32();
    v.borderX = in.S32();
    v.borderY = in.S32();
    v.speedX = in.S32();
    v.speedY = in.S32();
    v.followedObject = in.S32();
    v.surfaceId = in.S32();
    v.cameraId = in.S32();
}

// Fourteen fields of 4 bytes, 56 in all. A field added here needs ReadTile and TILE_RECORD_BYTES
// changed with it.
void SerialiseTile(const CRoomTile& t, IValueBuffer* buffer)
{
    ValueBuffer_WriteF32(buffer, t.x);
    ValueBuffer_WriteF32(buffer, t.y);
    buffer->WriteS32(t.backgroundIndex);
    buffer->WriteS32(t.sourceLeft);
    buffer->WriteS32(t.sourceTop);
    buffer->WriteS32(t.width);
    buffer->WriteS32(t.height);
    ValueBuffer_WriteF32(buffer, t.depth);
    buffer->WriteS32(t.id);
    ValueBuffer_WriteF32(buffer, t.xscale);
    ValueBuffer_WriteF32(buffer, t.yscale);
    buffer->WriteS32(static_cast<int32_t>(t.blend));
    ValueBuffer_WriteF32(buffer, t.alpha);
    WriteFlag(buffer, t.visible);
}

void ReadTile(CRoomTile& t, SavedDataReader& in)
{
    t.x = in.F32();
    t.y = in.F32();
    t.backgroundIndex = in.S32();
    t.sourceLeft = in.S32();
    t.sourceTop = in.S32();
    t.width = in.S32();
    t.height = in.S32();
    t.depth = in.F32();
    t.id = in.S32();
    t.xscale = in.F32();
    t.yscale = in.F32();
    t.blend = in.U32();
    t.alpha = in.F32();
    t.visible = in.Flag();
}

void SerialiseChain(const RoomInstanceChain& chain, IValueBuffer* buffer)
{
    // The reader loops exactly this many times, so the count must equal the number of instances
    // reached through m_roomNext; a difference would shift everything that follows.
    buffer->WriteS32(chain.count);
    for (CInstance* instance = chain.head; instance != nullptr; instance = instance->m_roomNext)
        instance->SaveToBuffer(buffer);
}

// Reads one saved instance; null (the instance freed) when its record is damaged.
CInstance* ReadInstance(SavedDataReader& in)
{
    CInstance* instance = new CInstance(0.0f, 0.0f, 0, -1, false);
    if (!instance->LoadFromBuffer(in.Buffer(), true)) {
        delete instance;
        // LoadFromBuffer reads straight from the buffer, so the reader learns of the failure only
        // here.
        in.Fail();
        return nullptr;
    }
    return instance;
}

// Appends at the tail, so the saved order is kept, whereas active instances go in through
// InsertByDepth. On an empty chain the instance becomes both head and tail.
void AppendDeactivated(CRoom* room, CInstance* instance)
{
    RoomInstanceChain& chain = room->m_deactivated;
    instance->m_roomNext = nullptr;
    instance->m_roomPrev = chain.tail;
    if (chain.tail != nullptr) {
        chain.tail->m_roomNext = instance;
    } else {
        chain.head = instance;
    }
    chain.tail = instance;
    ++chain.count;
}

// The result is false in every case, so a caller can report and leave in one statement.
bool Damaged(const char* what)
{
    DiagnosticConsole.Output("Saved room is damaged: %s\n", what);
    return false;
}

} // namespace

void Room_Serialise(const CRoom* room, IValueBuffer* buffer)
{
    // Tested ahead of the first write, so a refused room has put nothing into the buffer when the
    // error is raised.
    if (room->m_physicsWorld) VM_ThrowError("ERROR: game_save unavailable for rooms using physics");
    WriteText(buffer, room->m_caption);
    buffer->WriteS32(room->m_width);
    buffer->WriteS32(room->m_height);
    buffer->WriteS32(room->m_speed);
    WriteFlag(buffer, room->m_persistent);
    buffer->WriteU32(room->m_colour);
    WriteFlag(buffer, room->m_showColour);
    WriteText(buffer, room->m_creationCodeText);
    // An empty slot is written as a default background: the reader expects one record per slot and
    // would otherwise take the next fields for it. The views below follow the same rule.
    for (const CRoomBackground* background : room->m_backgrounds)
        SerialiseBackground(background != nullptr ? *background : CRoomBackground{}, buffer);
    WriteFlag(buffer, room->m_viewsEnabled);
    for (const CRoomView* view : room->m_views)
        SerialiseView(view != nullptr ? *view : CRoomView{}, buffer);
    buffer->WriteS32(room->m_tileCount);
    for (int32_t i = 0; i < room->m_tileCount; ++i)
        SerialiseTile(room->m_tiles[i], buffer);
    buffer->WriteS32(room->m_layers.m_layers.m_count);
    for (const CRoomLayer* layer = room->m_layers.m_layers.m_first; layer != nullptr; layer = layer->m_next)
        Layer_Serialise(layer, buffer);
    SerialiseChain(room->m_active, buffer);
    SerialiseChain(room->m_deactivated, buffer);
}

bool Room_ReadSaveState(CRoom* room, IValueBuffer* buffer, bool currentRoom)
{
    SavedDataReader in(buffer);
    MM_FREE(room->m_caption);
    room->m_caption = VM_StrDup(in.Text().c_str());
    room->m_width = in.S32();
    room->m_height = in.S32();
    room->m_speed = in.S32();
    room->m_persistent = in.Flag();
    room->m_colour = in.U32();
    room->m_showColour = in.Flag();
    MM_FREE(room->m_creationCodeText);
    room->m_creationCodeText = VM_StrDup(in.Text().c_str());
    // Nothing here allocates a background or a view, so the room must come with all its slots
    // filled.
    for (CRoomBackground* background : room->m_backgrounds)
        ReadBackground(*background, in);
    room->m_viewsEnabled = in.Flag();
    for (CRoomView* view : room->m_views)
        ReadView(*view, in);
    // One check is enough for all the settings above, since none of them sizes an array or drives
    // a loop. The counts below do, so each is checked before use.
    if (!in.Ok()) return Damaged("settings cut short");

    int32_t tiles = in.Count(TILE_RECORD_BYTES);
    if (!in.Ok() || !room->SetTileCapacity(tiles)) return Damaged("bad tile count");
    // Counts up as tiles arrive, so after damage in the third tile the room holds a count of 2 and
    // no half-read tile.
    room->m_tileCount = 0;
    for (int32_t i = 0; i < tiles; ++i) {
        CRoomTile tile;
        ReadTile(tile, in);
        if (!in.Ok()) return Damaged("tile cut short");
        // The array holds exactly the count read; reading does not consume tile ids.
        room->m_tiles[room->m_tileCount] = tile;
        // Index of the tile just stored: after three tiles it is 2 while the count is 3.
        room->m_lastTileIndex = room->m_tileCount;
        ++room->m_tileCount;
    }

    // Layers must be in the room before the instances are read, because Layer_PlaceInstance works
    // on this room's layers.
    int32_t layers = in.Count(LAYER_RECORD_MIN_BYTES);
    if (!in.Ok()) return Damaged("bad layer count");
    for (int32_t i = 0; i < layers; ++i)
        if (!Layer_ReadSaved(&room->m_layers, buffer, currentRoom)) return Damaged("layer record");

    int32_t active = in.Count(INSTANCE_RECORD_MIN_BYTES);
    if (!in.Ok()) return Damaged("bad instance count");
    for (int32_t i = 0; i < active; ++i) {
        CInstance* instance = ReadInstance(in);
        if (instance == nullptr) return Damaged("instance record");
        room->InsertByDepth(instance);
        if (currentRoom) {
            CInstance_IdMapAdd(instance);
            Layer_PlaceInstance(&room->m_layers, instance);
        }
    }
    int32_t deactivated = in.Count(INSTANCE_RECORD_MIN_BYTES);
    if (!in.Ok()) return Damaged("bad deactivated instance count");
    for (int32_t i = 0; i < deactivated; ++i) {
        CInstance* instance = ReadInstance(in);
        if (instance == nullptr) return Damaged("deactivated instance record");
        // Set whatever the record held, so that the flag agrees with the list the instance goes
        // into.
        instance->m_instanceFlags |= INSTANCE_DEACTIVATED_APPLIED;
        AppendDeactivated(room, instance);
        if (currentRoom) {
            CInstance_IdMapAdd(instance);
            Layer_PlaceInstance(&room->m_layers, instance);
        }
    }
    return true;
}
