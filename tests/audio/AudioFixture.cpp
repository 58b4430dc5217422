/*
 * Builds a game data image in memory, hands its chunks to the audio loaders and starts audio on
 * the test device. SetUp only resets state that outlives a test; audio itself starts in
 * LoadSounds, so a test calls that before it plays anything and then moves time on with ticks.
 * Events are read by draining the asynchronous request queue, which SetUp and TearDown also do so
 * that no test sees another's.
 */
#include "AudioFixture.h"

#include <cmath>
#include <cstdlib>

#include "core/ArgumentFetch.h"
#include "io/AsyncRequests.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "runner/GameData.h"

std::vector<uint8_t> Pcm16(int32_t samples, int16_t level)
{
    std::vector<uint8_t> out(static_cast<size_t>(samples) * 2);
    for (int32_t i = 0; i < samples; ++i) {
        // The low byte goes first: 12000 is 0x2EE0 and becomes E0, 2E.
        out[2 * i] = static_cast<uint8_t>(level & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>((level >> 8) & 0xFF);
    }
    return out;
}

std::vector<PostedEvent> TakePostedEvents()
{
    std::vector<PostedEvent> events;
    for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next) {
        // A request without a completion gives no event, but it is still freed with the rest
        // below.
        if (r->completion == nullptr) continue;
        int32_t map = -1;
        PostedEvent e;
        e.number = r->completion(r, r->userData, &map);
        CDS_Map* m = DsMap_Get(map);
        if (m != nullptr) {
            // Only these keys are copied. An entry under another key is dropped, and Get answers
            // "<missing>" for it until the key is added here.
            for (const char* key : {"queue_id", "buffer_id", "queue_shutdown", "type", "group_id", "event_type",
                                    "status", "name", "mask", "index", "x", "up_y", "channel_index", "data_len"}) {
                RValue k{};
                RValue_SetString(&k, key);
                DsMapEntry* entry = m->Find(&k);
                RValue_Free(&k);
                if (entry == nullptr) continue;
                std::string text = RValue_Kind(&entry->value) == KIND_STRING
                                       ? std::string(Arg_GetString(&entry->value, 0))
                                       : std::to_string(static_cast<long long>(std::llround(entry->value.real)));
                e.entries.emplace_back(key, text);
            }
        }
        events.push_back(e);
    }
    // The requests are freed only after the walk, which follows their next pointers and copies
    // what it needs as text.
    AsyncRequest_FreeAll();
    return events;
}

void AudioFixture::SetUp()
{
    TakePostedEvents();
    // Both times are globals, while the fake clock is a new member in each test, so a time left by
    // the last test would not fit the new clock.
    ALu_LastMixTime.store(0);
    AL_PlayTimeStamp = 0;
    Audio_SetNoAudio(false);
    Audio_SetEnabled(true);
}

void AudioFixture::TearDown()
{
    // Shutting down comes first so that events it posts are drained too. The image is detached
    // last, before the vector that holds it is destroyed.
    Audio_Shutdown();
    TakePostedEvents();
    GameData_SetImage(nullptr, 0);
}

void AudioFixture::LoadSounds(const std::vector<datapack::Sound>& sounds,
                              const std::vector<std::vector<uint8_t>>& files, const std::vector<std::string>& groups)
{
    datapack::FormWriter form;
    datapack::WriteSOND(form, sounds);
    if (!groups.empty()) datapack::WriteAGRP(form, groups);
    datapack::WriteAUDO(form, files);
    image = form.Build();
    GameData_SetImage(image.data(), static_cast<uint32_t>(image.size()));
    // The chunks reach the loaders in file order, which is the order written above: SOND, AGRP,
    // AUDO.
    for (const datapack::ChunkInfo& c : datapack::ListChunks(image)) {
        const uint8_t* payload = image.data() + c.offset;
        bool ok = true;
        if (c.tag == "SOND") ok = Audio_Load(payload, c.length, image.data());
        else if (c.tag == "AGRP") ok = AudioGroup_Load(payload, c.length, image.data());
        else if (c.tag == "AUDO") ok = Audio_WAVs(payload, c.length, image.data());
        // A failed ASSERT leaves only this function, so the calling test goes on without audio
        // having been started.
        ASSERT_TRUE(ok) << c.tag << ": " << GameData_LastError();
    }
    Audio_Init();
    Audio_PrepareSounds();
}

int32_t AudioFixture::SourceState(int32_t voiceId)
{
    CAudioVoice* v = Audio_FindVoice(voiceId);
    int32_t state = 0;
    // A voice id that is not found gives 0.
    if (v != nullptr) alGetSourcei(Audio_SourceOf(v), AL_SOURCE_STATE, &state);
    return state;
}
