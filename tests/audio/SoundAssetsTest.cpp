// Sound assets from the game data file: the SOND entries, the AUDO data, lengths, names and types.
#include "AudioFixture.h"

#include <algorithm>
#include <cstdlib>

#include "audio/Decoding.h"
#include "runner/GameData.h"
#include "support/ConsoleCapture.h"

namespace {

using SoundAssetsTest = AudioFixture;

// Builds a sound entry whose file name is the asset name plus ".wav", even when the test pairs it
// with Ogg data. ADamagedOggReportsItsErrorAtItsFirstPlayAndStaysSilent relies on this when it
// looks for "broken.wav" in the console text.
datapack::Sound Named(const std::string& name, int32_t kind, int32_t audioIndex, int32_t group = 0)
{
    datapack::Sound s;
    s.name = name;
    s.kind = kind;
    s.fileName = name + ".wav";
    s.audioIndex = audioIndex;
    s.group = group;
    return s;
}

TEST_F(SoundAssetsTest, EntriesGiveFlagsNamesAndGroups)
{
    struct KindCase
    {
        int32_t kind;
        bool streamed, compressed, decompressOnLoad;
    };
    // Kinds 5 and 100 must give the same flags, while 104 and -3 get none, just like 0 and 101.
    // The position in this table is also the sound's index in the checks below.
    const KindCase kinds[] = {{0, false, false, false},   {5, true, true, false},    {100, true, true, false},
                              {101, false, false, false}, {102, false, true, false}, {103, false, false, true},
                              {104, false, false, false}, {-3, false, false, false}};
    std::vector<datapack::Sound> sounds;
    // All entries use audio index 0 and so share the single WAV. They ask for group 2 so that the
    // group 0 found after the load shows that the requested group was dropped.
    for (const KindCase& k : kinds)
        sounds.push_back(Named("k" + std::to_string(k.kind), k.kind, 0, 2));
    // An entry that is absent still takes up an index: the eight kinds fill 0 to 7, this one is 8,
    // and the sound count is 9. Its lookups must give null and "<undefined>" rather than shift
    // later sounds down.
    datapack::Sound empty;
    empty.present = false;
    sounds.push_back(empty);
    sounds.back().pitch = 3.0f;
    sounds[0].pitch = 2.0f;
    sounds[0].gain = 0.25f;
    LoadSounds(sounds, {datapack::BuildWav(1, 22050, 16, Pcm16(100, 1000))});
    for (size_t i = 0; i < std::size(kinds); ++i) {
        CSound* s = Audio_GetSound(static_cast<int32_t>(i));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->streamed, kinds[i].streamed) << kinds[i].kind;
        EXPECT_EQ(s->compressed, kinds[i].compressed) << kinds[i].kind;
        EXPECT_EQ(s->decompressOnLoad, kinds[i].decompressOnLoad) << kinds[i].kind;
        // Without audio groups every sound belongs to group 0.
        EXPECT_EQ(s->group, 0);
    }
    EXPECT_FLOAT_EQ(Audio_GetSound(0)->gain, 0.25f);
    EXPECT_FLOAT_EQ(Audio_GetSound(0)->pitch, 1.0f); // the entry's pitch is not read
    EXPECT_STREQ(Audio_GetSound(0)->fileName, "k0.wav");
    const int32_t last = static_cast<int32_t>(std::size(kinds));
    EXPECT_EQ(Audio_GetSound(last), nullptr);
    EXPECT_STREQ(Audio_GetName(last), "<undefined>");
    EXPECT_FALSE(Audio_Exists(last));
    EXPECT_STREQ(Audio_GetName(3), "k101");
    EXPECT_EQ(Audio_GetSoundCount(), last + 1);
    // Index 1 is kind 5, which is both streamed and compressed, and index 4 is kind 102. Index 999
    // lies beyond the nine entries and gives -1.
    EXPECT_EQ(Audio_GetType(1), 1);
    EXPECT_EQ(Audio_GetType(4), 0); // compressed, not streamed
    EXPECT_EQ(Audio_GetType(999), -1);
}

