/*
 * Runs a shader over the current surface target when a layer ends. The constructor publishes
 * native callbacks as members, so a filter is called just like a script struct, and looks up the
 * shader's handles once. Step keeps the clock; ApplyFilter draws the target through the shader
 * into a work surface and copies the result back, feeding parameters from the host's own members.
 * Cleanup releases the work surface, which the next pass creates again.
 */
#include "render/FilterHost.h"

#include "core/CScriptRef.h"
#include "core/GCHeap.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/Timing.h"
#include "render/EffectRegistry.h"
#include "render/Effects.h"
#include "render/GRDevice.h"
#include "render/Matrix44.h"
#include "render/MatrixStore.h"
#include "render/PlatformTextures.h"
#include "render/RenderStateManager.h"
#include "render/Shaders.h"
#include "render/Surfaces.h"
#include "render/VertexBuilder.h"
#include "render/View2D.h"

#include <string>

namespace {

ZBObjectBase* g_filterHostPrototype = nullptr;

FilterHost* HostOf(CInstance* self)
{
    // Script code can call these members with any self, so the kind is checked before the cast;
    // another self makes the callback do nothing.
    ZBObjectBase* object = AsObjectArg(self);
    return object != nullptr && object->m_kind == OBJECT_KIND_FILTERHOST ? static_cast<FilterHost*>(object) : nullptr;
}

void FilterHost_CleanupMember(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    if (FilterHost* host = HostOf(self)) host->Cleanup();
}

void FilterHost_StepMember(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    if (FilterHost* host = HostOf(self)) host->Step();
}

void FilterHost_LayerBeginMember(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // No drawing happens here: the filter needs the layer's finished picture, so its work waits
    // for "layer_end".
    if (argc > 0) (void)RValue_ToInt32(&args[0]);
}

void FilterHost_LayerEndMember(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    if (argc > 0) (void)RValue_ToInt32(&args[0]);
    if (FilterHost* host = HostOf(self)) host->ApplyFilter();
}

void FilterHost_RoomStartMember(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

constexpr int32_t kDrawEvent = 8;

// Each matrix change is paired with a cull rect invalidation, as in the restore at the end of
// ApplyFilter. Keep the pairs together when adding a matrix.
void SetIdentityMatrices()
{
    const Matrix44 identity = Matrix44::Identity();
    GR_SetMatrix(MATRIX_WORLD, identity);
    Graphics_DirtyCullRect();
    GR_SetMatrix(MATRIX_VIEW, identity);
    Graphics_DirtyCullRect();
    GR_SetMatrix(MATRIX_PROJECTION, identity);
    Graphics_DirtyCullRect();
}

void SetPair(int32_t handle, double a, double b)
{
    const double values[2] = {a, b};
    Shader_SetUniformFloats(handle, 2, values);
}

// A side of 256 gives 0.00390625, the width of one texel in texture coordinates. Zero or a
// negative side gives 0 instead of a division by zero.
double Reciprocal(double side)
{
    return side > 0 ? 1.0 / side : 0.0;
}

} // namespace

void FilterHost_ForgetPrototype()
{
    // The object itself is not freed here; only the cached pointer shared by the hosts is dropped.
    g_filterHostPrototype = nullptr;
}

FilterHost::FilterHost(CShader* shader, EffectInfo* info) : ZBObjectBase(0, KIND_UNSET), m_shader(shader), m_info(info)
{
    GC_RegisterObject(this);
    m_kind = OBJECT_KIND_FILTERHOST;
    InitNativeClass(&g_filterHostPrototype, "FilterHost", "FilterHostPrototype", nullptr, 0);
    // "room_end" and "@@Dispose@@" share the cleanup routine. Running it twice does no harm,
    // because the first run resets the surface id to -1.
    const struct
    {
        const char* name;
        BuiltinRoutine routine;
        int32_t argc;
    } members[] = {
        {"cleanup", FilterHost_CleanupMember, 0},     {"step", FilterHost_StepMember, 0},
        {"layer_begin", FilterHost_LayerBeginMember, 1}, {"layer_end", FilterHost_LayerEndMember, 1},
        {"room_start", FilterHost_RoomStartMember, 0}, {"room_end", FilterHost_CleanupMember, 0},
        {"@@Dispose@@", FilterHost_CleanupMember, 0},
    };
    for (const auto& m : members)
        AddObject(m.name, CScriptRef_NewNative(m.routine, m.argc, false), 0);
    m_timeHandles[0] = GRShaderProgram_FindUniform(shader, "qm_vTime");
    m_timeHandles[1] = GRShaderProgram_FindUniform(shader, "qm_pTime");
    m_surfaceSizeHandle = GRShaderProgram_FindUniform(shader, "qm_pSurfaceDimensions");
    m_texelSizeHandle = GRShaderProgram_FindUniform(shader, "qm_pSurfaceTexelSize");
    m_cameraHandle = GRShaderProgram_FindUniform(shader, "qm_pCamOffset");
    ResolveParameterHandles();
}

FilterHost::~FilterHost() = default;

void FilterHost::Free(bool recycle)
{
    ZBObjectBase::Free(recycle);
    delete this;
}

void FilterHost::ThreadFree(bool recycle, GCReleaseRecord* record)
{
    ZBObjectBase::ThreadFree(recycle, record);
    delete this;
}

// The three lists run parallel to m_info->params, with -1 where nothing was looked up. A sampler
// "noise" also asks for "noiseDimensions" and "noiseTexelSize"; other types leave those two slots
// at -1.
void FilterHost::ResolveParameterHandles()
{
    const size_t n = m_info ? m_info->params.size() : 0;
    m_parameterHandles.assign(n, -1);
    m_dimensionHandles.assign(n, -1);
    m_texelHandles.assign(n, -1);
    for (size_t i = 0; i < n; ++i) {
        const EffectParamInfo& p = m_info->params[i];
        if (p.type == EFFECT_TYPE_SAMPLER) {
            m_parameterHandles[i] = GRShaderProgram_FindSampler(m_shader, p.name.c_str());
            m_dimensionHandles[i] = GRShaderProgram_FindUniform(m_shader, (p.name + "Dimensions").c_str());
            m_texelHandles[i] = GRShaderProgram_FindUniform(m_shader, (p.name + "TexelSize").c_str());
        } else {
            m_parameterHandles[i] = GRShaderProgram_FindUniform(m_shader, p.name.c_str());
        }
    }
}

void FilterHost::Cleanup()
{
    // The id -1 stands for no surface, and ApplyFilter takes it as the sign to create one.
    if (m_surface >= 0) Surface_Free(m_surface, false);
    m_surface = -1;
}

void FilterHost::Step()
{
    const int64_t now = Timing_Time();
    // The first call only records the start. Later calls measure from it rather than adding up
    // frames, so a skipped step loses no time: a start of 5000000 and a current time of 7500000
    // give 2500000, which reaches the shader as 2.5 seconds.
    if (m_firstStepTime < 0)
        m_firstStepTime = now;
    else
        m_elapsed = now - m_firstStepTime;
}

void FilterHost::SetParameterUniforms()
{
    if (m_info == nullptr) return;
    // The handle lists were sized at construction; the second bound keeps the loop inside them
    // should the description have grown since.
    for (size_t i = 0; i < m_info->params.size() && i < m_parameterHandles.size(); ++i) {
        const EffectParamInfo& p = m_info->params[i];
        bool found = false;
        // Members are read anew on each pass, so a value changed by a script shows at the next
        // draw. A parameter without a member is left unset.
        const RValue* member = Object_FindMemberIfPresent(this, p.name.c_str(), &found);
        if (!found || member == nullptr) continue;
        const int32_t handle = m_parameterHandles[i];
        // The stored member decides between array and single upload, not the declared size. The
        // array length is sent as it stands, and an array under a sampler parameter uploads
        // nothing.
        if (RValue_Kind(member) == KIND_ARRAY && member->arr != nullptr) {
            const RefDynamicArrayOfRValue* a = member->arr;
            if (p.type == EFFECT_TYPE_FLOAT) {
                std::vector<float> values(static_cast<size_t>(a->m_length));
                for (int32_t k = 0; k < a->m_length; ++k)
                    values[static_cast<size_t>(k)] = static_cast<float>(RValue_ToReal(&a->m_elements[k]));
                Shader_SetUniformFloatArray(handle, a->m_length, values.data());
            } else if (p.type == EFFECT_TYPE_INT || p.type == EFFECT_TYPE_BOOL) {
                std::vector<int32_t> values(static_cast<size_t>(a->m_length));
                for (int32_t k = 0; k < a->m_length; ++k)
                    values[static_cast<size_t>(k)] = RValue_ToInt32(&a->m_elements[k]);
                Shader_SetUniformIntArray(handle, a->m_length, values.data());
            }
            continue;
        }
        if (p.type == EFFECT_TYPE_FLOAT) {
            const double value = RValue_ToReal(member);
            Shader_SetUniformFloats(handle, 1, &value);
        } else if (p.type == EFFECT_TYPE_INT || p.type == EFFECT_TYPE_BOOL) {
            const double value = RValue_ToInt32(member);
            Shader_SetUniformInts(handle, 1, &value);
        } else if (p.type == EFFECT_TYPE_SAMPLER && Effects_Services().spriteTexture != nullptr) {
            GRTexture* texture = nullptr;
            int32_t w = 0, h = 0;
            // When the sprite gives no usable texture, the binding, size uniforms and sampler
            // states are all left alone.
            if (!Effects_Services().spriteTexture(RValue_ToInt32(member), &texture, &w, &h)) continue;
            // Vertices already queued belong to the textures bound so far, so they are drawn
            // before the binding changes.
            VertexBuilder_Flush();
            GR_Texture_Set(handle, texture);
            SetPair(m_dimensionHandles[i], w, h);
            SetPair(m_texelHandles[i], Reciprocal(w), Reciprocal(h));
            // The sampler handle doubles as the stage number. A missing sampler is -1, which would
            // become a huge stage once cast to unsigned.
            if (handle >= 0) {
                const uint32_t stage = static_cast<uint32_t>(handle);
                RenderStateManager::SetSamplerState(stage, 2, p.repeat ? 0 : 1);
                RenderStateManager::SetSamplerState(stage, 3, p.repeat ? 0 : 1);
                RenderStateManager::SetSamplerState(stage, 0, p.filter ? 1 : 0);
                RenderStateManager::SetSamplerState(stage, 1, p.filter ? 1 : 0);
            }
        }
    }
}

void FilterHost::ApplyFilter()
{
    // The event being performed (the error context records it for the event dispatch).
    if (g_ErrorContext.eventType != kDrawEvent || g_ErrorContext.eventNumber != 0) return;
    const int32_t source = Surface_GetTarget(0);
    // The filter needs a real surface to read from and write back to. The early returns all come
    // before PushState, so they leave no state to restore.
    if (source < 0 || !Surface_Exists(source)) return;
    const int32_t w = Surface_GetWidth(source), h = Surface_GetHeight(source);
    // A work surface can vanish between frames, so its existence is checked as well as its id. Its
    // size follows the source, which keeps the copy back at one pixel to one pixel.
    if (m_surface < 0 || !Surface_Exists(m_surface)) {
        m_surface = Surface_Create(w, h, -1);
        // Without a work surface the pass is skipped for this frame; the next one tries again.
        if (m_surface < 0) return;
    } else if (Surface_GetWidth(m_surface) != w || Surface_GetHeight(m_surface) != h) {
        Surface_Resize(m_surface, w, h);
    }

    // The state stack is not relied on for matrices and draw depth; they are saved by hand and put
    // back at the end.
    RenderStateManager::PushState();
    Matrix44 world, view, projection;
    GR_GetMatrix(MATRIX_WORLD, &world);
    GR_GetMatrix(MATRIX_VIEW, &view);
    GR_GetMatrix(MATRIX_PROJECTION, &projection);
    const float depth = GR_GetDrawDepth();
    float cameraX = 0, cameraY = 0;
    // Without a camera service the shader receives an offset of (0, 0).
    if (Effects_Services().cameraOffset != nullptr) Effects_Services().cameraOffset(&cameraX, &cameraY);

    // The source cannot be sampled while it is also being drawn to, so the shader writes into the
    // work surface first.
    Surface_SetTarget(0, m_surface);
    Shader_Request(m_shader);
    Shader_Apply();
    RenderStateManager::SetRenderState(RS_ZEnable, 0);
    RenderStateManager::SetRenderState(RS_ZWriteEnable, 0);
    RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 0);
    RenderStateManager::SetRenderState(RS_ColorWriteEnable, 0xF);
    RenderStateManager::SetRenderState(RS_CullMode, 0);
    SetIdentityMatrices();

