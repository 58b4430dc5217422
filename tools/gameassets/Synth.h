// The game's sound synthesiser: oscillators (sine, square, triangle, saw, noise), envelopes, pitch sweeps,
// arpeggios and vibrato for the short effects, and step patterns of notes for the looping music. Output is float
// PCM, interleaved when there are two channels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gameassets {

enum class Wave { Sine, Square, Triangle, Saw, Noise };
bool ParseWave(const std::string& name, Wave* out);

// How one note sounds.
struct Instrument
{
    Wave wave = Wave::Square;
    double duty = 0.5;       // part of a square period spent high
    double attack = 0.005;   // seconds to full level
    double decay = 0;        // time constant of the fall from full level while the note is held (0: none)
    double release = 0.02;   // seconds of the linear fade after the note ends
    double volume = 0.5;     // peak level of one note
    double vibratoRate = 0;  // Hz
    double vibratoDepth = 0; // semitones
    double pitchDrop = 1;    // the note starts at this many times its pitch and falls to it ...
    double pitchTime = 0;    // ... over these seconds (a drum's thump)
};

// One layer of an effect: a note with a pitch that sweeps from `frequency` to `frequencyEnd` over its length,
// optionally stepping through semitone offsets.
struct EffectLayer
{
    Instrument instrument;
    double start = 0;    // seconds after the effect begins
    double length = 0.1; // seconds the note is held (the release follows)
    double frequency = 440;
    double frequencyEnd = 440;
    std::vector<double> arpeggio; // semitones added in turn, one every arpeggioStep seconds (the last one stays)
    double arpeggioStep = 0.05;
};

struct Effect
{
    int rate = 22050;
    double duration = 0.5; // the sound's exact length in seconds
    uint32_t seed = 1;     // of the noise
    std::vector<EffectLayer> layers;
};

// A voice of the music: an instrument playing a pattern of steps. Each token of the pattern is one step: a note
// (C4, F#3, Bb2, ...) starts a note, "-" holds the one sounding, "." ends it. The pattern repeats to fill the song.
struct Track
{
    Instrument instrument;
    double pan = 0;       // -1 left .. 1 right
    int transpose = 0;    // semitones
    std::vector<std::string> steps;
};

struct Song
{
    int rate = 22050;
    int channels = 2;
    double bpm = 120;
    int stepsPerBeat = 4;
    int beatsPerBar = 4;
    int bars = 8;
    uint32_t seed = 1;
    std::vector<Track> tracks;
};

// Splits a pattern text into step tokens; false with the bad token in `error` when one is neither a note, "-" nor ".".
bool ParsePattern(const std::string& text, std::vector<std::string>* steps, std::string* error);
// The MIDI number of a note name (C4 is 60); false for anything else.
bool NoteNumber(const std::string& name, int* out);

// Mono samples, exactly round(duration * rate) of them, the peak brought to 0.66 (headroom for the encoder).
std::vector<float> RenderEffect(const Effect& effect);
// The whole loop, bars * beatsPerBar * stepsPerBeat steps long; notes that ring past the end continue at the start,
// so the loop joins without a seam. Interleaved when stereo; peak 0.66.
std::vector<float> RenderSong(const Song& song);
// Frames of a song's loop.
int64_t SongFrames(const Song& song);

} // namespace gameassets
