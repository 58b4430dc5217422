// objHttpManager: routes the result of each registered HTTP request to its listener, once.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

void qil_Object_objHttpManager_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_objHttpManager_PreCreate_0");
    B(event_inherited)();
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
    I(asyncCallback) = Arg(0);
    I(asyncListener) = Arg(1);
    return result;
}

// register(requestId, listener, callback): keeps the handler record of the request; returns the id.
RValue* qil_Script_anon_qil_Object_objHttpManager_Create_0_38228_qil_Object_objHttpManager_Create_0(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_objHttpManager_Create_0_38228_qil_Object_objHttpManager_Create_0");
    Value record = NEW(
        ___struct___18_anon_qil_Object_objHttpManager_Create_0_38228_qil_Object_objHttpManager_Create_0, Arg(2), Arg(1));
    B(variable_struct_set)(I(requestHandlers), Arg(0), record);
    return game::Return(result, Arg(0));
}

// unregister(requestId): forgets the request.
RValue* qil_Script_anon_qil_Object_objHttpManager_Create_0_73729_qil_Object_objHttpManager_Create_0(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_objHttpManager_Create_0_73729_qil_Object_objHttpManager_Create_0");
    B(variable_struct_remove)(I(requestHandlers), Arg(0));
    return result;
}

// Create: a second manager destroys itself; the first gets its request table and methods.
void qil_Object_objHttpManager_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_objHttpManager_Create_0");
    if (B(instance_number)(I(object_index)) > Value(1) && I(id) != B(instance_find)(I(object_index), 0)) {
        B(instance_destroy)();
        return;
    }
    I(requestHandlers) = NEW(___struct___17_qil_Object_objHttpManager_Create_0);
    I(register) =
        game::Method(qil_Script_anon_qil_Object_objHttpManager_Create_0_38228_qil_Object_objHttpManager_Create_0, self);
    I(unregister) =
        game::Method(qil_Script_anon_qil_Object_objHttpManager_Create_0_73729_qil_Object_objHttpManager_Create_0, self);
}

// Async HTTP: the final event of a registered request goes to its listener once. Progress events (status 1) leave
// the registration for the final answer, and the record is removed before the listener runs, so a listener that
// fails does not leave it behind.
void qil_Object_objHttpManager_Other_62(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_objHttpManager_Other_62");
    Value asyncLoad = I(async_load);
    Value requestId = B(ds_map_find_value)(asyncLoad, "id");
    if (!B(variable_struct_exists)(I(requestHandlers), requestId)) return;
    if (B(ds_map_find_value)(asyncLoad, "status") == Value(1)) return;
    Value record = B(variable_struct_get)(I(requestHandlers), requestId);
    Value listener = record.Get(V(asyncListener));
    Value callback = record.Get(V(asyncCallback));
    B(variable_struct_remove)(I(requestHandlers), requestId);
    M(listener)(asyncLoad, callback);
}
