// Debug drawing of a physics world with the runner's drawing primitives, in room pixels.
#pragma once

#include <box2d/b2_draw.h>

#include <cstdint>

class CPhysicsWorld;

class CPhysicsDebugRender : public b2Draw
{
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* world) : m_world(world) {}

    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;
    // Outline circles of the particle radius, each in its particle's colour (white when the colours are null).
    void DrawParticles(const b2Vec2* centres, float radius, const uint8_t (*colours)[4], int32_t count);

private:
    float K() const;
    CPhysicsWorld* m_world;
};

// The draw colour of a library colour: the integer part of each channel × 256, low 8 bits kept.
uint32_t Physics_DebugColour(const b2Color& colour);
