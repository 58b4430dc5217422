/*
 * Runs one step of the game: DoAStep times the step, performs a queued load, reads input, runs the
 * event phases in a fixed order, then draws, scrolls and collects garbage. Events do not edit the
 * room's active list through this code directly; activations, object changes and depth changes
 * wait on pending lists, which UpdateActiveLists applies between phases. After nearly every update
 * phase Check applies those lists and ends the step early when a room change waits. Animation runs
 * before the first step event and motion after the middle one, so both work on the same chain of
 * active instances. The step's own state is one shared StepState, which other code reaches through
 * Run_Step.
 */
#include "runner/GameStep.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/CInstance.h"
#include "core/FrameTimer.h"
#include "core/GCCollect.h"
#include "core/InstanceServices.h"
#include "core/Timing.h"
#include "datafile/GeneralInfo.h"
#include "extension/PauseEvent.h"
#include "extension/SteamLibrary.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "input/InputState.h"
#include "io/GameOptions.h"
#include "io/SocketTable.h"
#include "overlay/DebugOverlay.h"
#include "particles/Particles.h"
#include "physics/PhysicsServices.h"
#include "render/DrawingFlags.h"
#include "render/GRDevice.h"
#include "render/RenderStateManager.h"
#include "room/CollisionTree.h"
#include "room/EventDispatch.h"
#include "room/FrameDrawing.h"
#include "room/LayerEffects.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "runner/GameSaveLoad.h"
#include "runner/InputEvents.h"
#include "runner/MainWindow.h"
#include "sequence/Keyframes.h"
#include "sequence/SequenceInstance.h"
#include "sequence/SequenceServices.h"
#include "sequence/SpriteSequences.h"
#include "sequence/TimeLine.h"

