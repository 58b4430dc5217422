/*
 * Turns debugger packets into actions on the game or into reply bytes. ProcessDebugPacket passes a
 * packet to Debug_HandlePacket, which checks the header and then acts (pause, step, breakpoints,
 * restart, quit) or builds a reply. Queries go on through Debug_ProcessRequest to
 * Debug_ReadCommand, singly or several in a batch. Fields carry no names on the wire, so the order
 * of reads and writes in each function is the format itself. Step state is kept both in the link
 * state and in g_VMDebugger, and breakpoint conditions stay here while the interpreter points at
 * them.
 */
#include "debug/DebugProtocol.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "core/CInstance.h"
#include "core/Console.h"
#include "core/Environment.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/VariableNames.h"
#include "datafile/GeneralInfo.h"
#include "debug/DebugLink.h"
#include "debug/DebugLinkState.h"
#include "debug/DebugReferences.h"
#include "debug/DebugSourceLines.h"
#include "debug/DebugValues.h"
#include "debug/DebugWire.h"
#include "graphics/PrimitiveDrawing.h"
#include "io/NetSocket.h"
#include "overlay/DebugOverlay.h"
#include "render/RenderStateManager.h"
#include "render/Surfaces.h"
#include "render/TextureTable.h"
#include "room/ObjectEvent.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "runner/FrameLoop.h"
#include "runner/GameData.h"
#include "runner/Profiler.h"
#include "runner/RoomControl.h"
#include "runner/RunState.h"
#include "script/BuiltinFunctions.h"
#include "script/CodeTable.h"
#include "script/Interpreter.h"
#include "script/Scripts.h"
#include "script/VMBuffer.h"
#include "sequence/TimeLine.h"

