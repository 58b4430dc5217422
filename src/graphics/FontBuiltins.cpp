/*
 * Gives scripts access to the font table: each handler reads its arguments, calls the matching
 * Font_ function and writes the outcome into result. A table pairs the script names with the
 * handlers and is handed out through Graphics_FontResourceTable. Two further functions, exported
 * on their own, return structs describing a whole font or the place of one glyph. Getters answer a
 * missing font with a neutral value, while adding from a missing sprite, replacing and deleting
 * raise a script error.
 */
#include "graphics/FontBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"
#include "graphics/Font.h"
#include "graphics/SpriteTable.h"
#include "library/Utf8.h"
#include "render/TextureTable.h"
#include "script/BuiltinResults.h"
#include "script/EntryPoints.h"

namespace {

int32_t I(RValue* a, int i)
{
    return Arg_GetInt32(a, i);
}

// Glyph positions count from the font's page entry when it has one.
void EntryOrigin(const CFontQM& font, int32_t* x, int32_t* y)
{
    *x = font.m_entry ? font.m_entry->sourceX : 0;
    *y = font.m_entry ? font.m_entry->sourceY : 0;
}

// The glyph's description for font_get_info.
void AddGlyphMember(ZBObjectBase* glyphs, const CFontQM& font, const FontGlyph* g)
{
    // A 16-bit character needs at most three UTF-8 bytes, so the zeroed buffer always ends the
    // text used as the member name.
    char name[5] = {};
    char* cursor = name;
    UTF8_EncodeChar(&cursor, g->character);
    RValue member = RValue_MakeUndefined();
    ZBObjectBase* o = Graphics_NewStruct(member);
    // For a sprite font the w field holds the frame number, so "char" is the frame and the other
    // members are omitted.
    if (font.IsSpriteFont()) {
        o->AddInt("char", g->w, 0);
    } else {
        int32_t ox = 0, oy = 0;
        EntryOrigin(font, &ox, &oy);
        o->AddInt("char", g->character, 0);
        // Positions are reported on the texture page: a glyph at 4, 6 in an entry whose source
        // starts at 100, 50 is given as 104, 56.
        o->AddInt("x", g->x + ox, 0);
        o->AddInt("y", g->y + oy, 0);
        o->AddInt("w", g->w, 0);
        o->AddInt("h", g->h, 0);
        o->AddInt("shift", g->shift, 0);
        o->AddInt("offset", g->offset, 0);
        // The pairs become one flat array of preceding character and amount in turn, so three
        // pairs give six numbers. Without kerning the member is absent.
        if (g->kerningCount > 0) {
            RValue pairs = RValue_MakeUndefined();
            RValue_MakeNewArray(&pairs);
            const int16_t* k = g->Kerning();
            for (int32_t i = 0; i < g->kerningCount * 2; ++i) {
                RValue v = RValue_MakeReal(k[i]);
                RValue_SetArrayElement(&pairs, &v, nullptr, i);
            }
            o->AddValue("kerning", &pairs, 0);
            RValue_Free(&pairs);
        }
    }
    glyphs->AddValue(name, &member, 0);
    RValue_Free(&member);
}

void F_FontExists(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Font_Exists(I(args, 0)) ? 1 : 0);
}
// A missing font gives the text "<undefined>" from Font_GetName.
void F_FontGetName(BUILTIN_ARGS)
{
    Builtin_SetText(result, Font_GetName(I(args, 0)));
}
// The name stored in the font itself, not its resource name; for a sprite font that is the
// sprite's name. A missing font gives empty text.
void F_FontGetFontName(BUILTIN_ARGS)
{
    const CFontQM* f = Font_Get(I(args, 0));
    Builtin_SetText(result, f ? f->m_name : std::string());
}
// A missing font reports size 0, whereas the first and last character getters report -1.
void F_FontGetSize(BUILTIN_ARGS)
{
    const CFontQM* f = Font_Get(I(args, 0));
    Builtin_SetReal(result, f ? f->m_size : 0);
}
void F_FontGetBold(BUILTIN_ARGS)
{
    const CFontQM* f = Font_Get(I(args, 0));
    Builtin_SetReal(result, f && f->m_bold ? 1 : 0);
}
void F_FontGetItalic(BUILTIN_ARGS)
{
    const CFontQM* f = Font_Get(I(args, 0));
    Builtin_SetReal(result, f && f->m_italic ? 1 : 0);
}
void F_FontGetFirst(BUILTIN_ARGS)
{
    const CFontQM* f = Font_Get(I(args, 0));
    Builtin_SetReal(result, f ? static_cast<double>(f->m_first) : -1);
}
void F_FontGetLast(BUILTIN_ARGS)
{
    const CFontQM* f = Font_Get(I(args, 0));
    Builtin_SetReal(result, f ? f->m_last : -1);
}
// Affects fonts added from files afterwards; Font_Add reads the setting when it loads.
void F_FontAddEnableAa(BUILTIN_ARGS)
{
    Font_SetAddAntialias(Arg_GetBool(args, 0));
}
void F_FontAddGetEnableAa(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Font_GetAddAntialias() ? 1 : 0);
}
// Gives the new font's index, or -1 when the file cannot be loaded.
void F_FontAdd(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Font_Add(Arg_GetString(args, 0), Arg_GetFloat(args, 1), Arg_GetBool(args, 2),
                                     Arg_GetBool(args, 3), I(args, 4), I(args, 5)));
}
void F_FontAddSprite(BUILTIN_ARGS)
{
    // The sprite is tested here to raise an error. A sprite that exists but cannot make a font
    // gives -1 without one.
    if (!Sprite_Exists(I(args, 0))) {
        Builtin_SetReal(result, -1);
        VM_ThrowErrorText("Trying to create font from non-existing sprite.");
    }
    // The second argument is the code point of frame 0, and the following frames take the
    // following code points.
    Builtin_SetReal(result,
                    Font_AddSprite(I(args, 0), static_cast<uint32_t>(I(args, 1)), Arg_GetBool(args, 2), I(args, 3)));
}
void F_FontAddSpriteExt(BUILTIN_ARGS)
{
    if (!Sprite_Exists(I(args, 0))) {
        Builtin_SetReal(result, -1);
        VM_ThrowErrorText("Trying to create font from non-existing sprite.");
    }
    Builtin_SetReal(result, Font_AddSpriteExt(I(args, 0), Arg_GetString(args, 1), Arg_GetBool(args, 2), I(args, 3)));
}
// The checks of both replacing forms: the font, then the sprite.
bool CanReplace(RValue& result, RValue* args)
{
    // The font is tested first, so with both missing the error names the font. Only the sprite
    // case writes 0 into result before raising.
    if (!Font_Exists(I(args, 0))) VM_ThrowErrorText("Trying to replace non-existing font.");
    if (!Sprite_Exists(I(args, 1))) {
        Builtin_SetReal(result, 0);
        VM_ThrowErrorText("Trying to replace font from non-existing sprite.");
    }
    return true;
}
void F_FontReplaceSprite(BUILTIN_ARGS)
{
    CanReplace(result, args);
    // The index stays the same on success, so scripts holding it draw with the new glyphs.
    Builtin_SetReal(result, Font_ReplaceSprite(I(args, 0), I(args, 1), static_cast<uint32_t>(I(args, 2)),
                                               Arg_GetBool(args, 3), I(args, 4))
                                ? 1
                                : 0);
}
void F_FontReplaceSpriteExt(BUILTIN_ARGS)
{
    CanReplace(result, args);
    Builtin_SetReal(
        result, Font_ReplaceSpriteExt(I(args, 0), I(args, 1), Arg_GetString(args, 2), Arg_GetBool(args, 3), I(args, 4))
                    ? 1
                    : 0);
}
void F_FontDelete(BUILTIN_ARGS)
{
    // Deleting the same index twice raises this error, as the first deletion leaves the slot
    // empty.
    if (!Font_Exists(I(args, 0))) VM_ThrowErrorText("Trying to delete non-existing font.");
    Builtin_SetReal(result, Font_Delete(I(args, 0)) ? 1 : 0);
}

