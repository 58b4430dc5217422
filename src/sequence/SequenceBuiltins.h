// The sequence, animation-curve and effect members of the resource group, and the lookups of their arguments.
#pragma once

#include "core/RValue.h"

class CSequence;
class CSequenceBaseTrack;
class CTrackKeyBase;
class Keyframe;

// A sequence value, a sequence name or a sequence index; null when none names a sequence.
CSequence* Sequence_FromValue(const RValue& value);
// A track value, or a track id of the track map; null when none.
CSequenceBaseTrack* SequenceTrack_FromValue(const RValue& value);
// The key of the first occupied entry of the keyframe's channel map (slot order), null without keys.
CTrackKeyBase* Keyframe_FirstChannelKey(const Keyframe* keyframe);

// Registers the sequence_*, animcurve_*, fx_* and layer fx members (only for the newer tool version).
void InitSequenceResourceFunctions();
