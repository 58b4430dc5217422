// The encodings with which the debugger link sends the game's state: script values, instance records, the
// members of structs and their prototypes, variable lists, globals, the instance list, data-structure counts and
// contents, binary-buffer pages; and the one write the debugger may make, setting a data-structure element.
// Structs and arrays are named by the link's references (debug/DebugReferences.h), never by memory addresses.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class CInstance;
class DebugReader;
class DebugWriter;
class ZBObjectBase;

// Debugger kinds of data structures (not the script's ds type numbers).
enum DebugDsKind : uint32_t
{
    DEBUG_DS_LIST = 0,
    DEBUG_DS_MAP = 1,
    DEBUG_DS_STACK = 2,
    DEBUG_DS_QUEUE = 3,
    DEBUG_DS_PRIORITY = 4,
    DEBUG_DS_GRID = 5,
};

constexpr int32_t DEBUG_DS_PAGE = 50;
constexpr int32_t DEBUG_BUFFER_PAGE = 1024;

void Debug_WriteValue(DebugWriter& out, const RValue* value);
void Debug_WriteInstance(DebugWriter& out, CInstance* instance);
// Command 8's member list: the object's and its prototypes' set members, names and values.
void Debug_WriteObjectMembers(DebugWriter& out, ZBObjectBase* object);
// A variable list (locals): count, then id and value of every set slot when `all` and the object exists.
void Debug_WriteVariables(DebugWriter& out, ZBObjectBase* object, bool all);
void Debug_WriteGlobals(DebugWriter& out, bool all);
void Debug_WriteInstanceList(DebugWriter& out, bool all);
void Debug_WriteDSCounts(DebugWriter& out);
// The range header of a paged structure: total, then the count of this page; returns the count and moves
// *start to the first item sent.
int32_t Debug_WriteDSRange(DebugWriter& out, int32_t total, int32_t* start);
// Command 13 for one entry (kind, index, start read from the request).
void Debug_WriteDSContents(DebugWriter& out, DebugReader& in);
// Command 17: writes 1 when the element was set, else 0.
void Debug_SetDSElement(DebugWriter& out, DebugReader& in);
// Command 16 for one entry (buffer id, page read from the request).
void Debug_WriteBufferPage(DebugWriter& out, DebugReader& in);
// Command 18 for one entry (id, is-texture flag read from the request): the whole texture's pixels, or -1.
void Debug_WriteSurfacePixels(DebugWriter& out, DebugReader& in);
// Command 12 for one array (reference, unused word read from the request).
void Debug_WriteArray(DebugWriter& out, DebugReader& in);