// The last column is the argument count and must cover the highest index the handler reads:
// font_add reads arguments 0 to 5, hence 6.
const BuiltinTableEntry kFontResourceTable[] = {
    {"font_exists", F_FontExists, 1},
    {"font_get_name", F_FontGetName, 1},
    {"font_get_fontname", F_FontGetFontName, 1},
    {"font_get_size", F_FontGetSize, 1},
    {"font_get_bold", F_FontGetBold, 1},
    {"font_get_italic", F_FontGetItalic, 1},
    {"font_get_first", F_FontGetFirst, 1},
    {"font_get_last", F_FontGetLast, 1},
    {"font_add_enable_aa", F_FontAddEnableAa, 1},
    {"font_add_get_enable_aa", F_FontAddGetEnableAa, 0},
    {"font_add", F_FontAdd, 6},
    {"font_add_sprite", F_FontAddSprite, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4},
    {"font_replace_sprite", F_FontReplaceSprite, 5},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5},
    {"font_delete", F_FontDelete, 1},
};

} // namespace

// Releases what the value held, then makes it a new struct. The returned pointer belongs to the
// value and is good only as long as the value keeps the struct.
ZBObjectBase* Graphics_NewStruct(RValue& value)
{
    RValue_Free(&value);
    RValue_InitNewObject(&value);
    return value.obj;
}

