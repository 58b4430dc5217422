// Script-facing room and object-type members of the resource group: room definitions in the room table (their
// settings, views and the instances they create when they start; new, copied and assigned rooms) and object types
// (their flags, sprite, mask and parent, new and deleted types).
#pragma once

// Registers the object-type members and then the room members, in their order; the view and camera members of
// rooms only for data files of the newer tool version.
void InitRoomObjectResourceFunctions();
