// objHttpManager: routes the result of each registered HTTP request to its listener, once.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_objHttpManager_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_objHttpManager_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
}

// The empty struct of the request table.
RValue* qil_Script____struct___17_qil_Object_objHttpManager_Create_0(CInstance* self, CInstance* other,
                                                                      RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script____struct___17_qil_Object_objHttpManager_Create_0");
    (void)other;
    (void)argc;
    (void)args;
    game::ConstructorPrologue(self, "qil_Script____struct___17_qil_Object_objHttpManager_Create_0",
                              qil_Script____struct___17_qil_Object_objHttpManager_Create_0);
    return result;
}

// A handler record {asyncCallback, asyncListener}.
RValue* qil_Script____struct___18_anon_qil_Object_objHttpManager_Create_0_38228_qil_Object_objHttpManager_Create_0(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(
        "qil_Script____struct___18_anon_qil_Object_objHttpManager_Create_0_38228_qil_Object_objHttpManager_Create_0");
    (void)other;
    game::ConstructorPrologue(
        self,
        "qil_Script____struct___18_anon_qil_Object_objHttpManager_Create_0_38228_qil_Object_objHttpManager_Create_0",
        qil_Script____struct___18_anon_qil_Object_objHttpManager_Create_0_38228_qil_Object_objHttpManager_Create_0);
    SELF_VAR(asyncCallback) = ARG(0);
    SELF_VAR(asyncListener) = ARG(1);
    return result;
}

// register(requestId, listener, callback): keeps the handler record of the request; returns the id.
RValue* qil_Script_anon_qil_Object_objHttpManager_Create_0_38228_qil_Object_objHttpManager_Create_0(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_objHttpManager_Create_0_38228_qil_Object_objHttpManager_Create_0");
    Value record = NEW(___struct___18_anon_qil_Object_objHttpManager_Create_0_38228_qil_Object_objHttpManager_Create_0,
                       ARG(2), ARG(1));
    CALL_BUILTIN(variable_struct_set)(SELF_VAR(requestHandlers), ARG(0), record);
    return game::Return(result, ARG(0));
}

// unregister(requestId): forgets the request.
RValue* qil_Script_anon_qil_Object_objHttpManager_Create_0_73729_qil_Object_objHttpManager_Create_0(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_objHttpManager_Create_0_73729_qil_Object_objHttpManager_Create_0");
    CALL_BUILTIN(variable_struct_remove)(SELF_VAR(requestHandlers), ARG(0));
    return result;
}

// Create: a second manager destroys itself; the first gets its request table and methods.
void qil_Object_objHttpManager_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_objHttpManager_Create_0");
    if (CALL_BUILTIN(instance_number)(SELF_VAR(object_index)) > Value(1) &&
        SELF_VAR(id) != CALL_BUILTIN(instance_find)(SELF_VAR(object_index), 0)) {
        CALL_BUILTIN(instance_destroy)();
        return;
    }
    SELF_VAR(requestHandlers) = NEW(___struct___17_qil_Object_objHttpManager_Create_0);
    SELF_VAR(register) =
        game::Method(qil_Script_anon_qil_Object_objHttpManager_Create_0_38228_qil_Object_objHttpManager_Create_0, self);
    SELF_VAR(unregister) =
        game::Method(qil_Script_anon_qil_Object_objHttpManager_Create_0_73729_qil_Object_objHttpManager_Create_0, self);
}

// Async HTTP: the final event of a registered request goes to its listener once. Progress events (status 1) leave
// the registration for the final answer, and the record is removed before the listener runs, so a listener that
// fails does not leave it behind.
void qil_Object_objHttpManager_Other_62(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_objHttpManager_Other_62");
    Value asyncLoad = SELF_VAR(async_load);
    Value requestId = CALL_BUILTIN(ds_map_find_value)(asyncLoad, "id");
    if (!CALL_BUILTIN(variable_struct_exists)(SELF_VAR(requestHandlers), requestId)) return;
    if (CALL_BUILTIN(ds_map_find_value)(asyncLoad, "status") == Value(1)) return;
    Value record = CALL_BUILTIN(variable_struct_get)(SELF_VAR(requestHandlers), requestId);
    Value listener = record.Get(VAR_NAME(asyncListener));
    Value callback = record.Get(VAR_NAME(asyncCallback));
    CALL_BUILTIN(variable_struct_remove)(SELF_VAR(requestHandlers), requestId);
    CALL_METHOD(listener)(asyncLoad, callback);
}