namespace {

StepState g_step;

// After an event phase: the deferred list changes, then true when the step must end (a room change waits).
bool Check()
{
    // The lists are brought up to date even when a waiting room change is about to end the step.
    UpdateActiveLists();
    return RoomChangeCode != -1;
}

// Chooses between two sets of rules: where the game speed comes from, whether depth changes go to
// the layers or to the active chain, and whether sprites have a playback speed or sequence of
// their own.
bool NewerTool()
{
    return GeneralInfo_Get().newerTool;
}

double GameSpeed()
{
    if (NewerTool()) return g_FrameTimer.GetFPS();
    return Run_Room != nullptr ? static_cast<double>(Run_Room->m_speed) : 60.0;
}

// The game asks to freeze while its window is not the active one (a headless window never is inactive).
bool FrozenWhileInactive()
{
    if (!Option_IsSet(OPTION_FREEZE_INACTIVE)) return false;
    const MainWindowState& w = Window_State();
    if (w.window == nullptr || w.settings.headless) return false;
    return !Window_HasFocus();
}

// The instance must be in this chain, which callers make sure of with OnActiveList. One that is
// not, with null links, would overwrite both head and tail and lose the whole chain.
void Unchain(RoomInstanceChain& chain, CInstance* instance)
{
    if (instance->m_roomPrev != nullptr)
        instance->m_roomPrev->m_roomNext = instance->m_roomNext;
    else
        chain.head = instance->m_roomNext;
    if (instance->m_roomNext != nullptr)
        instance->m_roomNext->m_roomPrev = instance->m_roomPrev;
    else
        chain.tail = instance->m_roomPrev;
    instance->m_roomNext = nullptr;
    instance->m_roomPrev = nullptr;
    --chain.count;
}

// Files the instance again, walking from the tail: after the first instance whose filed depth is not greater
// than its depth (so after instances of equal depth), or first when every filed depth is greater.
void InsertFromTail(RoomInstanceChain& chain, CInstance* instance)
{
    // With filed depths 100, 200, 300 and a new depth of 200, the walk passes 300 and stops at
    // 200, so the instance lands between 200 and 300.
    CInstance* at = chain.tail;
    while (at != nullptr && at->m_sortedDepth > instance->m_depth)
        at = at->m_roomPrev;
    instance->m_roomPrev = at;
    instance->m_roomNext = at != nullptr ? at->m_roomNext : chain.head;
    if (instance->m_roomNext != nullptr)
        instance->m_roomNext->m_roomPrev = instance;
    else
        chain.tail = instance;
    if (at != nullptr)
        at->m_roomNext = instance;
    else
        chain.head = instance;
    // The walk above compares filed depths, not m_depth, so the chain stays ordered by
    // m_sortedDepth while another instance's new depth still waits to be applied.
    instance->m_sortedDepth = instance->m_depth;
    ++chain.count;
}

// Reads Run_Room without a test, so callers check it first. The walk is linear in the number of
// active instances.
bool OnActiveList(CInstance* instance)
{
    for (CInstance* i = Run_Room->m_active.head; i != nullptr; i = i->m_roomNext)
        if (i == instance) return true;
    return false;
}

void DepthResort()
{
    std::vector<CInstance*> pending;
    for (int32_t i = 0; i < Instance_PendingDepthCount(); ++i)
        pending.push_back(Instance_PendingDepth(i));
    if (NewerTool()) {
        // The room's layer code moves each instance to the layer of its new depth.
        if (Run_Room != nullptr)
            for (CInstance* instance : pending)
                Layer_OnInstanceDepthChanged(&Run_Room->m_layers, instance);
        // The active chain is not reordered in this case; depth is the layers' concern.
        return;
    }
    if (Run_Room == nullptr) return;
    RoomInstanceChain& chain = Run_Room->m_active;
    // All the moved instances are taken out before one is put back, so none is placed by comparing
    // it with a neighbour whose filed depth is out of date. An instance listed twice is skipped
    // the second time, since it has already left the active list.
    std::vector<CInstance*> moved;
    for (CInstance* instance : pending) {
        if (instance->Has(INSTANCE_DEACTIVATED)) continue;
        // Only instances that are in this room's active list can be filed again.
        if (!OnActiveList(instance)) continue;
        Unchain(chain, instance);
        moved.push_back(instance);
    }
    for (CInstance* instance : moved)
        InsertFromTail(chain, instance);
}

void ClearPendingDepth()
{
    // Takes the first entry each time because every removal shortens the list.
    while (Instance_PendingDepthCount() > 0) {
        CInstance* instance = Instance_PendingDepth(0);
        // Removing it from every pending list is fine here: the activation and object-change lists are empty.
        Instance_RemoveFromPendingLists(instance);
    }
}

void Motion(bool anyPath)
{
    if (Run_Room == nullptr) return;
    if (Run_Room->m_physicsWorld) {
        Physics_StepRoomWorld(GameSpeed(), anyPath); // the world's own motion
        return;
    }
    // The pass number is the counter's value before it is raised. An instance whose m_motionStamp
    // is greater than it gets no path-end event in this pass.
    int64_t pass = g_MotionPassCounter++;
    CInstance* next = nullptr;
    for (CInstance* instance = Run_Room->m_active.head; instance != nullptr; instance = next) {
        // Taken before the path-end event can run script, so the walk does not depend on this
        // instance's link afterwards.
        next = instance->m_roomNext;
        if (!instance->IsLive()) continue;
        instance->ApplyFrictionAndGravity();
        // The tests short-circuit: AdvancePath runs only for an instance that has a path assigned,
        // and its result says whether the path ended.
        bool ended = instance->m_pathTimeline != nullptr && instance->m_pathTimeline->pathIndex >= 0 &&
                     instance->AdvancePath();
        if (ended && instance->m_motionStamp <= pass) PerformEventSafe(instance, instance, EVENT_OTHER, 8);
        // Speeds are read after friction, gravity and the path-end event, so a speed changed by
        // that event already moves the instance in this step.
        instance->SetPosition(instance->m_x + instance->m_hspeed, instance->m_y + instance->m_vspeed);
    }
}

} // namespace

StepState& Run_Step()
{
    return g_step;
}

void Run_ApplyActivations()
{
    // Requests are cleared even when no room exists, so they do not carry over to a later room.
    if (Instance_PendingActivationCount() == 0) return;
    if (Run_Room != nullptr) Run_Room->UpdateActivation();
    Instance_ClearPendingActivations();
}

// Drops the waiting changes without applying them, unlike UpdateActiveLists.
void Run_ClearPendingLists()
{
    Instance_ClearPendingLists();
    ParticleSystem_ClearRelayerQueue();
}

