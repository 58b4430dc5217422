#include "audio/AudioBuiltins.h"

#include "audio/AudioSystem.h"
#include "audio/OggAudio.h"
#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "script/BuiltinFunctions.h"
#include "script/RunTimeError.h"

int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels, const char** error);
int32_t Audio_FreePlayQueue(int32_t id);
int32_t Audio_CreateStream(const char* name);
int32_t Audio_CreateBufferSound(int32_t bufferIndex, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels, const char** error);
int32_t Audio_FreeBufferSound(int32_t id);
int32_t Audio_QueueSound(int32_t queueId, int32_t bufferIndex, int32_t offset, int32_t length, const char** error);
int32_t Audio_GetRecorderCount();
int32_t Audio_GetRecorderInfo(int32_t device);
int32_t Audio_StartRecording(int32_t device);
int32_t Audio_StopRecording(int32_t recorder);
int32_t Audio_DestroyStream(int32_t id);

namespace {

#define BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
#define UNUSED_ARGS (void)result, (void)self, (void)other, (void)argc, (void)args
// Every routine but a few returns at once, its result undefined, while "-noaudio" is given.
#define AUDIO_ROUTINE(name)                                                                                        \
    void name##_Body(RValue& result, int32_t argc, RValue* args);                                                  \
    BUILTIN(name)                                                                                                  \
    {                                                                                                              \
        (void)self, (void)other;                                                                                   \
        if (Audio_State().noAudio) return;                                                                         \
        name##_Body(result, argc, args);                                                                           \
    }                                                                                                              \
    void name##_Body([[maybe_unused]] RValue& result, [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

void Real(RValue& result, double v)
{
    RValue_Free(&result);
    result = RValue_MakeReal(v);
}

void Text(RValue& result, const char* text)
{
    RValue_Free(&result);
    RValue_SetString(&result, text);
}

int32_t I(RValue* args, int n) { return Arg_GetInt32(args, n); }
float R(RValue* args, int n) { return static_cast<float>(Arg_GetReal(args, n)); }
float F(RValue* args, int n) { return Arg_GetFloat(args, n); }

// ---- sounds and voices ----
AUDIO_ROUTINE(F_AudioPlaySound) { Real(result, Audio_PlaySimpleSound(I(args, 0), R(args, 1), I(args, 2))); }
AUDIO_ROUTINE(F_AudioPlaySoundOn) { Real(result, Audio_PlaySound(I(args, 0), I(args, 1), I(args, 2), R(args, 3))); }
AUDIO_ROUTINE(F_AudioPlaySoundAt)
{
    Real(result, Audio_PlaySoundAt(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5), R(args, 6),
                                   I(args, 7), R(args, 8)));
}
AUDIO_ROUTINE(F_AudioStopSound) { Audio_StopSound(I(args, 0)); }
AUDIO_ROUTINE(F_AudioStopAll) { Audio_StopAll(false); }
AUDIO_ROUTINE(F_AudioPauseSound) { Audio_PauseSound(I(args, 0)); }
AUDIO_ROUTINE(F_AudioResumeSound) { Audio_ResumeSound(I(args, 0)); }
AUDIO_ROUTINE(F_AudioPauseAll) { Audio_PauseAll(); }
AUDIO_ROUTINE(F_AudioResumeAll) { Audio_ResumeAll(); }
AUDIO_ROUTINE(F_AudioIsPlaying) { Real(result, Audio_IsPlaying(I(args, 0)) ? 1.0 : 0.0); }
AUDIO_ROUTINE(F_AudioIsPaused) { Real(result, Audio_IsPaused(I(args, 0)) ? 1.0 : 0.0); }
AUDIO_ROUTINE(F_AudioExists) { Real(result, Audio_Exists(I(args, 0)) ? 1.0 : 0.0); }
BUILTIN(F_AudioSoundIsPlayable)
{
    UNUSED_ARGS;
    Real(result, Audio_Exists(I(args, 0)) ? 1.0 : 0.0);
}
AUDIO_ROUTINE(F_AudioGetType) { Real(result, Audio_GetType(I(args, 0))); }
AUDIO_ROUTINE(F_AudioGetName) { Text(result, Audio_GetName(I(args, 0))); }
AUDIO_ROUTINE(F_AudioSoundLength) { Real(result, Audio_GetSoundLength(I(args, 0))); }
AUDIO_ROUTINE(F_AudioSoundGain) { Audio_SetSoundGain(I(args, 0), F(args, 1), I(args, 2)); }
AUDIO_ROUTINE(F_AudioSoundGetGain) { Real(result, Audio_GetSoundGain(I(args, 0))); }
AUDIO_ROUTINE(F_AudioSoundPitch) { Audio_SetSoundPitch(I(args, 0), F(args, 1)); }
AUDIO_ROUTINE(F_AudioSoundGetPitch) { Real(result, Audio_GetSoundPitch(I(args, 0))); }
AUDIO_ROUTINE(F_AudioSoundSetTrackPosition) { Audio_SetTrackPos(I(args, 0), F(args, 1)); }
AUDIO_ROUTINE(F_AudioSoundGetTrackPosition) { Real(result, Audio_GetTrackPos(I(args, 0))); }
AUDIO_ROUTINE(F_AudioSoundGetListenerMask) { Real(result, Audio_GetVoiceListenerMask(I(args, 0))); }
AUDIO_ROUTINE(F_AudioSoundSetListenerMask)
{
    Audio_SetVoiceListenerMask(I(args, 0), static_cast<uint32_t>(I(args, 1)));
}
AUDIO_ROUTINE(F_AudioChannelNum) { Audio_SetChannelCount(I(args, 0)); }
AUDIO_ROUTINE(F_AudioFalloffSetModel) { Audio_SetFalloffModel(I(args, 0)); }
AUDIO_ROUTINE(F_AudioSystem) { Real(result, Audio_State().enabled ? 1.0 : 0.0); }
BUILTIN(F_AudioSystemIsAvailable)
{
    UNUSED_ARGS;
    Real(result, 1.0);
}
AUDIO_ROUTINE(F_AudioDebug)
{
    Audio_State().debugFlags = I(args, 0) > 0 ? 0x10u : 0u;
    Real(result, 0.0);
}

