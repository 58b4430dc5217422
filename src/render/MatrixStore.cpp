/*
 * Keeps five matrices in one array: three that callers set and two products derived from them. A
 * setter flushes the vertex batch, stores the new values, rebuilds the products, and then tells
 * the shader code and the state manager that the matrices changed. World-view must be rebuilt
 * before world-view-projection, which reads it.
 */
#include "render/MatrixStore.h"

#include "render/GRDevice.h"
#include "render/GRStateManager.h"
#include "render/Shaders.h"
#include "render/VertexBuilder.h"

namespace {
Matrix44 g_matrices[5] = {Matrix44::Identity(), Matrix44::Identity(), Matrix44::Identity(), Matrix44::Identity(),
                          Matrix44::Identity()};

void RecomputeWorldView()
{
    Matrix44_Multiply(&g_matrices[MATRIX_WORLD_VIEW], g_matrices[MATRIX_WORLD], g_matrices[MATRIX_VIEW]);
}
void RecomputeWorldViewProjection()
{
    Matrix44_Multiply(&g_matrices[MATRIX_WORLD_VIEW_PROJECTION], g_matrices[MATRIX_WORLD_VIEW],
                      g_matrices[MATRIX_PROJECTION]);
}
} // namespace

void GR_GetMatrix(int slot, Matrix44* out)
{
    if (slot >= 0 && slot <= 2) *out = g_matrices[slot];
}

// An index outside 0..4 falls back to slot 0, so the reference is always to a real matrix.
const Matrix44& GR_GetStoredMatrix(int slot) { return g_matrices[(slot >= 0 && slot < 5) ? slot : 0]; }

void GR_SetMatrix(int slot, const Matrix44& m)
{
    if (!GR_D3D_Device() || slot < 0 || slot > 2) return;
    // Vertices already queued belong to the old matrices, so they go out before the slot changes.
    VertexBuilder_Flush();
    g_matrices[slot] = m;
    RecomputeWorldView();
    RecomputeWorldViewProjection();
    Shader_MatricesChanged();
    GR_SetDirty(GRDirty_Matrices);
}

void GR_SetMatrices(const Matrix44* world, const Matrix44* view, const Matrix44* projection)
{
    if (!GR_D3D_Device()) return;
    VertexBuilder_Flush();
    if (world) g_matrices[MATRIX_WORLD] = *world;
    if (view) g_matrices[MATRIX_VIEW] = *view;
    if (projection) g_matrices[MATRIX_PROJECTION] = *projection;
    // A new projection alone leaves world x view valid.
    if (world || view) RecomputeWorldView();
    RecomputeWorldViewProjection();
    Shader_MatricesChanged();
    GR_SetDirty(GRDirty_Matrices);
}

void GR_SetMatrixDirtyCull(int slot, const Matrix44& m)
{
    GR_SetMatrix(slot, m);
    Graphics_DirtyCullRect();
}

void GR_ResetMatrices()
{
    for (Matrix44& m : g_matrices) m = Matrix44::Identity();
}
