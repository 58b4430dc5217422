/*
 * Registers the library's built-ins by expanding list macros, each entry becoming one
 * Code_Function_Add call. The misc groups depend on the loaded data's flags, so those must be set
 * first.
 */
#include "library/LibraryBuiltins.h"
#include "library/LibraryServices.h"
#include "script/BuiltinFunctions.h"
#include "script/RunTimeError.h"

#define LIBRARY_REGISTER_BUILTIN(name, routine, count) Code_Function_Add(name, routine, count, 0);

void InitMathFunctions()
{
    LIBRARY_MATH_FUNCTIONS(LIBRARY_REGISTER_BUILTIN)
}

void InitMiscFunctions()
{
    // Read only during this call: flags changed later neither add nor remove a built-in.
    const LibraryDataFlags& flags = Library_DataFlags();
    LIBRARY_MISC_EVENTS(LIBRARY_REGISTER_BUILTIN)
    if (!flags.externalCallsOff) {
        LIBRARY_MISC_EXTERNAL(LIBRARY_REGISTER_BUILTIN)
    }
    LIBRARY_MISC_DEBUG(LIBRARY_REGISTER_BUILTIN)
    if (flags.newerTool) {
        LIBRARY_MISC_GIF(LIBRARY_REGISTER_BUILTIN)
    }
    LIBRARY_MISC_VARIABLES(LIBRARY_REGISTER_BUILTIN)
    if (flags.newerTool) {
        LIBRARY_MISC_COLLECTOR(LIBRARY_REGISTER_BUILTIN)
    }
    LIBRARY_MISC_DATES(LIBRARY_REGISTER_BUILTIN)
}
