// Where sequences take part in the game: the element services of the layers, the drawing of sequence elements
// and the step's playback phases.
#pragma once

#include <cstdint>

// Installs sequences' routines into the layers' element services, the sprites' sequence services and room
// drawing's sequence element: layers, rooms and sprites stand below sequences and reach them only this way.
void Sequence_InstallServices();
// The sequences of the current room get an event (the game step's Begin Step, Step and End Step).
void Sequence_RoomEvent(int32_t type, int32_t number);
// Sequence playback of the current room, once per step.
void Sequence_RoomUpdate();
// The messages that sprites played from their own sequences crossed this step are broadcast, then forgotten.
void Sequence_RoomSpriteMessages();
