// The sounds of the game from game/assets/sounds.json: each entry names its sound index, record name, role, kind,
// volume and either an effect (layers of synthesised notes) or a piece of music (tracks of step patterns that loop
// without a seam). Every sound is encoded to Ogg Vorbis and becomes one AUDO entry.
#include "gameassets/GameAssets.h"

#include <set>

#include "gameassets/AssetJson.h"
#include "gameassets/OggEncoder.h"
#include "gameassets/Synth.h"

namespace gameassets {

namespace {

// Both limits are cast to int for the error messages, so a fractional limit would be printed cut
// short.
constexpr double kMaxEffectSeconds = 10;
constexpr double kMaxSongSeconds = 60;

// Reads the voice settings that effect layers and song tracks share. A layer passes its own
// object, so these keys sit beside "start" and "length"; a track passes its separate "instrument"
// object. Only "wave" has no default here.
bool ReadInstrument(const Fields& f, Instrument* in)
{
    std::string wave;
    if (!f.Text("wave", &wave)) return false;
    if (!ParseWave(wave, &in->wave)) return f.Fail("unknown wave \"" + wave + "\"");
    if (!f.Number("duty", &in->duty, 0.5) || !f.Number("attack", &in->attack, 0.005) ||
        !f.Number("decay", &in->decay, 0.0) || !f.Number("release", &in->release, 0.02) ||
        !f.Number("volume", &in->volume, 0.5) || !f.Number("vibratoRate", &in->vibratoRate, 0.0) ||
        !f.Number("vibratoDepth", &in->vibratoDepth, 0.0) || !f.Number("pitchDrop", &in->pitchDrop, 1.0) ||
        !f.Number("pitchTime", &in->pitchTime, 0.0))
        return false;
    // Both ends are excluded because a square wave with a duty of 0 or 1 would have no second half
    // to switch to.
    if (in->duty <= 0 || in->duty >= 1) return f.Fail("\"duty\" must lie between 0 and 1");
    // Zero is allowed and switches a stage off: attack 0 starts at full level, decay 0 holds the
    // level, release 0 cuts the note dead, and pitchTime 0 skips the pitch glide.
    if (in->attack < 0 || in->decay < 0 || in->release < 0 || in->pitchTime < 0 || in->vibratoRate < 0)
        return f.Fail("times and rates must not be negative");
    // This volume only sets the balance between layers or tracks, since the finished mix is scaled
    // to a fixed peak. The loudness of the whole sound comes from the entry's own "volume".
    if (in->volume < 0 || in->volume > 4) return f.Fail("\"volume\" must lie in 0..4");
    // The synth raises this ratio to a fractional power, which has no real result for a negative
    // base.
    if (in->pitchDrop <= 0) return f.Fail("\"pitchDrop\" must be above 0");
    return true;
}

// Fills the effect from its JSON object and checks every range that RenderEffect relies on. A
// failure can leave the effect partly filled, so the caller drops it when this returns false.
bool ReadEffect(const Fields& f, Effect* effect)
{
    int seed = 1;
    if (!f.Int("rate", &effect->rate, 22050) || !f.Number("duration", &effect->duration) || !f.Int("seed", &seed, 1))
        return false;
    // A negative seed wraps to a large unsigned value, and the noise generator replaces 0 by 1, so
    // 0 and 1 give the same noise.
    effect->seed = static_cast<uint32_t>(seed);
    if (effect->rate < 8000 || effect->rate > 48000) return f.Fail("\"rate\" must lie in 8000..48000");
    if (effect->duration <= 0 || effect->duration > kMaxEffectSeconds)
        return f.Fail("\"duration\" must lie in (0, " + std::to_string(int(kMaxEffectSeconds)) + "]");
    json_object* layers = f.Array("layers");
    if (layers == nullptr) return false;
    if (json_object_array_length(layers) == 0) return f.Fail("\"layers\" holds no layer");
    for (size_t i = 0; i < json_object_array_length(layers); ++i) {
        Fields l(json_object_array_get_idx(layers, i), f.Where() + ", layer " + std::to_string(i), f.ErrorSink());
        if (!json_object_is_type(l.Raw(), json_type_object)) return l.Fail("must be an object");
        EffectLayer layer;
        // The order of this chain matters: "frequency" must be read before it can serve as the
        // default of "frequencyEnd". A layer without "frequencyEnd" thus keeps a steady pitch.
        if (!ReadInstrument(l, &layer.instrument) || !l.Number("start", &layer.start, 0.0) ||
            !l.Number("length", &layer.length) || !l.Number("frequency", &layer.frequency) ||
            !l.Number("frequencyEnd", &layer.frequencyEnd, layer.frequency) ||
            !l.Numbers("arpeggio", &layer.arpeggio, false) || !l.Number("arpeggioStep", &layer.arpeggioStep, 0.05))
            return false;
        // The layer is not compared with the effect's duration. Whatever runs past the end is cut
        // by the renderer, and a layer starting after the end adds nothing.
        if (layer.start < 0 || layer.length <= 0) return l.Fail("\"start\" and \"length\" must be positive");
        // The glide takes the ratio of the two frequencies and raises it to a power, so both must
        // be above 0.
        if (layer.frequency <= 0 || layer.frequencyEnd <= 0 || layer.frequency > 20000 || layer.frequencyEnd > 20000)
            return l.Fail("frequencies must lie in (0, 20000]");
        effect->layers.push_back(std::move(layer));
    }
    return true;
}

// Fills the song from its JSON object. The tempo and the loop length are settled before any track
// is read, because the tracks only repeat their patterns to fill that length.
bool ReadSong(const Fields& f, Song* song)
{
    int seed = 1;
    if (!f.Int("rate", &song->rate, 22050) || !f.Int("channels", &song->channels, 2) || !f.Number("bpm", &song->bpm) ||
        !f.Int("stepsPerBeat", &song->stepsPerBeat, 4) || !f.Int("beatsPerBar", &song->beatsPerBar, 4) ||
        !f.Int("bars", &song->bars) || !f.Int("seed", &seed, 1))
        return false;
    song->seed = static_cast<uint32_t>(seed);
    if (song->rate < 8000 || song->rate > 48000) return f.Fail("\"rate\" must lie in 8000..48000");
    if (song->channels != 1 && song->channels != 2) return f.Fail("\"channels\" must be 1 or 2");
    if (song->bpm < 20 || song->bpm > 400 || song->stepsPerBeat < 1 || song->stepsPerBeat > 16 ||
        song->beatsPerBar < 1 || song->beatsPerBar > 16 || song->bars < 1)
        return f.Fail("the tempo, steps, beats and bars must be sensible (bpm 20..400, 1..16 steps and beats)");
    // SongFrames divides by the tempo and the steps per beat, so it must come after the range
    // checks. It is also what bounds "bars", which has no upper limit of its own: 4 bars of 4
    // beats at 120 bpm last 8 s, and 30 such bars reach the limit of 60 s.
    const double seconds = double(SongFrames(*song)) / song->rate;
    if (seconds > kMaxSongSeconds) return f.Fail("the loop is longer than " + std::to_string(int(kMaxSongSeconds)) + " s");
    json_object* tracks = f.Array("tracks");
    if (tracks == nullptr) return false;
    if (json_object_array_length(tracks) == 0) return f.Fail("\"tracks\" holds no track");
    for (size_t i = 0; i < json_object_array_length(tracks); ++i) {
        Fields t(json_object_array_get_idx(tracks, i), f.Where() + ", track " + std::to_string(i), f.ErrorSink());
        if (!json_object_is_type(t.Raw(), json_type_object)) return t.Fail("must be an object");
        Track track;
        json_object* instrument = t.Object("instrument");
        if (instrument == nullptr) return false;
        Fields in(instrument, t.Where() + ", instrument", f.ErrorSink());
        // "pan" needs no range check here because RenderSong clamps it to -1..1. "transpose"
        // counts semitones and is added to the note number.
        if (!ReadInstrument(in, &track.instrument) || !t.Number("pan", &track.pan, 0.0) ||
            !t.Int("transpose", &track.transpose, 0))
            return false;
        json_object* pattern = t.Array("pattern");
        if (pattern == nullptr) return false;
        for (size_t k = 0; k < json_object_array_length(pattern); ++k) {
            json_object* line = json_object_array_get_idx(pattern, k);
            std::string problem;
            if (!json_object_is_type(line, json_type_string)) return t.Fail("\"pattern\" must hold texts");
            // ParsePattern appends, so the lines of a pattern join into one sequence and may be
            // split anywhere. A "-" at the start of a line still holds the note that ended the
            // line before.
            if (!ParsePattern(json_object_get_string(line), &track.steps, &problem))
                return t.Fail("pattern line " + std::to_string(k) + ": " + problem);
        }
        // Blank lines parse without error and add no step, so the emptiness check has to wait
        // until all lines are read.
        if (track.steps.empty()) return t.Fail("the pattern holds no step");
        song->tracks.push_back(std::move(track));
    }
    return true;
}

// Checks one entry, renders and encodes it, and stores it under its index. The caller must have
// sized out->sounds and checked the index, as the slot is written without a further check. Nothing
// is added to the set until encoding has succeeded.
bool BuildOne(const Fields& e, int index, SoundSet* out)
{
    datapack::Sound record;
    std::string role;
    double volume = 1;
    float quality = 0.2f;
    double q = 0.2;
    if (!e.Text("name", &record.name) || !e.Text("role", &role) || !e.Int("kind", &record.kind) ||
        !e.Number("volume", &volume, 1.0) || !e.Number("quality", &q, 0.2))
        return false;
    quality = static_cast<float>(q);
    if (record.name.empty()) return e.Fail("\"name\" is empty");
    if (record.kind != 102 && record.kind != 103)
        return e.Fail("\"kind\" must be 102 (decoded while playing) or 103 (decoded on load): the sounds are embedded");
    if (volume < 0 || volume > 1) return e.Fail("\"volume\" must lie in 0..1");
    if (quality < -0.1f || quality > 1.0f) return e.Fail("\"quality\" must lie in -0.1..1");
    std::vector<float> samples;
    int channels = 1, rate = 0;
    // Equal answers mean that both keys are present or neither is, and this one comparison refuses
    // both cases.
    if (e.Has("effect") == e.Has("music")) return e.Fail("needs either \"effect\" or \"music\"");
    if (e.Has("effect")) {
        Effect effect;
        json_object* o = e.Object("effect");
        if (o == nullptr || !ReadEffect(Fields(o, e.Where() + ", effect", e.ErrorSink()), &effect)) return false;
        samples = RenderEffect(effect);
        rate = effect.rate;
    } else {
        Song song;
        json_object* o = e.Object("music");
        if (o == nullptr || !ReadSong(Fields(o, e.Where() + ", music", e.ErrorSink()), &song)) return false;
        samples = RenderSong(song);
        rate = song.rate;
        channels = song.channels;
    }
    // The last argument depends on the index, so no two sounds of a set pass the same number, and
    // a rebuild passes the same one again.
    std::vector<uint8_t> ogg = EncodeOggVorbisUnclipped(std::move(samples), channels, rate, quality, 0x5A00 + index);
    if (ogg.empty()) return e.Fail("the Ogg Vorbis encoder refused the sound");
    record.fileName = record.name + ".ogg";
    record.gain = static_cast<float>(volume);
    record.group = 0;
    // The audio follows the order of the JSON list while the records follow the sound index, so
    // this number is the link between them. It must be taken before the push: the third entry read
    // gets 2, whatever its sound index is.
    record.audioIndex = static_cast<int32_t>(out->audio.size());
    out->audio.push_back(std::move(ogg));
    out->sounds[static_cast<size_t>(index)] = std::move(record);
    return true;
}

} // namespace

// Builds into a local set and hands it over only when every entry is good, so after a failure the
// caller holds an empty set and the error text.
bool BuildSounds(const std::string& assetsDir, SoundSet* out, std::string* error)
{
    *out = SoundSet{};
    JsonFile file;
    if (!file.Load(assetsDir + "/sounds.json", error)) return false;
    Fields root(file.Root(), "sounds.json", error);
    json_object* list = root.Array("sounds");
    if (list == nullptr) return false;
    const size_t n = json_object_array_length(list);
    SoundSet built;
    // One slot per list entry is made up front, so the entries may stand in any order in the file.
    // An empty list gives an empty set and counts as success.
    built.sounds.assign(n, datapack::Sound{});
    std::set<int> seen;
    for (size_t i = 0; i < n; ++i) {
        json_object* entry = json_object_array_get_idx(list, i);
        Fields e(entry, "sounds.json: entry " + std::to_string(i), error);
        if (!json_object_is_type(entry, json_type_object)) return e.Fail("must be an object");
        int index = -1;
        if (!e.Int("index", &index)) return false;
        // The sound indices are the game's roles: they run from 0 without a gap.
        if (index < 0 || static_cast<size_t>(index) >= n)
            return e.Fail("\"index\" must lie in 0.." + std::to_string(n - 1) + " (the sounds run from 0 without a gap)");
        // With n entries, all indices in 0..n-1 and none repeated, every slot is filled exactly
        // once. That is why no search for gaps follows the loop.
        if (!seen.insert(index).second) return e.Fail("sound " + std::to_string(index) + " is given twice");
        // The entry is wrapped again so that errors from here on name the sound's index instead of
        // its place in the list.
        if (!BuildOne(Fields(entry, "sounds.json: sound " + std::to_string(index), error), index, &built)) return false;
    }
    *out = std::move(built);
    return true;
}

} // namespace gameassets