    const double seconds = static_cast<double>(m_elapsed) / 1000000.0;
    // Uniforms are set after Shader_Apply, so that they go to this filter's shader. The vertex and
    // pixel clocks get the same value.
    Shader_SetUniformFloats(m_timeHandles[0], 1, &seconds);
    Shader_SetUniformFloats(m_timeHandles[1], 1, &seconds);
    SetPair(m_surfaceSizeHandle, w, h);
    SetPair(m_texelSizeHandle, Reciprocal(w), Reciprocal(h));
    SetPair(m_cameraHandle, cameraX, cameraY);
    SetParameterUniforms();

    // With identity matrices the quad from (-1, -1) to (1, 1) covers the whole target.
    GR_SetDrawDepth(0);
    Surface_DrawStretched(source, -1, -1, 2, 2, 0xFFFFFF, 1);
    // The queued quad must be drawn while the work surface is still the target and the filter
    // shader is active.
    VertexBuilder_Flush();
    Surface_ResetTarget();
    // The target has just changed, so the identity matrices are set again; the second quad then
    // covers the source whatever matrices the switch left.
    SetIdentityMatrices();
    Shader_Request(nullptr);
    Shader_Apply();
    // Blending is still off: the filtered picture replaces the source's content.
    Surface_DrawStretched(m_surface, -1, -1, 2, 2, 0xFFFFFF, 1);
    // Flushed before PopState, otherwise the copy back could be drawn with the caller's blending
    // instead of replacing the picture.
    VertexBuilder_Flush();

    RenderStateManager::PopState();
    // The pass ends with no shader requested; one that was active before it is not brought back
    // here.
    Shader_Request(nullptr);
    Shader_Apply();
    GR_SetDrawDepth(depth);
    GR_SetMatrix(MATRIX_WORLD, world);
    Graphics_DirtyCullRect();
    GR_SetMatrix(MATRIX_VIEW, view);
    Graphics_DirtyCullRect();
    GR_SetMatrix(MATRIX_PROJECTION, projection);
    Graphics_DirtyCullRect();
}
