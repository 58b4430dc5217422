// Sequences that sprites carry: the timing of a sprite's frames and the messages its keys broadcast. A sprite
// record's sequence is read here for the sprite reader; instances, sprite elements and graphic tracks that play
// such a sprite walk its sequence with the routines below and gather the messages their heads cross, which the
// game step broadcasts once the Step events have run.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CSequence;
class CSequenceBaseTrack;
class CSprite;
class Keyframe;
struct CLayerSpriteElement;
struct CRoomLayers;

// Installs what the sprite reader, the layers and instances need of sprite sequences (part of
// Sequence_InstallServices).
void SpriteSequences_InstallServices();

// The frames track of a sprite's sequence: its first track when that is a sprite-frames track, else null.
CSequenceBaseTrack* SpriteSequence_FramesTrack(const CSequence* sequence);
// The frames track when it has keyframes, else null.
CSequenceBaseTrack* SpriteSequence_KeyedFramesTrack(const CSequence* sequence);
// The image index of the frames-track key whose span holds the head (FindKeyAt with the sequence's length); -1
// when none holds it or the sequence has no keyed frames track.
float SpriteSequence_KeyImageAt(const CSequence* sequence, float head);
// The frames of a sprite's own sequence that pass in one frame of the sequence that shows the sprite (a graphic
// key): the own sequence's speed over the shown one's, each in frames per second.
float SpriteSequence_PlayRate(const CSequence* own, const CSequence* shown);

// Gathers the message keyframes of the sequence that a head movement from p to q crossed, each as (keyframe,
// id), for the next sprite-message broadcast. `rate` is the head movement per step the caller moved it by
// (its sign folded into the direction); nothing for a sequence without message keys.
void Sequence_QueueBroadcastMessages(const CSequence* sequence, int32_t id, float rate, float direction, float p,
                                     float q);
struct SpriteMessageEntry
{
    Keyframe* keyframe;
    int32_t id;
};
const std::vector<SpriteMessageEntry>& Sequence_PendingSpriteMessages();
// Broadcasts the gathered sprite messages ("sprite event", the id under "element_id"), in order.
void Sequence_DispatchSpriteMessages(CRoomLayers* room);
void Sequence_ClearSpriteMessages();

// One step of a sprite element whose sprite has a sequence: the head advances by the sprite's speed, folds by the
// loop mode, the image index follows the frames track and the crossed messages are gathered under the element's
// id. False (nothing done) when the element's sprite has no sequence.
bool SpriteSequence_AnimateElement(CLayerSpriteElement* element, double fps);
// The head at which a sprite element shows image index *v, which is wrapped into the key count (the fraction is a
// share of the key's length); false when the sprite has no keyed frames track.
bool SpriteSequence_HeadForImage(int32_t spriteIndex, float* v, float* head);
