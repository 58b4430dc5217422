// The sequence element members of the layer group and the routines that give sequence elements their running
// instances.
#pragma once

#include "core/RValue.h"

class CSequence;

// The sequence an argument names: a sequence value, a sequence name or a sequence index; null when none.
const CSequence* Sequence_FromArgument(const RValue& value);
// Installs the layer services of sequence elements (instance making, release, registration of the members).
void SequenceElements_InstallServices();
