/*
 * Draws the physics world's debug view with the game's own line, triangle, ellipse and point
 * primitives. CPhysicsWorld::DrawDebug turns the caller's flags into Box2D's, and
 * b2World::DebugDraw then calls back into the CPhysicsDebugRender methods for the parts enabled.
 * Particles are passed to DrawParticles directly, after that pass. Coordinates arrive in metres
 * and are multiplied by K() on their way to the primitives.
 */
#include "physics/PhysicsDebugDraw.h"

#include "graphics/PrimitiveDrawing.h"
#include "physics/PhysicsParticles.h"
#include "physics/PhysicsWorld.h"
#include "render/ColourUtils.h"

namespace {

uint32_t DebugChannel(float value)
{
    return static_cast<uint32_t>(static_cast<int32_t>(value * 256.0f)) & 0xFFu;
}

} // namespace

uint32_t Physics_DebugColour(const b2Color& colour)
{
    return Colour_FromRGB(DebugChannel(colour.r), DebugChannel(colour.g), DebugChannel(colour.b));
}

// Pixels per metre, the inverse of the world's scale: at 0.1 metres per pixel the factor is 10, so
// a point at 2 metres is drawn at 20. The scale must not be zero.
float CPhysicsDebugRender::K() const
{
    return 1.0f / m_world->m_pixelToMetreScale;
}

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour)
{
    const float k = K();
    Graphics_SetColour(Physics_DebugColour(colour));
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& a = vertices[i];
        // The modulo closes the outline: with four vertices, the last edge runs from vertex 3 back
        // to vertex 0.
        const b2Vec2& b = vertices[(i + 1) % count];
        Graphics_DrawLine(a.x * k, a.y * k, b.x * k, b.y * k);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour)
{
    if (count < 3) return;
    const float k = K();
    Graphics_SetColour(Physics_DebugColour(colour));
    // A fan around vertex 0, which fills the shape properly only if it is convex, as Box2D's
    // polygons are. Five vertices give the triangles 0-1-2, 0-2-3 and 0-3-4.
    for (int32 i = 1; i + 1 < count; ++i)
        Graphics_DrawTriangle(vertices[0].x * k, vertices[0].y * k, vertices[i].x * k, vertices[i].y * k,
                              vertices[i + 1].x * k, vertices[i + 1].y * k, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour)
{
    const float k = K();
    Graphics_SetColour(Physics_DebugColour(colour));
    Graphics_DrawEllipse((centre.x - radius) * k, (centre.y - radius) * k, (centre.x + radius) * k,
                         (centre.y + radius) * k, true);
}

// The axis argument is ignored, so a circle's rotation does not show.
void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2&, const b2Color& colour)
{
    const float k = K();
    Graphics_SetColour(Physics_DebugColour(colour));
    Graphics_DrawEllipse((centre.x - radius) * k, (centre.y - radius) * k, (centre.x + radius) * k,
                         (centre.y + radius) * k, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour)
{
    const float k = K();
    Graphics_SetColour(Physics_DebugColour(colour));
    Graphics_DrawLine(p1.x * k, p1.y * k, p2.x * k, p2.y * k);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf)
{
    const float k = K();
    const b2Vec2 p = xf.p;
    // Each axis is drawn 0.4 metres long, so its length in pixels follows the world's scale: 4
    // pixels when K() is 10.
    const b2Vec2 x = p + 0.4f * xf.q.GetXAxis();
    const b2Vec2 y = p + 0.4f * xf.q.GetYAxis();
    Graphics_SetColour(0x0000FF);
    Graphics_DrawLine(p.x * k, p.y * k, x.x * k, x.y * k);
    Graphics_SetColour(0xFF0000);
    Graphics_DrawLine(p.x * k, p.y * k, y.x * k, y.y * k);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float, const b2Color& colour)
{
    const float k = K();
    Graphics_SetColour(Physics_DebugColour(colour));
    Graphics_DrawPoint(p.x * k, p.y * k);
}

void CPhysicsDebugRender::DrawParticles(const b2Vec2* centres, float radius, const uint8_t (*colours)[4], int32_t count)
{
    const float k = K();
    for (int32_t i = 0; i < count; ++i) {
        // Without a colour array every particle is white. The fourth byte of a colour is not used.
        Graphics_SetColour(colours != nullptr ? Colour_FromRGB(colours[i][0], colours[i][1], colours[i][2]) : 0xFFFFFF);
        Graphics_DrawCircle(centres[i].x * k, centres[i].y * k, radius * k, true);
    }
}

void CPhysicsWorld::DrawDebug(uint32_t flags)
{
    // The bits are mapped one by one because the two numberings differ: 8 asks for bounding boxes
    // here, while Box2D's own bit for them is 4. Bits without a line here, such as 16 and 32, have
    // no effect.
    uint32_t draw = 0;
    if (flags & 1) draw |= b2Draw::e_shapeBit;
    if (flags & 2) draw |= b2Draw::e_jointBit;
    if (flags & 4) draw |= b2Draw::e_centerOfMassBit;
    if (flags & 8) draw |= b2Draw::e_aabbBit;
    if (flags & 64) draw |= b2Draw::e_pairBit;
    m_debugRender->SetFlags(draw);
    m_world->DebugDraw();
    if (draw & b2Draw::e_shapeBit) {
        // The particles after the fixtures' shapes.
        static_assert(sizeof(PhysicsParticleColour) == 4, "four colour bytes");
        // The cast steps through the colours four bytes at a time, so a larger
        // PhysicsParticleColour would shift every colour after the first; the assertion above
        // stops that at compile time.
        m_debugRender->DrawParticles(m_particles->Positions(), m_particles->Radius(),
                                     reinterpret_cast<const uint8_t(*)[4]>(m_particles->Colours()),
                                     m_particles->Count());
    }
    // Leaves the renderer with nothing enabled, so each call starts from its own flags alone.
    m_debugRender->SetFlags(0);
}