TEST_F(SoundAssetsTest, FindByNameGivesTheLastMatch)
{
    LoadSounds({Named("snd", 101, 0), Named("other", 101, 0), Named("snd", 101, 0)},
               {datapack::BuildWav(1, 22050, 16, Pcm16(10, 1))});
    // Indices 0 and 2 share this name, so a search that stopped at its first match would give 0.
    EXPECT_EQ(Audio_FindSoundByName("snd"), 2);
    EXPECT_EQ(Audio_FindSoundByName("other"), 1);
    EXPECT_EQ(Audio_FindSoundByName("none"), -1);
}

TEST_F(SoundAssetsTest, LengthComesFromTheBufferOnceAndIsKept)
{
    // 88200 bytes of 16-bit stereo at 22050 Hz: one second.
    LoadSounds({Named("one", 101, 0), Named("missing", 101, 7)},
               {datapack::BuildWav(2, 22050, 16, Pcm16(44100, 500))});
    CSound* s = Audio_GetSound(0);
    ASSERT_GT(s->mixerBuffer, 0);
    // Loading creates the buffer but leaves the length at -1, meaning not yet known. The first
    // Audio_GetSoundLength call works it out and writes it back into the sound, so these three
    // checks depend on their order.
    EXPECT_FLOAT_EQ(s->length, -1.0f);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(0), 1.0f);
    EXPECT_FLOAT_EQ(s->length, 1.0f);
    // Asked again: the stored value, even when the mixer could no longer answer.
    int32_t buffer = s->mixerBuffer;
    s->mixerBuffer = 0;
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(0), 1.0f);
    s->mixerBuffer = buffer;
    // An audio index beyond the list: no data, no buffer, length unknown.
    EXPECT_EQ(Audio_GetSound(1)->audioData, nullptr);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(1), -1.0f);
}

TEST_F(SoundAssetsTest, GroupsKeepTheirSoundsOutOfGroupZero)
{
    // Passing group names is what makes the entries' group numbers count. Compare
    // EntriesGiveFlagsNamesAndGroups, which passes none and finds every sound in group 0.
    LoadSounds({Named("a", 101, 0, 0), Named("b", 101, 1, 1)},
               {datapack::BuildWav(1, 22050, 16, Pcm16(10, 1)), datapack::BuildWav(1, 22050, 16, Pcm16(10, 1))},
               {"audiogroup_default", "music"});
    EXPECT_EQ(Audio_GetSound(1)->group, 1);
    EXPECT_GT(Audio_GetSound(0)->mixerBuffer, 0);
    EXPECT_EQ(Audio_GetSound(1)->audioData, nullptr); // its data comes with its group's file
    EXPECT_STREQ(AudioGroup::GetName(1), "music");
    EXPECT_STREQ(AudioGroup::GetName(2), "<undefined>");
    EXPECT_FALSE(AudioGroup::IsLoaded(1));
    EXPECT_TRUE(AudioGroup::IsLoaded(0));
    EXPECT_EQ(AudioGroup::GetLoadProgress(0), 100.0);
    // Group 0 counts as loaded with its progress at 100 without any request, and a request to load
    // it gives false. Callers cannot read that false as "group 0 is unavailable".
    EXPECT_FALSE(AudioGroup::LoadGroup(0));
    // A sound of an unloaded group does not play.
    EXPECT_EQ(Audio_PlaySimpleSound(1, 1.0f, 0), -1);
}

// The using declarations make the fixture's device and tick public, because HeardFromFirstSample
// is a free function and reaches them through a reference.
class DeferredDecodeTest : public AudioFixture
{
public:
    using AudioFixture::backend;
    using AudioFixture::Tick;
};

