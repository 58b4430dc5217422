#include "core/WindowMessages.h"

#include "platform/SeamRegistry.h"

#include <atomic>

namespace {

// Atomic because the precise sleep may run on any thread (only the main thread pumps, but every thread reads).
std::atomic<void (*)()> g_pump{nullptr};
SEAM_REGISTER(g_pump);
std::atomic<void (*)(const char*)> g_box{nullptr};
SEAM_REGISTER(g_box);

} // namespace

void WindowMessages_Pump()
{
    if (auto pump = g_pump.load(std::memory_order_acquire)) pump();
}

void WindowMessages_SetPump(void (*pump)()) { g_pump.store(pump, std::memory_order_release); }

bool WindowMessages_ShowBox(const char* text)
{
    auto show = g_box.load(std::memory_order_acquire);
    if (show == nullptr) return false;
    show(text);
    return true;
}

void WindowMessages_SetBox(void (*show)(const char* text)) { g_box.store(show, std::memory_order_release); }
