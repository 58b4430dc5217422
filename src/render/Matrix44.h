// The renderer's one matrix type: 16 floats stored row after row (element 4 x row + column).
// Points are row vectors multiplied on the left (p' = p x M), the translation is in row 3
// and A x B applies A first. Coordinates are left-handed; projections map depth from near
// to far onto 0..1.
#pragma once

struct Vector3
{
    float x, y, z;
};

struct Matrix44
{
    float m[16];

    float& at(int row, int col) { return m[row * 4 + col]; }
    float at(int row, int col) const { return m[row * 4 + col]; }

    static Matrix44 Identity();
    // Inverse in place by cofactors; a matrix whose determinant is exactly 0 is left
    // unchanged and false is returned.
    bool Invert();
};

// The render-target flip factor: projections for the device are built with height
// -(factor x h) so that room y (downwards) becomes clip-space y (upwards).
constexpr int RenderTargetFlipFactor = 1;

// out = a x b; out must not be a or b.
void Matrix44_Multiply(Matrix44* out, const Matrix44& a, const Matrix44& b);
Matrix44* Matrix44_Product(Matrix44* out, const Matrix44& a, const Matrix44& b);
void Matrix44_BuildIdentity(Matrix44* out);
void Matrix44_BuildLookAt(Matrix44* out, const Vector3& eye, const Vector3& target, const Vector3& up);
// The identity when w, h is 0 or near equals far.
void Matrix44_BuildOrtho(Matrix44* out, float w, float h, float znear, float zfar);
// w, h: size of the view at the near plane. The identity for degenerate input.
void Matrix44_BuildPerspective(Matrix44* out, float w, float h, float znear, float zfar);
// fov: vertical field of view in radians. The identity for degenerate input.
void Matrix44_BuildPerspectiveFov(Matrix44* out, float fov, float aspect, float znear, float zfar);
void Matrix44_BuildRotationZ(Matrix44* out, float degrees);
// The matrix of matrix_build: rotation about x, y, z (degrees, the script's sense) then a
// scale along the world axes, then the translation.
void Matrix44_BuildTransform(Matrix44* out, float x, float y, float z, float xrot, float yrot, float zrot,
                             float xscale, float yscale, float zscale);
// (x, y, z, 1) x M without division by w: the first three components.
Vector3 Matrix44_TransformPoint(const Matrix44& m, float x, float y, float z);
