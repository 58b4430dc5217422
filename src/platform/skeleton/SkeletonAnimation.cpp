// Animations sampled at a time (linear between keys, attachments stepped), mix durations and the animation
// state's tracks with fading between animations and key events.
#include "platform/skeleton/SkeletonRuntime.h"

#include <algorithm>
#include <cmath>

namespace platform::skeleton {

namespace {

// fmod keeps the sign of t, so the duration is added and the remainder taken again. With duration
// 2, t = -0.5 gives 1.5 and t = 5 gives 1; t = 2 gives 0, so a loop's end shows its start. An
// animation without length stays at 0.
float SkeletonWrapTime(float t, float duration)
{
    if (duration <= 0) return 0;
    const float w = std::fmod(std::fmod(t, duration) + duration, duration);
    return w;
}

// The values of a timeline at time t into out (stride values): the first key's before it, the last key's after
// it, linear between.
void SampleKeys(const Timeline& t, size_t stride, float time, float* out)
{
    // Needs at least one key, ascending times and stride values per key; Animation::Apply skips
    // empty timelines before calling.
    const size_t n = t.times.size();
    if (time <= t.times[0] || n == 1) {
        for (size_t j = 0; j < stride; ++j)
            out[j] = t.values[j];
        return;
    }
    if (time >= t.times[n - 1]) {
        for (size_t j = 0; j < stride; ++j)
            out[j] = t.values[(n - 1) * stride + j];
        return;
    }
    // The time now lies strictly between the first and last key, so next is 1 to n - 1 and both
    // indices are valid. With keys at 0, 1 and 3 and time 2, next is 2, prev is 1 and f is 0.5.
    const size_t next = static_cast<size_t>(std::upper_bound(t.times.begin(), t.times.end(), time) - t.times.begin());
    const size_t prev = next - 1;
    const float span = t.times[next] - t.times[prev];
    const float f = span > 0 ? (time - t.times[prev]) / span : 0;
    for (size_t j = 0; j < stride; ++j) {
        const float a = t.values[prev * stride + j], b = t.values[next * stride + j];
        out[j] = a + (b - a) * f;
    }
}

// alpha 0 leaves the value, 1 brings it to the target: 10 towards 20 at 0.25 gives 12.5.
void MixTowards(float& value, float target, float alpha)
{
    value += (target - value) * alpha;
}

} // namespace

// Blends from what the skeleton holds now, not from its setup pose, so the order of calls matters:
// a fade applies the outgoing animation in full and then the incoming one over it. Bones and slots
// without a timeline here keep their values.
void Animation::Apply(Skeleton& skeleton, float time, bool loop, float alpha) const
{
    const float t = loop ? SkeletonWrapTime(time, duration) : std::clamp(time, 0.0f, duration);
    std::vector<Bone>& bones = skeleton.Bones();
    std::vector<Slot>& slots = skeleton.Slots();
    for (const Timeline& tl : timelines) {
        if (tl.times.empty()) continue;
        // Room for the widest timeline, the four colour channels; a kind with a larger stride
        // would need more.
        float v[4];
        switch (tl.kind) {
        case TimelineKind::BoneAngle: {
            Bone& b = bones[static_cast<size_t>(tl.target)];
            SampleKeys(tl, 1, t, v);
            // Angle and move keys are offsets added to the bone's setup values.
            MixTowards(b.angle, b.data->angle + v[0], alpha);
            break;
        }
        case TimelineKind::BoneMove: {
            Bone& b = bones[static_cast<size_t>(tl.target)];
            SampleKeys(tl, 2, t, v);
            MixTowards(b.x, b.data->x + v[0], alpha);
            MixTowards(b.y, b.data->y + v[1], alpha);
            break;
        }
        case TimelineKind::BoneScale: {
            Bone& b = bones[static_cast<size_t>(tl.target)];
            SampleKeys(tl, 2, t, v);
            // Scale keys are factors: setup 2 with key 1.5 aims at 3.
            MixTowards(b.xscale, b.data->xscale * v[0], alpha);
            MixTowards(b.yscale, b.data->yscale * v[1], alpha);
            break;
        }
        case TimelineKind::SlotColour: {
            Slot& s = slots[static_cast<size_t>(tl.target)];
            SampleKeys(tl, 4, t, v);
            // Colour keys are final values, independent of the slot's setup colour.
            MixTowards(s.colour.r, v[0], alpha);
            MixTowards(s.colour.g, v[1], alpha);
            MixTowards(s.colour.b, v[2], alpha);
            MixTowards(s.colour.a, v[3], alpha);
            break;
        }
        case TimelineKind::SlotAttachment: {
            // An attachment cannot be blended, so during a fade the incoming animation takes over
            // the slot at the halfway point.
            if (alpha < 0.5f) break;
            Slot& s = slots[static_cast<size_t>(tl.target)];
            const size_t next =
                static_cast<size_t>(std::upper_bound(tl.times.begin(), tl.times.end(), t) - tl.times.begin());
            // The last key at or before t holds. Before the first key the setup attachment is
            // used, and an empty name leaves the slot showing nothing.
            const std::string* name = next == 0 ? &s.data->attachment : &tl.names[next - 1];
            s.attachment = name->empty() ? nullptr : skeleton.GetAttachment(s.data->index, *name);
            break;
        }
        // These leave the pose alone; AnimationState::Apply reports them, since it knows which
        // time has passed.
        case TimelineKind::Events:
            break;
        }
    }
}

// ---------------------------------------------------------------- mixes

bool AnimationStateData::SetMix(const std::string& from, const std::string& to, float seconds)
{
    const Animation* a = m_data->FindAnimation(from);
    const Animation* b = m_data->FindAnimation(to);
    if (a == nullptr || b == nullptr) return false;
    SetMix(a, b, seconds);
    return true;
}

void AnimationStateData::SetMix(const Animation* from, const Animation* to, float seconds)
{
    // The pair is ordered: a mix from A to B says nothing about B to A. Setting it again replaces
    // the time.
    m_mixes[{from, to}] = seconds;
}

float AnimationStateData::GetMix(const Animation* from, const Animation* to) const
{
    auto it = m_mixes.find({from, to});
    // An unset pair gives 0, which SetAnimation treats as a switch without a fade.
    return it == m_mixes.end() ? 0.0f : it->second;
}

// ---------------------------------------------------------------- state

TrackEntry* AnimationState::SetAnimation(int32_t track, const Animation* animation, bool loop)
{
    if (track < 0 || animation == nullptr) return nullptr;
    // Tracks skipped over stay null, which is why the loops over m_tracks test each entry.
    if (track >= TrackCount()) m_tracks.resize(static_cast<size_t>(track) + 1);
    std::unique_ptr<TrackEntry>& slot = m_tracks[static_cast<size_t>(track)];
    auto entry = std::make_unique<TrackEntry>();
    entry->trackIndex = track;
    entry->animation = animation;
    entry->loop = loop;
    if (slot != nullptr) {
        entry->mixDuration = m_data->GetMix(slot->animation, animation);
        if (entry->mixDuration > 0) {
            // Only one outgoing animation is kept: starting a third during a fade drops the first,
            // so the chain cannot grow.
            slot->mixingFrom.reset();
            entry->mixingFrom = std::move(slot);
        }
    }
    // Without a fade this destroys the former entry, and pointers to it become invalid. The
    // returned pointer is likewise owned by the state.
    slot = std::move(entry);
    return slot.get();
}

// The track becomes empty but its place remains, and the skeleton keeps the pose last applied.
void AnimationState::ClearTrack(int32_t track)
{
    if (track >= 0 && track < TrackCount()) m_tracks[static_cast<size_t>(track)].reset();
}

TrackEntry* AnimationState::GetCurrent(int32_t track) const
{
    if (track < 0 || track >= TrackCount()) return nullptr;
    return m_tracks[static_cast<size_t>(track)].get();
}

void AnimationState::Update(float seconds)
{
    for (auto& e : m_tracks) {
        if (e == nullptr) continue;
        e->trackTime += seconds;
        if (e->mixingFrom != nullptr) {
            e->mixingFrom->trackTime += seconds;
            // Negative seconds run the animations backwards, but the fade still moves on. With a
            // mix of 0.2 and steps of 0.1, the outgoing entry is freed on the second step.
            e->mixTime += std::fabs(seconds);
            if (e->mixTime >= e->mixDuration) e->mixingFrom.reset();
        }
    }
}

void AnimationState::Apply(Skeleton& skeleton)
{
    struct Fired
    {
        int32_t track;
        const Event* event;
    };
    // Events are gathered first and reported after the loop, because a listener that calls
    // SetAnimation could resize m_tracks while it is being walked.
    std::vector<Fired> fired;
    for (auto& e : m_tracks) {
        if (e == nullptr) continue;
        if (e->mixingFrom != nullptr) {
            const TrackEntry& from = *e->mixingFrom;
            from.animation->Apply(skeleton, from.trackTime, from.loop, 1.0f);
            // A fade of 0.2 that has run for 0.05 gives alpha 0.25.
            const float alpha = e->mixDuration > 0 ? std::min(1.0f, e->mixTime / e->mixDuration) : 1.0f;
            e->animation->Apply(skeleton, e->trackTime, e->loop, alpha);
        } else {
            e->animation->Apply(skeleton, e->trackTime, e->loop, 1.0f);
        }
        // Key events passed forwards since the last apply: times in (last, now], or [0, now] on the first apply.
        const float last = e->lastApplied, now = e->trackTime;
        const float duration = e->animation->duration;
        // A negative last stands for an entry not yet applied. Otherwise time that stood still or
        // ran backwards reports nothing.
        if (now > last || last < 0) {
            for (const Timeline& tl : e->animation->timelines) {
                if (tl.kind != TimelineKind::Events) continue;
                for (const Event& ev : tl.events) {
                    bool passed;
                    if (last < 0) {
                        passed = ev.time <= now;
                    } else if (e->loop && duration > 0) {
                        // The first occurrence k * duration + time above last.
                        const float k = std::floor((last - ev.time) / duration) + 1;
                        // With duration 2, an event at 0.5, last 2.4 and now 2.6, k is 1 and the
                        // occurrence at 2.5 is reported. A step across several loops reports the
                        // event once.
                        passed = k * duration + ev.time <= now;
                    } else {
                        passed = ev.time > last && ev.time <= now;
                    }
                    if (passed) fired.push_back({e->trackIndex, &ev});
                }
                // Only the first event timeline of an animation is read.
                break;
            }
        }
        // Kept at zero or above, since a negative value would count as a first apply again.
        e->lastApplied = std::max(0.0f, now);
    }
    // The listener may change the tracks: each event goes with the entry its track holds when it is reported.
    if (m_listener == nullptr) return;
    for (const Fired& f : fired) {
        // The track may have been cleared by an earlier listener call; its remaining events are
        // then dropped.
        TrackEntry* entry = GetCurrent(f.track);
        if (entry != nullptr) m_listener(m_listenerContext, *this, kEventKey, entry, f.event);
    }
}

} // namespace platform::skeleton
