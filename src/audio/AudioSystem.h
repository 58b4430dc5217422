// The operations of the audio system above the mixer: start-up and sound assets, voices, the listener and
// emitters, sound control, the audio tick and audio groups. The runner calls Audio_Init, Audio_PrepareSounds,
// Audio_PostSystemStatus, Audio_Tick, Audio_StopAll and Audio_Shutdown; the script built-ins
// (AudioBuiltins.cpp) call the rest.
#pragma once

#include <cstdint>

#include "audio/AudioRecords.h"

// ---- start-up, sound assets (Sounds.cpp) ----
// The no-audio switch of the command line, taken before the game data file is read.
void Audio_SetNoAudio(bool noAudio);
// The audio-enabled flag of the game's options (bit 2 of the options chunk, the bit that also lets the audio-group
// chunk be read); "-noaudio" clears it at Audio_Init.
void Audio_SetEnabled(bool enabled);
// Starts audio: opens the output once, then (audio enabled) the listener, the source pool and the distance model.
void Audio_Init();
void Audio_PrepareSounds();
// Prepares one sound's samples for the mixer. With `deferDecode`, Ogg data to be decoded whole is decoded at the
// sound's first play instead (CSound::DecodeIfPending); the audio-group load thread decodes at once.
void Audio_PrepareSoundData(CSound* sound, int32_t group, bool deferDecode = false);
void Audio_PostSystemStatus();
// Stops every voice, frees every sound, voice and emitter and closes the output (end of the program or a game
// change).
void Audio_Shutdown();
// Stops every voice and empties the sound table (whose sounds point into the game data), leaving the output open:
// the game data goes.
void Audio_FreeSounds();
bool Audio_OpenOutput();
int32_t Audio_CheckError(const char* label);
void Audio_CheckHardwareError();
CSound* Audio_GetSound(int32_t id);
const char* Audio_GetName(int32_t id);
const char* Audio_GetSoundName(int32_t index);
int32_t Audio_GetSoundCount();
int32_t Audio_FindSoundByName(const char* name);
int32_t Audio_GetType(int32_t id);
float Audio_GetSoundLength(int32_t id);
void Audio_ReadSoundEntry(CSound* sound, const uint8_t* entry, const uint8_t* image, uint32_t imageLength);
bool Audio_IsPlayQueueId(int32_t id);
bool Audio_IsStreamId(int32_t id);

// ---- voices (Voices.cpp) ----
void Audio_CreateSources(int32_t count);
void Audio_SetChannelCount(int32_t count);
CAudioVoice* Audio_AllocateVoice(int32_t soundId, float priority);
CAudioVoice* Audio_FindVoice(int32_t voiceId);
CAudioVoice* Audio_FindQueueVoice(int32_t soundId);
int32_t Audio_SourceOf(const CAudioVoice* voice); // the voice's mixer source id, or 0
int32_t Audio_PlaySimpleSound(int32_t soundId, float priority, int32_t loop);
int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float reference, float maximum, float factor,
                          int32_t loop, float priority);
int32_t Audio_PlaySound(int32_t emitter, int32_t soundId, int32_t loop, float priority);
int32_t Audio_PlayInSyncGroup(int32_t syncGroup, int32_t soundId);
void Audio_StopVoice(CAudioVoice* voice, bool immediate);
void Audio_ResetVoice(CAudioVoice* voice);
void Audio_StopSound(int32_t id);
void Audio_StopAll(bool immediate);

// ---- listener and emitters (Emitters.cpp) ----
void Audio_SetMasterGain(int32_t index, float gain);
float Audio_GetMasterGain(int32_t index);
int32_t Audio_GetListenerData(int32_t index);
int32_t Audio_GetListenerInfo(int32_t index);
uint32_t Audio_GetListenerMask();
void Audio_SetListenerMask(uint32_t mask);
void Audio_SetListenerPosition(int32_t index, float x, float y, float z);
void Audio_SetListenerVelocity(int32_t index, float x, float y, float z);
void Audio_SetListenerOrientation(int32_t index, float ax, float ay, float az, float ux, float uy, float uz);
int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t id);
bool Audio_EmitterExists(int32_t id);
void Audio_EmitterPosition(int32_t id, float x, float y, float z);
void Audio_EmitterVelocity(int32_t id, float x, float y, float z);
void Audio_EmitterGain(int32_t id, float gain);
void Audio_EmitterPitch(int32_t id, float pitch);
void Audio_EmitterFalloff(int32_t id, float reference, float maximum, float factor);
float Audio_EmitterGetGain(int32_t id);
float Audio_EmitterGetPitch(int32_t id);
void Audio_EmitterGetPosition(int32_t id, float out[3]);
void Audio_EmitterGetVelocity(int32_t id, float out[3]);
uint32_t Audio_EmitterGetListenerMask(int32_t id);
void Audio_EmitterSetListenerMask(int32_t id, uint32_t mask);
int32_t Audio_GetEmitterCount();
void Audio_SetFalloffModel(int32_t model);
int32_t Audio_FalloffToAL();

// ---- sound control (SoundControl.cpp) ----
void Audio_PauseVoice(CAudioVoice* voice);
void Audio_ResumeVoice(CAudioVoice* voice);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_VoiceIsPlaying(CAudioVoice* voice);
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
bool Audio_Exists(int32_t id);
void Audio_SetSoundGain(int32_t id, float gain, int32_t milliseconds);
void Audio_SetVoiceGain(CAudioVoice* voice, float gain, int32_t milliseconds);
void Audio_ApplyVoiceGain(CAudioVoice* voice);
void Audio_ApplySoundGain(int32_t soundId);
void Audio_SetSoundPitch(int32_t id, float pitch);
float Audio_GetSoundGain(int32_t id);
float Audio_GetSoundPitch(int32_t id);
float Audio_GetTrackPos(int32_t id);
void Audio_SetTrackPos(int32_t id, float seconds);
uint32_t Audio_GetVoiceListenerMask(int32_t id);
void Audio_SetVoiceListenerMask(int32_t id, uint32_t mask);

// ---- the tick (AudioTick.cpp) ----
void Audio_Tick();

// ---- audio groups (AudioGroups.cpp) ----
namespace AudioGroup {
void Init(int32_t count);
bool HasGroups();
int32_t Count();
void AssignSounds();
bool LoadGroup(int32_t index);
bool UnloadGroup(int32_t index);
bool IsLoaded(int32_t index);
double GetLoadProgress(int32_t index);
const char* GetName(int32_t index);
void Update();
void Free();
} // namespace AudioGroup
bool AudioGroup_IsIdle(int32_t index);
void Audio_GroupStopAll(int32_t index);
void Audio_GroupSetGain(int32_t index, float gain, int32_t milliseconds);
