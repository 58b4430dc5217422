// Connects the layer system to the rooms: the room hooks (reading layer records, the run-time copy, placing,
// moving and removing instances, the per-step element update), the instance services' layer routines, and the
// current room and room templates as the layer built-ins see them.
#pragma once

class CRoom;

// Installs every connection (start-up); the layer system itself starts with Layer_Init.
void Layer_InstallRoomServices();

// Once per step: layer offsets scroll by their speeds; background and sprite elements animate; tilemaps
// advance their animation frame. Stops on a layer at its first deactivated instance element.
void Layer_UpdateSpriteElements(CRoom* room, double fps);