namespace {

// Sent where an id, a code index or an argument count would stand, to say there is none; read as
// signed it is -1.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Watch and condition code as sent: interpreter code with the words that name variables, functions and string
// constants patched once the names are looked up here.
struct DebugCode
{
    std::string name;
    std::vector<uint8_t> code;
    std::vector<std::string> strings;
    // Points into strings, so it is filled after the last string is added: growth of that vector
    // moves its elements. Moving the whole struct keeps the pointers good, because a moved vector
    // hands over its storage; copying it would not.
    std::vector<const char*> stringTable;
    bool valid = true;
};

// Writes a word into the code when the whole word lies inside it; a patch the code cannot hold makes it invalid.
void PatchWord(DebugCode& c, int64_t at, uint32_t (*change)(uint32_t old, uint32_t value), uint32_t value)
{
    // The position is 64-bit so that a 32-bit offset plus 4 cannot wrap and an offset minus 4 can
    // go negative. With 12 bytes of code, 8 is accepted (8 + 4 = 12), while 12, -4 and 6 are
    // refused and mark the code invalid.
    if (at < 0 || at + 4 > static_cast<int64_t>(c.code.size()) || at % 4 != 0) {
        c.valid = false;
        return;
    }
    uint32_t word;
    std::memcpy(&word, c.code.data() + at, 4);
    word = change(word, value);
    std::memcpy(c.code.data() + at, &word, 4);
}

std::string PieceText(DebugReader& in)
{
    uint32_t length = 0;
    const uint8_t* bytes = in.Piece(&length);
    if (bytes == nullptr) return std::string();
    std::string text(reinterpret_cast<const char*>(bytes), length);
    // Cuts the text at its first NUL, so a terminator sent along is not counted: the four bytes of
    // "abc" and its NUL give a string of length 3.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The code layout from the code name on (a watch entry after its id, or a breakpoint's condition bytes).
DebugCode ReadDebugCode(DebugReader& in)
{
    DebugCode c;
    c.name = PieceText(in);
    uint32_t length = 0;
    const uint8_t* code = in.Piece(&length);
    if (code != nullptr) c.code.assign(code, code + length);
    const uint32_t variableGroups = in.U32();
    // The counts come from the request, so every loop here also stops once the reader has run
    // short; a huge count in a cut-off packet would otherwise spin through billions of empty
    // turns.
    for (uint32_t g = 0; g < variableGroups && !in.Short(); ++g) {
        const std::string name = PieceText(in);
        const uint32_t k = in.U32();
        for (uint32_t i = 0; i < k && !in.Short(); ++i) {
            const int32_t kind = static_cast<int32_t>(in.U32());
            const int64_t offset = in.U32();
            const uint32_t id = static_cast<uint32_t>(Code_Variable_FindForKind(name.c_str(), kind));
            // The word after the offset keeps its top 5 bits and takes the id in the low 27:
            // 0xA0000005 with id 0x123 becomes 0xA0000123. The id is looked up for each use, since
            // the same name can be used with different kinds.
            PatchWord(c, offset + 4, [](uint32_t old, uint32_t v) { return (old & 0xF8000000u) | (v & 0x07FFFFFFu); },
                      id);
        }
    }
    const uint32_t functionGroups = in.U32();
    for (uint32_t g = 0; g < functionGroups && !in.Short(); ++g) {
        const std::string name = PieceText(in);
        // Starts at -1, so a lookup that leaves it alone patches 0xFFFFFFFF. Unlike a variable's
        // word, the function word is replaced whole.
        int32_t id = -1;
        Code_Function_Find(name.c_str(), &id);
        const uint32_t k = in.U32();
        for (uint32_t i = 0; i < k && !in.Short(); ++i)
            PatchWord(c, static_cast<int64_t>(in.U32()) + 4, [](uint32_t, uint32_t v) { return v; },
                      static_cast<uint32_t>(id));
    }
    const uint32_t stringCount = in.U32();
    for (uint32_t i = 0; i < stringCount && !in.Short(); ++i)
        c.strings.push_back(PieceText(in));
    // Here the patched word lies before the given offset, not after it. An offset of 0 gives
    // position -4, which PatchWord refuses, so the code becomes invalid.
    const uint32_t pushes = in.U32();
    for (uint32_t i = 0; i < pushes && !in.Short(); ++i)
        PatchWord(c, static_cast<int64_t>(in.U32()) - 4, [](uint32_t, uint32_t v) { return v; }, 0xC0070000u);
    for (const std::string& s : c.strings)
        c.stringTable.push_back(s.c_str());
    // Invalid code is still returned, with the request read past it, so the caller can go on to
    // the next entry. EvaluateCode does not run it, and Debug_SetBreakpoints drops it as a
    // condition.
    if (in.Short() || c.code.empty()) c.valid = false;
    return c;
}

// Runs debugger code with errors silenced, self, other and the locals those of the paused frame (or the global
// object and locals of its own).
void EvaluateCode(DebugCode& c, RValue* result)
{
    *result = RValue_MakeOfKind(KIND_UNSET);
    DebugLinkState& s = Debug_State();
    const int32_t stepMode = s.stepMode;
    const int32_t vmStep = g_VMDebugger.stepMode;
    // Both step modes are off while the debugger's own code runs, so that a pending step is not
    // taken up by a watch expression. They are put back below whether or not the evaluation works.
    s.stepMode = -1;
    g_VMDebugger.stepMode = -1;
    ZBObjectBase* self = GC_GetGlobalObject();
    ZBObjectBase* other = self;
    ZBObjectBase* locals = nullptr;
    if (VMExec* exec = VM_CurrentExec()) {
        self = exec->self;
        other = exec->other;
        locals = VM_Locals(exec);
    }
    bool ok = false;
    if (c.valid) {
        VMBuffer buffer(c.code.data(), static_cast<int32_t>(c.code.size()), false);
        ok = VM_EvaluateBuffer(&buffer, c.stringTable.data(), static_cast<int32_t>(c.stringTable.size()), self, other,
                               result, locals);
    }
    s.stepMode = stepMode;
    g_VMDebugger.stepMode = vmStep;
    if (!ok) {
        // A failed run may have left a value in the result, so that is released before the text
        // replaces it. Invalid code arrives here too, as ok starts false; the debugger then sees
        // the text as the watch's value.
        RValue_Free(result);
        *result = RValue_MakeUndefined();
        RValue_SetString(result, "Unable to evaluate");
    }
}

// Breakpoint conditions, patched once when the breakpoint is set; the interpreter's table points at the code.
std::map<uint8_t*, std::unique_ptr<DebugCode>>& Conditions()
{
    // Keyed by the address of the instruction that carries the breakpoint. The unique_ptr keeps
    // each DebugCode at one address while the map changes, which the interpreter's pointers into
    // its code and string table rely on.
    static std::map<uint8_t*, std::unique_ptr<DebugCode>> conditions;
    return conditions;
}

// Memory in use (without the link's own buffers) and the bytes held free in pools and cells.
void WriteMemoryFigures(DebugWriter& out)
{
    long long inUse = 0, held = 0;
    MemoryManager_MeasureHeap(&inUse, &held);
    const DebugLinkState& s = Debug_State();
    inUse -= static_cast<long long>(out.Bytes().capacity() + s.consoleText.capacity());
    // The subtraction can pass below zero, and the field is only 32 bits wide, so the figure is
    // held to both ends. Five gigabytes go out as 0xFFFFFFFF; a plain cast would show one
    // gigabyte.
    if (inUse < 0) inUse = 0;
    out.U32(static_cast<uint32_t>(std::min<long long>(inUse, 0xFFFFFFFFll)));
    out.U64(static_cast<uint64_t>(MemoryManager_PoolBytes()));
}

// Status (command 1).
void WriteStatus(DebugWriter& out, DebugReader& in)
{
    DebugLinkState& s = Debug_State();
    // Sent back unchanged after the paused word, so the debugger can tell which request a status
    // answers.
    const uint32_t echo = in.U32();
    const int32_t flags = in.S32();
    out.U32(s.paused ? 1 : 0);
    out.U32(echo);
    const bool newer = GeneralInfo_Get().newerTool;
    Debug_TakeRateSamples(out, newer, Run_FPS());
    WriteMemoryFigures(out);
    // Messages are taken from the queue only for a newer tool version; with an older one this
    // reply neither holds nor empties them.
    if (newer) Debug_TakeMessages(out);
    Debug_TakeConsoleText(out);
    // Each status request sets both switches anew: bit 0 turns the profiler on, bit 1 turns frame
    // pacing off. Flags 1 means profiler on and pacing on; flags 0 stops the profiler and restores
    // pacing. The profiler is switched before its data is appended, so the reply already follows
    // the new setting.
    Profiler::SetEnabled((flags & 1) != 0);
    Run_FrameSettings().pacingEnabled = (flags & 2) == 0;
    s.pacingSwitchedOff = (flags & 2) != 0;
    Profiler::WriteToDebugger(out.Bytes());
}

// The code position (table index) of a code entry, -1 when it is not in the table.
int32_t CodePosition(const CCode* code)
{
    // Found by comparing pointers along the whole table, so the cost grows with the number of
    // entries, and the callers do this once per event, script or stack frame.
    if (code == nullptr) return -1;
    const int32_t n = Code_EntryCount();
    for (int32_t i = 0; i < n; ++i)
        if (Code_GetEntry(i) == code) return i;
    return -1;
}

// An instance takes one word, its id. Anything else takes kNone and then a full value: the object
// itself, or an unset value for null. The reader has to test the first word to know whether a
// value follows.
void WriteSelfOrOther(DebugWriter& out, ZBObjectBase* object)
{
    if (object != nullptr && object->m_kind == OBJECT_KIND_INSTANCE) {
        out.U32(static_cast<uint32_t>(static_cast<CInstance*>(object)->m_id));
        return;
    }
    out.U32(kNone);
    RValue v = object != nullptr ? RValue_MakeOfKind(KIND_OBJECT) : RValue_MakeOfKind(KIND_UNSET);
    if (object != nullptr) v.obj = object;
    Debug_WriteValue(out, &v);
}

void WriteArguments(DebugWriter& out, VMExec* exec)
{
    // A negative argument count is written as 0, and the loop then does not run either, so the
    // count and the values that follow agree.
    out.U32(static_cast<uint32_t>(exec->argc > 0 ? exec->argc : 0));
    for (int32_t i = 0; i < exec->argc; ++i)
        Debug_WriteValue(out, &exec->args[i]);
}

// Writes the arguments of the paused frame, then the frames outside it, nearest first. The paused
// frame's own position, self and locals are not repeated, as WriteStatusDetails has written them
// just before. When the stack is not wanted, kNone takes the place of the argument count and
// nothing follows.
void WriteCallStack(DebugWriter& out, VMExec* paused, bool wanted)
{
    if (!wanted || paused == nullptr) {
        out.U32(kNone);
        return;
    }
    WriteArguments(out, paused);
    DebugCountedList list(out);
    int32_t entries = 0;
    // At most 100 outer frames are sent, which bounds the reply under deep recursion: with 250
    // outer frames, the 100 nearest go out and the list counts 100.
    for (VMExec* e = paused->outer; e != nullptr && entries < 100; e = e->outer) {
        out.U64(Debug_CodeReference(CodePosition(e->code)));
        out.U32(static_cast<uint32_t>(e->instructionStart));
        WriteSelfOrOther(out, e->self);
        WriteSelfOrOther(out, e->other);
        WriteArguments(out, e);
        Debug_WriteVariables(out, VM_Locals(e), true);
        ++entries;
        list.Add();
    }
}

// Status details, flags bit 2: the index of every texture in use, then each surface's id and texture index (in
// the order of their ids); without the bit two zero counts.
void WriteTexturesAndSurfaces(DebugWriter& out, bool wanted)
{
    // Both lists are gathered before anything is written, because the two counts stand together
    // ahead of the entries.
    std::vector<int32_t> textures;
    std::vector<std::pair<int32_t, int32_t>> surfaces;
    if (wanted) {
        for (int32_t i = 0; i < Texture_Count(); ++i)
            if (Texture_IsValid(i)) textures.push_back(i);
        // The callback gets its list through the untyped pointer, since the lambda captures
        // nothing; the cast inside must match the type of surfaces exactly.
        Surface_ForEach(
            [](const CSurface& surface, void* list) {
                static_cast<std::vector<std::pair<int32_t, int32_t>>*>(list)->emplace_back(surface.id,
                                                                                           surface.texture);
            },
            &surfaces);
        std::sort(surfaces.begin(), surfaces.end());
    }
    out.U32(static_cast<uint32_t>(textures.size()));
    out.U32(static_cast<uint32_t>(surfaces.size()));
    for (int32_t t : textures)
        out.S32(t);
    for (const auto& [id, texture] : surfaces) {
        out.S32(id);
        out.S32(texture);
    }
}

// Status details (command 11).
void WriteStatusDetails(DebugWriter& out, DebugReader& in)
{
    // The bits choose the costly parts: 1 instance list, 2 render states, 4 textures and surfaces,
    // 8 globals, 16 locals, 32 the full record of self, 64 call stack. Flags 73 (64 + 8 + 1) asks
    // for the call stack, globals and instance list. A part left out still writes its marker or
    // goes through its writer, so that later fields can be found.
    const int32_t flags = in.S32();
    DebugLinkState& s = Debug_State();
    out.U32(s.paused ? 1 : 0);
    // A running game has no halted frame to describe, so it gets this shorter layout; the first
    // word tells the debugger which one follows. Console text and the last error are not taken
    // here and stay for a later reply.
    if (!s.paused) {
        Debug_WriteGlobals(out, (flags & 8) != 0);
        Debug_WriteDSCounts(out);
        Debug_WriteInstanceList(out, (flags & 1) != 0);
        return;
    }
    WriteMemoryFigures(out);
    VMExec* exec = VM_CurrentExec();
    if (exec != nullptr) {
        out.U64(Debug_CodeReference(CodePosition(exec->code)));
        out.U32(static_cast<uint32_t>(exec->instructionStart));
        WriteSelfOrOther(out, exec->self);
        WriteSelfOrOther(out, exec->other);
        Debug_WriteVariables(out, VM_Locals(exec), (flags & 16) != 0);
        if ((flags & 32) != 0 && exec->self != nullptr && exec->self->m_kind == OBJECT_KIND_INSTANCE) {
            out.U32(1);
            Debug_WriteInstance(out, static_cast<CInstance*>(exec->self));
        } else {
            out.U32(0);
        }
        WriteCallStack(out, exec, (flags & 64) != 0);
    } else {
        // With no frame executing, this value stands in for the code reference, and the
        // instruction offset, self, other, locals and call stack are left out altogether.
        out.U64(0xFFFFFFFFFFFFFFFFull);
    }
    Debug_WriteGlobals(out, (flags & 8) != 0);
    Debug_TakeConsoleText(out);
    Debug_WriteDSCounts(out);
    Debug_WriteInstanceList(out, (flags & 1) != 0);
    if ((flags & 2) != 0) {
        // Counts the words that follow: 35 render states, the colour word, the alpha word and a
        // closing 0. It has to change together with the loop bounds below.
        out.U32(38);
        for (int32_t state = 1; state <= 35; ++state)
            out.U32(RenderStateManager::GetRenderState(state));
        // The draw colour word and the word after it in the drawing state (the alpha byte).
        const DrawState& draw = Graphics_State();
        out.U32(draw.colourWord);
        out.U32(draw.alphaByte);
        out.U32(0);
    } else {
        out.U32(0);
    }
    WriteTexturesAndSurfaces(out, (flags & 4) != 0);
    out.String(s.lastError.c_str());
    // The error is reported once: after this reply the next one carries an empty string until a
    // new error is stored.
    s.lastError.clear();
}

// Entries counted by the request, the count repeated in the reply: each answers one entry and returns false
// when the request ran out before it.
template <typename Fn> void Entries(DebugWriter& out, DebugReader& in, Fn&& each)
{
    // The count is the debugger's claim and is not relied on: the loop also ends when no bytes are
    // left, and the reply's own count holds just the entries answered. A callback must therefore
    // check for a short request before it writes anything, or uncounted bytes would shift all that
    // comes after.
    const uint32_t n = in.U32();
    DebugCountedList list(out);
    for (uint32_t i = 0; i < n && in.Left() > 0; ++i) {
        if (!each()) break;
        list.Add();
    }
}

// An entry found (u32 1 and its record) or missing (u32 0).
template <typename T, typename Fn> void Found(DebugWriter& out, T* item, Fn&& write)
{
    out.U32(item != nullptr ? 1 : 0);
    if (item != nullptr) write(item);
}

void WriteInstances(DebugWriter& out, DebugReader& in)
{
    Entries(out, in, [&] {
        const int32_t id = static_cast<int32_t>(in.U32());
        if (in.Short()) return false;
        // The id is written outside the budget check, so an instance too large for the reply still
        // has an entry, as its id and 0, which reads the same as a missing one.
        out.U32(static_cast<uint32_t>(id));
        Debug_WithinBudget(
            out,
            [&] {
                Found(out, id >= 0 ? CInstance_FindById(id) : nullptr,
                      [&](CInstance* i) { Debug_WriteInstance(out, i); });
            },
            [&] { out.U32(0); });
        return true;
    });
}

void WriteStructs(DebugWriter& out, DebugReader& in)
{
    Entries(out, in, [&] {
        // The reference is a number from the debugger and goes through Debug_ResolveObject before
        // any member is read; one that resolves to null is answered with 0.
        const uint64_t reference = in.U64();
        if (in.Short()) return false;
        out.U64(reference);
        Debug_WithinBudget(
            out,
            [&] {
                Found(out, Debug_ResolveObject(reference),
                      [&](ZBObjectBase* o) { Debug_WriteObjectMembers(out, o); });
            },
            [&] { out.U32(0); });
        return true;
    });
}

void WriteWatches(DebugWriter& out, DebugReader& in)
{
    Entries(out, in, [&] {
        const uint32_t id = in.U32();
        DebugCode code = ReadDebugCode(in);
        // Only a short request ends the list. A watch whose patches failed still gets its entry,
        // with the text from EvaluateCode as its value, so the watches after it are answered as
        // well.
        if (in.Short()) return false;
        RValue result;
        EvaluateCode(code, &result);
        out.U32(id);
        // A value past the budget is sent as no value (undefined).
        Debug_WithinBudget(
            out, [&] { Debug_WriteValue(out, &result); },
            [&] {
                const RValue none = RValue_MakeUndefined();
                Debug_WriteValue(out, &none);
            });
        RValue_Free(&result);
        return true;
    });
}

void WriteEventList(DebugWriter& out, const CObjectDef* def, int32_t type)
{
    // The events are collected first because their count precedes them, and sorted by number so
    // that the order does not depend on how the container is walked.
    std::vector<std::pair<int32_t, const CObjectEvent*>> events;
    for (const auto& element : def->m_events) {
        if (element.value == nullptr || Event_KeyType(element.key) != type) continue;
        events.emplace_back(Event_KeyNumber(element.key), element.value);
    }
    std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.U32(static_cast<uint32_t>(events.size()));
    for (const auto& [number, event] : events) {
        const CCode* code = event->m_code;
        out.U32(static_cast<uint32_t>(number));
        out.U32(static_cast<uint32_t>(event->m_codeIndex));
        out.U64(Debug_CodeReference(CodePosition(code)));
        out.NamedString(code != nullptr ? code->m_name : nullptr);
    }
}

void WriteObjectList(DebugWriter& out)
{
    // Empty object slots are skipped, so the count can be lower than Object_Count and is kept by
    // the list as entries are added.
    DebugCountedList list(out);
    const int32_t objects = Object_Count();
    for (int32_t i = 0; i < objects; ++i) {
        const CObjectDef* def = Object_FindByIndex(i);
        if (def == nullptr) continue;
        out.U32(static_cast<uint32_t>(def->m_index));
        out.U32(def->m_flags);
        out.U32(static_cast<uint32_t>(def->m_spriteIndex));
        out.U32(static_cast<uint32_t>(def->m_maskIndex));
        out.U32(static_cast<uint32_t>(def->m_depth));
        out.U32(static_cast<uint32_t>(def->m_parentIndex));
        out.NamedString(def->m_name);
        // Fifteen event lists follow each object, one per type from 0 to 14. An empty one still
        // writes its count of 0, because the type is known by position alone.
        for (int32_t type = 0; type <= 14; ++type)
            WriteEventList(out, def, type);
        list.Add();
    }
}

// Rooms with their creation code, and the placed instances that have creation code.
void WriteRoomList(DebugWriter& out)
{
    DebugCountedList list(out);
    const int32_t slots = Room_Number();
    for (int32_t r = 0; r < slots; ++r) {
        CRoom* room = Room_Data(r);
        if (room == nullptr) continue;
        out.NamedString(room->m_name);
        if (room->m_creationCode != nullptr) {
            out.U32(static_cast<uint32_t>(room->m_creationCode->m_codeIndex));
            out.U64(Debug_CodeReference(CodePosition(room->m_creationCode)));
        } else {
            // Without creation code this word stands alone, with no code reference after it, so
            // the reader must test it before taking the next eight bytes.
            out.U32(kNone);
        }
        DebugCountedList placed(out);
        for (int64_t i = 0; room->m_instanceList != nullptr && i < room->m_instanceList->count; ++i) {
            const RoomInstanceRecord* rec = room->m_instanceList->records[i];
            if (rec == nullptr || rec->creationCode < 0) continue;
            const CCode* code = Code_GetEntry(rec->creationCode);
            out.U32(static_cast<uint32_t>(rec->creationCode));
            // The record already holds a table index, so no CodePosition search is needed here,
            // unlike for the room's own creation code above.
            out.U64(Debug_CodeReference(rec->creationCode));
            out.NamedString(code != nullptr ? code->m_name : nullptr);
            out.U32(static_cast<uint32_t>(rec->id));
            placed.Add();
        }
        list.Add();
    }
}

} // namespace

// ---- code lists ----

void Debug_AddCodeBuffers(DebugWriter& out)
{
    // Writes a header and then six sections in fixed order: code entries, objects, scripts,
    // functions, rooms and timelines. Each section opens with its own constant word.
    out.U32(0x5645525Fu);
    out.U32(15);
    out.U32(0); // the operating-system type
    out.U32(0x434F4445u);
    const int32_t codes = Code_EntryCount();
    out.U32(static_cast<uint32_t>(codes));
    for (int32_t i = 0; i < codes; ++i) {
        const CCode* code = Code_GetEntry(i);
        // An empty table slot still gets an entry, under its position and without a name, so the
        // number of entries matches the count written before the loop.
        out.U32(static_cast<uint32_t>(code != nullptr ? code->m_codeIndex : i));
        out.NamedString(code != nullptr ? code->m_name : nullptr);
    }
    DiagnosticConsole.Output("%d code buffers added (%d)\n", codes, static_cast<int32_t>(out.Position()));
    out.U32(0x4F424A5Fu);
    WriteObjectList(out);
    out.U32(0x53435254u);
    const int32_t scripts = Script_Count();
    out.U32(static_cast<uint32_t>(scripts));
    for (int32_t i = 0; i < scripts; ++i) {
        const CScript* script = Script_Get(i);
        const CCode* code = script != nullptr ? script->GetCode() : nullptr;
        const int32_t position = CodePosition(code);
        if (code == nullptr) {
            out.U32(kNone);
        } else {
            // Clearing the top bit keeps a script that has code apart from one that has none: an
            // index of -1 goes out as 0x7FFFFFFF, never as kNone.
            out.U32(static_cast<uint32_t>(code->m_codeIndex) & 0x7FFFFFFFu);
            const uint64_t reference = Debug_CodeReference(position);
            out.U64(reference);
            // The end of the script's code, just past its last byte: reference 0x5000 with length
            // 0x40 gives 0x5040. A reference of 0 keeps 0 as its end, so it does not look like a
            // real range.
            out.U64(reference != 0 ? reference + static_cast<uint64_t>(code->m_bytecodeLength) : 0);
        }
        out.NamedString(script != nullptr ? Script_GetName(i) : nullptr);
    }
    out.U32(0x46554E43u);
    const int32_t builtins = Code_Function_Count();
    out.U32(static_cast<uint32_t>(builtins));
    for (int32_t i = 0; i < builtins; ++i) {
        const BuiltinFunctionDef* def = Code_Function_Entry(i);
        out.NamedString(def != nullptr ? def->name : nullptr);
    }
    // The scripts are listed again after the built-in functions, this time under numbers from
    // 100000 up: script 3 is 100003.
    out.S32(scripts);
    for (int32_t i = 0; i < scripts; ++i) {
        out.S32(100000 + i);
        out.NamedString(Script_GetName(i));
    }
    out.U32(0x43434F44u);
    WriteRoomList(out);
    out.U32(0x544D4C4Eu);
    const int32_t timelines = TimeLine_Number();
    out.U32(static_cast<uint32_t>(timelines));
    for (int32_t t = 0; t < timelines; ++t) {
        const CTimeLine* line = TimeLine_Data(t);
        out.NamedString(line != nullptr ? TimeLine_Name(t) : nullptr);
        // A missing timeline is written without a name and with 0 moments, so a timeline's place
        // in the list stays equal to its index.
        const int32_t moments = line != nullptr ? line->GetMomentCount() : 0;
        out.U32(static_cast<uint32_t>(moments));
        for (int32_t m = 0; m < moments; ++m) {
            const CObjectEvent* event = line->MomentObjectEvent(m);
            out.U32(static_cast<uint32_t>(line->GetMomentTime(m)));
            out.U32(static_cast<uint32_t>(event != nullptr ? event->m_codeIndex : -1));
            out.U64(event != nullptr ? Debug_CodeReference(CodePosition(event->m_code)) : 0);
        }
    }
}

// ---- breakpoints ----

void Debug_SetBreakpoints(DebugReader& in)
{
    DebugLinkState& s = Debug_State();
    const uint32_t n = in.U32();
    // Set before any entry is read, so a packet with no breakpoints also counts as the first one
    // that script preparation waits for.
    s.firstBreakpointPacket = true;
    const bool newer = GeneralInfo_Get().newerTool;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t reference = in.U64();
        const uint32_t set = in.U32();
        std::unique_ptr<DebugCode> condition;
        // Only newer tool versions send a condition with each entry, possibly an empty one.
        // Reading it from an older one would take bytes of the next breakpoint.
        if (newer) {
            uint32_t length = 0;
            const uint8_t* bytes = in.Piece(&length);
            if (bytes != nullptr && length > 0) {
                // The condition gets a reader of its own, limited to its piece, so a malformed one
                // cannot read on into the next entry. If it turns out invalid, the breakpoint is
                // set without a condition.
                DebugReader conditionBytes(bytes, length);
                condition = std::make_unique<DebugCode>(ReadDebugCode(conditionBytes));
                if (!condition->valid) condition.reset();
            }
        }
        if (in.Short()) break;
        // The position must name an instruction of a code buffer the runner holds: nothing else is written.
        CCode* code = nullptr;
        int32_t offset = 0;
        if (!Debug_ResolveCodePosition(reference, &code, &offset)) {
            DiagnosticConsole.Output("Debugger: breakpoint at an unknown code position ignored\n");
            continue;
        }
        // The address is both the place the interpreter breaks at and the key in Conditions(), so
        // setting and clearing must work it out in the same way.
        uint8_t* address = const_cast<uint8_t*>(code->m_vmCode->m_code) + offset;
        if (set == 1) {
            const uint8_t* conditionCode = condition != nullptr ? condition->code.data() : nullptr;
            const int32_t conditionLength = condition != nullptr ? static_cast<int32_t>(condition->code.size()) : 0;
            const char* const* strings = condition != nullptr ? condition->stringTable.data() : nullptr;
            const int32_t stringCount = condition != nullptr ? static_cast<int32_t>(condition->stringTable.size()) : 0;
            // The interpreter receives pointers into the condition before the map takes it over.
            // They stay good, since moving a unique_ptr does not move what it owns. If the
            // breakpoint is refused, the condition is freed at the end of this turn.
            if (Debug_SetBreakpoint(address, conditionLength, conditionCode, strings, stringCount) &&
                condition != nullptr)
                Conditions()[address] = std::move(condition);
        } else {
            // The interpreter lets go of the breakpoint first; erasing the condition earlier would
            // leave its table pointing at freed code.
            VM_ClearBreakpoint(address);
            Conditions().erase(address);
        }
    }
}

