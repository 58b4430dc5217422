// The platform matrix store: view (slot 0), projection (slot 1), world (slot 2), and the
// products world-view = world x view and world-view-projection = world-view x projection.
#pragma once

#include "render/Matrix44.h"

enum MatrixSlot
{
    MATRIX_VIEW = 0,
    MATRIX_PROJECTION = 1,
    MATRIX_WORLD = 2,
    MATRIX_WORLD_VIEW = 3,
    MATRIX_WORLD_VIEW_PROJECTION = 4,
};

// Copies matrix 0, 1 or 2 (others are ignored).
void GR_GetMatrix(int slot, Matrix44* out);
// The stored matrix of any of the five slots.
const Matrix44& GR_GetStoredMatrix(int slot);
void GR_SetMatrix(int slot, const Matrix44& m);
// Each pointer optional; world-view is recomputed only when world or view is given.
void GR_SetMatrices(const Matrix44* world, const Matrix44* view, const Matrix44* projection);
// As GR_SetMatrix, then (also without a device) marks the view cull rectangle dirty.
void GR_SetMatrixDirtyCull(int slot, const Matrix44& m);
// All five back to the identity (program start and device release).
void GR_ResetMatrices();
