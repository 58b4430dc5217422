// obj_ufo_random: the saucer the controller sends outside the waves; it flies as obj_ufo does and is left out of
// the count that decides when a wave is over.
#include "GameFunctions.h"
#include "GameScript.h"

void qil_Object_obj_ufo_random_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_ufo_random_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
    SELF_VAR(dir) = 0;
    SELF_VAR(z) = 16;
}
