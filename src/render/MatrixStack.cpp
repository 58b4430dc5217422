/*
 * A fixed-size stack of accumulated transforms. Entry 0 always exists, so Top and Set work even
 * when the stack counts as empty, and a push combines the new matrix with the one below.
 */
#include "render/MatrixStack.h"

namespace {
Matrix44 g_stack[MatrixStackSize] = {Matrix44::Identity()};
int g_top = 0;
} // namespace

void MatrixStack_Clear()
{
    g_top = 0;
    g_stack[0] = Matrix44::Identity();
}

// g_top is an index, so the last usable value is MatrixStackSize - 1.
bool MatrixStack_IsFull() { return g_top >= MatrixStackSize - 1; }

bool MatrixStack_Push(const Matrix44* m)
{
    if (MatrixStack_IsFull()) return false;
    // The new matrix is the left operand, so it applies before those already stacked.
    const Matrix44& below = g_stack[g_top];
    if (m)
        Matrix44_Multiply(&g_stack[g_top + 1], *m, below);
    else
        g_stack[g_top + 1] = below;
    ++g_top;
    return true;
}

void MatrixStack_Pop()
{
    // Popping at the bottom restores the identity, discarding what MatrixStack_Set put there.
    if (--g_top < 0) {
        g_top = 0;
        g_stack[0] = Matrix44::Identity();
    }
}

void MatrixStack_Set(const Matrix44& m) { g_stack[g_top] = m; }
const Matrix44& MatrixStack_Top() { return g_stack[g_top]; }
bool MatrixStack_IsEmpty() { return g_top == 0; }
int MatrixStack_TopIndex() { return g_top; }

Matrix44 Matrix44_FromValues(const double* values, size_t count)
{
    Matrix44 m = Matrix44::Identity();
    for (size_t i = 0; i < count && i < 16; ++i) m.m[i] = static_cast<float>(values[i]);
    return m;
}
