/*
 * Sends failed physics preconditions to a replaceable routine. Physics_Check calls it on a false
 * condition and then still returns false, so a caller can leave out the library call even when the
 * routine comes back instead of ending the script.
 */
#include "physics/PhysicsAssert.h"

#include "platform/SeamRegistry.h"

#include <string>

#include "core/RunTimeError.h"

namespace {

PhysicsAssertRoutine g_physicsAssertRoutine = Physics_AssertHandler;
SEAM_REGISTER(g_physicsAssertRoutine);
// The assertion message text: cleared when the handler is installed and filled by nothing.
std::string g_physicsAssertMessage;

} // namespace

void Physics_SetAssertHandler()
{
    g_physicsAssertRoutine = Physics_AssertHandler;
    g_physicsAssertMessage.clear();
}

void Physics_AssertHandler(bool condition, const wchar_t* conditionText)
{
    if (condition) return;
    VM_ThrowError("%ls %s", conditionText != nullptr ? conditionText : L"", g_physicsAssertMessage.c_str());
}

void Physics_ReplaceAssertHandler(PhysicsAssertRoutine routine)
{
    // Null selects the default, so Physics_Check can call the pointer untested.
    g_physicsAssertRoutine = routine != nullptr ? routine : Physics_AssertHandler;
}

bool Physics_Check(bool condition, const wchar_t* conditionText)
{
    if (condition) return true;
    g_physicsAssertRoutine(false, conditionText);
    return false;
}
