/*
 * Holds the one installed descriptor of the compiled game and joins its symbols to the ids that
 * the runner hands out at load. The descriptor is installed first; the before-chunks step then
 * sizes and seeds the variable tables, and the after-chunks step writes ids into the descriptor's
 * own symbols, so the descriptor must stay alive and writable. With no descriptor installed, the
 * entry lookups give null and the entry count is 0. The name check and the code-name reader let a
 * load compare the data with the code table, and both explain a failure in a text message.
 */
#include "script/CompiledGame.h"

#include <cstring>

#include "core/GCHeap.h"
#include "core/VariableNames.h"
#include "script/BuiltinFunctions.h"

namespace {

CompiledGameInfo* g_info = nullptr;
int32_t g_globalVariableCount = 0;
int32_t g_instanceVariableCount = 0;
std::string* g_lastError = nullptr;

// Created on first use and kept allocated, so the text behind CompiledGame_LastError outlives the
// check that wrote it, but only until the next check changes it.
std::string& LastError()
{
    if (g_lastError == nullptr) g_lastError = new std::string();
    return *g_lastError;
}

uint32_t ReadU32(const uint8_t* at)
{
    // Copying the bytes lets the word sit at an unaligned address; they are taken in the machine's
    // own byte order.
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

} // namespace

// Compares prefixes only, so "qil_Script_Wave" is a script body; a null name falls to the event
// form.
int32_t CompiledGame_BodyKindOf(const char* frameName)
{
    if (frameName == nullptr) return CODE_BODY_EVENT;
    if (std::strncmp(frameName, "qil_Script", 10) == 0 || std::strncmp(frameName, "qil_GlobalScript", 16) == 0)
        return CODE_BODY_SCRIPT;
    return CODE_BODY_EVENT;
}

void CompiledGame_SetInfo(CompiledGameInfo* info)
{
    g_info = info;
}

CompiledGameInfo* CompiledGame_Info()
{
    return g_info;
}

bool CompiledGame_IsCompiledMode()
{
    return g_info != nullptr;
}

const CompiledCodeEntry* CompiledGame_Entry(int32_t codeIndex)
{
    if (g_info == nullptr || g_info->codeTable == nullptr) return nullptr;
    // Clearing bit 31 also makes the index non-negative, so the upper bound is the only range test
    // needed: 0x80000005 reads entry 5, while -1 becomes 0x7FFFFFFF and is refused.
    int32_t index = static_cast<int32_t>(static_cast<uint32_t>(codeIndex) & 0x7FFFFFFFu);
    if (index >= g_info->codeEntryCount) return nullptr;
    return &g_info->codeTable[index];
}

int32_t CompiledGame_CodeEntryCount()
{
    return g_info != nullptr ? g_info->codeEntryCount : 0;
}

const CompiledCodeEntry* CompiledGame_FindScriptEntry(CompiledScriptRoutine routine)
{
    if (g_info == nullptr || g_info->codeTable == nullptr || routine == nullptr) return nullptr;
    for (int32_t i = 0; i < g_info->codeEntryCount; ++i)
        if (g_info->codeTable[i].scriptRoutine == routine) return &g_info->codeTable[i];
    return nullptr;
}

const CompiledCodeEntry* CompiledGame_FindScriptEntry(const char* name)
{
    if (g_info == nullptr || g_info->codeTable == nullptr || name == nullptr) return nullptr;
    for (int32_t i = 0; i < g_info->codeEntryCount; ++i) {
        const CompiledCodeEntry& e = g_info->codeTable[i];
        // An entry with the right name but no script routine is passed over; the first match in
        // table order wins.
        if (e.scriptRoutine != nullptr && e.frameName != nullptr && std::strcmp(e.frameName, name) == 0) return &e;
    }
    return nullptr;
}

int32_t Code_GlobalVariableCount()
{
    return g_globalVariableCount;
}

int32_t Code_InstanceVariableCount()
{
    return g_instanceVariableCount;
}

void Code_SetVariableCounts(int32_t globalCount, int32_t instanceCount)
{
    g_globalVariableCount = globalCount;
    g_instanceVariableCount = instanceCount;
}

int32_t CompiledGame_BindBeforeChunks(bool keepNames)
{
    if (g_info != nullptr) {
        // The global count is taken only while no global object exists yet. A count below 1, here
        // or for instances, leaves the earlier value standing.
        if (GC_GetGlobalObject() == nullptr && g_info->globalVariableCount >= 1)
            g_globalVariableCount = g_info->globalVariableCount;
        if (g_info->instanceVariableCount >= 1) g_instanceVariableCount = g_info->instanceVariableCount;
    }
    // Returning here keeps Code_Variable_Init from resetting names that were already entered.
    if (g_info == nullptr && keepNames)
        return g_globalVariableCount > g_instanceVariableCount ? g_globalVariableCount : g_instanceVariableCount;
    Code_Variable_Init(g_globalVariableCount, g_instanceVariableCount, 0);
    if (g_info != nullptr && g_info->variableSymbols != nullptr) {
        // The list may be shorter than the global count, so its null terminator ends the loop too.
        for (int32_t i = 0; i < g_globalVariableCount && g_info->variableSymbols[i] != nullptr; ++i)
            Code_Variable_AddGlobalName(g_info->variableSymbols[i]->name);
        // The fixed ids are taken now, before the global object and the chunk readers hand out ids for names
        // of their own, so those names are numbered after every fixed one.
        Code_Variable_InitCompiledList(g_instanceVariableCount);
        // An id of -1 marks a symbol with no fixed id; it waits for CompiledGame_BindAfterChunks.
        for (CompiledSymbol** s = g_info->variableSymbols; *s != nullptr; ++s)
            if ((*s)->id != -1) Code_Variable_SetFixed((*s)->name, (*s)->id);
    }
    return g_globalVariableCount > g_instanceVariableCount ? g_globalVariableCount : g_instanceVariableCount;
}

void CompiledGame_BindAfterChunks()
{
    if (g_info == nullptr) return;
    // Sets the list up again only when it is shorter than the instance count now requires.
    if (Code_Variable_CompiledCount() < g_instanceVariableCount)
        Code_Variable_InitCompiledList(g_instanceVariableCount);
    if (g_info->variableSymbols != nullptr) {
        // Fixed ids first, so names resolved afterwards are numbered after every fixed one.
        for (CompiledSymbol** s = g_info->variableSymbols; *s != nullptr; ++s)
            if ((*s)->id != -1) Code_Variable_SetFixed((*s)->name, (*s)->id);
        // The id is written into the symbol, so a second binding would treat it as fixed.
        for (CompiledSymbol** s = g_info->variableSymbols; *s != nullptr; ++s)
            if ((*s)->id == -1) (*s)->id = Code_Variable_ResolveName((*s)->name);
    }
    if (g_info->functionSymbols != nullptr) {
        for (CompiledSymbol** s = g_info->functionSymbols; *s != nullptr; ++s) {
            // Preset for a lookup that leaves the id alone; whatever id the function symbol held
            // before is overwritten.
            int32_t id = -1;
            Code_Function_Find((*s)->name, &id);
            (*s)->id = id;
        }
    }
    for (int32_t i = 0; i < g_info->codeEntryCount; ++i) {
        CompiledCodeEntry& entry = g_info->codeTable[i];
        if (entry.symbol == nullptr) continue;
        int32_t id = -1;
        // An entry that is not found, or whose id is 0 or less, keeps the id it was compiled with.
        if (Code_Function_Find(entry.frameName, &id) && id > 0) entry.symbol->id = id;
    }
}

bool CompiledGame_CheckCodeNames(const std::vector<std::string>& dataNames)
{
    LastError().clear();
    if (g_info == nullptr) {
        LastError() = "no compiled game is linked in";
        return false;
    }
    int32_t count = static_cast<int32_t>(dataNames.size());
    // The counts must agree first, because the loop below uses one index for both lists.
    if (count != g_info->codeEntryCount) {
        LastError() = "the game data has " + std::to_string(count) + " code entries but the compiled game has " +
                      std::to_string(g_info->codeEntryCount);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const CompiledCodeEntry& entry = g_info->codeTable[i];
        // A null frame name is compared as empty text and then counts as event form.
        const char* frame = entry.frameName != nullptr ? entry.frameName : "";
        if (dataNames[static_cast<size_t>(i)] != frame) {
            LastError() = "code entry " + std::to_string(i) + " is \"" + dataNames[static_cast<size_t>(i)] +
                          "\" in the game data but \"" + frame + "\" in the compiled game";
            return false;
        }
        bool scriptForm = CompiledGame_BodyKindOf(frame) == CODE_BODY_SCRIPT;
        if ((scriptForm && entry.scriptRoutine == nullptr) || (!scriptForm && entry.eventRoutine == nullptr)) {
            LastError() = "code entry " + std::to_string(i) + " (\"" + frame + "\") has no routine of its form";
            return false;
        }
    }
    return true;
}

const char* CompiledGame_LastError()
{
    return LastError().c_str();
}

bool CodeChunk_ReadNames(const uint8_t* payload, uint32_t length, const uint8_t* image, size_t imageSize,
                         std::vector<std::string>* names, std::string* error)
{
    names->clear();
    auto fail = [&](const std::string& why) {
        names->clear();
        if (error != nullptr) *error = "CODE chunk is damaged: " + why;
        return false;
    };
    if (length < 4) return fail("no entry count");
    uint32_t count = ReadU32(payload);
    // Dividing the space, instead of multiplying the count, cannot overflow: a 12-byte chunk has
    // room for (12 - 4) / 4 = 2 entries, so a count of 3 fails.
    if (count > (length - 4) / 4) return fail("entry count " + std::to_string(count) + " exceeds the chunk");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = ReadU32(payload + 4 + 4 * i);
        // The offset is compared with the image size before the subtraction, which would otherwise
        // wrap. In a 100-byte image, offset 96 leaves the 4 bytes needed and offset 97 fails.
        if (image == nullptr || offset == 0 || offset > imageSize || imageSize - offset < 4)
            return fail("entry " + std::to_string(i) + " lies outside the file");
        const char* name = GameImage_TextAt(image, imageSize, ReadU32(image + offset));
        if (name == nullptr) return fail("the name of entry " + std::to_string(i) + " lies outside the file");
        // The text is copied, so the list does not depend on the image afterwards.
        names->emplace_back(name);
    }
    return true;
}
