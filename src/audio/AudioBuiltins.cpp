/*
 * Exposes the audio system to scripts as the audio_* builtins plus MCI_command. A routine
 * typically fetches its arguments by position with I, R or F, hands them to an Audio_* function,
 * to AudioGroup or to the COggAudio singleton, and stores the answer through Real or Text; one
 * with nothing to answer leaves result as it came. The routines keep no state of their own: what
 * they change lives in the audio system, including the debug flags that two of them write
 * directly. They become visible to scripts only through kSoundFunctions, which InitSoundFunctions
 * registers and which decides, entry by entry, whether the "-noaudio" wrapper stands in front.
 */
#include "audio/AudioBuiltins.h"

#include "audio/AudioSystem.h"
#include "audio/OggAudio.h"
#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "script/BuiltinFunctions.h"

// Declared by hand rather than taken from a header, so the parameter lists here must match the
// definitions exactly. A mismatch would declare a different overload, which compiles here and
// fails only at link time. The functions with an error parameter report failure by pointing it at
// a text, and callers must start it at null.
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

// Every routine but a few returns at once, its result undefined, while "-noaudio" is given: the table
// registers those through this wrapper.
template <BuiltinRoutine Routine> void F_AudioUnlessOff(BUILTIN_ARGS)
{
    // The test comes before the routine and so before any argument is fetched: while audio is off,
    // a wrapped builtin neither converts its arguments nor reaches the audio system. It is made on
    // each call, not at registration, so the table is the same either way.
    if (Audio_State().noAudio) return;
    Routine(result, self, other, argc, args);
}

// Stores a number as the routine's answer. Integers, floats and handles all pass through the
// double parameter, which holds any int32_t or float exactly.
void Real(RValue& result, double v)
{
    // The old content has to be released before the assignment replaces it, or a reference it held
    // would be lost.
    RValue_Free(&result);
    result = RValue_MakeReal(v);
}

// Stores a string as the routine's answer, releasing the old content first just as Real does.
void Text(RValue& result, const char* text)
{
    RValue_Free(&result);
    RValue_SetString(&result, text);
}

// Fetches argument n as a 32-bit integer, used for ids, indices, masks and flags. The index is
// zero-based and is not checked against argc here, so the count in the table must cover the
// highest index a routine reads.
int32_t I(RValue* args, int n)
{
    return Arg_GetInt32(args, n);
}
// Fetches argument n as a real and narrows it to float. Precision is lost on the way: 0.1 arrives
// as about 0.1000000015, and 16777217 arrives as 16777216, so large coordinates lose their small
// steps.
float R(RValue* args, int n)
{
    return static_cast<float>(Arg_GetReal(args, n));
}
// Unlike R, this leaves the conversion to Arg_GetFloat instead of fetching a double and casting
// it. The sound and group setters use it, while positions, emitters and master gain use R.
float F(RValue* args, int n)
{
    return Arg_GetFloat(args, n);
}

