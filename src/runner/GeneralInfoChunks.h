// The readers of the general-information chunk (GEN8; older files GEN7 or GENL) that fill the record of
// datafile/GeneralInfo.h and hand the ids and the room order to the rooms.
#pragma once

#include <cstdint>

// The header pass on GEN7/GEN8/GENL: versions, names, game id, Steam, display name, function flags, window size
// and flags (full screen cleared by "-inawindow"). `compatibility` is 800 for GEN8, 700 for the older tags.
bool GEN8_ReadHeader(const uint8_t* payload, uint32_t length, const uint8_t* image, int32_t compatibility);
// The chunk walk's GEN8 reader: ids, window, kept words and the room order.
bool GEN8_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
// After the header pass: a file that gives no window size (older than version 8, or a side of 0) opens a window
// of its first room's size, read in place from the GEN8 and ROOM payloads (either may be null: the file has no
// such chunk). False, with a load error, when there is no such room or its size is no window's.
bool Gen8_TakeWindowFromFirstRoom(const uint8_t* gen8, uint32_t gen8Length, const uint8_t* rooms,
                                  uint32_t roomsLength);
