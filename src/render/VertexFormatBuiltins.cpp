/*
 * Exposes the vertex format table to scripts. A script calls begin, then the add functions in the
 * order the elements lie in the vertex, then end, which returns the id. The add functions append
 * through AddNamed, which raises a script error when no format is open or the format is full.
 * InitVertexFormatFunctions registers the table that pairs script names with these functions.
 */
#include "render/VertexFormatBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "render/VertexFormat.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

namespace {

// The named add routines: the message carries the routine's own name.
void AddNamed(const char* name, int32_t type, int32_t usage)
{
    // Tested first because VertexFormat_NextBit is also 0 when no format is open, which would
    // report the wrong error.
    if (!VertexFormat_Open()) {
        VM_ThrowError("%s(): haven't started a new format.", name);
        return;
    }
    if (VertexFormat_NextBit() == 0) {
        VM_ThrowError("%s(): Too many elements", name);
        return;
    }
    VertexFormat_Append(type, usage);
}

} // namespace

void F_VertexFormatBegin(BUILTIN_ARGS)
{
    // The result stays -1 on success too; the id comes from vertex_format_end.
    Builtin_SetReal(result, -1.0);
    if (argc != 0) {
        VM_ThrowErrorText("vertex_format_begin(): Illegal argument count");
        return;
    }
    if (!VertexFormat_Begin())
        VM_ThrowErrorText("vertex_format_begin(): Can't start a new format, still creating another one.");
}

void F_VertexFormatDelete(BUILTIN_ARGS)
{
    // An unknown id raises no error here, but the pending batch is submitted even then.
    VertexFormat_Delete(Arg_GetUInt32(args, 0));
}

void F_VertexFormatEnd(BUILTIN_ARGS)
{
    // Tested here so that the script gets an error and not the -1 of VertexFormat_End.
    if (!VertexFormat_Open()) {
        VM_ThrowErrorText("vertex_format_end(): Can't end format, you haven't started one yet.");
        return;
    }
    Builtin_SetReal(result, static_cast<double>(VertexFormat_End()));
}

void F_VertexFormatAddPosition(BUILTIN_ARGS)
{
    AddNamed("vertex_format_add_position", VET_Float2, VU_Position);
}

void F_VertexFormatAddPosition3D(BUILTIN_ARGS)
{
    AddNamed("vertex_format_add_position_3d", VET_Float3, VU_Position);
}

void F_VertexFormatAddColour(BUILTIN_ARGS)
{
    AddNamed("vertex_format_add_colour", VET_Colour, VU_Colour);
}

void F_VertexFormatAddNormal(BUILTIN_ARGS)
{
    AddNamed("vertex_format_add_normal", VET_Float3, VU_Normal);
}

void F_VertexFormatAddTextcoord(BUILTIN_ARGS)
{
    AddNamed("vertex_format_add_textcoord", VET_Float2, VU_TexCoord);
}

// Checks the open format and the element limit like the named routines do, so that no
// element is ever written into a missing format.
void F_VertexFormatAddCustom(BUILTIN_ARGS)
{
    int32_t type = Arg_GetInt32(args, 0);
    int32_t usage = Arg_GetInt32(args, 1);
    // Arguments are checked before the open format, so a bad type is reported even when no format
    // has been started.
    if (type < VET_Float1 || type > VET_UByte4) {
        VM_ThrowErrorText("vertex_format_add_custom(): illegal types");
        return;
    }
    if (usage < VU_Position || usage > VU_Sample) {
        VM_ThrowErrorText("vertex_format_add_custom(): illegal usage");
        return;
    }
    // Blend weights and indices are stored as texture coordinates: they get the TEXCOORD semantic,
    // share its index count and set 16 in the usage mask, not 32 or 64.
    if (usage == VU_BlendWeight || usage == VU_BlendIndices) usage = VU_TexCoord;
    AddNamed("vertex_format_add_custom", type, usage);
}

const BuiltinTableEntry* VertexFormat_BuiltinTable(size_t* count)
{
    // Two spellings can lead to one function, so an error from vertex_format_add_color names
    // vertex_format_add_colour.
    static const BuiltinTableEntry table[] = {
        {"vertex_format_begin", F_VertexFormatBegin, 0, 1, BUILTIN_OWN_COUNT_TEXT},
        {"vertex_format_delete", F_VertexFormatDelete, 1},
        {"vertex_format_end", F_VertexFormatEnd, 0},
        {"vertex_format_add_position", F_VertexFormatAddPosition, 0},
        {"vertex_format_add_position_3d", F_VertexFormatAddPosition3D, 0},
        {"vertex_format_add_colour", F_VertexFormatAddColour, 0},
        {"vertex_format_add_color", F_VertexFormatAddColour, 0},
        {"vertex_format_add_normal", F_VertexFormatAddNormal, 0},
        {"vertex_format_add_textcoord", F_VertexFormatAddTextcoord, 0},
        {"vertex_format_add_texcoord", F_VertexFormatAddTextcoord, 0},
        {"vertex_format_add_custom", F_VertexFormatAddCustom, 2},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

void InitVertexFormatFunctions()
{
    size_t count = 0;
    const BuiltinTableEntry* table = VertexFormat_BuiltinTable(&count);
    Code_Function_AddTable(table, count);
}
