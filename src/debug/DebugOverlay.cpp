/*
 * Holds one process-wide flag word that callers read, replace whole or change by the timing bit,
 * without locking.
 */
#include "debug/DebugOverlay.h"

namespace {
uint32_t g_flags = 0; // main thread only
} // namespace

uint32_t DebugOverlay_Flags()
{
    return g_flags;
}

void DebugOverlay_SetFlags(uint32_t flags)
{
    g_flags = flags;
}

void DebugOverlay_ShowTimings(bool on)
{
    if (on)
        g_flags |= DEBUG_OVERLAY_TIMINGS;
    else
        g_flags &= ~DEBUG_OVERLAY_TIMINGS;
}
