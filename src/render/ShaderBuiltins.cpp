/*
 * Script-callable functions that select shaders, look up and write their uniforms, and bind
 * textures to stages. Each call turns its script arguments into shader pointers, texture pointers
 * or plain numbers and hands them to the shader table and writers. Built-ins that can fail store a
 * default result first, so a raised error still leaves a defined value. Uniform writes reach the
 * applied shader, so the writers first flush batched vertices and apply a waiting selection.
 * Registration passes one static table to the built-in registry.
 */
#include "render/ShaderBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "render/MatrixStore.h"
#include "render/PlatformTextures.h"
#include "render/Shaders.h"
#include "render/TexturePageEntry.h"
#include "render/TextureTable.h"
#include "render/VertexBuilder.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

#include <vector>

namespace {

// The shader of a script handle: -1 is none (ok, null); an index outside the table raises
// "Illegal shader handle" and gives false.
bool ShaderArg(int32_t index, CShader** out)
{
    *out = nullptr;
    if (index == -1) return true;
    CShader* s = Shader_Get(index);
    if (!s) {
        VM_ThrowErrorText("Illegal shader handle");
        return false;
    }
    *out = s;
    return true;
}

// A shader argument that must name a shader of the table.
CShader* ExistingShaderArg(const RValue* args, int index)
{
    // Unlike ShaderArg, -1 gets no special treatment: Shader_Get returns null for it, so it raises
    // like any other bad index.
    int32_t i = Arg_GetInt32(args, index);
    CShader* s = Shader_Get(i);
    if (!s) VM_ThrowErrorText("Illegal shader handle");
    return s;
}

// Uniform writers write to the shader that draws next.
void ApplyPending()
{
    // Vertices already batched must be drawn with the old uniform values, so they go out before
    // anything is written.
    VertexBuilder_Flush();
    // The writers address the applied shader, not the requested one; without this step a value
    // could land in the shader being replaced.
    if (Shader_Pending()) Shader_Apply();
}

// Returns a borrowed pointer to the array, or null once the error has been raised, in which case
// the caller must stop.
const RefDynamicArrayOfRValue* ArrayArg(const RValue* args, int index)
{
    const RValue& v = args[index];
    if (RValue_Kind(&v) != KIND_ARRAY || v.arr == nullptr) {
        VM_ThrowErrorText("Illegal argument type");
        return nullptr;
    }
    return v.arr;
}

// The texture of a texture argument: -1 and unloaded table slots give none (ok); a page entry
// gives its texture when loaded; any other number is refused without being followed.
enum class TextureArg
{
    None,
    Texture,
    EntryNotLoaded,
    Illegal,
};
TextureArg ResolveTexture(int64_t handle, GRTexture** out)
{
    *out = nullptr;
    int32_t index = -1;
    const TexturePageEntry* entry = nullptr;
    switch (TextureHandle_Classify(handle, &index, &entry)) {
    case TextureHandleKind::None:
        return TextureArg::None;
    case TextureHandleKind::Index:
        *out = Texture_GetGRTexture(index);
        return TextureArg::Texture;
    case TextureHandleKind::Entry:
        *out = Texture_GetGRTexture(index);
        // A null here means the entry is valid but its texture is not loaded, which callers treat
        // differently from having no texture.
        return *out ? TextureArg::Texture : TextureArg::EntryNotLoaded;
    case TextureHandleKind::Illegal:
        // A number inside the table range that was still classified as illegal is an empty slot.
        // With a table of 10, handle 7 gives None while handle 10 gives Illegal.
        if (handle >= 0 && handle < Texture_Count()) return TextureArg::None;
        return TextureArg::Illegal;
    }
    return TextureArg::Illegal;
}

// Gives 1 / size, so a texture 256 wide yields 0.00390625. The result stays 1.0 when there is no
// texture, the entry is not loaded or the size is not positive.
void TexelSize(RValue& result, const RValue* args, bool width)
{
    Builtin_SetReal(result, 1.0);
    GRTexture* t = nullptr;
    TextureArg kind = ResolveTexture(Arg_GetNumberOrPointer(args, 0), &t);
    if (kind == TextureArg::Illegal) {
        VM_ThrowErrorText("Illegal texture supplied.");
        return;
    }
    if (!t) return;
    int32_t size = width ? t->width : t->height;
    if (size > 0) Builtin_SetReal(result, 1.0 / static_cast<double>(size));
}

} // namespace

// ---- selection ----------------------------------------------------------------------------------

