/*
 * Gives built-ins a null caller when self isn't an instance, and frees results before overwriting
 * them with an id.
 */
#include "runner/GameBuiltins.h"

#include "core/CInstance.h"

CInstance* Game_SelfInstance(CInstance* self)
{
    return self != nullptr && self->m_kind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

void Game_SetInstanceResult(RValue& result, CInstance* instance)
{
    RValue_Free(&result);
    result = RValue_MakeReal(instance != nullptr ? instance->m_id : -4);
}
