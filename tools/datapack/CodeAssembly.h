// The assembly text of a game's bytecode: one block per code entry, each instruction on a line of its own, turned
// into the code entries and the references of a CodeSet (CODE, FUNC and VARI chunks) and into the debug
// information (each entry's text and a line table from instruction offsets to its lines).
//
//   ; a comment runs to the end of the line
//   code qil_Object_oBall_Step_0 args 0 locals n i
//       push.v self.x            ; variables are scope.name; scopes: self other all noone global builtin
//       push.d 1.5               ;   local (a declared local's slot), arg.N (argument N), stacktop (the target
//       add.d.v                  ;   value under the index), or a number; name[] takes an array index from the stack
//       pop.v.v self.x
//       pushi.e -3               ; push.i of the word's own 16-bit field
//       push.s "text"            ; string table
//       pushfn qil_Script_move   ; push.i of a function's or script's id (resolved at load)
//       pushpos catch            ; push.i of a label's byte position (try blocks)
//       call qil_Script_move 2   ; call by name with its argument count; callv N calls a function value
//       pop.e.v 1 0              ; the swap form: the top value below the next 1 word, then 0 words dropped
//       delete self.x            ; the delete form of pop: leaves true or false
//       cmp.lt.d.v               ; set with a comparison: lt le eq ne ge gt
//       bf done                  ; b bt bf, pushenv L, pushenv.s L (struct form), popenv L, popenv.leave
//   done:
//       exit                     ; ret.T, popz.T, conv.T1.T2, dup.T N, dup.T.swap A B, neg.T, not.T
//   end                          ; break sub-codes: chkindex pushaf popaf pushac setowner isstaticok ...
//
// Type suffixes name type 1 first (the value on top), then type 2, as listings print them: d f i l b v s.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datapack/FormWriter.h"
#include "datapack/RunnerChunks.h"

namespace datapack {

struct AssembledEntry
{
    std::string source;                 // the block's text, as the debug information's source of the entry
    std::vector<uint32_t> lineTable;    // pairs {instruction byte offset, character position in the source}
    std::vector<int> instructionLines;  // the assembly text's line of each instruction (one per pair above)
    std::vector<std::string> localNames; // slot order
    int firstLine = 0;                   // the line of the text that begins the block ("code <name>")
};

// The assembly text's line of the instruction that covers byte `offset` of an entry's code; 0 when none does.
int AssemblyLineAt(const AssembledEntry& entry, int32_t offset);

struct AssembledCode
{
    CodeSet set;                        // entries in block order, with their references
    std::vector<AssembledEntry> debug;  // parallel to set.entries
};

// Assembles the text; string constants go into the form's string table. False with "line N: fault".
// With a text name, each entry's source gets a second line ";#line <name> <line>" that renumbers the lines after
// it to the text's own: the runner's run-time errors and the debugger then count lines as the text does. The
// character positions of the line table count code points.
bool AssembleCode(const std::string& text, FormWriter& form, AssembledCode* out, std::string* error,
                  const std::string& textName = std::string());

// Puts the entries in the order of a code table (names), which must each be assembled exactly once.
bool OrderCodeEntries(AssembledCode* code, const std::vector<std::string>& names, std::string* error);

// The debug-information file of the entries (code index = entry position): DBGI (the code-to-entry map and the
// entries: {u32 offset of the source text in this file, u32 word count w, w words of the line table}), SCPT and
// INST (empty counts).
std::vector<uint8_t> BuildDebugInformation(const AssembledCode& code);

} // namespace datapack