// ---- sounds and voices ----
void F_AudioPlaySound(BUILTIN_ARGS)
{
    // The answer of the play call goes back to the script as a real. The middle argument is
    // fetched as a float and the outer two as integers, an order that differs from
    // audio_play_sound_on, where the float comes last.
    Real(result, Audio_PlaySimpleSound(I(args, 0), R(args, 1), I(args, 2)));
}
void F_AudioPlaySoundOn(BUILTIN_ARGS)
{
    Real(result, Audio_PlaySound(I(args, 0), I(args, 1), I(args, 2), R(args, 3)));
}
void F_AudioPlaySoundAt(BUILTIN_ARGS)
{
    Real(result, Audio_PlaySoundAt(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5), R(args, 6),
                                   I(args, 7), R(args, 8)));
}
void F_AudioStopSound(BUILTIN_ARGS)
{
    // Nothing is stored in result here; the same goes for the other stop, pause, resume and setter
    // routines that do not call Real.
    Audio_StopSound(I(args, 0));
}
void F_AudioStopAll(BUILTIN_ARGS)
{
    Audio_StopAll(false);
}
void F_AudioPauseSound(BUILTIN_ARGS)
{
    Audio_PauseSound(I(args, 0));
}
void F_AudioResumeSound(BUILTIN_ARGS)
{
    Audio_ResumeSound(I(args, 0));
}
void F_AudioPauseAll(BUILTIN_ARGS)
{
    Audio_PauseAll();
}
void F_AudioResumeAll(BUILTIN_ARGS)
{
    Audio_ResumeAll();
}
void F_AudioIsPlaying(BUILTIN_ARGS)
{
    // Yes-or-no answers are given as the reals 1 and 0, not as a boolean value; the other tests
    // below follow the same form.
    Real(result, Audio_IsPlaying(I(args, 0)) ? 1.0 : 0.0);
}
void F_AudioIsPaused(BUILTIN_ARGS)
{
    Real(result, Audio_IsPaused(I(args, 0)) ? 1.0 : 0.0);
}
void F_AudioExists(BUILTIN_ARGS)
{
    Real(result, Audio_Exists(I(args, 0)) ? 1.0 : 0.0);
}
// Makes the same check as audio_exists, but its table entry has no wrapper, so it still asks
// Audio_Exists and gives a number under "-noaudio", where audio_exists leaves its result
// undefined.
void F_AudioSoundIsPlayable(BUILTIN_ARGS)
{
    Real(result, Audio_Exists(I(args, 0)) ? 1.0 : 0.0);
}
void F_AudioGetType(BUILTIN_ARGS)
{
    Real(result, Audio_GetType(I(args, 0)));
}
void F_AudioGetName(BUILTIN_ARGS)
{
    Text(result, Audio_GetName(I(args, 0)));
}
void F_AudioSoundLength(BUILTIN_ARGS)
{
    Real(result, Audio_GetSoundLength(I(args, 0)));
}
void F_AudioSoundGain(BUILTIN_ARGS)
{
    // The third argument is an integer, so a fraction in it cannot reach the callee; the gain
    // itself keeps its fraction as a float.
    Audio_SetSoundGain(I(args, 0), F(args, 1), I(args, 2));
}
void F_AudioSoundGetGain(BUILTIN_ARGS)
{
    Real(result, Audio_GetSoundGain(I(args, 0)));
}
void F_AudioSoundPitch(BUILTIN_ARGS)
{
    Audio_SetSoundPitch(I(args, 0), F(args, 1));
}
void F_AudioSoundGetPitch(BUILTIN_ARGS)
{
    Real(result, Audio_GetSoundPitch(I(args, 0)));
}
void F_AudioSoundSetTrackPosition(BUILTIN_ARGS)
{
    Audio_SetTrackPos(I(args, 0), F(args, 1));
}
void F_AudioSoundGetTrackPosition(BUILTIN_ARGS)
{
    Real(result, Audio_GetTrackPos(I(args, 0)));
}
void F_AudioSoundGetListenerMask(BUILTIN_ARGS)
{
    Real(result, Audio_GetVoiceListenerMask(I(args, 0)));
}
void F_AudioSoundSetListenerMask(BUILTIN_ARGS)
{
    // The cast keeps the bit pattern, so a fetched -1 becomes 0xFFFFFFFF, a mask with all 32 bits
    // set. The emitter and global mask setters convert in the same way.
    Audio_SetVoiceListenerMask(I(args, 0), static_cast<uint32_t>(I(args, 1)));
}
void F_AudioChannelNum(BUILTIN_ARGS)
{
    Audio_SetChannelCount(I(args, 0));
}
void F_AudioFalloffSetModel(BUILTIN_ARGS)
{
    Audio_SetFalloffModel(I(args, 0));
}
void F_AudioSystem(BUILTIN_ARGS)
{
    // Reports the enabled flag of the shared audio state. Being wrapped, it does not answer 0
    // under "-noaudio" but leaves the result undefined.
    Real(result, Audio_State().enabled ? 1.0 : 0.0);
}
void F_AudioSystemIsAvailable(BUILTIN_ARGS)
{
    // A constant that consults no state, and its table entry has no wrapper, so the answer is 1
    // under "-noaudio" too.
    Real(result, 1.0);
}
void F_AudioDebug(BUILTIN_ARGS)
{
    // Assigns the whole flag word instead of setting one bit, so it also clears the 0x20 that
    // audio_sync_group_debug sets. An argument of 1 gives 0x10; 0 or a negative one gives 0.
    Audio_State().debugFlags = I(args, 0) > 0 ? 0x10u : 0u;
    Real(result, 0.0);
}

