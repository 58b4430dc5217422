// One game step (DoAStep): the fixed phase order of input, Begin Step, timed events, input events, Step, motion,
// boundary and asynchronous events, collisions, End Step, drawing, background scrolling and collection. After
// every event phase the deferred instance-list changes are applied (UpdateActiveLists) and the step ends at once
// when a room change is pending. Also the image animation of instances and the deferred-change lists.
#pragma once

#include <cstdint>

class CInstance;

// Phases that belong to areas outside the runner (sequences, networking, physics, particles, paths,
// drawing, collisions). Each area installs its routine; a routine left null (a test that installs none) means
// its phase does nothing.
struct StepPhases
{
    void (*queuedSaveLoad)() = nullptr; // queued game save and load
    void (*sequenceEvent)(int32_t type, int32_t number) = nullptr; // sequences of the room get an event
    void (*sequenceUpdate)() = nullptr;                            // sequence playback of the room
    void (*sequenceDispatch)() = nullptr; // sequence messages and moments of the step, then cleared
    void (*networkPoll)() = nullptr;      // networking and platform callbacks
    // The physics world of the room steps (speed in frames per second; whether some instance follows a path).
    void (*physicsUpdate)(double speed, bool anyPath) = nullptr;
    void (*particlesUpdate)() = nullptr; // particle systems
    void (*drawRoom)() = nullptr;        // draws the current room
    // Playback facts of a sprite: speed and speed type (1: frames per game frame, 0: frames per second).
    bool (*spritePlayback)(int32_t sprite, float* speed, int32_t* speedType) = nullptr;
    // Newer tool version: the room's layer code moves an instance to the layer of its new depth.
    void (*layerChangeDepth)(CInstance* instance) = nullptr;
    void (*particleElementRebuild)(int32_t id) = nullptr;
};
void Run_SetStepPhases(const StepPhases& phases);
const StepPhases& Run_StepPhases();

// Step state.
struct StepState
{
    int64_t previousStepStart = 0; // µs
    int64_t deltaTime = 0;         // µs between the starts of the last two steps (delta_time)
    int64_t stepCounter = 0;       // completed steps
    bool pendingResize = false;    // the display asked for the resize draw event
};
StepState& Run_Step();

void DoAStep();
// Applies the pending activations, object changes, depth changes and particle-element rebuilds.
void UpdateActiveLists();
void Run_ApplyActivations();
void Run_ClearPendingLists();
// Image animation of one instance (advance and wrap, Animation End on a wrap).
void Run_ImageStep(CInstance* instance);
// Particle elements waiting for their rebuild; an id already waiting is not queued again.
void Run_QueueParticleElement(int32_t id);
