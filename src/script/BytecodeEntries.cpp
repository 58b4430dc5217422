/*
 * Holds the one table of bytecode entries, replaced or cleared as a whole and looked up by code
 * index. A separate flag records that a table was installed, so an empty table still counts as
 * present.
 */
#include "script/BytecodeEntries.h"

#include <cstddef>
#include <utility>

#include "script/SourceLines.h"

namespace {

struct Table
{
    std::vector<BytecodeEntry> entries;
    bool present = false;
};

Table& TheTable()
{
    static Table* table = new Table();
    return *table;
}

} // namespace

void Code_SetBytecodeEntries(std::vector<BytecodeEntry> entries)
{
    TheTable().entries = std::move(entries);
    TheTable().present = true;
}

void Code_ClearBytecodeEntries()
{
    // The line maps are keyed by the source texts' addresses, which a next table may reuse.
    Debug_FreeSourceLineMaps();
    TheTable().entries.clear();
    TheTable().present = false;
}

bool Code_HasBytecodeEntries()
{
    return TheTable().present;
}

const BytecodeEntry* Code_BytecodeEntry(int32_t codeIndex)
{
    const Table& t = TheTable();
    if (codeIndex < 0 || static_cast<size_t>(codeIndex) >= t.entries.size()) return nullptr;
    // The pointer leads into the table itself, so it is valid only until the next set or clear.
    return &t.entries[static_cast<size_t>(codeIndex)];
}

int32_t Code_BytecodeEntryCount()
{
    return static_cast<int32_t>(TheTable().entries.size());
}