// Plays a sound from the start of a tick and returns what the device put out over `frames` frames from the first
// sounding sample on (both channels interleaved); the play is stopped and the device drained afterwards.
std::vector<int16_t> HeardFromFirstSample(DeferredDecodeTest& f, int32_t sound, int32_t frames)
{
    std::vector<int16_t> out;
    // This has to be an EXPECT: the ASSERT macros return without a value, which does not compile
    // in a function that returns a vector.
    EXPECT_GT(Audio_PlaySimpleSound(sound, 1.0f, 0), 0);
    // Forty blocks of 480 frames, 19200 in all, bound the wait, so a sound that never becomes
    // audible ends the loop with an empty result instead of hanging.
    for (int block = 0; block < 40 && out.size() < size_t(frames) * 2; ++block) {
        f.Tick(10000);
        std::vector<int16_t> heard = f.backend.PumpS16(480);
        if (out.empty()) {
            // Leading silence is dropped only until something has been heard, which makes two
            // plays comparable whatever their start delay. If the first nonzero sample is at index
            // 7, the cut is made at 6, so the left sample of that pair stays. A block of pure
            // silence is erased whole, and the search goes on in the next one.
            auto first = std::find_if(heard.begin(), heard.end(), [](int16_t v) { return v != 0; });
            heard.erase(heard.begin(), first - (first - heard.begin()) % 2); // keep channel pairs together
        }
        out.insert(out.end(), heard.begin(), heard.end());
    }
    // Stopping alone is not enough: the tick and the extra 960 frames flush what is still on its
    // way to the device. Otherwise the next call could take the tail of this play for its own
    // first sample.
    Audio_StopAll(true);
    f.Tick(10000);
    f.backend.PumpS16(960);
    // Output arrives in whole blocks and usually overshoots. Trimming to exactly frames * 2
    // samples lets callers compare two results with ==.
    if (out.size() > size_t(frames) * 2) out.resize(size_t(frames) * 2);
    return out;
}

TEST_F(DeferredDecodeTest, AnOggDecodedWholeWaitsForItsFirstPlayAndPlaysTheSamplesADecodeAtTheStartGives)
{
    // A tenth of a second of a tone at the device's rate, twice: one left to the first play, one decoded at once
    // the way the audio-group load decodes.
    const std::vector<uint8_t> ogg = EncodeOgg(1, 48000, 4800, 880.0f);
    // Both entries use audio index 0, so they decode the same Ogg bytes and any difference can
    // only come from when the decode happens.
    LoadSounds({Named("late", 103, 0), Named("early", 103, 0)}, {ogg});
    CSound* late = Audio_GetSound(0);
    CSound* early = Audio_GetSound(1);
    EXPECT_TRUE(late->decodePending);
    EXPECT_LE(late->mixerBuffer, 0) << "decoded at the start";
    // Decodes right away, without a play. The pending flag drops and the buffer exists before
    // anything is heard, while the other sound stays pending until HeardFromFirstSample plays it.
    Audio_PrepareSoundData(early, 0);
    EXPECT_FALSE(early->decodePending);
    ASSERT_GT(early->mixerBuffer, 0);

    const std::vector<int16_t> fromEarly = HeardFromFirstSample(*this, 1, 4000);
    const std::vector<int16_t> fromLate = HeardFromFirstSample(*this, 0, 4000);
    EXPECT_FALSE(late->decodePending);
    ASSERT_GT(late->mixerBuffer, 0);
    // Two silent plays would both return empty vectors and compare equal. The fixed size, 4000
    // frames times two channels, and the count of loud samples below rule that out.
    ASSERT_EQ(fromEarly.size(), 8000u);
    EXPECT_EQ(fromLate, fromEarly);
    EXPECT_GT(std::count_if(fromLate.begin(), fromLate.end(), [](int16_t v) { return std::abs(v) > 1000; }), 2000);

    // The same decoded samples sit in both buffers.
    ALbuffer* a = AL_FindBuffer(alcGetCurrentContext(), late->mixerBuffer);
    ALbuffer* b = AL_FindBuffer(alcGetCurrentContext(), early->mixerBuffer);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // 4800 mono frames of 16 bits are 9600 bytes. The size must match before the memcmp, which
    // reads a->size bytes from both buffers.
    ASSERT_EQ(a->size, 9600);
    ASSERT_EQ(b->size, a->size);
    EXPECT_EQ(std::memcmp(a->data, b->data, size_t(a->size)), 0);
    EXPECT_EQ(a->frequency, 48000);

    // Played again: the same buffer, not a second decode.
    const int32_t buffer = late->mixerBuffer;
    HeardFromFirstSample(*this, 0, 100);
    EXPECT_EQ(late->mixerBuffer, buffer);
}

TEST_F(DeferredDecodeTest, TheLengthOfASoundNotYetPlayedComesFromItsDecodedSamples)
{
    LoadSounds({Named("half", 103, 0)}, {EncodeOgg(2, 22050, 11025)});
    EXPECT_TRUE(Audio_GetSound(0)->decodePending);
    // Asking for the length forces the pending decode, since the length is worked out from the
    // decoded samples: 11025 frames at 22050 Hz give 0.5 seconds. The query therefore has a side
    // effect, and the flag is down afterwards.
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(0), 0.5f);
    EXPECT_FALSE(Audio_GetSound(0)->decodePending);
}

