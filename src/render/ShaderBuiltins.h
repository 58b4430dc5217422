// The shader_* built-ins and the texture-stage built-ins: thin shells over the shader table,
// shader selection and the uniform writers; and the direct-call forms compiled scripts use.
#pragma once

#include "script/BuiltinTable.h"

const BuiltinTableEntry* Shader_BuiltinTable(size_t* count);
// Registers the table with the built-in registry.
void InitShaderFunctions();

// Direct-call forms.
void Graphics_ShaderSet(int32_t index);
void Graphics_ShaderReset();
void Graphics_ShaderSetUniformF(int32_t argc, const RValue* args);

void F_ShaderSet(BUILTIN_ARGS);
void F_ShaderGetName(BUILTIN_ARGS);
void F_ShaderReset(BUILTIN_ARGS);
void F_ShaderCurrent(BUILTIN_ARGS);
void F_ShaderGetUniform(BUILTIN_ARGS);
void F_ShaderGetSamplerIndex(BUILTIN_ARGS);
void F_ShaderSetUniformI(BUILTIN_ARGS);
void F_ShaderSetUniformIArray(BUILTIN_ARGS);
void F_ShaderSetUniformF(BUILTIN_ARGS);
void F_ShaderSetUniformFArray(BUILTIN_ARGS);
void F_ShaderSetUniformMatrix(BUILTIN_ARGS);
void F_ShaderSetUniformMatrixArray(BUILTIN_ARGS);
void F_ShaderIsCompiled(BUILTIN_ARGS);
void F_ShadersAreSupported(BUILTIN_ARGS);
void F_TextureSetStage(BUILTIN_ARGS);
void F_TextureGetTexelWidth(BUILTIN_ARGS);
void F_TextureGetTexelHeight(BUILTIN_ARGS);