// Depth changes must come last: ClearPendingDepth takes an instance off every pending list, which
// would lose an activation or object change still waiting. An object change also files its
// instance by depth at once.
void UpdateActiveLists()
{
    Run_ApplyActivations();
    while (Instance_PendingChangeCount() > 0) {
        CInstance* instance = Instance_PendingChange(0);
        instance->ApplyPendingChange(); // takes it off the list and clears its change flag
        // The changed instance is filed again by its depth in the current room's active list.
        if (Run_Room != nullptr && !instance->Has(INSTANCE_DEACTIVATED) && OnActiveList(instance)) {
            Unchain(Run_Room->m_active, instance);
            InsertFromTail(Run_Room->m_active, instance);
        }
    }
    if (Instance_PendingDepthCount() > 0) {
        DepthResort();
        ClearPendingDepth();
    }
    ParticleSystem_RelayerQueued();
}

namespace {

// The id of the layer element through which the instance is drawn, -1 when none.
int32_t InstanceElementId(const CInstance* instance)
{
    if (Run_Room == nullptr) return -1;
    CLayerInstanceElement** found = Run_Room->m_layers.m_instanceMap.FindValue(instance->m_id);
    return found != nullptr && *found != nullptr ? (*found)->m_id : -1;
}

// A sprite whose frames are timed by its own sequence: a script's change of image_index moves the head to
// match, then the head advances by the sequence's speed.
void SequenceImageStep(CInstance* instance, const CSprite* sprite, int32_t frames)
{
    const CSequence* sequence = sprite->m_sequence;
    CSequenceBaseTrack* track = SpriteSequence_FramesTrack(sequence);
    // The image index normally equals the one the head gives, because Run_SetSequenceHead stores
    // it so. A difference above the rounding tolerance therefore means it was set from elsewhere,
    // and the head must follow.
    if (track != nullptr &&
        std::fabs(instance->m_imageIndex -
                  SpriteFramesTrack_GetImageIndex(track, instance->m_sequencePosition)) > 0.00001f) {
        const CKeyFrameStore* store = track->GetResolvedKeyframeStore();
        const int32_t n = store != nullptr ? store->GetKeyframeCount() : 0;
        if (n > 0 && frames > 0) {
            const Keyframe* lastKey = store->At(n - 1);
            const float loopLength = lastKey->m_frame + lastKey->m_length;
            // Splits the image index into whole loops w and a place u among the keys. With 4
            // frames and 4 keys of length 2, index 5.5 gives t 1.375, w 1, u 1.5, so key 1 and r
            // 0.5; the head becomes 0.5 * 2 + 2 + 1 * 8 = 11. Using floor keeps u from going
            // negative: index -1 gives w -1 and u 3.
            const float t = instance->m_imageIndex / static_cast<float>(frames);
            const float w = std::floor(t);
            const float u = static_cast<float>(n) * (t - w);
            int32_t k = static_cast<int32_t>(u);
            float r = u - static_cast<float>(k);
            // A remainder within rounding error of 1 counts as the start of the next key. Past the
            // last key, the clamp below brings k back to n - 1.
            if (r + 0.00001f >= 1.0f) {
                r = 0.0f;
                ++k;
            }
            k = std::min(std::max(k, 0), n - 1);
            const Keyframe* key = store->At(k);
            Run_SetSequenceHead(instance, r * key->m_length + key->m_frame + w * loopLength, true);
        }
    }
    float s = sequence->m_playbackSpeed;
    // Type 0 is a speed per second, so it is divided by the frame rate: 30 at 60 fps moves the
    // head 0.5 per step. A rate of zero leaves the head still.
    if (sequence->m_playbackSpeedType == 0) {
        const double fps = g_FrameTimer.GetFPS();
        s = fps != 0.0 ? static_cast<float>(s / fps) : 0.0f;
    }
    // Starts from the position the resync above may just have stored, so a changed image index
    // still advances in the same step.
    Run_SetSequenceHead(instance,
                        instance->m_sequencePosition + instance->m_imageSpeed * instance->m_sequencePlaybackFactor * s,
                        false);
}

} // namespace

