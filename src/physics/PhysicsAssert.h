// The physics library's assertions as script run-time errors. The library of this platform stops the process on a
// failed assertion, so the physics area checks what it hands to the library first (Physics_Check) and sends a
// failed check to the assertion handler, which raises the run-time error, instead of letting the library see it.
#pragma once

// The handler: called with the outcome and the condition written out.
using PhysicsAssertRoutine = void (*)(bool condition, const wchar_t* conditionText);

// Installs Physics_AssertHandler and clears the assertion message text (start-up with "-debug" or the Debug key).
void Physics_SetAssertHandler();
// A true condition does nothing; a false one raises "%ls %s" (condition, message text) as a run-time error. While
// errors are silenced it returns and the caller goes on without the refused operation.
void Physics_AssertHandler(bool condition, const wchar_t* conditionText);
// Replaces the handler (null: Physics_AssertHandler). For tests.
void Physics_ReplaceAssertHandler(PhysicsAssertRoutine routine);

// True when the condition holds; otherwise the handler is told and the result is false, and the caller leaves
// the library call out.
bool Physics_Check(bool condition, const wchar_t* conditionText);
