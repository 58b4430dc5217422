// The six script properties of the nine-slice settings object: left, top, right, bottom, enabled and tilemode.
#pragma once

#include "core/ZBObjectBase.h"

// The members of the NineSlice class in their order, for the class's prototype.
const NativeClassMember* NineSlice_PropertyMembers(int* count);
