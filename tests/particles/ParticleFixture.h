// Fixture of the particle tests: the layer fixture's current room (newer tool version, so systems sit on layers),
// a fresh particle module with its hooks installed, and the random generator seeded.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/FrameTimer.h"
#include "core/Random.h"
#include "particles/Particles.h"
#include "room/LayerFixture.h"
#include "runner/GameStep.h"

class ParticleFixture : public LayerFixture
{
protected:
    void SetUp() override
    {
        LayerFixture::SetUp();
        Particle_Init();
        Run_ClearPendingLists(); // depth changes other tests left queued
        Random_Seed(12345);
    }

    void TearDown() override
    {
        Particle_ResetAll();
        g_FrameTimer.SetFPS(0.0);
        FrameRate_Reset(0);
        LayerFixture::TearDown();
    }

    // The frame-rate counter as if n frames had begun in the last whole second.
    static void CountFrames(int32_t n)
    {
        FrameRate_Reset(0);
        for (int32_t i = 0; i < n; ++i)
            FrameRate_Count(static_cast<int64_t>(i) * 1000);
        FrameRate_Count(1000000);
    }

    // The layer holding a system's element in the current room, or null.
    CRoomLayer* LayerOf(int32_t system)
    {
        const CParticleSystem* s = ParticleSystem_Get(system);
        if (s == nullptr || s->layerElement == -1) return nullptr;
        CRoomLayer* holder = nullptr;
        Layer_FindElementById(room, s->layerElement, &holder);
        return holder;
    }

    // The particle-system elements of the room, as (layer depth, system id), first layer first.
    std::vector<std::pair<int32_t, int32_t>> ParticleElements()
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (CRoomLayer* l = room->m_layers.m_first; l != nullptr; l = l->m_next)
            for (CLayerElement* e = l->m_elements.m_first; e != nullptr; e = e->m_next)
                if (e->m_type == LAYER_ELEMENT_PARTICLE_SYSTEM)
                    out.emplace_back(l->m_depth, static_cast<CLayerParticleElement*>(e)->m_systemId);
        return out;
    }

    static CParticle& Particle(int32_t system, int32_t index) { return *ParticleSystem_Get(system)->particles[index]; }
};
