/*
 * Turns the sequence list stored with a room into a layer of sequence elements. Installing the
 * services registers a loader routine, which turns a list offset into a pointer with a byte limit
 * and passes both to the list parser. Absent or empty lists count as success; a list that does not
 * fit its bytes records a load error naming the room and returns false.
 */
#include "sequence/SequenceManager.h"

#include "datafile/ChunkReading.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomServices.h"
#include "sequence/SequenceModel.h"

bool CSequenceManager::AddRoomSequences(CRoomLayers* room, const uint8_t* list, uint64_t available)
{
    if (room == nullptr || list == nullptr || available < 4) return true;
    const int32_t count = static_cast<int32_t>(GameData_U32(list));
    if (count <= 0) return true;
    // Checked before the layer is created, so a rejected list leaves no half-filled layer. The sum
    // is 64-bit, so a huge count cannot wrap: a count of 3 needs 4 + 12 = 16 bytes.
    if (4 + uint64_t(count) * 4 > available) return false;
    CRoomLayer* layer = Layer_Create(room, 0, "Sequence");
    Layer_SetHighestLoadedId(layer->m_id);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = static_cast<int32_t>(GameData_U32(list + 4 + uint64_t(i) * 4));
        if (Sequence_Get(index) == nullptr) continue; // names no sequence: passed over quietly
        CLayerSequenceElement* element = Layer_NewSequenceElement();
        element->m_sequenceIndex = index;
        element->m_instanceIndex = -1;
        element->m_x = 0.0f;
        element->m_y = 0.0f;
        Layer_AddElement(room, layer, element, false);
    }
    return true;
}

namespace {

// The room reader's routine: the entry's list offset is a position in the loaded image (0: no list).
bool LoadRoomSequences(CRoom* room, uint32_t listOffset)
{
    if (room == nullptr || listOffset == 0) return true;
    const uint8_t* image = GameData_Image();
    const uint32_t size = GameData_ImageSize();
    if (image == nullptr || !GameData_RangeValid(listOffset, 4)) {
        GameData_SetLoadError("ROOM: the sequence list of room \"%s\" lies outside the file",
                              room->m_name != nullptr ? room->m_name : "");
        return false;
    }
    if (!CSequenceManager::AddRoomSequences(&room->m_layers, image + listOffset, uint64_t(size) - listOffset)) {
        GameData_SetLoadError("ROOM: the sequence list of room \"%s\" runs past the file",
                              room->m_name != nullptr ? room->m_name : "");
        return false;
    }
    return true;
}

} // namespace

void SequenceManager_InstallServices()
{
    // Starts from the current services so that the other routines in the set survive when it is
    // written back.
    RoomServices rooms = Room_Services();
    rooms.loadRoomSequences = LoadRoomSequences;
    Room_SetServices(&rooms);
}