TEST_F(DeferredDecodeTest, ADamagedOggReportsItsErrorAtItsFirstPlayAndStaysSilent)
{
    std::vector<uint8_t> damaged = EncodeOgg(1, 48000, 4800);
    for (size_t i = 0; i < 64; ++i) // the stream's first page header
        damaged[i] = 0x5A;
    // The capture has to exist before LoadSounds, or a message printed during the load would
    // escape the check that follows it.
    ConsoleCapture console;
    LoadSounds({Named("broken", 103, 0), Named("junk", 103, 1)}, {damaged, std::vector<uint8_t>(300, 7)});
    EXPECT_EQ(console.text.find("broken"), std::string::npos) << "decoded at the start: " << console.text;
    for (int32_t sound : {0, 1}) {
        const std::string name = sound == 0 ? "broken.wav" : "junk.wav";
        // Cleared for each sound, so the search below sees only what this play prints and not the
        // message of the sound before.
        console.text.clear();
        Tick();
        // The returned handle is not checked itself. Whatever the play returns, Audio_IsPlaying
        // must answer false for it.
        const int32_t voice = Audio_PlaySimpleSound(sound, 1.0f, 0);
        EXPECT_NE(console.text.find("opening ogg stream for " + name), std::string::npos) << console.text;
        EXPECT_FALSE(Audio_IsPlaying(voice));
        Tick();
        const std::vector<int16_t> heard = backend.PumpS16(480);
        EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](int16_t v) { return v == 0; })) << name;
        // Reported once, as a failed decode at the start was.
        console.text.clear();
        Audio_PlaySimpleSound(sound, 1.0f, 0);
        EXPECT_EQ(console.text.find("ogg"), std::string::npos) << console.text;
        EXPECT_LE(Audio_GetSound(sound)->mixerBuffer, 0);
    }
}

// Corrupts one field in each of two otherwise well-formed files and expects the loader to return
// false and to name the chunk in the last error.
TEST(SoundChunkTest, EntriesOutsideTheFileFailTheLoad)
{
    datapack::FormWriter form;
    datapack::WriteSOND(form, {datapack::Sound{}});
    std::vector<uint8_t> image = form.Build();
    GameData_ClearLoadError();
    // The loaders receive only the chunk's own length, so the image and its size are registered
    // first to make the end of the whole file known.
    GameData_SetImage(image.data(), static_cast<uint32_t>(image.size()));
    datapack::ChunkInfo sond = datapack::ListChunks(image)[0];
    // Point the entry past the end of the file.
    uint8_t* table = image.data() + sond.offset + 4;
    uint32_t far = static_cast<uint32_t>(image.size() + 16);
    std::memcpy(table, &far, 4);
    EXPECT_FALSE(Audio_Load(image.data() + sond.offset, sond.length, image.data()));
    EXPECT_NE(GameData_LastError().find("SOND"), std::string::npos);
    // An AUDO list whose entry claims more bytes than the file holds.
    datapack::FormWriter audio;
    datapack::WriteAUDO(audio, {std::vector<uint8_t>(8, 1)});
    std::vector<uint8_t> second = audio.Build();
    datapack::ChunkInfo audo = datapack::ListChunks(second)[0];
    uint32_t entry = 0;
    // Follows the list to its first entry, which begins with its byte length. The length written
    // there, 0x7FFFFFF0, is still positive as a signed 32-bit number, so a check for negative
    // lengths alone would let it through.
    std::memcpy(&entry, second.data() + audo.offset + 4, 4);
    uint32_t huge = 0x7FFFFFF0u;
    std::memcpy(second.data() + entry, &huge, 4);
    // Clears the SOND error, so the text found below must come from the AUDO load.
    GameData_ClearLoadError();
    GameData_SetImage(second.data(), static_cast<uint32_t>(second.size()));
    EXPECT_FALSE(Audio_WAVs(second.data() + audo.offset, audo.length, second.data()));
    EXPECT_NE(GameData_LastError().find("AUDO"), std::string::npos);
    Audio_Shutdown();
    // The registered image points into a local vector, so it is taken back before that memory goes
    // away.
    GameData_SetImage(nullptr, 0);
}