void Graphics_ShaderSet(int32_t index)
{
    // An illegal index returns before Shader_Request, so the current selection is kept. Index -1
    // passes with a null pointer and selects no shader.
    CShader* s = nullptr;
    if (!ShaderArg(index, &s)) return;
    Shader_Request(s);
    // Applied at once, but only if the request differs from the applied shader; setting the same
    // shader twice costs no flush here.
    if (Shader_Pending()) Shader_Apply();
}

void Graphics_ShaderReset()
{
    // The flush happens even when no shader is selected, unlike in Graphics_ShaderSet.
    VertexBuilder_Flush();
    if (Shader_Requested()) Shader_Request(nullptr);
    if (Shader_Pending()) Shader_Apply();
}

void F_ShaderSet(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
    Graphics_ShaderSet(Arg_GetInt32(args, 0));
}

void F_ShaderReset(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
    Graphics_ShaderReset();
}

void F_ShaderCurrent(BUILTIN_ARGS)
{
    // Reports the requested shader, which may not be applied yet, and -1 when there is none.
    CShader* s = Shader_Requested();
    Builtin_SetReal(result, s ? s->index : -1);
}

// ---- queries ------------------------------------------------------------------------------------

void F_ShaderGetName(BUILTIN_ARGS)
{
    // The old value is released before being overwritten, and undefined is what remains if the
    // index is refused.
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    int32_t index = Arg_GetInt32(args, 0);
    // Checked separately because Shader_GetName returns "<undefined>" both for a missing shader
    // and for one without a name.
    if (!Shader_Exists(index)) {
        VM_ThrowError("Illegal shader index %d", index);
        return;
    }
    RValue_SetString(&result, Shader_GetName(index));
}

void F_ShaderGetUniform(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    CShader* s = ExistingShaderArg(args, 0);
    if (!s) return;
    // The handle is a position in this shader's own uniform list, so it means nothing for another
    // shader. An unknown name gives -1, which the writers later ignore.
    Builtin_SetReal(result, GRShaderProgram_FindUniform(s, Arg_GetString(args, 1)));
}

void F_ShaderGetSamplerIndex(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    CShader* s = ExistingShaderArg(args, 0);
    if (!s) return;
    // This is the sampler's register rather than its position in the list, or -1 if the name is
    // unknown.
    Builtin_SetReal(result, GRShaderProgram_FindSampler(s, Arg_GetString(args, 1)));
}

void F_ShaderIsCompiled(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
    CShader* s = ExistingShaderArg(args, 0);
    if (!s) return;
    Builtin_SetReal(result, s->hasError ? 0.0 : 1.0);
}

void F_ShadersAreSupported(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 1.0);
}

// ---- uniform writers ----------------------------------------------------------------------------

void Graphics_ShaderSetUniformF(int32_t argc, const RValue* args)
{
    ApplyPending();
    if (argc < 1) return;
    int32_t handle = RValue_ToInt32(&args[0]);
    double v[4] = {};
    // The first argument is the handle, so argc 3 gives two values and argc 8 is cut to four, the
    // size of v.
    int32_t n = argc - 1 > 4 ? 4 : argc - 1;
    for (int32_t i = 0; i < n; ++i)
        v[i] = RValue_ToReal(&args[i + 1]);
    Shader_SetUniformFloats(handle, n, v);
}

namespace {

// The uniform handle and up to four values after it, handed to the writer.
void WriteUniformArgs(int32_t argc, const RValue* args, bool (*write)(int32_t, int32_t, const double*))
{
    // Runs before the argument count is checked, so even a call without arguments flushes and
    // applies.
    ApplyPending();
    if (argc < 1) return;
    int32_t handle = Arg_GetInt32(args, 0);
    double v[4] = {};
    int32_t n = argc - 1 > 4 ? 4 : argc - 1;
    for (int32_t i = 0; i < n; ++i)
        v[i] = Arg_GetReal(args, i + 1);
    // Both writers take doubles, which lets one function serve floats and ints; the conversion
    // happens inside the writer. Its false return is dropped, so an unknown handle is silently
    // ignored.
    write(handle, n, v);
}

} // namespace

void F_ShaderSetUniformF(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
    WriteUniformArgs(argc, args, Shader_SetUniformFloats);
}

void F_ShaderSetUniformI(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
    WriteUniformArgs(argc, args, Shader_SetUniformInts);
}

