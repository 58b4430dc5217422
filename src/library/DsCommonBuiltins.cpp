#include <cmath>

#include "library/DsBuiltinSupport.h"
#include "library/DsBuiltins.h"

DS_BUILTIN(F_DsSetPrecision)
{
    g_DsPrecision = std::fabs(Arg_GetReal(args, 0));
}

DS_BUILTIN(F_DsExists)
{
    int32_t index = Arg_GetInt32(args, 0);
    int32_t kind = Arg_GetInt32(args, 1);
    DsResult_Real(result, DS_Exists(index, kind) ? 1 : 0);
}
