/*
 * Serialises curves, sequences, timelines, tags and language tables into their chunks. Chunks with
 * an offset table get the positions of its words from OffsetTable and patch each one just before
 * the entry is written. Sequences nest: WriteSequenceRecord calls WriteKeyframes for messages and
 * moments and WriteTrack for tracks, and WriteTrack calls itself for sub-tracks. Nested data goes
 * inline behind its count, so the order of the calls is the format.
 */
#include "datapack/SequenceChunks.h"

namespace datapack {

namespace {

// Selects what WriteKey puts after the channel number. Message and Moment belong to the sequence's
// own lists and are passed in by WriteSequenceRecord; LayoutOfModel does not return them.
enum class SeqKeyLayout
{
    None, // no key block
    Message,
    Moment,
    OneInt, // graphic, sprite frames, instance, sequence
    Audio,
    Real,
    Colour,
    Bool,
    String,
};

// Matches the model name without its prefix. An unknown name gives None, and such a track ends
// without even a keyframe count.
SeqKeyLayout LayoutOfModel(const std::string& model)
{
    if (model == "RealTrack") return SeqKeyLayout::Real;
    if (model == "ColourTrack") return SeqKeyLayout::Colour;
    if (model == "GraphicTrack" || model == "InstanceTrack" || model == "SpriteFramesTrack" || model == "SequenceTrack")
        return SeqKeyLayout::OneInt;
    if (model == "AudioTrack") return SeqKeyLayout::Audio;
    if (model == "BoolTrack") return SeqKeyLayout::Bool;
    if (model == "StringTrack") return SeqKeyLayout::String;
    return SeqKeyLayout::None;
}

// Shared tail of both curve forms. The caller writes what comes first: a name and a skipped word
// in ACRV, the skipped word alone in an embedded record.
void WriteCurveChannels(ChunkWriter& c, const CurveRecord& curve)
{
    c.U32(static_cast<uint32_t>(curve.channels.size()));
    for (const CurveChannelRecord& ch : curve.channels) {
        c.StringRef(ch.name);
        c.I32(ch.type);
        c.I32(ch.iterations);
        c.U32(static_cast<uint32_t>(ch.points.size()));
        for (const CurvePointRecord& p : ch.points)
            for (float v : {p.x, p.value, p.inX, p.inY, p.outX, p.outY})
                c.F32(v);
    }
}

void WriteKey(ChunkWriter& c, const SeqKeyRecord& k, SeqKeyLayout layout)
{
    c.I32(k.channel);
    switch (layout) {
    case SeqKeyLayout::Message:
        c.U32(static_cast<uint32_t>(k.messages.size()));
        for (const std::string& m : k.messages)
            c.StringRef(m);
        break;
    case SeqKeyLayout::Moment:
        c.U32(0); // not read
        c.StringRef(k.text);
        break;
    // One value is enough here, so ints[1] and ints[2] are dropped; audio keys write all three.
    case SeqKeyLayout::OneInt: c.I32(k.ints[0]); break;
    case SeqKeyLayout::Audio:
        for (int32_t v : k.ints)
            c.I32(v);
        break;
    case SeqKeyLayout::Real:
    case SeqKeyLayout::Colour:
        if (layout == SeqKeyLayout::Real)
            c.F32(k.value);
        else
            c.U32(k.word);
        // The flag announces whether a curve record follows the key inline. The curve index is
        // written in both cases, which keeps the fixed part of the key the same size.
        c.U32(k.embedded ? 1u : 0u);
        c.I32(k.curveIndex);
        if (k.embedded) WriteCurveRecord(c, *k.embedded);
        break;
    case SeqKeyLayout::Bool: c.U32(k.word); break;
    case SeqKeyLayout::String: c.StringRef(k.text); break;
    case SeqKeyLayout::None: break;
    }
}

void WriteKeyframes(ChunkWriter& c, const std::vector<SeqKeyframeRecord>& keyframes, SeqKeyLayout layout)
{
    c.U32(static_cast<uint32_t>(keyframes.size()));
    for (const SeqKeyframeRecord& k : keyframes) {
        c.F32(k.frame);
        c.F32(k.length);
        c.U32(k.stretch);
        c.U32(k.disabled);
        c.U32(static_cast<uint32_t>(k.channels.size()));
        for (const SeqKeyRecord& key : k.channels)
            WriteKey(c, key, layout);
    }
}

// Writes one track depth first: header, tags, owned curves, sub-tracks, then its own keyframes.
// The keyframes of a sub-track therefore come before those of its parent.
void WriteTrack(ChunkWriter& c, const SeqTrackRecord& t)
{
    c.StringRef(t.rawModel ? t.model : "QM" + t.model);
    c.StringRef(t.name);
    c.I32(t.subType);
    c.I32(t.traits);
    c.U32(t.initialOnly);
    // All three counts come before the first tag, so they cannot be moved next to the lists they
    // describe.
    c.U32(static_cast<uint32_t>(t.tags.size()));
    c.U32(static_cast<uint32_t>(t.curves.size()));
    c.U32(static_cast<uint32_t>(t.subTracks.size()));
    for (const SeqTagRecord& tag : t.tags) {
        c.I32(tag.kind);
        // A link tag takes two words, while a tag of another kind takes one.
        if (tag.kind == 0) c.I32(tag.linkedId);
    }
    for (const std::optional<CurveRecord>& curve : t.curves) {
        if (!curve) {
            c.StringRef("OtherCurve");
            continue;
        }
        c.StringRef("QMAnimCurve");
        WriteCurveRecord(c, *curve);
    }
    for (const SeqTrackRecord& sub : t.subTracks)
        WriteTrack(c, sub);
    const SeqKeyLayout layout = LayoutOfModel(t.model);
    // A raw model name leaves out the key block even if the name is a known one, so its keyframes
    // and interpolation are not written.
    if (layout == SeqKeyLayout::None || t.rawModel) return;
    c.AlignTo(4);
    if (layout == SeqKeyLayout::Real || layout == SeqKeyLayout::Colour) c.I32(t.interpolation);
    WriteKeyframes(c, t.keyframes, layout);
}

} // namespace

void WriteCurveRecord(ChunkWriter& c, const CurveRecord& curve)
{
    c.U32(0); // not read
    WriteCurveChannels(c, curve);
}

void WriteACRV(FormWriter& form, const std::vector<CurveRecord>& curves)
{
    ChunkWriter& c = form.Chunk("ACRV");
    c.U32(1); // not read
    const std::vector<uint32_t> table = OffsetTable(c, curves.size());
    for (size_t i = 0; i < curves.size(); ++i) {
        c.PatchLabel(table[i], c.Here());
        c.StringRef(curves[i].name);
        c.U32(0); // not read
        WriteCurveChannels(c, curves[i]);
    }
}

// Appends at the current end of the chunk and patches no table, so the caller must set any offset
// to the record beforehand.
void WriteSequenceRecord(ChunkWriter& c, const SeqRecord& s)
{
    c.StringRef(s.name);
    c.I32(s.loopmode);
    c.F32(s.playbackSpeed);
    c.I32(s.playbackSpeedType);
    c.F32(s.length);
    c.I32(s.xorigin);
    c.I32(s.yorigin);
    c.F32(s.volume);
    WriteKeyframes(c, s.messages, SeqKeyLayout::Message);
    c.U32(static_cast<uint32_t>(s.tracks.size()));
    for (const SeqTrackRecord& t : s.tracks)
        WriteTrack(c, t);
    c.U32(static_cast<uint32_t>(s.eventScripts.size()));
    for (const auto& [event, script] : s.eventScripts) {
        c.I32(event);
        c.StringRef(script);
    }
    WriteKeyframes(c, s.moments, SeqKeyLayout::Moment);
}

void WriteSEQN(FormWriter& form, const std::vector<SeqRecord>& sequences)
{
    ChunkWriter& c = form.Chunk("SEQN");
    c.U32(1); // not read
    const std::vector<uint32_t> table = OffsetTable(c, sequences.size());
    for (size_t i = 0; i < sequences.size(); ++i) {
        // An absent sequence still owns a table word, so the indices of later sequences do not
        // shift.
        if (!sequences[i].present) continue;
        c.PatchLabel(table[i], c.Here());
        WriteSequenceRecord(c, sequences[i]);
    }
}

void WriteTMLN(FormWriter& form, const std::vector<TimelineRecord>& timelines)
{
    ChunkWriter& c = form.Chunk("TMLN");
    const std::vector<uint32_t> table = OffsetTable(c, timelines.size());
    for (size_t i = 0; i < timelines.size(); ++i) {
        const TimelineRecord& t = timelines[i];
        if (!t.present) continue;
        c.PatchLabel(table[i], c.Here());
        c.StringRef(t.name);
        c.U32(static_cast<uint32_t>(t.moments.size()));
        // Positions of the list offsets, one per moment. The time and offset pairs must lie next
        // to each other, so the action lists can be placed only after the last pair.
        std::vector<uint32_t> lists;
        for (const TimelineMomentRecord& m : t.moments) {
            c.I32(m.time);
            lists.push_back(static_cast<uint32_t>(c.Size()));
            c.U32(0);
        }
        for (size_t k = 0; k < t.moments.size(); ++k) {
            c.PatchLabel(lists[k], c.Here());
            // A negative code index still gets a list, with a count of 0, so the moment's offset
            // points to a valid place.
            if (t.moments[k].codeIndex < 0) {
                c.U32(0);
                continue;
            }
            c.U32(1);
            // The list holds one offset, and the action record starts right after it, so the word
            // is patched with the position that directly follows it.
            const uint32_t actionRef = static_cast<uint32_t>(c.Size());
            c.U32(0);
            c.PatchLabel(actionRef, c.Here());
            c.Zeros(32); // an action record: the code index is the word at byte 32
            c.I32(t.moments[k].codeIndex);
        }
    }
}

void WriteTAGS(FormWriter& form, const std::vector<std::string>& tags, const std::vector<TagAssetRecord>& assets,
               int32_t version)
{
    ChunkWriter& c = form.Chunk("TAGS");
    c.I32(version);
    c.U32(static_cast<uint32_t>(tags.size()));
    for (const std::string& t : tags)
        c.StringRef(t);
    const std::vector<uint32_t> table = OffsetTable(c, assets.size());
    for (size_t i = 0; i < assets.size(); ++i) {
        const TagAssetRecord& a = assets[i];
        c.PatchLabel(table[i], c.Here());
        // Type in the top 8 bits, index in the low 24: type 1 with index 5 gives 0x01000005. The
        // mask keeps a negative index from spilling into the type.
        c.U32((static_cast<uint32_t>(a.type) << 24) | (static_cast<uint32_t>(a.index) & 0xFFFFFFu));
        c.U32(static_cast<uint32_t>(a.tags.size()));
        for (const std::string& t : a.tags)
            c.StringRef(t);
    }
}

void WriteLANG(FormWriter& form, const std::vector<std::string>& entryIds, const std::vector<LanguageRecord>& languages)
{
    ChunkWriter& c = form.Chunk("LANG");
    c.U32(1); // not read
    c.U32(static_cast<uint32_t>(languages.size()));
    c.U32(static_cast<uint32_t>(entryIds.size()));
    for (const std::string& id : entryIds)
        c.StringRef(id);
    for (const LanguageRecord& l : languages) {
        c.StringRef(l.name);
        c.StringRef(l.region);
        // Each language writes exactly one text per entry id. With three ids and two texts the
        // third becomes an empty string; surplus texts are ignored.
        for (size_t e = 0; e < entryIds.size(); ++e)
            c.StringRef(e < l.texts.size() ? l.texts[e] : std::string());
    }
}

} // namespace datapack
