// The script view of the sequence and animation-curve families: every object of both families is also a script
// value whose properties (native properties on a shared per-class prototype) read and write the engine object's
// fields, whole or by element index, with the conversions and error texts scripts rely on.
#pragma once

#include <cstdint>

#include "core/ZBObjectBase.h"

// Gives a freshly made object of either family its script class: class name, default hooks and the shared
// prototype of its class (made on first use). The class follows from the object's kind (and, for tracks, its
// type, for keys their key kind).
void SequenceScriptView_Install(ZBObjectBase* object);
// Forgets the prototypes (they belonged to a heap that is being emptied); the next install makes them again.
void SequenceScriptView_ForgetPrototypes();

// The parameter a track's name selects (names compared without regard to case), 0 for any other name.
int32_t SequenceTrack_SubTypeFromName(const char* name);
