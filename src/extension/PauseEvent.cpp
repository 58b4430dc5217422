#include "extension/PauseEvent.h"

#include "core/Console.h"

namespace {

bool g_pending = false;
bool g_paused = false;

} // namespace

void Platform_RegisterPauseEvent()
{
    g_pending = true;
}

void Platform_StepHook()
{
    // Achievements are never available on this platform, so there is no achievement cache to send here.
    if (g_pending) {
        DiagnosticConsole.Output("Pause event has been registered for this frame\n");
        g_paused = true;
        g_pending = false;
    } else if (g_paused) {
        DiagnosticConsole.Output("Pause event has been unregistered\n");
        g_paused = false;
    }
}

bool Platform_IsPaused()
{
    return g_paused;
}

void Platform_ResetPause()
{
    g_pending = false;
    g_paused = false;
}