// ---- listener ----
AUDIO_ROUTINE(F_AudioListenerPosition) { Audio_SetListenerPosition(0, R(args, 0), R(args, 1), R(args, 2)); }
AUDIO_ROUTINE(F_AudioListenerVelocity) { Audio_SetListenerVelocity(0, R(args, 0), R(args, 1), R(args, 2)); }
AUDIO_ROUTINE(F_AudioListenerOrientation)
{
    Audio_SetListenerOrientation(0, R(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5));
}
AUDIO_ROUTINE(F_AudioListenerSetPosition) { Audio_SetListenerPosition(I(args, 0), R(args, 1), R(args, 2), R(args, 3)); }
AUDIO_ROUTINE(F_AudioListenerSetVelocity) { Audio_SetListenerVelocity(I(args, 0), R(args, 1), R(args, 2), R(args, 3)); }
AUDIO_ROUTINE(F_AudioListenerSetOrientation)
{
    Audio_SetListenerOrientation(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5), R(args, 6));
}
AUDIO_ROUTINE(F_AudioListenerGetData) { Real(result, Audio_GetListenerData(I(args, 0))); }
AUDIO_ROUTINE(F_AudioGetListenerCount) { Real(result, 1.0); }
// Registered without arguments; the listener index is read only when one is given.
AUDIO_ROUTINE(F_AudioGetListenerInfo) { Real(result, argc > 0 ? Audio_GetListenerInfo(I(args, 0)) : -1); }
AUDIO_ROUTINE(F_AudioGetListenerMask) { Real(result, Audio_GetListenerMask()); }
AUDIO_ROUTINE(F_AudioSetListenerMask) { Audio_SetListenerMask(static_cast<uint32_t>(I(args, 0))); }
AUDIO_ROUTINE(F_AudioMasterGain) { Audio_SetMasterGain(0, R(args, 0)); }
AUDIO_ROUTINE(F_AudioSetMasterGain) { Audio_SetMasterGain(I(args, 0), R(args, 1)); }
AUDIO_ROUTINE(F_AudioGetMasterGain) { Real(result, Audio_GetMasterGain(I(args, 0))); }

