/*
 * Hands out one shared set of flags, created on first use.
 */
#include "render/DrawingFlags.h"

DrawingFlags& Graphics_Flags()
{
    static DrawingFlags flags;
    return flags;
}
