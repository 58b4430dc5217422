/*
 * Two script built-ins: one stores a magnitude as the shared precision, one answers existence as 1
 * or 0.
 */
#include <cmath>

#include "library/DsBuiltinSupport.h"
#include "library/DsBuiltins.h"

void F_DsSetPrecision(BUILTIN_ARGS)
{
    g_DsPrecision = std::fabs(Arg_GetReal(args, 0));
}

void F_DsExists(BUILTIN_ARGS)
{
    int32_t index = Arg_GetInt32(args, 0);
    int32_t kind = Arg_GetInt32(args, 1);
    DsResult_Real(result, DS_Exists(index, kind) ? 1 : 0);
}