// ---- WAV and Ogg decoding ----

std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> out(id, id + 4);
    uint32_t n = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    if (n % 2 != 0) out.push_back(0);
    return out;
}

// Builds a 16-byte format body, plus `extra` zero bytes. Tag, channels and bits keep only their
// low byte, so they must stay below 256. The byte rate is 0 and the block align 4 whatever the
// arguments, and the accepted cases below parse with them as they are.
std::vector<uint8_t> Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t extra = 0)
{
    std::vector<uint8_t> b = {static_cast<uint8_t>(tag), 0, static_cast<uint8_t>(channels), 0};
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(rate >> (8 * i)));
    b.insert(b.end(), {0, 0, 0, 0, 4, 0, static_cast<uint8_t>(bits), 0});
    b.insert(b.end(), extra, 0);
    return b;
}

// The RIFF size field stays zero, so the accepted cases also show that WAV_Parse does not depend
// on it.
std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>>& chunks)
{
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

TEST(WavParseTest, ChunkWalk)
{
    const std::vector<uint8_t> samples = Pcm16(6, 1234);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> data;
        bool ok;
    };
    // The odd LIST chunk is the subtle case: a parser that does not step over the padding byte
    // looks for "fmt " one byte too early and loses the walk. The refused cases each break one
    // thing, such as sample format, chunk order, or a format body of 12 bytes.
    const Case cases[] = {
        {"LIST chunk of odd size before fmt", Riff({Chunk("LIST", {1, 2, 3}), Chunk("fmt ", Fmt(1, 2, 44100, 16)),
                                                   Chunk("data", samples)}),
         true},
        {"18-byte fmt", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16, 2)), Chunk("data", samples)}), true},
        {"float samples", Riff({Chunk("fmt ", Fmt(3, 1, 8000, 32)), Chunk("data", samples)}), false},
        {"data before fmt", Riff({Chunk("data", samples), Chunk("fmt ", Fmt(1, 1, 8000, 16))}), false},
        {"not a RIFF", std::vector<uint8_t>(40, 'x'), false},
        {"short fmt", Riff({Chunk("fmt ", std::vector<uint8_t>(12, 1)), Chunk("data", samples)}), false},
        {"no data", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16))}), false},
    };
    for (const Case& c : cases) {
        WavInfo info;
        EXPECT_EQ(WAV_Parse(c.data.data(), static_cast<uint32_t>(c.data.size()), &info), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(info.size, samples.size()) << c.what;
            EXPECT_EQ(std::memcmp(info.samples, samples.data(), samples.size()), 0) << c.what;
        }
    }
    // A chunk that claims more bytes than the data holds.
    std::vector<uint8_t> cut = Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", samples)});
    // The data chunk still claims 12 bytes but only 8 remain. The parser has to refuse it rather
    // than hand back a shorter run of samples.
    cut.resize(cut.size() - 4);
    WavInfo info;
    EXPECT_FALSE(WAV_Parse(cut.data(), static_cast<uint32_t>(cut.size()), &info));
}

class DecodingTest : public AudioFixture
{
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        // No assets are needed, because these tests pass their bytes straight to the decoders.
        LoadSounds({}, {});
    }
};

TEST_F(DecodingTest, TwentyFourBitWavsGetNoBuffer)
{
    std::vector<uint8_t> wav = datapack::BuildWav(1, 8000, 24, std::vector<uint8_t>(30, 0));
    EXPECT_EQ(WAV_LoadToBuffer(wav.data(), static_cast<uint32_t>(wav.size())), 0);
    // 128 is the zero level of unsigned 8-bit samples. This second WAV shows that 0 above comes
    // from the 24-bit depth, and that depth and channel count reach the buffer.
    wav = datapack::BuildWav(2, 8000, 8, std::vector<uint8_t>(30, 128));
    int32_t id = WAV_LoadToBuffer(wav.data(), static_cast<uint32_t>(wav.size()));
    ASSERT_GT(id, 0);
    int32_t v = 0;
    alGetBufferi(id, AL_BITS, &v);
    EXPECT_EQ(v, 8);
    alGetBufferi(id, AL_CHANNELS, &v);
    EXPECT_EQ(v, 2);
}

