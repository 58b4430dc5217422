/*
 * Turns effect and song descriptions into float samples scaled to one common peak. Both renderers
 * work alike: for every sample of a layer or note, Modulated bends the pitch, an Oscillator
 * advances its phase by it, Level shapes the loudness, and the result is added to the mix, which
 * Normalise scales once at the end. One noise generator runs through a whole render, so the order
 * of layers, tracks and notes affects the noise, while the same description and seed repeat it.
 * The input is expected to be range-checked beforehand, as the renderers divide by the rate and
 * the tempo.
 */
#include "gameassets/Synth.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

namespace gameassets {

// Matches the exact, case-sensitive name and leaves the output untouched when it is unknown.
bool ParseWave(const std::string& name, Wave* out)
{
    static const struct
    {
        const char* name;
        Wave wave;
    } waves[] = {{"sine", Wave::Sine},
                 {"square", Wave::Square},
                 {"triangle", Wave::Triangle},
                 {"saw", Wave::Saw},
                 {"noise", Wave::Noise}};
    for (const auto& w : waves)
        if (name == w.name) {
            *out = w.wave;
            return true;
        }
    return false;
}

// Reads a capital letter, an optional "#" or "b" and one octave digit into a MIDI note number.
// "C4" gives (4 + 1) * 12 + 0 = 60, "A4" gives 69 and "Bb3" gives 48 + 10 = 58. The output is
// written only on success.
bool NoteNumber(const std::string& name, int* out)
{
    // Octaves start at C, so A and B carry the highest offsets although they come first in the
    // table.
    static const int semitone[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') return false;
    int n = semitone[name[0] - 'A'];
    size_t i = 1;
    if (name[i] == '#') {
        ++n;
        ++i;
    } else if (name[i] == 'b') {
        --n;
        ++i;
    }
    // Exactly one character must be left. The length is tested first, so "A#" fails before
    // anything past its end is read.
    if (i + 1 != name.size() || !std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    *out = (name[i] - '0' + 1) * 12 + n;
    return true;
}

// Splits at white space and appends the tokens as text, since RenderSong reads the notes again.
// Steps ahead of a bad token stay in the list.
bool ParsePattern(const std::string& text, std::vector<std::string>* steps, std::string* error)
{
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        int note = 0;
        if (token != "-" && token != "." && !NoteNumber(token, &note)) {
            *error = "\"" + token + "\" is neither a note, \"-\" nor \".\"";
            return false;
        }
        steps->push_back(token);
    }
    return true;
}

namespace {

// A small linear congruential generator: the same noise on every build.
struct Noise
{
    uint32_t state;
    // A seed of 0 becomes 1, so both give the same sequence.
    explicit Noise(uint32_t seed) : state(seed ? seed : 1) {}
    double Next()
    {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly, so the lowest 8 are dropped. The other
        // 24 bits map to -1 up to just below 1; 8388608 gives 0.
        return (state >> 8) * (2.0 / 16777216.0) - 1.0;
    }
};

// The correction that rounds off a jump of a square or saw wave over the sample on either side of it, so the
// edges do not alias (t is the phase in 0..1, dt the phase step of one sample).
double Blep(double t, double dt)
{
    // Just after the jump the correction climbs from -1 to 0, and just before it, in the branch
    // below, from 0 to 1. With dt = 0.1, t = 0.05 gives -0.25 and t = 0.95 gives 0.25.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

// One sounding note: the oscillator's phase and the noise's held value.
struct Oscillator
{
    double phase = 0;
    double held = 0;
    double Sample(const Instrument& in, double frequency, double rate, Noise& noise)
    {
        const double before = phase;
        // The phase is summed up instead of computed from the time, so a changing pitch bends the
        // wave without a jump. It is advanced first, so the first sample lies one step into the
        // wave.
        phase += frequency / rate;
        if (in.wave == Wave::Noise) {
            // A new random value every period: the pitch sets how bright the noise is.
            if (std::floor(phase) != std::floor(before) || before == 0) held = noise.Next();
            return held;
        }
        const double p = phase - std::floor(phase);
        // The cap at 0.5 keeps the two correction zones around a jump from overlapping.
        const double dt = std::min(0.5, frequency / rate);
        switch (in.wave) {
        case Wave::Sine: return std::sin(2 * M_PI * p);
        case Wave::Square: {
            // Shifts the phase so that the falling edge lies at a whole number: with a duty of
            // 0.25, p = 0.25 gives q = 1. The rising edge adds its correction and the falling edge
            // subtracts it.
            const double q = p + 1 - in.duty;
            return (p < in.duty ? 1.0 : -1.0) + Blep(p, dt) - Blep(q - std::floor(q), dt);
        }
        case Wave::Triangle: return p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
        case Wave::Saw: return 2 * p - 1 - Blep(p, dt);
        default: return 0;
        }
    }
};

// "held" is the time in seconds at which the note is let go, after which the release fades it out
// in a straight line. The decay stops at that moment too, so the release starts from the level
// reached: with a release of 0.02, half of it is left 0.01 s later.
double Level(const Instrument& in, double t, double held)
{
    double level = in.attack > 0 ? std::min(1.0, t / in.attack) : 1.0;
    if (in.decay > 0) level *= std::exp(-std::min(t, held) / in.decay);
    if (t > held) level *= in.release > 0 ? std::max(0.0, 1 - (t - held) / in.release) : 0.0;
    return level * in.volume;
}

// The glide starts at pitchDrop times the frequency and ends on the frequency itself: a drop of 2
// is an octave above at first and a factor of 1.41 halfway. The vibrato swings by vibratoDepth
// semitones to either side.
double Modulated(const Instrument& in, double frequency, double t)
{
    if (in.pitchTime > 0 && in.pitchDrop != 1 && t < in.pitchTime)
        frequency *= std::pow(in.pitchDrop, 1 - t / in.pitchTime);
    if (in.vibratoDepth != 0 && in.vibratoRate > 0)
        frequency *= std::pow(2.0, in.vibratoDepth / 12 * std::sin(2 * M_PI * in.vibratoRate * t));
    return frequency;
}

// The level the loudest sample is brought to: the encoder's ringing at the hard edges of square and saw waves
// overshoots by a good third, and the decoded sound must not clip.
constexpr float kPeak = 0.66f;

// Quiet mixes are raised as well as loud ones lowered. Pure silence is left alone, as it has no
// peak to divide by.
void Normalise(std::vector<float>& samples)
{
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    if (peak <= 0) return;
    const float scale = kPeak / peak;
    for (float& s : samples)
        s *= scale;
}

double MidiFrequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

} // namespace

std::vector<float> RenderEffect(const Effect& effect)
{
    const int64_t frames = std::llround(effect.duration * effect.rate);
    std::vector<float> out(static_cast<size_t>(std::max<int64_t>(frames, 0)), 0.0f);
    Noise noise(effect.seed);
    for (const EffectLayer& layer : effect.layers) {
        Oscillator osc;
        const int64_t first = std::llround(layer.start * effect.rate);
        // The release sounds after the layer's length, so a layer takes up both times together.
        const double span = layer.length + layer.instrument.release;
        for (int64_t i = first; i < frames; ++i) {
            const double t = double(i - first) / effect.rate;
            if (t >= span) break;
            double f = layer.frequency;
            if (layer.frequencyEnd != layer.frequency && layer.length > 0)
                f *= std::pow(layer.frequencyEnd / layer.frequency, std::min(1.0, t / layer.length));
            if (!layer.arpeggio.empty()) {
                size_t k = layer.arpeggioStep > 0 ? static_cast<size_t>(t / layer.arpeggioStep) : 0;
                // The arpeggio runs once and stays on its last entry. With steps of 0.05 s and [0,
                // 4, 7], t = 0.12 picks entry 2, seven semitones up.
                k = std::min(k, layer.arpeggio.size() - 1);
                f *= std::pow(2.0, layer.arpeggio[k] / 12);
            }
            f = Modulated(layer.instrument, f, t);
            out[static_cast<size_t>(i)] +=
                static_cast<float>(osc.Sample(layer.instrument, f, effect.rate, noise) * Level(layer.instrument, t, layer.length));
        }
    }
    // A 5 ms fade at the very end: a sound cut while still loud would click.
    const int64_t fade = std::min<int64_t>(frames, effect.rate / 200);
    // Counts back from the last sample, which is multiplied by 0. At a rate of 22050 the fade
    // covers 110 samples.
    for (int64_t i = 0; i < fade; ++i)
        out[static_cast<size_t>(frames - 1 - i)] *= static_cast<float>(i) / fade;
    Normalise(out);
    return out;
}

// Shared by the length check on reading and by RenderSong, so both see the same loop length. 64
// steps at 120 bpm, 4 per beat, last 8 s, or 176400 frames at 22050.
int64_t SongFrames(const Song& song)
{
    const int64_t steps = int64_t(song.bars) * song.beatsPerBar * song.stepsPerBeat;
    return std::llround(steps * 60.0 / song.bpm / song.stepsPerBeat * song.rate);
}

std::vector<float> RenderSong(const Song& song)
{
    const int64_t frames = SongFrames(song);
    const int channels = song.channels;
    std::vector<float> out(static_cast<size_t>(frames * channels), 0.0f);
    if (frames <= 0) return out;
    const int64_t steps = int64_t(song.bars) * song.beatsPerBar * song.stepsPerBeat;
    const double stepSeconds = 60.0 / song.bpm / song.stepsPerBeat;
    Noise noise(song.seed);
    for (const Track& track : song.tracks) {
        if (track.steps.empty()) continue;
        const double pan = std::clamp(track.pan, -1.0, 1.0);
        // The squares of the two gains add up to 1, so a track keeps its power wherever it is
        // panned: the centre gives 0.707 on both sides, and -1 gives 1 on the left and 0 on the
        // right.
        const double gains[2] = {std::cos((pan + 1) * M_PI / 4), std::sin((pan + 1) * M_PI / 4)};
        for (int64_t s = 0; s < steps; ++s) {
            const std::string& token = track.steps[static_cast<size_t>(s % int64_t(track.steps.size()))];
            int note = 0;
            // Rests and holds are not notes and start nothing here; a hold is counted by the note
            // before it.
            if (!NoteNumber(token, &note)) continue;
            // Held for as many steps as "-" follow it.
            int64_t held = 1;
            // The pattern wraps around while holds are counted, so a "-" at its start extends a
            // note at its end. The bound keeps a note from being held longer than the whole loop.
            while (held < steps && track.steps[static_cast<size_t>((s + held) % int64_t(track.steps.size()))] == "-")
                ++held;
            const double length = held * stepSeconds;
            const double frequency = MidiFrequency(note + track.transpose);
            // The start is rounded from the step number each time, so rounding errors do not add
            // up over the song.
            const int64_t first = std::llround(s * stepSeconds * song.rate);
            const int64_t span = std::llround((length + track.instrument.release) * song.rate);
            Oscillator osc;
            for (int64_t i = 0; i < span; ++i) {
                const double t = double(i) / song.rate;
                const double v = osc.Sample(track.instrument, Modulated(track.instrument, frequency, t), song.rate, noise) *
                                 Level(track.instrument, t, length);
                const int64_t at = (first + i) % frames; // past the end: into the start of the loop
                if (channels == 1) {
                    out[static_cast<size_t>(at)] += static_cast<float>(v);
                } else {
                    // Left and right samples alternate, so frame number "at" occupies places 2 *
                    // at and 2 * at + 1.
                    out[static_cast<size_t>(at * 2)] += static_cast<float>(v * gains[0]);
                    out[static_cast<size_t>(at * 2 + 1)] += static_cast<float>(v * gains[1]);
                }
            }
        }
    }
    Normalise(out);
    return out;
}

} // namespace gameassets