// The array forms: the array's elements read as floats or ints and written to the uniform.
template <typename T, T (*Read)(const RValue*, int), bool (*Write)(int32_t, int32_t, const T*)>
void SetUniformArray(RValue& result, RValue* args)
{
    Builtin_SetReal(result, 0.0);
    // The type is checked before ApplyPending, so a wrong argument neither flushes nor changes the
    // applied shader.
    const RefDynamicArrayOfRValue* arr = ArrayArg(args, 1);
    if (!arr) return;
    ApplyPending();
    int32_t handle = Arg_GetInt32(args, 0);
    if (arr->m_length <= 0) {
        VM_ThrowErrorText("Illegal array count");
        return;
    }
    // Script elements are RValues, while the writer needs packed values of type T. Converting them
    // all first also means nothing is written until every element has been read.
    std::vector<T> values(static_cast<size_t>(arr->m_length));
    for (int32_t i = 0; i < arr->m_length; ++i)
        values[i] = Read(arr->m_elements, i);
    Write(handle, arr->m_length, values.data());
}

void F_ShaderSetUniformFArray(BUILTIN_ARGS)
{
    SetUniformArray<float, Arg_GetFloat, Shader_SetUniformFloatArray>(result, args);
}

void F_ShaderSetUniformIArray(BUILTIN_ARGS)
{
    SetUniformArray<int32_t, Arg_GetInt32, Shader_SetUniformIntArray>(result, args);
}

void F_ShaderSetUniformMatrix(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
    ApplyPending();
    int32_t handle = Arg_GetInt32(args, 0);
    Matrix44 world;
    // The script passes only the handle; the value comes from the current world matrix.
    GR_GetMatrix(MATRIX_WORLD, &world);
    Shader_SetUniformMatrices(handle, 1, world.m);
}

void F_ShaderSetUniformMatrixArray(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
    const RefDynamicArrayOfRValue* arr = ArrayArg(args, 1);
    if (!arr) return;
    ApplyPending();
    int32_t handle = Arg_GetInt32(args, 0);
    if (arr->m_length < 16) {
        VM_ThrowErrorText("Illegal array count");
        return;
    }
    // Only whole matrices are sent: 40 elements give 2 matrices from the first 32, and the last 8
    // are ignored. Fewer than 16 raise the error above.
    int32_t matrices = arr->m_length / 16;
    std::vector<float> values(static_cast<size_t>(matrices) * 16);
    for (int32_t i = 0; i < matrices * 16; ++i)
        values[i] = Arg_GetFloat(arr->m_elements, i);
    Shader_SetUniformMatrices(handle, matrices, values.data());
}

// ---- textures -----------------------------------------------------------------------------------

void F_TextureSetStage(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
    // Batched vertices were queued for the texture now on the stage, so they are drawn before it
    // changes.
    VertexBuilder_Flush();
    int32_t stage = Arg_GetInt32(args, 0);
    GRTexture* t = nullptr;
    switch (ResolveTexture(Arg_GetNumberOrPointer(args, 1), &t)) {
    case TextureArg::None:
        GR_Texture_Set(stage, nullptr);
        break;
    case TextureArg::Texture:
        GR_Texture_Set(stage, t);
        break;
    case TextureArg::EntryNotLoaded:
        // The stage keeps whatever was bound before, whereas None clears it.
        break;
    case TextureArg::Illegal:
        VM_ThrowErrorText("Illegal texture supplied.");
        break;
    }
}

void F_TextureGetTexelWidth(BUILTIN_ARGS)
{
    TexelSize(result, args, true);
}

void F_TextureGetTexelHeight(BUILTIN_ARGS)
{
    TexelSize(result, args, false);
}

// ---- registration -------------------------------------------------------------------------------

const BuiltinTableEntry* Shader_BuiltinTable(size_t* count)
{
    // The number is the argument count; the two entries with -1 are the writers that work from
    // argc. The table is static, so the returned pointer stays valid after the call.
    static const BuiltinTableEntry table[] = {
        {"shader_set", F_ShaderSet, 1},
        {"shader_get_name", F_ShaderGetName, 1},
        {"shader_reset", F_ShaderReset, 0},
        {"shader_current", F_ShaderCurrent, 0},
        {"shader_get_uniform", F_ShaderGetUniform, 2},
        {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2},
        {"shader_set_uniform_i", F_ShaderSetUniformI, -1},
        {"shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2},
        {"shader_set_uniform_f", F_ShaderSetUniformF, -1},
        {"shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2},
        {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1},
        {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2},
        {"shader_is_compiled", F_ShaderIsCompiled, 1},
        {"shaders_are_supported", F_ShadersAreSupported, 0},
        {"texture_set_stage", F_TextureSetStage, 2},
        {"texture_get_texel_width", F_TextureGetTexelWidth, 1},
        {"texture_get_texel_height", F_TextureGetTexelHeight, 1},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

void InitShaderFunctions()
{
    size_t count = 0;
    const BuiltinTableEntry* table = Shader_BuiltinTable(&count);
    Code_Function_AddTable(table, count);
}
