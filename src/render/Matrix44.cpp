/*
 * Builds and combines the 4 x 4 matrices used for world, view and projection transforms. Builders
 * write all 16 elements of the matrix they are given, so its earlier contents don't matter, and
 * the projection builders fall back to the identity where a division by zero would follow.
 * Products, inversion and point transforms then work on the finished matrices. There is no shared
 * state; the only order that matters is that of the operands.
 */
#include "render/Matrix44.h"

#include <cmath>
#include <cstring>

namespace {
constexpr float DegToRad = 0.017453292f;

Vector3 Normalise(const Vector3& v)
{
    // Needs a vector of non-zero length: for (0, 0, 0) the factor is infinite and the components
    // come out as NaN.
    float inv = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x * inv, v.y * inv, v.z * inv};
}
// The operand order sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping them
// gives (0, 0, -1).
Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
} // namespace

Matrix44 Matrix44::Identity()
{
    Matrix44 r;
    Matrix44_BuildIdentity(&r);
    return r;
}

bool Matrix44::Invert()
{
    const float* a = m;
    // Collected in a separate array because every cofactor still needs the original elements, and
    // so that m is untouched when the determinant turns out to be 0.
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands along row 0: inv is already transposed, so the cofactors of that row sit in its
    // first column, at 0, 4, 8 and 12. For a diagonal of 2, 4, 1, 1 the determinant is 8 and
    // inv[0] is 4, which gives 4 / 8 = 0.5.
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0.0f) return false;
    float r = 1.0f / det;
    for (int i = 0; i < 16; ++i) m[i] = inv[i] * r;
    return true;
}

void Matrix44_Multiply(Matrix44* out, const Matrix44& a, const Matrix44& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a.at(r, k) * b.at(k, c);
            // Written while a and b are still being read; if out were one of them, later sums
            // would use elements already replaced.
            out->at(r, c) = s;
        }
}

Matrix44* Matrix44_Product(Matrix44* out, const Matrix44& a, const Matrix44& b)
{
    // Same product as Matrix44_Multiply, with out handed back so that the call can stand inside a
    // larger expression.
    Matrix44_Multiply(out, a, b);
    return out;
}

void Matrix44_BuildIdentity(Matrix44* out)
{
    std::memset(out->m, 0, sizeof out->m);
    // The diagonal, since row x 4 + column gives 0, 5, 10 and 15 where both are equal.
    out->m[0] = out->m[5] = out->m[10] = out->m[15] = 1.0f;
}

void Matrix44_BuildLookAt(Matrix44* out, const Vector3& eye, const Vector3& target, const Vector3& up)
{
    // The view axes: z runs from eye to target, x is up cross z, and y is z cross x, which makes
    // the three perpendicular even when up is tilted. The eye must differ from the target and up
    // must not be parallel to the view direction, otherwise a zero vector is normalised.
    Vector3 z = Normalise({target.x - eye.x, target.y - eye.y, target.z - eye.z});
    Vector3 x = Normalise(Cross(Normalise(up), z));
    Vector3 y = Normalise(Cross(z, x));
    float* m = out->m;
    // The axes fill columns, not rows, so that a row vector times this matrix yields its dot
    // product with each axis.
    m[0] = x.x, m[1] = y.x, m[2] = z.x, m[3] = 0;
    m[4] = x.y, m[5] = y.y, m[6] = z.y, m[7] = 0;
    m[8] = x.z, m[9] = y.z, m[10] = z.z, m[11] = 0;
    // Moves the eye to the origin. With the eye at (0, 0, -10) looking at (0, 0, 0) and up (0, 1,
    // 0), m[14] is 10, so the target lands at depth 10.
    m[12] = -Dot(x, eye), m[13] = -Dot(y, eye), m[14] = -Dot(z, eye), m[15] = 1;
}

void Matrix44_BuildOrtho(Matrix44* out, float w, float h, float znear, float zfar)
{
    if (w == 0.0f || h == 0.0f || znear == zfar) {
        Matrix44_BuildIdentity(out);
        return;
    }
    std::memset(out->m, 0, sizeof out->m);
    // Half the width maps to 1: with w = 640 the factor is 0.003125 and x = 320 becomes 1. A
    // negative h mirrors y.
    out->at(0, 0) = 2.0f / w;
    out->at(1, 1) = 2.0f / h;
    out->at(2, 2) = 1.0f / (zfar - znear);
    // Shifts near to depth 0. For near 10 and far 110 the scale is 0.01 and this term -0.1, so z =
    // 10 gives 0 and z = 110 gives 1.
    out->at(3, 2) = znear / (znear - zfar);
    out->at(3, 3) = 1.0f;
}

