// The debug overlay's flag word: what the overlay shows over the finished picture. Bits: 0x1 the banner, 0x2 the
// timing bars and the frame-rate line, 0x8 the toggle menu, 0x10 the audio view, 0x20 the audio sync-group view.
// The word starts at 0; "-debug" and the start-up options' debug switch make it 0x2, "-audiodebug" adds 0x10, and
// show_debug_overlay sets or clears 0x2. It survives room and game changes.
#pragma once

#include <cstdint>

constexpr uint32_t DEBUG_OVERLAY_BANNER = 0x1;
constexpr uint32_t DEBUG_OVERLAY_TIMINGS = 0x2;
constexpr uint32_t DEBUG_OVERLAY_MENU = 0x8;
constexpr uint32_t DEBUG_OVERLAY_AUDIO = 0x10;
constexpr uint32_t DEBUG_OVERLAY_SYNC_GROUPS = 0x20;

uint32_t DebugOverlay_Flags();
void DebugOverlay_SetFlags(uint32_t flags);
// show_debug_overlay: the timing bars on or off, the other bits untouched.
void DebugOverlay_ShowTimings(bool on);
