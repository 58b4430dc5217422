// The script view of animation curves, their channels and points. Every write ends with a touch of the changed
// object, so that the samples built from it and the parameter tracks that use it are rebuilt.
#include "core/GCHeap.h"
#include "sequence/AnimCurve.h"
#include "sequence/ScriptViewSupport.h"

namespace {

using seqview::RefuseIndex;
using seqview::Self;

// After a change of a curve: its stamp brought up to date, then touched.
void CurveChanged(CAnimCurve* curve)
{
    // Only the call's effect on the stamp is wanted here; its answer is not used.
    curve->ChangedSince(curve->m_stamp);
    curve->Touch();
}

void CurveGetName(BUILTIN_ARGS)
{
    // A getter receives the array index as args[0]. In a setter args[0] is the new value, so the
    // index moves to args[1].
    RefuseIndex(&args[0]);
    seqview::SetString(result, Self<CAnimCurve>(self)->m_name);
}
void CurveSetName(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    auto* curve = Self<CAnimCurve>(self);
    seqview::ReplaceText(curve->m_name, &args[0]);
    CurveChanged(curve);
}

void CurveGetChannels(BUILTIN_ARGS)
{
    seqview::ReadList(result, Self<CAnimCurve>(self)->m_channels, &args[0],
                      "Trying to access entry %d in an array with %d elements");
}
void CurveSetChannels(BUILTIN_ARGS)
{
    const seqview::ListWriteTexts texts = {
        "Can't currently set an individual element of the channels property",
        "Invalid array passed to channels property",
        "Entry %d in array passed to channels property is not an animation curve channel",
    };
    std::vector<ZBObjectBase*> channels;
    // The whole array is checked into a local list before the curve is altered, so a refused write
    // leaves the old channels in place. The kind passed here is also what makes the static_cast to
    // CAnimCurveChannel below valid.
    if (!seqview::CheckListWrite(&args[0], &args[1], OBJECT_KIND_ANIMCURVECHANNEL, texts, &channels,
                                 seqview::AcceptAny))
        return;
    auto* curve = Self<CAnimCurve>(self);
    // The list is refilled through AddChannel, one entry at a time, because that is where the
    // write barrier is. Copying the pointers straight into m_channels would bypass it.
    curve->m_channels.clear();
    for (ZBObjectBase* o : channels)
        curve->AddChannel(static_cast<CAnimCurveChannel*>(o));
    CurveChanged(curve);
}

void ChannelGetName(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    seqview::SetString(result, Self<CAnimCurveChannel>(self)->m_name);
}
void ChannelSetName(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    auto* channel = Self<CAnimCurveChannel>(self);
    seqview::ReplaceText(channel->m_name, &args[0]);
    // A point change still waiting must become samples before the touch. NeedsRebuild looks for
    // points changed since the channel's stamp, and the newer stamp given by Touch could hide that
    // change. The name itself does not shape the samples, so they are not dropped.
    if (channel->NeedsRebuild()) channel->RebuildSamples();
    channel->Touch();
}

// The member pointer is a template argument, so one body serves both m_type and m_iterations, and
// each instance still fits the plain function pointer of the member table.
template <int32_t CAnimCurveChannel::*Field> void ChannelGetInt(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CAnimCurveChannel>(self)->*Field);
}
// The type and the iteration count shape the samples: they are dropped, to be built again.
template <int32_t CAnimCurveChannel::*Field> void ChannelSetInt(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    auto* channel = Self<CAnimCurveChannel>(self);
    channel->*Field = RValue_ToInt32(&args[0]);
    // An empty sample list is what makes NeedsRebuild answer yes. Touching the channel alone would
    // not do, since no point has changed.
    channel->m_samples.clear();
    channel->Touch();
}

void ChannelGetPoints(BUILTIN_ARGS)
{
    seqview::ReadList(result, Self<CAnimCurveChannel>(self)->m_points, &args[0],
                      "Trying to access entry %d in an array with %d elements");
}
void ChannelSetPoints(BUILTIN_ARGS)
{
    const seqview::ListWriteTexts texts = {
        "Can't currently set an individual element of the points property",
        "Invalid array passed to points property",
        "Entry %d in array passed to points property is not a point",
    };
    std::vector<ZBObjectBase*> points;
    // As with the channels, a refused array returns before the points or samples are altered.
    if (!seqview::CheckListWrite(&args[0], &args[1], OBJECT_KIND_ANIMCURVEPOINT, texts, &points, seqview::AcceptAny))
        return;
    auto* channel = Self<CAnimCurveChannel>(self);
    channel->m_points.clear();
    for (ZBObjectBase* o : points)
        channel->AddPoint(static_cast<CCurvePoint*>(o));
    channel->m_samples.clear();
    channel->Touch();
}

template <float CCurvePoint::*Field> void PointGet(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CCurvePoint>(self)->*Field);
}
template <float CCurvePoint::*Field> void PointSet(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    auto* point = Self<CCurvePoint>(self);
    // The script's number is narrowed to float, so a value may read back slightly different: 0.1
    // is stored as about 0.100000001.
    point->*Field = static_cast<float>(RValue_ToReal(&args[0]));
    // Nothing here clears samples. A channel that lists this point finds the change through
    // NeedsRebuild when it is next asked.
    point->Touch();
}

const NativeClassMember kCurveMembers[] = {
    {"name", CurveGetName, CurveSetName},
    {"channels", CurveGetChannels, CurveSetChannels},
};
const NativeClassMember kChannelMembers[] = {
    {"name", ChannelGetName, ChannelSetName},
    {"type", ChannelGetInt<&CAnimCurveChannel::m_type>, ChannelSetInt<&CAnimCurveChannel::m_type>},
    {"iterations", ChannelGetInt<&CAnimCurveChannel::m_iterations>, ChannelSetInt<&CAnimCurveChannel::m_iterations>},
    {"points", ChannelGetPoints, ChannelSetPoints},
};
// The in and out handle fields of CCurvePoint have no row, so scripts cannot reach them through
// this table.
const NativeClassMember kPointMembers[] = {
    {"posx", PointGet<&CCurvePoint::m_x>, PointSet<&CCurvePoint::m_x>},
    {"value", PointGet<&CCurvePoint::m_value>, PointSet<&CCurvePoint::m_value>},
};

} // namespace

// The count is written by hand and must equal the rows of the table: too low hides the last
// members, too high lets the caller read past the end. The same holds for the two functions below.
const NativeClassMember* seqview::CurveMembers(int* count)
{
    *count = 2;
    return kCurveMembers;
}
const NativeClassMember* seqview::ChannelMembers(int* count)
{
    *count = 4;
    return kChannelMembers;
}
const NativeClassMember* seqview::PointMembers(int* count)
{
    *count = 2;
    return kPointMembers;
}

