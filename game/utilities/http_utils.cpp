// http_utils: finding (or creating) the one HTTP request manager.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

RValue* qil_GlobalScript_http_utils(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_GlobalScript_http_utils");
    (void)other;
    (void)argc;
    (void)args;
    GLOBAL_VAR(http_utils) = game::Method(qil_Script_http_utils, static_cast<ZBObjectBase*>(nullptr));
    GLOBAL_VAR(HttpManagerInstance) = game::Method(qil_Script_HttpManagerInstance, static_cast<ZBObjectBase*>(nullptr));
    return result;
}

// http_utils(): does nothing.
RValue* qil_Script_http_utils(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_http_utils");
    (void)self;
    (void)other;
    (void)argc;
    (void)args;
    return result;
}

// HttpManagerInstance(): the manager's instance id; the manager is created when there is none.
RValue* qil_Script_HttpManagerInstance(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_HttpManagerInstance");
    (void)argc;
    (void)args;
    WITH(objHttpManager)
    {
        return game::Return(result, SELF_VAR(id));
    }
    return game::Return(result, CALL_BUILTIN(instance_create_depth)(0, 0, 0, objHttpManager));
}
