// obj_killparent: an object type with nothing of its own; it stands in the object table.
#include "GameFunctions.h"
#include "GameScript.h"

// Variable definitions: only the inherited ones.
void qil_Object_obj_killparent_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_killparent_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
}
