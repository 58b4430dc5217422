// Writers of the runner's own chunks: GEN8 (general information), OPTN (options), GLOB and QMEN (code index
// lists), TPAG (texture-page records), TXTR (texture pages), and CODE with the FUNC and VARI reference chains
// that point into it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "datapack/FormWriter.h"

namespace datapack {

struct Gen8
{
    uint8_t debugDisabled = 1;
    uint8_t bytecodeVersion = 17;
    std::string gameFileName = "game";
    std::string configName = "Default"; // empty: no configuration name (0)
    uint32_t lastInstanceId = 100000;
    uint32_t lastTileId = 10000000;
    uint32_t gameId = 0;
    std::string projectName = "Game"; // empty: none (0)
    uint32_t majorToolVersion = 2;
    uint32_t windowWidth = 640;
    uint32_t windowHeight = 480;
    uint32_t infoFlags = 0;
    std::string displayName = "Game";
    uint64_t functionFlags = 0;
    uint32_t steamAppId = 0;
    std::vector<int32_t> roomOrder;
};
void WriteGEN8(FormWriter& form, const Gen8& info, const std::string& tag = "GEN8");
// Payload offset of the room order count for a bytecode version.
uint32_t Gen8RoomOrderOffset(uint8_t version);

struct Options
{
    bool newLayout = true;
    int32_t version = 2; // newer layout only
    uint64_t bits = 0;
    int32_t scale = 100;
    uint32_t windowColour = 0xFFFFFF;
    int32_t setting36 = 0;
    int32_t setting40 = 0;
    std::string name;
    int32_t value56 = 0;
    bool withBit23 = true; // older layout: the bit-23 word (files from bytecode version 5)
    std::vector<std::pair<std::string, std::string>> constants;
};
void WriteOPTN(FormWriter& form, const Options& options);

void WriteCodeIndexList(FormWriter& form, const std::string& tag, const std::vector<int32_t>& codeIndices);

// TPAG: one 22-byte record per entry; only the page number (the texture field) varies here.
void WriteTPAG(FormWriter& form, const std::vector<int16_t>& pageNumbers);

struct TexturePage
{
    uint32_t flags = 0;
    uint32_t scaled = 0;
    std::vector<uint8_t> data;
};
// Three-word entries when `threeWords` (files of a major tool version above 1).
void WriteTXTR(FormWriter& form, const std::vector<TexturePage>& pages, bool threeWords);

// Code entries and the references into them. A reference lists its uses as (entry, word index); the writer
// links the uses into a chain through the code words, as the readers expect.
struct CodeEntry
{
    std::string name;
    std::vector<uint32_t> words;
    uint16_t locals = 0;
    uint16_t arguments = 0;
};
struct CodeReference
{
    std::string name;
    std::vector<std::pair<int, int>> uses;
    int32_t kind = 0; // VARI, newer layout
    int32_t id = 0;   // VARI, newer layout
};
struct CodeLocalsTable
{
    std::string codeName;
    std::vector<std::string> names;
};
struct CodeSet
{
    bool newLayout = true; // bytecode version 15 and above
    std::vector<CodeEntry> entries;
    std::vector<CodeReference> functions;
    std::vector<CodeReference> variables;
    std::vector<CodeLocalsTable> locals; // FUNC, newer layout
    uint32_t globalCount = 0;            // VARI header, newer layout
    uint32_t instanceCount = 0;
    uint32_t maxLocals = 0;
};
// CODE must be written before FUNC and VARI (their chunks may be begun earlier to set the file order).
void WriteCODE(ChunkWriter& chunk, CodeSet& set);
void WriteFUNC(ChunkWriter& chunk, const CodeSet& set);
void WriteVARI(ChunkWriter& chunk, const CodeSet& set);

} // namespace datapack
