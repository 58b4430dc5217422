// The sequence manager's room side: the legacy sequence list of a ROOM entry becomes a "Sequence" layer of the
// room with one sequence element per listed sequence.
#pragma once

#include <cstdint>

struct CRoomLayers;

class CSequenceManager
{
public:
    // `list` points at the entry's list in the loaded image: a 32-bit count followed by that many sequence
    // indices (`available` bytes lie behind it). Nothing happens for a missing room or list or a count of 0 or
    // less; otherwise a new layer named "Sequence" at depth 0 takes one element per index that names a sequence,
    // in list order, without making the elements' sequence instances. False when the count runs past the bytes.
    static bool AddRoomSequences(CRoomLayers* room, const uint8_t* list, uint64_t available);
};

// Start-up: the room reader hands each room's sequence list to the manager.
void SequenceManager_InstallServices();