void Builtin_FontGetInfo(BUILTIN_ARGS)
{
    const CFontQM* f = Font_Get(I(args, 0));
    // For a missing font result is left as the caller set it.
    if (!f) return;
    ZBObjectBase* info = Graphics_NewStruct(result);
    info->AddInt("ascenderOffset", f->m_ascenderOffset, 0);
    info->AddReal("size", f->m_size, 0);
    info->AddInt("spriteIndex", f->m_spriteIndex, 0);
    // With a page entry this is the entry's texture, otherwise the font's own texture index, which
    // is -1 for a sprite font.
    info->AddInt("texture", f->m_entry ? f->m_entry->texture : f->m_texture, 0);
    info->AddString("name", f->m_name.c_str(), 0);
    info->AddBool("bold", f->m_bold ? 1 : 0, 0);
    info->AddBool("italic", f->m_italic ? 1 : 0, 0);
    RValue glyphs = RValue_MakeUndefined();
    ZBObjectBase* table = Graphics_NewStruct(glyphs);
    // Walks the records directly, not through GetGlyph, so listing a font-file font renders
    // nothing; glyphs not yet in the cache still carry their -1 positions.
    for (const FontGlyph* g : f->m_glyphs)
        AddGlyphMember(table, *f, g);
    info->AddValue("glyphs", &glyphs, 0);
    RValue_Free(&glyphs);
}

// Looks the character up through GetGlyph, which renders a font-file glyph if needed, so the
// position returned is one the glyph occupies now. A character the font lacks yields the place of
// the substitute glyph.
void Builtin_FontCacheGlyph(BUILTIN_ARGS)
{
    const CFontQM* f = Font_Get(I(args, 0));
    if (!f) VM_ThrowErrorText("trying to get texture from non-existing font");
    const FontGlyph* g = f->GetGlyph(static_cast<uint32_t>(I(args, 1)));
    // Neither the character nor the substitute exists, so result stays as it was.
    if (!g) return;
    int32_t ox = 0, oy = 0;
    EntryOrigin(*f, &ox, &oy);
    ZBObjectBase* o = Graphics_NewStruct(result);
    o->AddInt("x", g->x + ox, 0);
    o->AddInt("y", g->y + oy, 0);
}

// The count is derived from the array's size, so a row added to the table is included without
// further change.
const BuiltinTableEntry* Graphics_FontResourceTable(size_t* count)
{
    *count = sizeof kFontResourceTable / sizeof kFontResourceTable[0];
    return kFontResourceTable;
}