void Matrix44_BuildPerspective(Matrix44* out, float w, float h, float znear, float zfar)
{
    if (w == 0.0f || h == 0.0f || znear == zfar) {
        Matrix44_BuildIdentity(out);
        return;
    }
    std::memset(out->m, 0, sizeof out->m);
    out->at(0, 0) = 2.0f * znear / w;
    out->at(1, 1) = 2.0f * znear / h;
    out->at(2, 2) = zfar / (zfar - znear);
    // Copies view z into w, so the later division by w shrinks distant points; element (3, 3) has
    // to stay 0 for that.
    out->at(2, 3) = 1.0f;
    // With near 1 and far 101 the depth terms are 1.01 and -1.01: z = 1 gives 0, and z = 101 gives
    // 101, which is 1 after division by w.
    out->at(3, 2) = -znear * zfar / (zfar - znear);
}

void Matrix44_BuildPerspectiveFov(Matrix44* out, float fov, float aspect, float znear, float zfar)
{
    if (fov == 0.0f || aspect == 0.0f || znear == zfar) {
        Matrix44_BuildIdentity(out);
        return;
    }
    std::memset(out->m, 0, sizeof out->m);
    // The cotangent of half the angle: 90 degrees gives 1, and an aspect of 2 then halves the x
    // scale to 0.5.
    float s = 1.0f / std::tan(fov / 2.0f);
    out->at(1, 1) = s;
    out->at(0, 0) = s / aspect;
    out->at(2, 2) = zfar / (zfar - znear);
    out->at(2, 3) = 1.0f;
    out->at(3, 2) = -znear * zfar / (zfar - znear);
}

void Matrix44_BuildRotationZ(Matrix44* out, float degrees)
{
    float a = degrees * DegToRad;
    std::memset(out->m, 0, sizeof out->m);
    out->at(0, 0) = std::cos(a);
    // The minus sits in row 0, so 90 degrees takes (1, 0) to about (0, -1).
    out->at(0, 1) = -std::sin(a);
    out->at(1, 0) = std::sin(a);
    out->at(1, 1) = std::cos(a);
    out->at(2, 2) = 1.0f;
    out->at(3, 3) = 1.0f;
}

void Matrix44_BuildTransform(Matrix44* out, float x, float y, float z, float xrot, float yrot, float zrot,
                             float X, float Y, float Z)
{
    // The angles are negated so that the sense matches Matrix44_BuildRotationZ: zrot = 90 also
    // takes (1, 0, 0) to about (0, -1, 0).
    float sx = std::sin(-xrot * DegToRad), cx = std::cos(-xrot * DegToRad);
    float sy = std::sin(-yrot * DegToRad), cy = std::cos(-yrot * DegToRad);
    float sz = std::sin(-zrot * DegToRad), cz = std::cos(-zrot * DegToRad);
    float* m = out->m;
    // Each scale multiplies a whole column and so acts after the rotation: with zrot = 90 and Y =
    // 3, (1, 0, 0) ends near (0, -3, 0). Row 1 has no y angle and column 2 no z angle, so a point
    // turns about y first, then x, then z.
    m[0] = (cz * cy - sx * sz * sy) * X;
    m[1] = (sz * cy + sx * cz * sy) * Y;
    m[2] = -cx * sy * Z;
    m[3] = 0;
    m[4] = -sz * cx * X;
    m[5] = cz * cx * Y;
    m[6] = sx * Z;
    m[7] = 0;
    m[8] = (sx * sz * cy + cz * sy) * X;
    m[9] = (sz * sy - sx * cz * cy) * Y;
    m[10] = cx * cy * Z;
    m[11] = 0;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    m[15] = 1;
}

Vector3 Matrix44_TransformPoint(const Matrix44& m, float x, float y, float z)
{
    return {x * m.at(0, 0) + y * m.at(1, 0) + z * m.at(2, 0) + m.at(3, 0),
            x * m.at(0, 1) + y * m.at(1, 1) + z * m.at(2, 1) + m.at(3, 1),
            x * m.at(0, 2) + y * m.at(1, 2) + z * m.at(2, 2) + m.at(3, 2)};
}
