// The readers of the layer effects (FEDS), sequences (SEQN), animation curves (ACRV), timelines (TMLN), asset
// tags (TAGS) and language tables (LANG), each on its own: the input is a game data file, read by the header pass
// (versions and flags the readers follow), whose first chunk with one of those tags is handed to its reader
// alone, as the chunk walk would hand it. What the reader built goes as the program's shut-down frees it, and
// the runner's state back to its start.
#include <cstring>

#include "FuzzSupport.h"
#include "core/GCHeap.h"
#include "render/RenderChunks.h"
#include "room/ObjectTypes.h"
#include "runner/GameData.h"
#include "script/Scripts.h"
#include "sequence/SequenceChunks.h"
#include "sequence/TimeLine.h"

namespace {

using ChunkReaderFn = bool (*)(const uint8_t*, uint32_t, const uint8_t*);

ChunkReaderFn ReaderOf(const uint8_t* tag)
{
    struct Row
    {
        const char* tag;
        ChunkReaderFn reader;
    };
    static const Row rows[] = {{"FEDS", FilterEffect_Load}, {"SEQN", Sequence_Load},  {"ACRV", AnimCurve_Load},
                               {"TMLN", TimeLine_Load},     {"TAGS", Tags_Load},      {"LANG", Language_Load}};
    for (const Row& row : rows)
        if (std::memcmp(row.tag, tag, 4) == 0) return row.reader;
    return nullptr;
}

uint32_t LittleU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_ReadGameImage(data, size, [](const uint8_t* image, uint32_t length) {
        if (!LoadGameHeader(image, length)) return;
        // The container passed its check: the chunks tile the file.
        for (uint64_t at = 8; at + 8 <= length;) {
            const uint32_t n = LittleU32(image + at + 4);
            const ChunkReaderFn reader = ReaderOf(image + at);
            if (reader != nullptr && n > 0) {
                // The tables the chunk walk empties before its readers run, and the collector's loading state.
                TimeLine_Init();
                Script_Init();
                Object_Init();
                if (GC_GetGlobalObject() == nullptr) GC_BeginGameLoad(0);
                (void)reader(image + at + 8, n, image);
                GC_EndGameLoad();
                break;
            }
            at += 8 + uint64_t{n};
        }
    });
    return 0;
}