// ---- emitters ----
AUDIO_ROUTINE(F_AudioEmitterCreate) { Real(result, Audio_CreateEmitter()); }
AUDIO_ROUTINE(F_AudioEmitterFree) { Audio_FreeEmitter(I(args, 0)); }
AUDIO_ROUTINE(F_AudioEmitterExists) { Real(result, Audio_EmitterExists(I(args, 0)) ? 1.0 : 0.0); }
AUDIO_ROUTINE(F_AudioEmitterPosition) { Audio_EmitterPosition(I(args, 0), R(args, 1), R(args, 2), R(args, 3)); }
AUDIO_ROUTINE(F_AudioEmitterVelocity) { Audio_EmitterVelocity(I(args, 0), R(args, 1), R(args, 2), R(args, 3)); }
AUDIO_ROUTINE(F_AudioEmitterGain) { Audio_EmitterGain(I(args, 0), R(args, 1)); }
AUDIO_ROUTINE(F_AudioEmitterPitch) { Audio_EmitterPitch(I(args, 0), R(args, 1)); }
AUDIO_ROUTINE(F_AudioEmitterFalloff) { Audio_EmitterFalloff(I(args, 0), R(args, 1), R(args, 2), R(args, 3)); }
AUDIO_ROUTINE(F_AudioEmitterGetGain) { Real(result, Audio_EmitterGetGain(I(args, 0))); }
AUDIO_ROUTINE(F_AudioEmitterGetPitch) { Real(result, Audio_EmitterGetPitch(I(args, 0))); }
template <int Component, bool Velocity> void EmitterComponent(RValue& result, int32_t, RValue* args)
{
    float v[3];
    if (Velocity) Audio_EmitterGetVelocity(I(args, 0), v);
    else Audio_EmitterGetPosition(I(args, 0), v);
    Real(result, v[Component]);
}
AUDIO_ROUTINE(F_AudioEmitterGetX) { EmitterComponent<0, false>(result, argc, args); }
AUDIO_ROUTINE(F_AudioEmitterGetY) { EmitterComponent<1, false>(result, argc, args); }
AUDIO_ROUTINE(F_AudioEmitterGetZ) { EmitterComponent<2, false>(result, argc, args); }
AUDIO_ROUTINE(F_AudioEmitterGetVx) { EmitterComponent<0, true>(result, argc, args); }
AUDIO_ROUTINE(F_AudioEmitterGetVy) { EmitterComponent<1, true>(result, argc, args); }
AUDIO_ROUTINE(F_AudioEmitterGetVz) { EmitterComponent<2, true>(result, argc, args); }
AUDIO_ROUTINE(F_AudioEmitterGetListenerMask) { Real(result, Audio_EmitterGetListenerMask(I(args, 0))); }
AUDIO_ROUTINE(F_AudioEmitterSetListenerMask)
{
    Audio_EmitterSetListenerMask(I(args, 0), static_cast<uint32_t>(I(args, 1)));
}

