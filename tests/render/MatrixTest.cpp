/*
 * Checks the matrix arithmetic and the matrix stack directly, without script values or a device.
 * Matrices come from the build functions and are then compared row by row or applied to a point,
 * whose new position reveals the order of composition. Points act as row vectors: translation sits
 * in row 3, and the left matrix of a product is applied first. The stack tests share one global
 * stack, which their fixture clears beforehand.
 */
#include "render/Matrix44.h"
#include "render/MatrixStack.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectRow(const Matrix44& m, int row, float a, float b, float c, float d)
{
    EXPECT_NEAR(m.at(row, 0), a, 1e-5f) << "row " << row;
    EXPECT_NEAR(m.at(row, 1), b, 1e-5f) << "row " << row;
    EXPECT_NEAR(m.at(row, 2), c, 1e-5f) << "row " << row;
    EXPECT_NEAR(m.at(row, 3), d, 1e-5f) << "row " << row;
}

// Compares exactly, without a tolerance. The diagonal lies at flat indexes 0, 5, 10 and 15, hence
// the test for multiples of 5.
bool IsIdentity(const Matrix44& m)
{
    for (int i = 0; i < 16; ++i)
        if (m.m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
    return true;
}

TEST(Matrix44Test, BuildTable)
{
    struct Case
    {
        float args[9];
        float rows[4][4];
    };
    // The third case fixes the order of rotation and scale. Rotating first and then doubling x
    // puts the 2 in row 1; scaling first would give -2 in row 0. The last case shows that the
    // translation comes after the scale, since 1, 2, 3 stay unscaled.
    const Case cases[] = {
        {{10, 20, 30, 0, 0, 0, 1, 1, 1}, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}},
        {{0, 0, 0, 0, 0, 90, 1, 1, 1}, {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {{0, 0, 0, 0, 0, 90, 2, 1, 1}, {{0, -1, 0, 0}, {2, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {{0, 0, 0, 90, 0, 0, 1, 1, 1}, {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}},
        {{1, 2, 3, 0, 0, 0, 2, 3, 4}, {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}}},
    };
    for (const Case& c : cases) {
        Matrix44 m;
        const float* a = c.args;
        Matrix44_BuildTransform(&m, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
        for (int r = 0; r < 4; ++r) ExpectRow(m, r, c.rows[r][0], c.rows[r][1], c.rows[r][2], c.rows[r][3]);
    }
}

TEST(Matrix44Test, MultiplyAppliesTheLeftMatrixFirst)
{
    Matrix44 translate, scale, both;
    Matrix44_BuildTransform(&translate, 1, 0, 0, 0, 0, 0, 1, 1, 1);
    Matrix44_BuildTransform(&scale, 0, 0, 0, 0, 0, 0, 2, 2, 2);
    Matrix44_Multiply(&both, translate, scale);
    // The origin moves to x = 1 and is then doubled to 2. The reversed product below scales first,
    // which leaves the origin alone, and ends at 1.
    Vector3 p = Matrix44_TransformPoint(both, 0, 0, 0);
    EXPECT_FLOAT_EQ(p.x, 2);
    EXPECT_FLOAT_EQ(p.y, 0);
    Matrix44 other;
    EXPECT_EQ(Matrix44_Product(&other, scale, translate), &other);
    EXPECT_FLOAT_EQ(Matrix44_TransformPoint(other, 0, 0, 0).x, 1);
}

// Each call has one input that would make the projection divide by zero: a zero width, height,
// angle or aspect, or equal near and far planes.
TEST(Matrix44Test, DegenerateProjectionsAreTheIdentity)
{
    Matrix44 m;
    Matrix44_BuildOrtho(&m, 0, 480, 1, 100);
    EXPECT_TRUE(IsIdentity(m));
    Matrix44_BuildOrtho(&m, 640, 480, 5, 5);
    EXPECT_TRUE(IsIdentity(m));
    Matrix44_BuildPerspective(&m, 640, 480, 5, 5);
    EXPECT_TRUE(IsIdentity(m));
    Matrix44_BuildPerspective(&m, 640, 0, 1, 100);
    EXPECT_TRUE(IsIdentity(m));
    Matrix44_BuildPerspectiveFov(&m, 0, 1.5f, 1, 100);
    EXPECT_TRUE(IsIdentity(m));
    Matrix44_BuildPerspectiveFov(&m, 1, 0, 1, 100);
    EXPECT_TRUE(IsIdentity(m));
}

TEST(Matrix44Test, ProjectionsMapDepthNearToFarOntoZeroToOne)
{
    Matrix44 ortho, persp, fov;
    Matrix44_BuildOrtho(&ortho, 640, 480, 1, 101);
    EXPECT_NEAR(Matrix44_TransformPoint(ortho, 0, 0, 1).z, 0, 1e-6);
    EXPECT_NEAR(Matrix44_TransformPoint(ortho, 0, 0, 101).z, 1, 1e-6);
    // Half the width maps to the edge of the view: 320 * 2 / 640 = 1.
    EXPECT_NEAR(Matrix44_TransformPoint(ortho, 320, 240, 50).x, 1, 1e-6);
    Matrix44_BuildPerspective(&persp, 2, 2, 1, 100);
    // w = z after the projection: z' / w is 0 at near and 1 at far.
    Vector3 nearP = Matrix44_TransformPoint(persp, 0, 0, 1), farP = Matrix44_TransformPoint(persp, 1, 0, 100);
    EXPECT_NEAR(nearP.z / 1.0f, 0, 1e-5);
    EXPECT_NEAR(farP.z / 100.0f, 1, 1e-5);
    // This element copies the depth into w, and the zero in the last corner keeps w free of a
    // constant.
    EXPECT_FLOAT_EQ(persp.at(2, 3), 1);
    EXPECT_FLOAT_EQ(persp.at(3, 3), 0);
    // matrix_transform_vertex does not divide by w.
    EXPECT_NEAR(farP.x, 1, 1e-5);
    // The angle is in radians here, while the script built-in takes degrees.
    Matrix44_BuildPerspectiveFov(&fov, 3.14159265f / 2, 2, 1, 100);
    EXPECT_NEAR(fov.at(1, 1), 1, 1e-5);
    EXPECT_NEAR(fov.at(0, 0), 0.5, 1e-5);
}

TEST(Matrix44Test, LookAtMapsTheViewingDirectionToPlusZ)
{
    Matrix44 m;
    // The eye is 16000 units from the target along z, so the target must land on the view axis at
    // depth 16000.
    Matrix44_BuildLookAt(&m, Vector3{100, 50, -16000}, Vector3{100, 50, 0}, Vector3{0, 1, 0});
    Vector3 centre = Matrix44_TransformPoint(m, 100, 50, 0);
    EXPECT_NEAR(centre.x, 0, 1e-3);
    EXPECT_NEAR(centre.y, 0, 1e-3);
    // The tolerance is wider because neighbouring floats near 16000 are about 0.001 apart.
    EXPECT_NEAR(centre.z, 16000, 1e-2);
    Vector3 right = Matrix44_TransformPoint(m, 110, 50, 0);
    EXPECT_NEAR(right.x, 10, 1e-3);
}

TEST(Matrix44Test, InvertAndSingularMatrices)
{
    Matrix44 m, inv, product;
    Matrix44_BuildTransform(&m, 5, -3, 2, 10, 20, 30, 2, 3, 4);
    // Invert works in place, so the original is kept in m for the product.
    inv = m;
    ASSERT_TRUE(inv.Invert());
    Matrix44_Multiply(&product, m, inv);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f);
    Matrix44 singular = Matrix44::Identity();
    // One zero on the diagonal makes the determinant zero. Invert must then report failure and
    // leave all 16 elements as they were.
    singular.at(1, 1) = 0;
    Matrix44 copy = singular;
    EXPECT_FALSE(singular.Invert());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(singular.m[i], copy.m[i]);
}

TEST(Matrix44Test, RotationZ)
{
    Matrix44 m;
    Matrix44_BuildRotationZ(&m, 90);
    ExpectRow(m, 0, 0, -1, 0, 0);
    ExpectRow(m, 1, 1, 0, 0, 0);
    ExpectRow(m, 3, 0, 0, 0, 1);
}

TEST(Matrix44Test, ShortArraysAreNeverReadPastTheirEnd)
{
    const double three[3] = {2, 3, 4};
    // The three values fill the start of row 0; the remaining elements come from the identity.
    Matrix44 m = Matrix44_FromValues(three, 3);
    ExpectRow(m, 0, 2, 3, 4, 0);
    ExpectRow(m, 1, 0, 1, 0, 0);
    ExpectRow(m, 3, 0, 0, 0, 1);
}

class MatrixStackTest : public ::testing::Test
{
protected:
    void SetUp() override { MatrixStack_Clear(); }
};

// Index 0 holds the base matrix, so fifty pushes occupy indexes 1 to 50. Each push multiplies onto
// the top, which is why fifty steps of 1 add up to an x offset of 50.
TEST_F(MatrixStackTest, FiftyPushesFitTheFiftyFirstFailsWithoutChange)
{
    Matrix44 t;
    Matrix44_BuildTransform(&t, 1, 0, 0, 0, 0, 0, 1, 1, 1);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(MatrixStack_Push(&t)) << i;
    EXPECT_EQ(MatrixStack_TopIndex(), 50);
    EXPECT_FLOAT_EQ(MatrixStack_Top().at(3, 0), 50);
    EXPECT_TRUE(MatrixStack_IsFull());
    EXPECT_FALSE(MatrixStack_Push(&t));
    EXPECT_EQ(MatrixStack_TopIndex(), 50);
    EXPECT_FLOAT_EQ(MatrixStack_Top().at(3, 0), 50);
}

TEST_F(MatrixStackTest, PushMultipliesTheGivenMatrixBeforeTheTop)
{
    Matrix44 scale, translate;
    Matrix44_BuildTransform(&scale, 0, 0, 0, 0, 0, 0, 2, 2, 2);
    Matrix44_BuildTransform(&translate, 1, 0, 0, 0, 0, 0, 1, 1, 1);
    // Set replaces the top in place and does not raise the index, so the two pops at the end come
    // back to this scale and not to the identity.
    MatrixStack_Set(scale);
    ASSERT_TRUE(MatrixStack_Push(&translate)); // translate first, then scale
    EXPECT_FLOAT_EQ(Matrix44_TransformPoint(MatrixStack_Top(), 0, 0, 0).x, 2);
    ASSERT_TRUE(MatrixStack_Push(nullptr)); // a copy
    EXPECT_FLOAT_EQ(Matrix44_TransformPoint(MatrixStack_Top(), 0, 0, 0).x, 2);
    EXPECT_EQ(MatrixStack_TopIndex(), 2);
    MatrixStack_Pop();
    MatrixStack_Pop();
    EXPECT_FLOAT_EQ(MatrixStack_Top().at(0, 0), 2);
}

TEST_F(MatrixStackTest, PopOnAnEmptyStackResetsTheIdentity)
{
    Matrix44 scale;
    Matrix44_BuildTransform(&scale, 0, 0, 0, 0, 0, 0, 3, 3, 3);
    MatrixStack_Set(scale);
    // Emptiness depends on the index, not on the content: a changed base matrix still counts as
    // empty.
    EXPECT_TRUE(MatrixStack_IsEmpty());
    MatrixStack_Pop();
    EXPECT_TRUE(MatrixStack_IsEmpty());
    EXPECT_TRUE(IsIdentity(MatrixStack_Top()));
}

} // namespace