// Finds the source line of the instruction a frame is at and hands back that frame's source text.
// A null frame gives -1 and a null source; a frame without a line table is looked up with a null
// entry.
int32_t Debug_ExecSourceLine(VMExec* exec, const char** source)
{
    *source = exec != nullptr ? exec->source : nullptr;
    if (exec == nullptr) return -1;
    const DebugLineEntry* entry =
        exec->lineTable != nullptr
            ? Debug_FindLineEntry(exec->lineTable->m_code, exec->lineTable->m_codeSize, exec->instructionStart)
            : nullptr;
    return Debug_GetSourceLine(entry, exec->source, nullptr);
}

// Frees the code and strings that conditional breakpoints point at, so the interpreter must not
// test such a breakpoint afterwards.
void Debug_FreeBreakpointConditions()
{
    Conditions().clear();
}

// ---- commands ----

void Debug_ReadCommand(uint32_t command, DebugWriter& out, DebugReader& in)
{
    // Serves single requests and batches alike. Each case has to read exactly its own arguments,
    // because in a batch the next command begins where this one stopped reading.
    switch (command) {
    case DEBUG_CMD_STATUS:
        WriteStatus(out, in);
        break;
    case DEBUG_CMD_INSTANCES:
        WriteInstances(out, in);
        break;
    case DEBUG_CMD_STRUCTS:
        WriteStructs(out, in);
        break;
    case DEBUG_CMD_WATCHES:
        WriteWatches(out, in);
        break;
    case DEBUG_CMD_STATUS_DETAILS:
        WriteStatusDetails(out, in);
        break;
    case DEBUG_CMD_ARRAYS: {
        // Unlike the lists made through Entries, the number of arrays is not repeated in the
        // reply.
        const uint32_t n = in.U32();
        for (uint32_t i = 0; i < n && in.Left() > 0; ++i)
            Debug_WriteArray(out, in);
        break;
    }
    case DEBUG_CMD_DATA_STRUCTURES:
        Entries(out, in, [&] {
            Debug_WriteDSContents(out, in);
            return true;
        });
        break;
    case DEBUG_CMD_PICKED_INSTANCE:
        out.U32(static_cast<uint32_t>(Debug_PickedInstance()));
        break;
    case DEBUG_CMD_BUFFERS:
        Entries(out, in, [&] {
            Debug_WriteBufferPage(out, in);
            return true;
        });
        break;
    case DEBUG_CMD_SET_DS_ELEMENT:
        Debug_SetDSElement(out, in);
        break;
    case DEBUG_CMD_SURFACES:
        Entries(out, in, [&] {
            Debug_WriteSurfacePixels(out, in);
            return true;
        });
        break;
    default:
        // A batch inside a batch is not answered either: a request cannot nest without bound.
        DiagnosticConsole.Output("Debug_ReadCommand: unknown command %d\n", static_cast<int32_t>(command));
        break;
    }
}

