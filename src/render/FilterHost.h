// The host of a filter effect: it carries the filter's parameters as members, answers the layer's callbacks, and
// after its layer has been drawn runs the filter pass: the whole content of the current target surface is drawn
// through the filter's shader into the host's work surface, and the result replaces the target's content.
#pragma once

#include "core/ZBObjectBase.h"

#include <cstdint>
#include <vector>

struct CShader;
struct EffectInfo;

class FilterHost : public ZBObjectBase
{
public:
    // A registered native-class object ("FilterHost") with its seven members and the shader's handles resolved.
    FilterHost(CShader* shader, EffectInfo* info);
    ~FilterHost() override;
    void Free(bool recycle) override;
    void ThreadFree(bool recycle, GCReleaseRecord* record) override;

    // Frees the work surface.
    void Cleanup();
    // Records the time of the first step and, at every later one, the time since.
    void Step();
    // The filter pass (the Draw event proper only, and only while a surface is the target).
    void ApplyFilter();

    CShader* m_shader;
    EffectInfo* m_info;
    int32_t m_surface = -1;
    int64_t m_firstStepTime = -1;
    int64_t m_elapsed = 0;
    int32_t m_timeHandles[2] = {-1, -1};
    int32_t m_surfaceSizeHandle = -1;
    int32_t m_texelSizeHandle = -1;
    int32_t m_cameraHandle = -1;
    std::vector<int32_t> m_parameterHandles; // uniform, or for samplers the sampler register
    std::vector<int32_t> m_dimensionHandles; // samplers: "<name>Dimensions"
    std::vector<int32_t> m_texelHandles;     // samplers: "<name>TexelSize"

private:
    void ResolveParameterHandles();
    void SetParameterUniforms();
};


// The FilterHost prototype lives in the global container of the pass that made it; a new pass makes its own.
void FilterHost_ForgetPrototype();
