// Layer effects at run time: at game start every room layer with an effect record (or named "filter_..." or
// "effect_...") gets its effect object; each game step the effects of the current room's visible layers step
// once; room start and end reach their hosts; the game end takes the effects off the layers again.
#pragma once

#include <cstdint>

class CRoom;
class CRoomLayer;

// The game start pass (once per game): the owner instance of effect constructors, then every source room's
// layers in index and list order.
void LayerEffects_GameStart();
// Gives one source layer its effect (from its record, or from its name).
void LayerEffects_AttachLayerEffect(CRoom* room, CRoomLayer* layer);
// Every game step, before sequence playback and the Step events: "step" on the hosts of the room's visible
// effect layers, each effect object once per step (null: the current room).
void LayerEffects_Step(CRoom* room);
// Calls a method ("room_start", "room_end") of the hosts of the room's effect layers (null: the current room).
void LayerEffects_CallRoomEvent(const char* method, CRoom* room, bool visibleOnly);
// The game end: the source rooms' layers lose their effects, the owner instance is let go, and the next game
// start attaches everything anew.
void LayerEffects_GameEnd();
// Forgets the effects' owner and the started state without touching the heap: for a heap that was freed whole
// (the test fixtures), where the owner instance is already gone.
void LayerEffects_ForgetHeap();
// The number of step passes run so far.
int32_t LayerEffects_StepPass();