// ---- listener ----
void F_AudioListenerPosition(BUILTIN_ARGS)
{
    // The short listener calls carry no index and act on listener 0, so their coordinates start at
    // argument 0. The audio_listener_set_* forms take the index first, which moves each coordinate
    // up by one.
    Audio_SetListenerPosition(0, R(args, 0), R(args, 1), R(args, 2));
}
void F_AudioListenerVelocity(BUILTIN_ARGS)
{
    Audio_SetListenerVelocity(0, R(args, 0), R(args, 1), R(args, 2));
}
void F_AudioListenerOrientation(BUILTIN_ARGS)
{
    // Six floats passed straight through in the script's order; with listener 0 supplied here, the
    // table count is 6, against 7 for the indexed form.
    Audio_SetListenerOrientation(0, R(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5));
}
void F_AudioListenerSetPosition(BUILTIN_ARGS)
{
    Audio_SetListenerPosition(I(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
void F_AudioListenerSetVelocity(BUILTIN_ARGS)
{
    Audio_SetListenerVelocity(I(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
void F_AudioListenerSetOrientation(BUILTIN_ARGS)
{
    Audio_SetListenerOrientation(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5), R(args, 6));
}
void F_AudioListenerGetData(BUILTIN_ARGS)
{
    // The answer is a single number taken from Audio_GetListenerData, so whatever the data
    // consists of is reached through that number and not returned directly.
    Real(result, Audio_GetListenerData(I(args, 0)));
}
void F_AudioGetListenerCount(BUILTIN_ARGS)
{
    // Fixed at one listener, without asking the audio system.
    Real(result, 1.0);
}
// Registered without arguments; the listener index is read only when one is given.
void F_AudioGetListenerInfo(BUILTIN_ARGS)
{
    Real(result, argc > 0 ? Audio_GetListenerInfo(I(args, 0)) : -1);
}
void F_AudioGetListenerMask(BUILTIN_ARGS)
{
    Real(result, Audio_GetListenerMask());
}
void F_AudioSetListenerMask(BUILTIN_ARGS)
{
    Audio_SetListenerMask(static_cast<uint32_t>(I(args, 0)));
}
void F_AudioMasterGain(BUILTIN_ARGS)
{
    // Same setter as audio_set_master_gain, with the listener fixed at 0 and the gain therefore at
    // argument 0 instead of 1.
    Audio_SetMasterGain(0, R(args, 0));
}
void F_AudioSetMasterGain(BUILTIN_ARGS)
{
    Audio_SetMasterGain(I(args, 0), R(args, 1));
}
void F_AudioGetMasterGain(BUILTIN_ARGS)
{
    Real(result, Audio_GetMasterGain(I(args, 0)));
}

// ---- emitters ----
void F_AudioEmitterCreate(BUILTIN_ARGS)
{
    // The answer is the emitter's id, which the script passes back as argument 0 of the other
    // emitter calls and finally to audio_emitter_free.
    Real(result, Audio_CreateEmitter());
}
void F_AudioEmitterFree(BUILTIN_ARGS)
{
    Audio_FreeEmitter(I(args, 0));
}
void F_AudioEmitterExists(BUILTIN_ARGS)
{
    Real(result, Audio_EmitterExists(I(args, 0)) ? 1.0 : 0.0);
}
void F_AudioEmitterPosition(BUILTIN_ARGS)
{
    Audio_EmitterPosition(I(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
void F_AudioEmitterVelocity(BUILTIN_ARGS)
{
    Audio_EmitterVelocity(I(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
void F_AudioEmitterGain(BUILTIN_ARGS)
{
    Audio_EmitterGain(I(args, 0), R(args, 1));
}
void F_AudioEmitterPitch(BUILTIN_ARGS)
{
    Audio_EmitterPitch(I(args, 0), R(args, 1));
}
void F_AudioEmitterFalloff(BUILTIN_ARGS)
{
    // The three floats go on in the script's order, and nothing here checks their range or their
    // relation to one another.
    Audio_EmitterFalloff(I(args, 0), R(args, 1), R(args, 2), R(args, 3));
}
void F_AudioEmitterGetGain(BUILTIN_ARGS)
{
    Real(result, Audio_EmitterGetGain(I(args, 0)));
}
void F_AudioEmitterGetPitch(BUILTIN_ARGS)
{
    Real(result, Audio_EmitterGetPitch(I(args, 0)));
}
// Shared body of the six emitter component getters. Velocity chooses which vector is fetched and
// Component, which must be 0, 1 or 2, chooses x, y or z from it. Both are template constants, so
// each getter below is one fixed combination: <1, true> is the y part of the velocity.
template <int Component, bool Velocity> void EmitterComponent(RValue& result, int32_t, RValue* args)
{
    // Filled by the getter call below, which always fetches the whole vector even though one
    // component is used. A script that reads x, y and z therefore makes three separate fetches.
    float v[3];
    if (Velocity)
        Audio_EmitterGetVelocity(I(args, 0), v);
    else
        Audio_EmitterGetPosition(I(args, 0), v);
    Real(result, v[Component]);
}
void F_AudioEmitterGetX(BUILTIN_ARGS)
{
    EmitterComponent<0, false>(result, argc, args);
}
void F_AudioEmitterGetY(BUILTIN_ARGS)
{
    EmitterComponent<1, false>(result, argc, args);
}
void F_AudioEmitterGetZ(BUILTIN_ARGS)
{
    EmitterComponent<2, false>(result, argc, args);
}
void F_AudioEmitterGetVx(BUILTIN_ARGS)
{
    EmitterComponent<0, true>(result, argc, args);
}
void F_AudioEmitterGetVy(BUILTIN_ARGS)
{
    EmitterComponent<1, true>(result, argc, args);
}
void F_AudioEmitterGetVz(BUILTIN_ARGS)
{
    EmitterComponent<2, true>(result, argc, args);
}
void F_AudioEmitterGetListenerMask(BUILTIN_ARGS)
{
    Real(result, Audio_EmitterGetListenerMask(I(args, 0)));
}
void F_AudioEmitterSetListenerMask(BUILTIN_ARGS)
{
    Audio_EmitterSetListenerMask(I(args, 0), static_cast<uint32_t>(I(args, 1)));
}

// ---- groups, queues, streams, sync groups ----
void F_AudioGroupLoad(BUILTIN_ARGS)
{
    // The answer reflects only what LoadGroup returned for the request; audio_group_is_loaded and
    // audio_group_load_progress are the separate queries for the state of a group.
    Real(result, AudioGroup::LoadGroup(I(args, 0)) ? 1.0 : 0.0);
}
void F_AudioGroupUnload(BUILTIN_ARGS)
{
    Real(result, AudioGroup::UnloadGroup(I(args, 0)) ? 1.0 : 0.0);
}
void F_AudioGroupIsLoaded(BUILTIN_ARGS)
{
    Real(result, AudioGroup::IsLoaded(I(args, 0)) ? 1.0 : 0.0);
}
void F_AudioGroupLoadProgress(BUILTIN_ARGS)
{
    Real(result, AudioGroup::GetLoadProgress(I(args, 0)));
}
void F_AudioGroupName(BUILTIN_ARGS)
{
    Text(result, AudioGroup::GetName(I(args, 0)));
}
void F_AudioGroupStopAll(BUILTIN_ARGS)
{
    // Stopping and gain act through the Audio_Group* functions, while the load, unload, name and
    // progress calls go to AudioGroup itself.
    Audio_GroupStopAll(I(args, 0));
}
void F_AudioGroupSetGain(BUILTIN_ARGS)
{
    Audio_GroupSetGain(I(args, 0), F(args, 1), I(args, 2));
}
void F_AudioCreatePlayQueue(BUILTIN_ARGS)
{
    // Must start as null, since a non-null pointer after the call is the only sign of failure
    // tested; the id is not examined.
    const char* error = nullptr;
    int32_t id = Audio_CreatePlayQueue(I(args, 0), I(args, 1), I(args, 2), &error);
    // Raised before the id is stored, so a failure surfaces as a script error carrying the
    // callee's text and not as an odd id the script would have to recognise.
    if (error != nullptr) VM_ThrowErrorText(error);
    Real(result, id);
}
void F_AudioCreateBufferSound(BUILTIN_ARGS)
{
    const char* error = nullptr;
    // Six integers in the order buffer, format, rate, offset, length, channels. The channels come
    // last here, while the play queue call has them directly after the rate.
    int32_t id =
        Audio_CreateBufferSound(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), &error);
    if (error != nullptr) VM_ThrowErrorText(error);
    Real(result, id);
}
void F_AudioFreeBufferSound(BUILTIN_ARGS)
{
    Real(result, Audio_FreeBufferSound(I(args, 0)));
}
void F_AudioQueueSound(BUILTIN_ARGS)
{
    const char* error = nullptr;
    // Takes the queue id first and then the buffer with its offset and length. Failure is reported
    // through error in the same way as for the two create calls.
    int32_t id = Audio_QueueSound(I(args, 0), I(args, 1), I(args, 2), I(args, 3), &error);
    if (error != nullptr) VM_ThrowErrorText(error);
    Real(result, id);
}
void F_AudioStartRecording(BUILTIN_ARGS)
{
    Real(result, Audio_StartRecording(I(args, 0)));
}
void F_AudioStopRecording(BUILTIN_ARGS)
{
    // This entry is registered without the wrapper, unlike audio_start_recording, so the stop
    // request reaches Audio_StopRecording under "-noaudio" as well.
    Real(result, Audio_StopRecording(I(args, 0)));
}
void F_AudioGetRecorderCount(BUILTIN_ARGS)
{
    Real(result, Audio_GetRecorderCount());
}
void F_AudioGetRecorderInfo(BUILTIN_ARGS)
{
    Real(result, Audio_GetRecorderInfo(I(args, 0)));
}
// Registered without arguments; the queue id is read only when one is given.
void F_AudioFreePlayQueue(BUILTIN_ARGS)
{
    // As in audio_get_listener_info, argc guards the read of element 0. Without an id no queue is
    // touched and the answer is 0.
    Real(result, argc > 0 ? Audio_FreePlayQueue(I(args, 0)) : 0);
}
void F_AudioCreateStream(BUILTIN_ARGS)
{
    // The one audio_* routine that fetches a string; the number answered is the id that
    // audio_destroy_stream takes.
    Real(result, Audio_CreateStream(Arg_GetString(args, 0)));
}
void F_AudioDestroyStream(BUILTIN_ARGS)
{
    Real(result, Audio_DestroyStream(I(args, 0)));
}
void F_AudioCreateSyncGroup(BUILTIN_ARGS)
{
    // The argument is turned into a flag by the comparison: 1 gives true, 0 and negative numbers
    // give false.
    int32_t index = COggAudio::Get().CreateSyncGroup(I(args, 0) > 0);
    // Has to follow the create call directly, so that an error it finds is reported under that
    // call's name.
    Audio_CheckError("Audio_CreateSyncGroup");
    Real(result, index);
}
void F_AudioDestroySyncGroup(BUILTIN_ARGS)
{
    COggAudio::Get().DestroySyncGroup(I(args, 0));
    // The singleton's call yields nothing to pass on, so a plain 0 is stored and the script gets a
    // number instead of undefined. The start, pause, resume and stop calls do the same.
    Real(result, 0.0);
}
void F_AudioPlayInSyncGroup(BUILTIN_ARGS)
{
    Real(result, Audio_PlayInSyncGroup(I(args, 0), I(args, 1)));
}
void F_AudioStartSyncGroup(BUILTIN_ARGS)
{
    COggAudio::Get().StartSyncGroup(I(args, 0));
    Real(result, 0.0);
}
void F_AudioPauseSyncGroup(BUILTIN_ARGS)
{
    COggAudio::Get().PauseSyncGroup(I(args, 0));
    Real(result, 0.0);
}
void F_AudioResumeSyncGroup(BUILTIN_ARGS)
{
    COggAudio::Get().ResumeSyncGroup(I(args, 0));
    Real(result, 0.0);
}
void F_AudioStopSyncGroup(BUILTIN_ARGS)
{
    COggAudio::Get().StopSyncGroup(I(args, 0));
    Real(result, 0.0);
}
void F_AudioSyncGroupGetTrackPos(BUILTIN_ARGS)
{
    // Goes straight to the singleton, without the Audio_Off test that audio_sync_group_is_playing
    // makes first.
    Real(result, COggAudio::Get().GetSyncGroupPosition(I(args, 0)));
}
void F_AudioSyncGroupDebug(BUILTIN_ARGS)
{
    int32_t group = I(args, 0);
    // Only -1 switches the flag off: group 0 gives 0x20 just as group 3 does. The assignment
    // replaces the whole word, so it also drops the 0x10 of audio_debug, and whichever of the two
    // was called last decides.
    Audio_State().debugFlags = group == -1 ? 0u : 0x20u;
    // The group is passed on in both cases, so -1 reaches the singleton too and replaces the group
    // chosen earlier.
    COggAudio::Get().SetDebugSyncGroup(group);
    Real(result, 0.0);
}
void F_AudioSyncGroupIsPlaying(BUILTIN_ARGS)
{
    // The order matters: when Audio_Off is true, && stops there, so neither the argument nor the
    // singleton is touched and the answer is 0.
    Real(result, !Audio_Off() && COggAudio::Get().IsSyncGroupPlaying(I(args, 0)) ? 1.0 : 0.0);
}

// ---- deprecated music calls and the media command ----
void F_AudioPlayMusic(BUILTIN_ARGS)
{
    // The old music calls stay registered so that scripts naming them still find a function. They
    // only write this line to the console; their arguments are not read and no audio state
    // changes.
    DebugConsole->Output("audio_play_music :: deprecated function\n");
}
void F_AudioStopMusic(BUILTIN_ARGS)
{
    DebugConsole->Output("audio_stop_music :: deprecated function\n");
}
void F_AudioPauseMusic(BUILTIN_ARGS)
{
    DebugConsole->Output("audio_pause_music :: deprecated function\n");
}
void F_AudioResumeMusic(BUILTIN_ARGS)
{
    DebugConsole->Output("audio_resume_music :: deprecated function\n");
}
void F_AudioMusicIsPlaying(BUILTIN_ARGS)
{
    DebugConsole->Output("audio_music_is_playing :: deprecated function\n");
    // The one music call that is a question, so it also stores 0, and a script testing it sees
    // that no music is playing.
    Real(result, 0.0);
}
void F_AudioMusicGain(BUILTIN_ARGS)
{
    DebugConsole->Output("audio_music_gain :: deprecated function\n");
}
// There is no media control interface on this platform: every command answers nothing.
void F_MCICommand(BUILTIN_ARGS)
{
    // The fetched string is dropped, but the call still runs the argument through the same string
    // fetch as any other string parameter.
    Arg_GetString(args, 0);
    Text(result, "");
}

// The fixed order of registration.
const BuiltinTableEntry kSoundFunctions[] = {
    {"MCI_command", F_MCICommand, 1},
    {"audio_listener_position", F_AudioUnlessOff<F_AudioListenerPosition>, 3},
    {"audio_listener_velocity", F_AudioUnlessOff<F_AudioListenerVelocity>, 3},
    {"audio_listener_orientation", F_AudioUnlessOff<F_AudioListenerOrientation>, 6},
    {"audio_emitter_position", F_AudioUnlessOff<F_AudioEmitterPosition>, 4},
    {"audio_emitter_velocity", F_AudioUnlessOff<F_AudioEmitterVelocity>, 4},
    {"audio_system", F_AudioUnlessOff<F_AudioSystem>, 0},
    {"audio_emitter_create", F_AudioUnlessOff<F_AudioEmitterCreate>, 0},
    {"audio_emitter_free", F_AudioUnlessOff<F_AudioEmitterFree>, 1},
    {"audio_play_sound", F_AudioUnlessOff<F_AudioPlaySound>, 3},
    {"audio_play_sound_on", F_AudioUnlessOff<F_AudioPlaySoundOn>, 4},
    {"audio_play_sound_at", F_AudioUnlessOff<F_AudioPlaySoundAt>, 9},
    {"audio_falloff_set_model", F_AudioUnlessOff<F_AudioFalloffSetModel>, 1},
    {"audio_stop_sound", F_AudioUnlessOff<F_AudioStopSound>, 1},
    {"audio_pause_sound", F_AudioUnlessOff<F_AudioPauseSound>, 1},
    {"audio_resume_sound", F_AudioUnlessOff<F_AudioResumeSound>, 1},
    {"audio_pause_all", F_AudioUnlessOff<F_AudioPauseAll>, 0},
    {"audio_resume_all", F_AudioUnlessOff<F_AudioResumeAll>, 0},
    {"audio_is_playing", F_AudioUnlessOff<F_AudioIsPlaying>, 1},
    {"audio_is_paused", F_AudioUnlessOff<F_AudioIsPaused>, 1},
    {"audio_exists", F_AudioUnlessOff<F_AudioExists>, 1},
    {"audio_system_is_available", F_AudioSystemIsAvailable, 0},
    {"audio_sound_is_playable", F_AudioSoundIsPlayable, 1},
    {"audio_master_gain", F_AudioUnlessOff<F_AudioMasterGain>, 1},
    {"audio_emitter_exists", F_AudioUnlessOff<F_AudioEmitterExists>, 1},
    {"audio_get_type", F_AudioUnlessOff<F_AudioGetType>, 1},
    {"audio_emitter_gain", F_AudioUnlessOff<F_AudioEmitterGain>, 2},
    {"audio_emitter_pitch", F_AudioUnlessOff<F_AudioEmitterPitch>, 2},
    {"audio_emitter_falloff", F_AudioUnlessOff<F_AudioEmitterFalloff>, 4},
    {"audio_channel_num", F_AudioUnlessOff<F_AudioChannelNum>, 1},
    {"audio_play_music", F_AudioUnlessOff<F_AudioPlayMusic>, 2},
    {"audio_stop_music", F_AudioUnlessOff<F_AudioStopMusic>, 0},
    {"audio_pause_music", F_AudioUnlessOff<F_AudioPauseMusic>, 0},
    {"audio_resume_music", F_AudioUnlessOff<F_AudioResumeMusic>, 0},
    {"audio_music_is_playing", F_AudioUnlessOff<F_AudioMusicIsPlaying>, 0},
    {"audio_music_gain", F_AudioUnlessOff<F_AudioMusicGain>, 2},
    {"audio_sound_gain", F_AudioUnlessOff<F_AudioSoundGain>, 3},
    {"audio_sound_pitch", F_AudioUnlessOff<F_AudioSoundPitch>, 2},
    {"audio_stop_all", F_AudioUnlessOff<F_AudioStopAll>, 0},
    {"audio_sound_length", F_AudioUnlessOff<F_AudioSoundLength>, 1},
    {"audio_emitter_get_gain", F_AudioUnlessOff<F_AudioEmitterGetGain>, 1},
    {"audio_emitter_get_pitch", F_AudioUnlessOff<F_AudioEmitterGetPitch>, 1},
    {"audio_emitter_get_x", F_AudioUnlessOff<F_AudioEmitterGetX>, 1},
    {"audio_emitter_get_y", F_AudioUnlessOff<F_AudioEmitterGetY>, 1},
    {"audio_emitter_get_z", F_AudioUnlessOff<F_AudioEmitterGetZ>, 1},
    {"audio_emitter_get_vx", F_AudioUnlessOff<F_AudioEmitterGetVx>, 1},
    {"audio_emitter_get_vy", F_AudioUnlessOff<F_AudioEmitterGetVy>, 1},
    {"audio_emitter_get_vz", F_AudioUnlessOff<F_AudioEmitterGetVz>, 1},
    {"audio_listener_set_position", F_AudioUnlessOff<F_AudioListenerSetPosition>, 4},
    {"audio_listener_set_velocity", F_AudioUnlessOff<F_AudioListenerSetVelocity>, 4},
    {"audio_listener_set_orientation", F_AudioUnlessOff<F_AudioListenerSetOrientation>, 7},
    {"audio_listener_get_data", F_AudioUnlessOff<F_AudioListenerGetData>, 1},
    {"audio_set_master_gain", F_AudioUnlessOff<F_AudioSetMasterGain>, 2},
    {"audio_get_master_gain", F_AudioUnlessOff<F_AudioGetMasterGain>, 1},
    {"audio_sound_get_gain", F_AudioUnlessOff<F_AudioSoundGetGain>, 1},
    {"audio_sound_get_pitch", F_AudioUnlessOff<F_AudioSoundGetPitch>, 1},
    {"audio_get_name", F_AudioUnlessOff<F_AudioGetName>, 1},
    {"audio_sound_set_track_position", F_AudioUnlessOff<F_AudioSoundSetTrackPosition>, 2},
    {"audio_sound_get_track_position", F_AudioUnlessOff<F_AudioSoundGetTrackPosition>, 1},
    {"audio_group_load", F_AudioUnlessOff<F_AudioGroupLoad>, 1},
    {"audio_group_unload", F_AudioUnlessOff<F_AudioGroupUnload>, 1},
    {"audio_group_is_loaded", F_AudioUnlessOff<F_AudioGroupIsLoaded>, 1},
    {"audio_group_load_progress", F_AudioUnlessOff<F_AudioGroupLoadProgress>, 1},
    {"audio_group_name", F_AudioUnlessOff<F_AudioGroupName>, 1},
    {"audio_group_stop_all", F_AudioUnlessOff<F_AudioGroupStopAll>, 1},
    {"audio_group_set_gain", F_AudioUnlessOff<F_AudioGroupSetGain>, 3},
    {"audio_create_buffer_sound", F_AudioUnlessOff<F_AudioCreateBufferSound>, 6},
    {"audio_free_buffer_sound", F_AudioUnlessOff<F_AudioFreeBufferSound>, 1},
    {"audio_create_play_queue", F_AudioUnlessOff<F_AudioCreatePlayQueue>, 3},
    {"audio_free_play_queue", F_AudioUnlessOff<F_AudioFreePlayQueue>, 0},
    {"audio_queue_sound", F_AudioUnlessOff<F_AudioQueueSound>, 4},
    {"audio_start_recording", F_AudioUnlessOff<F_AudioStartRecording>, 1},
    {"audio_stop_recording", F_AudioStopRecording, 1},
    {"audio_get_recorder_count", F_AudioUnlessOff<F_AudioGetRecorderCount>, 0},
    {"audio_get_recorder_info", F_AudioUnlessOff<F_AudioGetRecorderInfo>, 1},
    {"audio_sound_get_listener_mask", F_AudioUnlessOff<F_AudioSoundGetListenerMask>, 1},
    {"audio_sound_set_listener_mask", F_AudioUnlessOff<F_AudioSoundSetListenerMask>, 2},
    {"audio_emitter_get_listener_mask", F_AudioUnlessOff<F_AudioEmitterGetListenerMask>, 1},
    {"audio_emitter_set_listener_mask", F_AudioUnlessOff<F_AudioEmitterSetListenerMask>, 2},
    {"audio_get_listener_mask", F_AudioUnlessOff<F_AudioGetListenerMask>, 0},
    {"audio_set_listener_mask", F_AudioUnlessOff<F_AudioSetListenerMask>, 1},
    {"audio_get_listener_info", F_AudioUnlessOff<F_AudioGetListenerInfo>, 0},
    {"audio_get_listener_count", F_AudioUnlessOff<F_AudioGetListenerCount>, 0},
    {"audio_create_sync_group", F_AudioUnlessOff<F_AudioCreateSyncGroup>, 1},
    {"audio_destroy_sync_group", F_AudioUnlessOff<F_AudioDestroySyncGroup>, 1},
    {"audio_play_in_sync_group", F_AudioUnlessOff<F_AudioPlayInSyncGroup>, 4},
    {"audio_start_sync_group", F_AudioUnlessOff<F_AudioStartSyncGroup>, 1},
    {"audio_pause_sync_group", F_AudioUnlessOff<F_AudioPauseSyncGroup>, 1},
    {"audio_resume_sync_group", F_AudioUnlessOff<F_AudioResumeSyncGroup>, 1},
    {"audio_stop_sync_group", F_AudioUnlessOff<F_AudioStopSyncGroup>, 1},
    {"audio_sync_group_get_track_pos", F_AudioUnlessOff<F_AudioSyncGroupGetTrackPos>, 1},
    {"audio_sync_group_debug", F_AudioUnlessOff<F_AudioSyncGroupDebug>, 1},
    {"audio_sync_group_is_playing", F_AudioUnlessOff<F_AudioSyncGroupIsPlaying>, 1},
    {"audio_create_stream", F_AudioUnlessOff<F_AudioCreateStream>, 1},
    {"audio_destroy_stream", F_AudioUnlessOff<F_AudioDestroyStream>, 1},
    {"audio_debug", F_AudioUnlessOff<F_AudioDebug>, 1},
};

} // namespace

void InitSoundFunctions()
{
    // Hands over the whole table in one call. A new builtin needs an entry there with its script
    // name, its routine and its argument count, and F_AudioUnlessOff around the routine unless it
    // must also run under "-noaudio". Four entries go without it: MCI_command,
    // audio_system_is_available, audio_sound_is_playable and audio_stop_recording.
    Code_Function_AddTable(kSoundFunctions);
}
