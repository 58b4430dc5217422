// The particle module's place in the runner: the step's particle pass and re-layering, room start and end, the
// room drawing's particle routines, the resource counts, and the module's start and end.
#include "particles/Particles.h"

#include "platform/SeamRegistry.h"

#include "library/LibraryServices.h"
#include "particles/ParticleEffects.h"
#include "room/RoomDrawServices.h"

namespace {

// The resource counts of the other areas, answered before the particle kinds are.
bool (*g_otherResourceCounts)(ResourceKind, int32_t*, int32_t*) = nullptr;
SEAM_REGISTER(g_otherResourceCounts);

bool ParticleResourceCount(ResourceKind kind, int32_t* count, int32_t* maxIndex)
{
    switch (kind) {
    case RESOURCE_PARTICLE_SYSTEMS:
        *count = ParticleSystem_CountExisting();
        break;
    case RESOURCE_PARTICLE_TYPES:
        *count = ParticleType_CountExisting();
        break;
    case RESOURCE_PARTICLE_EMITTERS:
        *count = ParticleEmitter_LiveCount();
        break;
    default:
        return g_otherResourceCounts != nullptr && g_otherResourceCounts(kind, count, maxIndex);
    }
    *maxIndex = *count;
    return true;
}

void InstallParticleHooks()
{
    RoomDrawServices draw = RoomDraw_Services();
    draw.particleMaxDepth = Particle_GetMaxDepth;
    draw.particleMaxDepthBelow = Particle_GetMaxDepthBelow;
    draw.particleDrawAtDepth = Particle_DrawSystemsAtDepth;
    draw.particleDrawSystem = ParticleSystem_DrawIfAutomatic;
    RoomDraw_SetServices(draw);

    LibraryServices library = Library_Services();
    if (library.ResourceCount != ParticleResourceCount) {
        g_otherResourceCounts = library.ResourceCount;
        library.ResourceCount = ParticleResourceCount;
        Library_SetServices(library);
    }
}

} // namespace

void Particle_ResetAll()
{
    ParticleSystem_DestroyAll();
    ParticleType_DestroyAll();
}

void Particle_Init()
{
    InstallParticleHooks();
    Particle_ResetAll();
}

void Particle_Shutdown()
{
    Particle_ResetAll();
    Particle_FreeShapeTextures();
    Particle_ForgetShapeImages();
}