// ---- groups, queues, streams, sync groups ----
AUDIO_ROUTINE(F_AudioGroupLoad) { Real(result, AudioGroup::LoadGroup(I(args, 0)) ? 1.0 : 0.0); }
AUDIO_ROUTINE(F_AudioGroupUnload) { Real(result, AudioGroup::UnloadGroup(I(args, 0)) ? 1.0 : 0.0); }
AUDIO_ROUTINE(F_AudioGroupIsLoaded) { Real(result, AudioGroup::IsLoaded(I(args, 0)) ? 1.0 : 0.0); }
AUDIO_ROUTINE(F_AudioGroupLoadProgress) { Real(result, AudioGroup::GetLoadProgress(I(args, 0))); }
AUDIO_ROUTINE(F_AudioGroupName) { Text(result, AudioGroup::GetName(I(args, 0))); }
AUDIO_ROUTINE(F_AudioGroupStopAll) { Audio_GroupStopAll(I(args, 0)); }
AUDIO_ROUTINE(F_AudioGroupSetGain) { Audio_GroupSetGain(I(args, 0), F(args, 1), I(args, 2)); }
AUDIO_ROUTINE(F_AudioCreatePlayQueue)
{
    const char* error = nullptr;
    int32_t id = Audio_CreatePlayQueue(I(args, 0), I(args, 1), I(args, 2), &error);
    if (error != nullptr) VM_ThrowErrorText(error);
    Real(result, id);
}
AUDIO_ROUTINE(F_AudioCreateBufferSound)
{
    const char* error = nullptr;
    int32_t id = Audio_CreateBufferSound(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), &error);
    if (error != nullptr) VM_ThrowErrorText(error);
    Real(result, id);
}
AUDIO_ROUTINE(F_AudioFreeBufferSound) { Real(result, Audio_FreeBufferSound(I(args, 0))); }
AUDIO_ROUTINE(F_AudioQueueSound)
{
    const char* error = nullptr;
    int32_t id = Audio_QueueSound(I(args, 0), I(args, 1), I(args, 2), I(args, 3), &error);
    if (error != nullptr) VM_ThrowErrorText(error);
    Real(result, id);
}
AUDIO_ROUTINE(F_AudioStartRecording) { Real(result, Audio_StartRecording(I(args, 0))); }
BUILTIN(F_AudioStopRecording)
{
    UNUSED_ARGS;
    Real(result, Audio_StopRecording(I(args, 0)));
}
AUDIO_ROUTINE(F_AudioGetRecorderCount) { Real(result, Audio_GetRecorderCount()); }
AUDIO_ROUTINE(F_AudioGetRecorderInfo) { Real(result, Audio_GetRecorderInfo(I(args, 0))); }
// Registered without arguments; the queue id is read only when one is given.
AUDIO_ROUTINE(F_AudioFreePlayQueue) { Real(result, argc > 0 ? Audio_FreePlayQueue(I(args, 0)) : 0); }
AUDIO_ROUTINE(F_AudioCreateStream) { Real(result, Audio_CreateStream(Arg_GetString(args, 0))); }
AUDIO_ROUTINE(F_AudioDestroyStream) { Real(result, Audio_DestroyStream(I(args, 0))); }
AUDIO_ROUTINE(F_AudioCreateSyncGroup)
{
    int32_t index = COggAudio::Get().CreateSyncGroup(I(args, 0) > 0);
    Audio_CheckError("Audio_CreateSyncGroup");
    Real(result, index);
}
AUDIO_ROUTINE(F_AudioDestroySyncGroup)
{
    COggAudio::Get().DestroySyncGroup(I(args, 0));
    Real(result, 0.0);
}
AUDIO_ROUTINE(F_AudioPlayInSyncGroup) { Real(result, Audio_PlayInSyncGroup(I(args, 0), I(args, 1))); }
AUDIO_ROUTINE(F_AudioStartSyncGroup)
{
    COggAudio::Get().StartSyncGroup(I(args, 0));
    Real(result, 0.0);
}
AUDIO_ROUTINE(F_AudioPauseSyncGroup)
{
    COggAudio::Get().PauseSyncGroup(I(args, 0));
    Real(result, 0.0);
}
AUDIO_ROUTINE(F_AudioResumeSyncGroup)
{
    COggAudio::Get().ResumeSyncGroup(I(args, 0));
    Real(result, 0.0);
}
AUDIO_ROUTINE(F_AudioStopSyncGroup)
{
    COggAudio::Get().StopSyncGroup(I(args, 0));
    Real(result, 0.0);
}
AUDIO_ROUTINE(F_AudioSyncGroupGetTrackPos) { Real(result, COggAudio::Get().GetSyncGroupPosition(I(args, 0))); }
AUDIO_ROUTINE(F_AudioSyncGroupDebug)
{
    int32_t group = I(args, 0);
    Audio_State().debugFlags = group == -1 ? 0u : 0x20u;
    COggAudio::Get().SetDebugSyncGroup(group);
    Real(result, 0.0);
}
AUDIO_ROUTINE(F_AudioSyncGroupIsPlaying)
{
    Real(result, !Audio_Off() && COggAudio::Get().IsSyncGroupPlaying(I(args, 0)) ? 1.0 : 0.0);
}

