// scr_sectors: the fixed sector tables: the wave lists of the first nine sectors, the six lists that later sectors
// cycle through, the Endless Mode list and the tunnel sides per sector.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Array;
using game::Value;

RValue* qil_GlobalScript_scr_sectors(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_GlobalScript_scr_sectors");
    (void)other;
    (void)argc;
    (void)args;
    LINE(1);
    GLOBAL_VAR(sector_waves) = Array({
        Array({0, 2}),
        Array({0, 0, 0, 2, 4, 10, 10}),
        Array({0, 2, 3, 4}),
        Array({0, 0, 2, 4, 6, 10, 11, 11}),
        Array({1, 2, 8, 8, 8}),
        Array({1, 1, 2, 3, 4, 6, 7, 7, 7}),
        Array({1, 1, 3, 5, 5, 6, 7, 10, 11}),
        Array({1, 2, 3, 4, 5, 6, 12, 12, 12}),
        Array({12, 5, 9, 9, 9}),
    });
    LINE(12);
    GLOBAL_VAR(repeating_waves) = Array({
        Array({1, 2, 3, 4, 5, 6, 10, 11}),
        Array({0, 2, 4, 5, 12, 12, 13, 13}),
        Array({1, 3, 4, 5, 6, 7, 8, 8, 8}),
        Array({0, 2, 3, 4, 5, 7, 12, 13}),
        Array({1, 4, 5, 6, 10, 10, 11, 11}),
        Array({1, 3, 4, 5, 6, 7, 9, 9, 9}),
    });
    LINE(21);
    GLOBAL_VAR(endless_wave) = Array({0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    LINE(23);
    GLOBAL_VAR(sector_sides) = Array({8, 6, 4, 12, 5, 3, 7, 8, 6, 4, 10, 5, 3, 7, 14, 13});
    return result;
}
