// The sequence element members of the layer group and the routines that give sequence elements their running
// instances.
#pragma once

#include "core/RValue.h"

// Installs the layer services of sequence elements (instance making, release, registration of the members).
void SequenceElements_InstallServices();
