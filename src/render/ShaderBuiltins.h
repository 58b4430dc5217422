// The shader_* built-ins and the texture-stage built-ins: thin shells over the shader table,
// shader selection and the uniform writers; and the direct-call forms compiled scripts use.
#pragma once

#include "render/BuiltinTableEntry.h"

const BuiltinTableEntry* Shader_BuiltinTable(size_t* count);
// Registers the table with the built-in registry.
void InitShaderFunctions();

// Direct-call forms.
void Graphics_ShaderSet(int32_t index);
void Graphics_ShaderReset();
void Graphics_ShaderSetUniformF(int32_t argc, const RValue* args);

void F_ShaderSet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ShaderGetName(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ShaderReset(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ShaderCurrent(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ShaderGetUniform(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ShaderGetSamplerIndex(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ShaderSetUniformI(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ShaderSetUniformIArray(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ShaderSetUniformF(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ShaderSetUniformFArray(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ShaderSetUniformMatrix(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ShaderSetUniformMatrixArray(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ShaderIsCompiled(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ShadersAreSupported(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TextureSetStage(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TextureGetTexelWidth(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TextureGetTexelHeight(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