TEST_F(DecodingTest, AMonoOggDecodesToItsByteCount)
{
    std::vector<uint8_t> ogg = EncodeOgg(1, 44100, 44100);
    CSound sound;
    // The sound only points into the vector, which must outlive its use and must not be resized
    // meanwhile.
    sound.compressedData = ogg.data();
    sound.compressedSize = static_cast<uint32_t>(ogg.size());
    int32_t id = DecompressOgg(&sound);
    ASSERT_GT(id, 0);
    int32_t size = 0, frequency = 0, channels = 0;
    alGetBufferi(id, AL_SIZE, &size);
    alGetBufferi(id, AL_FREQUENCY, &frequency);
    alGetBufferi(id, AL_CHANNELS, &channels);
    EXPECT_EQ(size, 88200);
    EXPECT_EQ(frequency, 44100);
    EXPECT_EQ(channels, 1);
    // Fills the sound's sample count, rate and length from the Ogg data: 44100 samples at 44100 Hz
    // make one second.
    COggAudio_ReadInfo(&sound);
    EXPECT_EQ(sound.sampleCount, 44100);
    EXPECT_EQ(sound.sampleRate, 44100);
    EXPECT_FLOAT_EQ(sound.length, 1.0f);
    alDeleteBuffers(1, &id); // frees the decoded block it owns
    EXPECT_FALSE(alIsBuffer(id));
}

TEST_F(DecodingTest, AStereoOggDecodesBothChannelsAndATruncatedOneDecodesLess)
{
    std::vector<uint8_t> ogg = EncodeOgg(2, 22050, 11025);
    CSound sound;
    sound.compressedData = ogg.data();
    sound.compressedSize = static_cast<uint32_t>(ogg.size());
    int32_t id = DecompressOgg(&sound);
    ASSERT_GT(id, 0);
    int32_t size = 0;
    alGetBufferi(id, AL_SIZE, &size);
    // 11025 frames of two 16-bit channels take four bytes each, 44100 bytes in total.
    EXPECT_EQ(size, 11025 * 4);
    // Cut in the middle: the total is unknown or shorter, never more than the whole.
    sound.compressedSize = static_cast<uint32_t>(ogg.size() / 2);
    int32_t cut = DecompressOgg(&sound);
    // Both outcomes are accepted for half a stream: no buffer at all, or one smaller than the
    // whole.
    if (cut > 0) {
        alGetBufferi(cut, AL_SIZE, &size);
        EXPECT_LT(size, 11025 * 4);
    }
    // Not Ogg at all: no buffer.
    std::vector<uint8_t> junk(200, 7);
    sound.compressedData = junk.data();
    sound.compressedSize = 200;
    EXPECT_EQ(DecompressOgg(&sound), 0);
}

// These functions follow the C stream conventions: a seek returns 0 or -1, and a read returns the
// number of items it got.
TEST(OggMemoryTest, SeekAndReadStayInsideTheData)
{
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    OggMemory m{bytes, 10, 0};
    // The end position, one past the last byte, is a valid place to seek to.
    EXPECT_EQ(OggMem_Seek(&m, 0, SEEK_END), 0);
    EXPECT_EQ(OggMem_Tell(&m), 10);
    EXPECT_EQ(OggMem_Seek(&m, 4, SEEK_SET), 0);
    uint8_t out[8] = {};
    // Only 6 of the 8 requested bytes remain after position 4, so the read is cut short and leaves
    // the position at 10.
    EXPECT_EQ(OggMem_Read(out, 1, 8, &m), 6u);
    EXPECT_EQ(out[0], 4);
    // 10 plus 5 would pass the end. The seek fails and leaves the position where it was, as the
    // next line checks.
    EXPECT_EQ(OggMem_Seek(&m, 5, SEEK_CUR), -1);
    EXPECT_EQ(OggMem_Tell(&m), 10);
    // 20 back from the end would be position -10, before the data. The last call fails because 7
    // is not a known seek origin.
    EXPECT_EQ(OggMem_Seek(&m, -20, SEEK_END), -1);
    EXPECT_EQ(OggMem_Seek(&m, 0, 7), -1);
}

} // namespace
