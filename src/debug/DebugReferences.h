// References the debugger link hands out in place of memory addresses. A peer never names memory: the code
// lists give each bytecode buffer a reference from which the debugger forms breakpoint positions (reference +
// offset), and replies name structs and arrays by references into a table the link owns. Every number that
// comes back is looked up in those tables and checked before anything is read or written; an unknown one
// answers as missing. Object references stay valid while the game is paused and are forgotten when it runs on.
#pragma once

#include <cstdint>

class CCode;
class ZBObjectBase;
class RefDynamicArrayOfRValue;

// The reference of a code entry's instruction buffer (0 when the entry has no bytecode): its position in the
// code table in the upper word, the byte offset 0 in the lower.
uint64_t Debug_CodeReference(int32_t codePosition);
// A breakpoint position (a code reference plus a byte offset) as the instruction it names: the entry's code
// buffer and the offset, checked to lie inside the buffer on an instruction's first word. False otherwise.
bool Debug_ResolveCodePosition(uint64_t reference, CCode** code, int32_t* offset);

// The reference of a struct or array for a reply (0 for null).
uint64_t Debug_ObjectReference(ZBObjectBase* object);
// The object a reference names, when it was handed out since the game last ran and the collector still holds
// it; null otherwise.
ZBObjectBase* Debug_ResolveObject(uint64_t reference);
RefDynamicArrayOfRValue* Debug_ResolveArray(uint64_t reference);
// Forgets every object reference (the game runs again, or the link closes).
void Debug_ResetReferences();
