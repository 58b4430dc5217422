// The sprite members of the Resource group, in their registration order: the queries and settings, the creation
// members (whose argument counts follow the header format: 800 for GEN8 files, 700 for older ones), the copy,
// save and residency members, the speed members (newer tool versions only) and the nine-slice members.
#pragma once

#include "script/BuiltinTable.h"

#include <vector>

std::vector<BuiltinTableEntry> Graphics_SpriteResourceTable(bool headerFormat800, bool newerTool);