void Debug_ProcessRequest(uint32_t command, const uint8_t* bytes, int32_t size, std::vector<uint8_t>* reply)
{
    DebugReader in(bytes, static_cast<size_t>(size > 0 ? size : 0));
    in.Skip(DEBUG_REQUEST_HEADER_SIZE);
    reply->clear();
    DebugWriter out(*reply);
    out.U32(DEBUG_PACKET_MAGIC);
    // Holds the place of the packet length at byte 4, which is patched at the end, when the size
    // of the whole reply is known.
    out.U32(0);
    out.U32(command);
    out.SetBudget(static_cast<size_t>(std::min<uint64_t>(Debug_ReplyBudget(), SIZE_MAX)));
    if (command == DEBUG_CMD_BATCH) {
        Entries(out, in, [&] {
            // The commands after the reply has reached its budget are not answered (the count says so).
            if (!out.Room(1)) return false;
            // In a batch each command word is followed directly by its arguments, and the reply
            // repeats the word ahead of each answer, so the debugger can match them.
            const uint32_t c = in.U32();
            if (in.Short()) return false;
            out.U32(c);
            Debug_ReadCommand(c, out, in);
            return true;
        });
    } else {
        Debug_ReadCommand(command, out, in);
    }
    out.PatchU32(4, static_cast<uint32_t>(reply->size()));
}

