/*
 * Turns script calls into calls on the GIF recorder, fetching arguments by position and handing
 * back a number. The index that gif_open returns goes to gif_add_surface for the frames and then
 * to one of the two saves, either of which ends the recording and gives up the index. A table
 * pairs the script names with the routines, and the binder walks it to install them.
 */
#include "graphics/GifBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/RunTimeError.h"
#include "graphics/GifRecording.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

namespace {

void F_GifOpen(BUILTIN_ARGS)
{
    if (argc < 2) {
        VM_ThrowError("gif_open: must specify dimensions for gif");
        return;
    }
    int32_t width = Arg_GetInt32(args, 0), height = Arg_GetInt32(args, 1);
    // The background becomes an index into the fixed palette: pure red, 255, gives 7 * 32 = 224.
    int32_t background = argc >= 3 ? Gif_PaletteEntry(static_cast<uint32_t>(Arg_GetInt32(args, 2))) : 0;
    Builtin_SetReal(result, Gif_Open(width, height, background));
}

void F_GifAddSurface(BUILTIN_ARGS)
{
    // Set first so that the BadGif and TooSmall exits leave -1 behind.
    Builtin_SetReal(result, -1);
    int32_t gif = Arg_GetInt32(args, 0), surface = Arg_GetInt32(args, 1), delay = Arg_GetInt32(args, 2);
    int32_t x = 0, y = 0;
    if (argc >= 5) {
        x = Arg_GetInt32(args, 3);
        y = Arg_GetInt32(args, 4);
    }
    // The quantisation argument only chooses between the fixed palette (0) and a learned one (any other).
    bool learned = argc < 6 || Arg_GetInt32(args, 5) != 0;
    switch (Gif_AddSurface(gif, surface, delay, x, y, learned)) {
    case GifAddResult::BadGif:
        return;
    case GifAddResult::TooSmall:
        VM_ThrowError("Gif too small");
        return;
    case GifAddResult::Added:
    case GifAddResult::Unreadable:
        Builtin_SetReal(result, 0);
        return;
    }
}

void F_GifSave(BUILTIN_ARGS)
{
    int32_t gif = Arg_GetInt32(args, 0);
    const char* name = Arg_GetString(args, 1);
    // A result of -1 means that the index named no open GIF; a failure while writing still gives
    // 0.
    Builtin_SetReal(result, Gif_SaveFile(gif, name) ? 0 : -1);
}

void F_GifSaveBuffer(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Gif_Finish(Arg_GetInt32(args, 0)));
}

} // namespace

const BuiltinTableEntry* Graphics_GifBuiltinTable(size_t* count)
{
    static const BuiltinTableEntry table[] = {
        {"gif_add_surface", F_GifAddSurface, 3},
        {"gif_save", F_GifSave, 2},
        {"gif_save_buffer", F_GifSaveBuffer, 1},
        {"gif_open", F_GifOpen, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

void BindGifFunctions()
{
    size_t count = 0;
    const BuiltinTableEntry* table = Graphics_GifBuiltinTable(&count);
    for (size_t i = 0; i < count; ++i)
        Code_Function_Replace(table[i].name, table[i].routine);
}
