// scr_audio: every sound of the game, music included, starts through sfx_play, which applies the volume settings.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

RValue* qil_GlobalScript_scr_audio(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_GlobalScript_scr_audio");
    (void)other;
    (void)argc;
    (void)args;
    GLOBAL_VAR(sfx_play) = game::Method(qil_Script_sfx_play, static_cast<ZBObjectBase*>(nullptr));
    return result;
}

// sfx_play(sound, is_music = false, stop_first = true): the new voice at the volume of its kind, or -1 when the
// sound is none or its volume is 0.
RValue* qil_Script_sfx_play(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_sfx_play");
    Value sound = ARG(0);
    Value is_music = ARG(1);
    Value stop_first = ARG(2);
    if (is_music.IsUndefined()) is_music = false;
    if (stop_first.IsUndefined()) stop_first = true;
    if (sound != Value(-4) && (!is_music || GLOBAL_VAR(play_music) > Value(0)) &&
        (is_music || GLOBAL_VAR(play_sounds) > Value(0))) {
        if (stop_first) CALL_BUILTIN(audio_stop_sound)(sound);
        Value voice = CALL_BUILTIN(audio_play_sound)(sound, 1, is_music);
        CALL_BUILTIN(audio_sound_gain)(voice, is_music ? GLOBAL_VAR(play_music).Get() : GLOBAL_VAR(play_sounds).Get(),
                                       0);
        return game::Return(result, voice);
    }
    return game::Return(result, -1);
}
