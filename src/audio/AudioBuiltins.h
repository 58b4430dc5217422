// Script-facing audio built-ins: argument fetching, results, and their registration in their fixed order.
#pragma once

// Registers the audio built-ins (the registration step logged as "Sound..").
void InitSoundFunctions();