// ---- deprecated music calls and the media command ----
AUDIO_ROUTINE(F_AudioPlayMusic) { DebugConsole->Output("audio_play_music :: deprecated function\n"); }
AUDIO_ROUTINE(F_AudioStopMusic) { DebugConsole->Output("audio_stop_music :: deprecated function\n"); }
AUDIO_ROUTINE(F_AudioPauseMusic) { DebugConsole->Output("audio_pause_music :: deprecated function\n"); }
AUDIO_ROUTINE(F_AudioResumeMusic) { DebugConsole->Output("audio_resume_music :: deprecated function\n"); }
AUDIO_ROUTINE(F_AudioMusicIsPlaying)
{
    DebugConsole->Output("audio_music_is_playing :: deprecated function\n");
    Real(result, 0.0);
}
AUDIO_ROUTINE(F_AudioMusicGain) { DebugConsole->Output("audio_music_gain :: deprecated function\n"); }
// There is no media control interface on this platform: every command answers nothing.
BUILTIN(F_MCICommand)
{
    UNUSED_ARGS;
    Arg_GetString(args, 0);
    Text(result, "");
}

struct Registration
{
    const char* name;
    BuiltinRoutine routine;
    int32_t arguments;
};

// The fixed order of registration.
const Registration kSoundFunctions[] = {
    {"MCI_command", F_MCICommand, 1},
    {"audio_listener_position", F_AudioListenerPosition, 3},
    {"audio_listener_velocity", F_AudioListenerVelocity, 3},
    {"audio_listener_orientation", F_AudioListenerOrientation, 6},
    {"audio_emitter_position", F_AudioEmitterPosition, 4},
    {"audio_emitter_velocity", F_AudioEmitterVelocity, 4},
    {"audio_system", F_AudioSystem, 0},
    {"audio_emitter_create", F_AudioEmitterCreate, 0},
    {"audio_emitter_free", F_AudioEmitterFree, 1},
    {"audio_play_sound", F_AudioPlaySound, 3},
    {"audio_play_sound_on", F_AudioPlaySoundOn, 4},
    {"audio_play_sound_at", F_AudioPlaySoundAt, 9},
    {"audio_falloff_set_model", F_AudioFalloffSetModel, 1},
    {"audio_stop_sound", F_AudioStopSound, 1},
    {"audio_pause_sound", F_AudioPauseSound, 1},
    {"audio_resume_sound", F_AudioResumeSound, 1},
    {"audio_pause_all", F_AudioPauseAll, 0},
    {"audio_resume_all", F_AudioResumeAll, 0},
    {"audio_is_playing", F_AudioIsPlaying, 1},
    {"audio_is_paused", F_AudioIsPaused, 1},
    {"audio_exists", F_AudioExists, 1},
    {"audio_system_is_available", F_AudioSystemIsAvailable, 0},
    {"audio_sound_is_playable", F_AudioSoundIsPlayable, 1},
    {"audio_master_gain", F_AudioMasterGain, 1},
    {"audio_emitter_exists", F_AudioEmitterExists, 1},
    {"audio_get_type", F_AudioGetType, 1},
    {"audio_emitter_gain", F_AudioEmitterGain, 2},
    {"audio_emitter_pitch", F_AudioEmitterPitch, 2},
    {"audio_emitter_falloff", F_AudioEmitterFalloff, 4},
    {"audio_channel_num", F_AudioChannelNum, 1},
    {"audio_play_music", F_AudioPlayMusic, 2},
    {"audio_stop_music", F_AudioStopMusic, 0},
    {"audio_pause_music", F_AudioPauseMusic, 0},
    {"audio_resume_music", F_AudioResumeMusic, 0},
    {"audio_music_is_playing", F_AudioMusicIsPlaying, 0},
    {"audio_music_gain", F_AudioMusicGain, 2},
    {"audio_sound_gain", F_AudioSoundGain, 3},
    {"audio_sound_pitch", F_AudioSoundPitch, 2},
    {"audio_stop_all", F_AudioStopAll, 0},
    {"audio_sound_length", F_AudioSoundLength, 1},
    {"audio_emitter_get_gain", F_AudioEmitterGetGain, 1},
    {"audio_emitter_get_pitch", F_AudioEmitterGetPitch, 1},
    {"audio_emitter_get_x", F_AudioEmitterGetX, 1},
    {"audio_emitter_get_y", F_AudioEmitterGetY, 1},
    {"audio_emitter_get_z", F_AudioEmitterGetZ, 1},
    {"audio_emitter_get_vx", F_AudioEmitterGetVx, 1},
    {"audio_emitter_get_vy", F_AudioEmitterGetVy, 1},
    {"audio_emitter_get_vz", F_AudioEmitterGetVz, 1},
    {"audio_listener_set_position", F_AudioListenerSetPosition, 4},
    {"audio_listener_set_velocity", F_AudioListenerSetVelocity, 4},
    {"audio_listener_set_orientation", F_AudioListenerSetOrientation, 7},
    {"audio_listener_get_data", F_AudioListenerGetData, 1},
    {"audio_set_master_gain", F_AudioSetMasterGain, 2},
    {"audio_get_master_gain", F_AudioGetMasterGain, 1},
    {"audio_sound_get_gain", F_AudioSoundGetGain, 1},
    {"audio_sound_get_pitch", F_AudioSoundGetPitch, 1},
    {"audio_get_name", F_AudioGetName, 1},
    {"audio_sound_set_track_position", F_AudioSoundSetTrackPosition, 2},
    {"audio_sound_get_track_position", F_AudioSoundGetTrackPosition, 1},
    {"audio_group_load", F_AudioGroupLoad, 1},
    {"audio_group_unload", F_AudioGroupUnload, 1},
    {"audio_group_is_loaded", F_AudioGroupIsLoaded, 1},
    {"audio_group_load_progress", F_AudioGroupLoadProgress, 1},
    {"audio_group_name", F_AudioGroupName, 1},
    {"audio_group_stop_all", F_AudioGroupStopAll, 1},
    {"audio_group_set_gain", F_AudioGroupSetGain, 3},
    {"audio_create_buffer_sound", F_AudioCreateBufferSound, 6},
    {"audio_free_buffer_sound", F_AudioFreeBufferSound, 1},
    {"audio_create_play_queue", F_AudioCreatePlayQueue, 3},
    {"audio_free_play_queue", F_AudioFreePlayQueue, 0},
    {"audio_queue_sound", F_AudioQueueSound, 4},
    {"audio_start_recording", F_AudioStartRecording, 1},
    {"audio_stop_recording", F_AudioStopRecording, 1},
    {"audio_get_recorder_count", F_AudioGetRecorderCount, 0},
    {"audio_get_recorder_info", F_AudioGetRecorderInfo, 1},
    {"audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1},
    {"audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2},
    {"audio_emitter_get_listener_mask", F_AudioEmitterGetListenerMask, 1},
    {"audio_emitter_set_listener_mask", F_AudioEmitterSetListenerMask, 2},
    {"audio_get_listener_mask", F_AudioGetListenerMask, 0},
    {"audio_set_listener_mask", F_AudioSetListenerMask, 1},
    {"audio_get_listener_info", F_AudioGetListenerInfo, 0},
    {"audio_get_listener_count", F_AudioGetListenerCount, 0},
    {"audio_create_sync_group", F_AudioCreateSyncGroup, 1},
    {"audio_destroy_sync_group", F_AudioDestroySyncGroup, 1},
    {"audio_play_in_sync_group", F_AudioPlayInSyncGroup, 4},
    {"audio_start_sync_group", F_AudioStartSyncGroup, 1},
    {"audio_pause_sync_group", F_AudioPauseSyncGroup, 1},
    {"audio_resume_sync_group", F_AudioResumeSyncGroup, 1},
    {"audio_stop_sync_group", F_AudioStopSyncGroup, 1},
    {"audio_sync_group_get_track_pos", F_AudioSyncGroupGetTrackPos, 1},
    {"audio_sync_group_debug", F_AudioSyncGroupDebug, 1},
    {"audio_sync_group_is_playing", F_AudioSyncGroupIsPlaying, 1},
    {"audio_create_stream", F_AudioCreateStream, 1},
    {"audio_destroy_stream", F_AudioDestroyStream, 1},
    {"audio_debug", F_AudioDebug, 1},
};

} // namespace

void InitSoundFunctions()
{
    for (const Registration& r : kSoundFunctions)
        Code_Function_Add(r.name, r.routine, r.arguments, 1);
}
