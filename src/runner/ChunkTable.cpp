/*
 * Pairs the four-letter tag of each known chunk with an action and, where one is needed, a reader.
 * A caller looks a tag up with ChunkTable_Find and hands the entry, with the chunk's bytes, to
 * ChunkTable_Run, which switches on the action. The reader's verdict comes back as the return
 * value, so false means that the chunk failed to load, while a chunk passed over counts as
 * success.
 */
#include "runner/ChunkTable.h"

#include "audio/AudioChunks.h"
#include "core/Console.h"
#include "datafile/GeneralInfo.h"
#include "extension/Extensions.h"
#include "graphics/GraphicsChunks.h"
#include "io/GameOptions.h"
#include "particles/Particles.h"
#include "render/RenderChunks.h"
#include "room/ObjectChunks.h"
#include "room/RoomChunks.h"
#include "runner/GameData.h"
#include "runner/GeneralInfoChunks.h"
#include "runner/PathChunks.h"
#include "script/Scripts.h"
#include "sequence/SequenceChunks.h"

namespace {

// Script_Load also wants the image size and keeps its error text to itself, so it cannot stand in
// the table directly. This wrapper has the signature of the other readers and copies the text into
// the shared load error.
bool ReadScripts(const uint8_t* payload, uint32_t length, const uint8_t* image)
{
    if (Script_Load(payload, length, image, GameData_ImageSize())) return true;
    GameData_SetLoadError("SCPT: %s", Script_LastLoadError());
    return false;
}

// No tag appears twice, so row order does not affect a lookup. Rows with a null reader must keep
// an action that never calls it, NineSlice or Skip.
const ChunkTableEntry kTable[] = {
    {ChunkTag("GEN7"), ChunkAction::OlderHeader, GEN8_Load},
    {ChunkTag("GENL"), ChunkAction::OlderHeader, GEN8_Load},
    {ChunkTag("GEN8"), ChunkAction::Read, GEN8_Load},
    {ChunkTag("OPTN"), ChunkAction::Read, Option_Load},
    {ChunkTag("LANG"), ChunkAction::Read, Language_Load},
    {ChunkTag("EXTN"), ChunkAction::Read, Extension_Load},
    {ChunkTag("SOND"), ChunkAction::Read, Audio_Load},
    {ChunkTag("AGRP"), ChunkAction::AudioGroups, AudioGroup_Load},
    {ChunkTag("SPRT"), ChunkAction::Read, Sprite_Load},
    {ChunkTag("BGND"), ChunkAction::Read, Background_Load},
    {ChunkTag("PATH"), ChunkAction::Read, Path_Load},
    {ChunkTag("SCPT"), ChunkAction::Read, ReadScripts},
    {ChunkTag("GLOB"), ChunkAction::Read, GLOB_Load},
    {ChunkTag("QMEN"), ChunkAction::Read, QMEN_Load},
    {ChunkTag("SHDR"), ChunkAction::Read, Shader_Load},
    {ChunkTag("FONT"), ChunkAction::Read, Font_Load},
    {ChunkTag("TMLN"), ChunkAction::Read, TimeLine_Load},
    {ChunkTag("OBJT"), ChunkAction::Read, Object_Load},
    {ChunkTag("FEDS"), ChunkAction::Read, FilterEffect_Load},
    {ChunkTag("ACRV"), ChunkAction::Read, AnimCurve_Load},
    {ChunkTag("SEQN"), ChunkAction::Read, Sequence_Load},
    {ChunkTag("TAGS"), ChunkAction::Read, Tags_Load},
    {ChunkTag("ROOM"), ChunkAction::Read, Room_Load},
    {ChunkTag("EMBI"), ChunkAction::EmbeddedImages, EmbeddedImage_Load},
    {ChunkTag("TPAG"), ChunkAction::Read, TPAG_Load},
    {ChunkTag("TGIN"), ChunkAction::Read, TextureGroup_Load},
    {ChunkTag("CODE"), ChunkAction::Read, CODE_Load},
    {ChunkTag("FUNC"), ChunkAction::Read, FUNC_Load},
    {ChunkTag("TXTR"), ChunkAction::Read, TXTR_Load},
    {ChunkTag("AUDO"), ChunkAction::Read, Audio_WAVs},
    {ChunkTag("NINE"), ChunkAction::NineSlice, nullptr},
    {ChunkTag("STRG"), ChunkAction::Skip, nullptr},
    {ChunkTag("VARI"), ChunkAction::Skip, nullptr},
    {ChunkTag("DAFL"), ChunkAction::Skip, nullptr},
    {ChunkTag("HELP"), ChunkAction::Skip, nullptr},
    {ChunkTag("RASP"), ChunkAction::Skip, nullptr},
    {ChunkTag("PSPS"), ChunkAction::Skip, nullptr},
    {ChunkTag("STAT"), ChunkAction::Skip, nullptr},
};

} // namespace

// The pointer leads into the static table: it stays valid for the whole run and must not be freed.
const ChunkTableEntry* ChunkTable_Find(uint32_t tag)
{
    for (const auto& e : kTable)
        if (e.tag == tag) return &e;
    return nullptr;
}

bool ChunkTable_Run(const ChunkTableEntry& entry, const uint8_t* payload, uint32_t length, const uint8_t* image)
{
    switch (entry.action) {
    case ChunkAction::Read:
        return entry.reader(payload, length, image);
    case ChunkAction::OlderHeader:
        // Set before the call, so the level is already in place while the reader runs.
        GeneralInfo_Mutable().compatibility = 700;
        return entry.reader(payload, length, image);
    case ChunkAction::AudioGroups:
        // With the option off the chunk is passed over as a success, so loading goes on.
        if (!Option_IsSet(OPTION_AUDIO_GROUPS)) return true;
        return entry.reader(payload, length, image);
    case ChunkAction::EmbeddedImages:
        // The particle shapes take the embedded images of their names.
        if (!entry.reader(payload, length, image)) return false;
        // Runs only after the reader has succeeded, since the binding needs the images to be
        // there.
        Particle_BindShapeImages();
        return true;
    case ChunkAction::NineSlice:
        DiagnosticConsole.Output("Nine-slice resource type not handled yet\n");
        return true;
    case ChunkAction::Skip:
        return true;
    }
    // Reached only by a value outside the enumerators, as each case returns.
    return true;
}