uint64_t& Debug_ReplyBudget()
{
    // Read once, at the first call, and returned by reference, so a later assignment changes the
    // budget for the requests that follow. The number counts megabytes: 128 becomes 134217728
    // bytes. The upper bound gives 2^40 bytes, which needs 64 bits and is why the request code
    // limits it to SIZE_MAX.
    static uint64_t budget = static_cast<uint64_t>(Platform_GetEnvNumber("TAVRINE_DEBUG_REPLY_MB", 128, 1, 1 << 20))
                             << 20;
    return budget;
}

void Debug_HandlePacket(const uint8_t* bytes, int32_t size, std::vector<uint8_t>* reply)
{
    reply->clear();
    DebugReader header(bytes, static_cast<size_t>(size > 0 ? size : 0));
    const uint32_t magic = header.U32();
    const uint32_t word = header.U32();
    header.U32(); // the packet length: the framing's, not read here
    const uint32_t command = header.U32();
    // A short or foreign packet leaves the reply empty, which means nothing is sent. The body
    // reader is made after this test because its size is a subtraction, which would wrap to a huge
    // value for a packet below the header size.
    if (header.Short() || magic != DEBUG_PACKET_MAGIC || word != DEBUG_PACKET_HEADER_WORD) return;
    DebugLinkState& s = Debug_State();
    DebugReader body(bytes + DEBUG_REQUEST_HEADER_SIZE, static_cast<size_t>(size - DEBUG_REQUEST_HEADER_SIZE));
    switch (command) {
    case DEBUG_CMD_STATUS:
    case DEBUG_CMD_INSTANCES:
    case DEBUG_CMD_STRUCTS:
    case DEBUG_CMD_WATCHES:
    case DEBUG_CMD_STATUS_DETAILS:
    case DEBUG_CMD_ARRAYS:
    case DEBUG_CMD_DATA_STRUCTURES:
    case DEBUG_CMD_PICKED_INSTANCE:
    case DEBUG_CMD_BUFFERS:
    case DEBUG_CMD_SET_DS_ELEMENT:
    case DEBUG_CMD_SURFACES:
    case DEBUG_CMD_BATCH:
        Debug_ProcessRequest(command, bytes, size, reply);
        break;
    case DEBUG_CMD_CODE_LISTS: {
        DebugWriter out(*reply);
        out.U32(DEBUG_PACKET_MAGIC);
        out.U32(0);
        out.U32(command);
        Debug_AddCodeBuffers(out);
        out.PatchU32(4, static_cast<uint32_t>(reply->size()));
        break;
    }
    case DEBUG_CMD_PAUSE:
        Debug_SetPaused(true);
        break;
    case DEBUG_CMD_RESUME:
        Debug_SetPaused(false);
        break;
    case DEBUG_CMD_STEP: {
        const int32_t mode = static_cast<int32_t>(body.U32());
        VMExec* exec = s.paused ? VM_CurrentExec() : nullptr;
        int32_t line = -1, depth = 0;
        const char* source = nullptr;
        // The line, source and depth are taken while the game still counts as paused, as they
        // describe where the step starts. If it was not paused there is no start, and the step
        // runs with line -1, no source and depth 0.
        if (exec != nullptr) {
            line = Debug_ExecSourceLine(exec, &source);
            depth = VM_TotalCallDepth();
        }
        s.paused = false;
        g_RunState.debuggerPaused = false;
        DebugOverlay_SetDebuggerHolds(false);
        s.stepLine = line;
        s.stepCode = source;
        s.stepDepth = depth;
        s.stepMode = mode;
        // The interpreter gets its own copy of the step's start and mode; both sets must be
        // changed together.
        g_VMDebugger.stepLine = line;
        g_VMDebugger.stepSource = source;
        g_VMDebugger.stepDepth = depth;
        g_VMDebugger.stepMode = mode;
        break;
    }
    case DEBUG_CMD_BREAKPOINTS:
        Debug_SetBreakpoints(body);
        break;
    case DEBUG_CMD_RESTART:
        Game_Restart();
        // The breakpoints are disarmed for the restart and rearmRequest records that they have to
        // be armed again. The pause is lifted last, so the game is not left held at its old
        // position.
        VM_DisarmBreakpoints();
        s.rearmRequest = true;
        if (s.paused) Debug_SetPaused(false);
        break;
    case DEBUG_CMD_QUIT:
        OutputConsole.Output("Got Debugger quit command\n");
        s.quitRequest = true;
        break;
    case DEBUG_CMD_DEBUG_INFORMATION: {
        // This reply has no command word: the file follows the magic and length directly, from
        // byte 8. Without a file a single 0 is sent, which makes the packet 12 bytes long.
        DebugWriter out(*reply);
        out.U32(DEBUG_PACKET_MAGIC);
        out.U32(0);
        const std::vector<uint8_t>& file = g_LoadedGame.debugImage;
        if (file.empty())
            out.U32(0);
        else
            out.Raw(file.data(), file.size());
        out.PatchU32(4, static_cast<uint32_t>(reply->size()));
        DiagnosticConsole.Output("Debug_SendZBDebug: packet size %d\n", static_cast<int32_t>(reply->size()));
        break;
    }
    default:
        OutputConsole.Output("ProcessDebugPacket called with unknown command %d\n", static_cast<int32_t>(command));
        break;
    }
}

void ProcessDebugPacket(zbSocket* client, const uint8_t* bytes, int32_t size)
{
    if (client == nullptr) return;
    // The buffer belongs to the connection, so its storage is used again from one packet to the
    // next. A reply longer than INT32_MAX is not sent, because Write takes a 32-bit size.
    std::vector<uint8_t>& reply = client->debugBuffer;
    Debug_HandlePacket(bytes, size, &reply);
    // The reply never waits for the debugger: what the kernel does not take goes to the connection's send queue
    // (a debugger that stops reading is dropped by the poll once the queue passes its bound or stalls).
    if (!reply.empty() && reply.size() <= static_cast<size_t>(INT32_MAX))
        client->Write(reply.data(), static_cast<int32_t>(reply.size()));
}
