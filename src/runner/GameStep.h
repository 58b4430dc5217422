// One game step (DoAStep): the fixed phase order of input, Begin Step, timed events, input events, Step, motion,
// boundary and asynchronous events, collisions, End Step, drawing, background scrolling and collection. After
// every event phase the deferred instance-list changes are applied (UpdateActiveLists) and the step ends at once
// when a room change is pending. Also the image animation of instances and the deferred-change lists.
#pragma once

#include <cstdint>

class CInstance;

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
// Applies the pending activations, object changes, depth changes and particle-system re-layerings.
void UpdateActiveLists();
void Run_ApplyActivations();
void Run_ClearPendingLists();
// Image animation of one instance (advance and wrap, Animation End on a wrap).
void Run_ImageStep(CInstance* instance);
// For a sprite whose frames are timed by its own sequence: the head moves to `head`, folded by the sequence's
// loop mode, and image_index follows the frames track; unless resyncing, the messages the head crossed are
// gathered under the instance's layer element and reaching the end performs Animation End.
void Run_SetSequenceHead(CInstance* instance, float head, bool resync);