// Moves the head, applies the loop mode, and derives the image index from the result. With resync
// true it only repositions: no broadcast messages are queued and no animation-end event runs. A
// sprite without a sequence is left alone.
void Run_SetSequenceHead(CInstance* instance, float head, bool resync)
{
    const CSprite* sprite = Sprite_Get(instance->m_spriteIndex);
    const CSequence* sequence = sprite != nullptr ? sprite->m_sequence : nullptr;
    if (sequence == nullptr) return;
    const float previous = instance->m_sequencePosition;
    instance->m_sequencePositionPrevious = previous;
    const float step = instance->m_imageSpeed * instance->m_sequencePlaybackFactor;
    float direction = step < 0.0f ? -1.0f : 1.0f;
    bool finished = false, wrapped = false;
    Sequence_ApplyLoopMode(sequence, &head, &direction, &finished, &wrapped);
    instance->m_sequencePosition = head;
    CSequenceBaseTrack* track = SpriteSequence_FramesTrack(sequence);
    if (track != nullptr) instance->m_imageIndex = SpriteFramesTrack_GetImageIndex(track, head);
    if (!resync && sequence->m_playbackSpeed != 0.0f) {
        float rate = sequence->m_playbackSpeed;
        if (sequence->m_playbackSpeedType == 0) {
            const double fps = g_FrameTimer.GetFPS();
            rate = fps != 0.0 ? static_cast<float>(rate / fps) : 0.0f;
        }
        Sequence_QueueBroadcastMessages(sequence, InstanceElementId(instance), rate * step, direction, previous,
                                        head);
    }
    // The end is reached when the head wraps or bounces, or when a play-once head arrives at an end (it is not
    // reached again while the head stays there).
    const bool arrived = sequence->m_loopmode != SEQ_LOOP_ONCE || previous != head;
    if (!resync && wrapped && arrived) PerformEventSafe(instance, instance, EVENT_OTHER, 7);
}

// Advances the animation by one step in one of three ways: by the sprite's sequence, by the
// sprite's playback speed, or by the instance's image speed alone. The last also serves when the
// sprite does not exist.
void Run_ImageStep(CInstance* instance)
{
    // One look at the sprite gives both its frame count (the instance's image number) and whether it exists.
    InstanceSpriteInfo info;
    const InstanceServices& services = Instance_Services();
    const bool validSprite = instance->m_spriteIndex >= 0 && services.getSprite != nullptr &&
                             services.getSprite(instance->m_spriteIndex, &info);
    const int32_t frames = validSprite ? info.frameCount : 0;
    float speed = 1.0f;
    int32_t speedType = 1;
    if (validSprite && NewerTool()) {
        const CSprite* sprite = Sprite_Get(instance->m_spriteIndex);
        if (sprite != nullptr && sprite->HasSequence()) {
            SequenceImageStep(instance, sprite, frames);
            return;
        }
    }
    const bool playback = validSprite && NewerTool() && Sprite_Playback(instance->m_spriteIndex, &speed, &speedType);
    if (!playback) {
        instance->m_imageIndex += instance->m_imageSpeed;
    } else if (speedType == 1) {
        instance->m_imageIndex += instance->m_imageSpeed * speed;
    } else {
        double fps = g_FrameTimer.GetFPS();
        // A sprite speed of 15 at 60 fps with image speed 1 adds 0.25 per step.
        if (fps != 0.0) instance->m_imageIndex += static_cast<float>(speed / fps * instance->m_imageSpeed);
    }
    // Without frames there is nothing to wrap around, so the index keeps its raw value and no
    // event runs.
    if (frames <= 0) return;
    float n = static_cast<float>(frames);
    bool wrapped = false;
    // With 4 frames, 3.75 + 0.5 = 4.25 becomes 0.25, and going backwards -0.25 becomes 3.75.
    if (instance->m_imageIndex >= n) {
        instance->m_imageIndex -= n;
        wrapped = true;
    } else if (instance->m_imageIndex < 0.0f) {
        instance->m_imageIndex += n;
        wrapped = true;
    }
    // Runs after the wrap, so the event's code sees the new index and may set another.
    if (wrapped) PerformEventSafe(instance, instance, EVENT_OTHER, 7);
}

void DoAStep()
{
    int64_t now = Timing_Time();
    // Measured before the freeze test, so frozen steps keep the start time current and the first
    // step after a freeze does not report the whole pause.
    g_step.deltaTime = now - g_step.previousStepStart;
    g_step.previousStepStart = now;

    RenderStateManager::ForceApply();
    // Done ahead of input and events, so every phase of this step sees the loaded game.
    Game_ProcessQueuedLoad();
    {
        DebugTimerScope io(0xFF00FF00u, "IO&Zubo");
        IO_Update();
        Platform_StepHook();
    }
    // Input and the platform hook have already run, so they go on while the game is frozen;
    // events, drawing and the step counter do not.
    if (FrozenWhileInactive()) return;

    // Update.
    DebugTimerScope update(0xFF0000FFu, "Update");
    if (g_step.pendingResize) {
        // Cleared before the event runs, so a request made during it is kept for the next step.
        g_step.pendingResize = false;
        if (Run_Room != nullptr) Run_Room->RemoveDeadInstances();
        PerformEventAll(EVENT_DRAW, 65);
        UpdateActiveLists();
        if (Run_Room != nullptr) Run_Room->RemoveDeadInstances();
    }
    // Gathered in the walk below to spare later work: HandleTimelines is skipped when no instance
    // had a running timeline, and Motion passes anyPath to the physics step.
    bool anyTimeline = false;
    bool anyPath = false;
    if (Run_Room != nullptr) {
        CInstance* next = nullptr;
        for (CInstance* instance = Run_Room->m_active.head; instance != nullptr; instance = next) {
            // Run_ImageStep can run an animation-end event, so the next link is read first.
            next = instance->m_roomNext;
            // The previous position is recorded before the later phases move the instance.
            instance->m_xPrevious = instance->m_x;
            instance->m_yPrevious = instance->m_y;
            if (instance->m_pathTimeline != nullptr) {
                instance->m_pathTimeline->pathPositionPrevious = instance->m_pathTimeline->pathPosition;
                if (instance->m_pathTimeline->pathIndex >= 0) anyPath = true;
            }
            if (instance->Has(INSTANCE_TIMELINE_RUNNING)) anyTimeline = true;
            Run_ImageStep(instance);
        }
        Run_Room->UpdateSpriteElements();
    }
    // The step events run in the order 1, 0, 2, and each time the sequences get theirs before the
    // instances.
    Sequence_RoomEvent(EVENT_STEP, 1);
    HandleStep(1);
    if (Check()) return;

    Network_Poll();
    Steam_Update();
    if (Check()) return;
    if (anyTimeline) HandleTimelines();
    if (Check()) return;
    HandleAlarm();
    if (Check()) return;
    HandleKeyboard();
    if (Check()) return;
    HandleJoystickEvents();
    if (Check()) return;
    HandleMouse();
    if (Check()) return;

    LayerEffects_Step(nullptr);
    Sequence_RoomUpdate();
    Sequence_RoomEvent(EVENT_STEP, 0);
    HandleStep(0);
    if (Check()) return;
    Sequence_RoomSpriteMessages();

    // Follows the middle step event, so speeds set there take effect in this same step.
    Motion(anyPath);
    if (Check()) return;

    HandleOther();
    if (Check()) return;
    HandleAsyncEvents();
    if (Check()) return;
    // A room with a physics world was stepped as a whole in Motion, so this pass is left out for
    // it.
    if (Run_Room != nullptr && !Run_Room->m_physicsWorld) HandleCollision();
    if (Check()) return;

    Sequence_RoomEvent(EVENT_STEP, 2);
    HandleStep(2);
    if (Check()) return;
    ParticleSystem_UpdateAll();
    // Ended by hand, because the scope object lives until the function returns and would otherwise
    // cover drawing too.
    update.End();

    // Draw.
    if (Run_Room != nullptr) Run_Room->RemoveDeadInstances();
    if (Graphics_Flags().drawEvents) {
        DebugTimerScope draw(0xFF00FFFFu, "Draw");
        DrawRoom();
        // Applies changes queued by draw events. A room change asked for there does not cut the
        // step short; scrolling and collection still run.
        UpdateActiveLists();
    }

    // Scroll.
    {
        DebugTimerScope scroll(0xFF008080u, "Scroll");
        if (Run_Room != nullptr) Run_Room->ScrollBackgrounds();
        UpdateActiveLists();
    }
    // Counts only steps that got this far, not frozen ones or ones ended by a room change.
    ++g_step.stepCounter;

    DebugTimerScope collector(0xFFFF0000u, "Garbage Collector");
    GC_Collect(-1);
}
