// The physics fields of the debugger's instance record (fields 57 to 74): an instance with a body sends the
// figures its built-in physics variables give; one without sends zeros.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "debug/DebugValues.h"
#include "debug/DebugWire.h"
#include "physics/PhysicsGameFixture.h"

namespace {

// Starts a small physics game, asks Debug_WriteInstance for one instance's record and checks its
// physics part word by word. PhysicsFields cuts fields 57 to 74 out of the encoded bytes, and F
// turns a word back into a float where the field holds one. The same record is read for an
// instance with a body and for one without, whose words must all be zero.
class DebugPhysicsRecord : public PhysicsGameFixture
{
protected:
    void SetUp() override
    {
        PhysicsGameFixture::SetUp();
        D().AddSquareSprite("spr_square", 16); // sprite 0
    }

    // Fields 57 to 74 of the instance's record, each as its 4 bytes.
    static std::vector<uint32_t> PhysicsFields(CInstance* inst)
    {
        std::vector<uint8_t> bytes;
        DebugWriter out(bytes);
        Debug_WriteInstance(out, inst);
        std::vector<uint32_t> words(18);
        EXPECT_GE(bytes.size(), 74u * 4);
        // Field 57 is word index 56, so the copy starts at byte 224, and its 18 words end at byte
        // 296, which is 74 * 4. A shorter record is not copied and leaves the words zero.
        if (bytes.size() >= 74u * 4) std::memcpy(words.data(), bytes.data() + 56 * 4, words.size() * 4);
        return words;
    }
    static float F(uint32_t w)
    {
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
};

TEST_F(DebugPhysicsRecord, AnInstanceWithABodySendsItsFigures)
{
    const int32_t crate = D().AddObject("obj_crate", {});
    datapack::ObjectType& t = D().objects[static_cast<size_t>(crate)];
    t.sprite = 0;
    t.density = 0.5f;
    t.shape = 1;
    t.points = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
    const int32_t plain = D().AddObject("obj_plain", {});
    AddPhysicsRoom({{crate, 100, 50}, {plain, 10, 10}});
    StartGame();
    D().RunFrames(1);
    CInstance* c = D().First(crate);
    ASSERT_NE(c->m_physicsObject, nullptr);
    const std::vector<uint32_t> f = PhysicsFields(c);
    EXPECT_EQ(f[0], 1u) << "57: phy_active";
    EXPECT_EQ(f[1], 0u) << "58: phy_fixed_rotation";
    EXPECT_GT(F(f[4]), 0.0f) << "61: phy_linear_velocity_y (falling)";
    EXPECT_NEAR(F(f[7]), 100.0f, 1.0f) << "64: phy_position_x in pixels";
    EXPECT_GT(F(f[8]), 50.0f) << "65: phy_position_y";
    EXPECT_EQ(f[10], 0u) << "67: phy_bullet";
    EXPECT_EQ(f[13], 1u) << "70: phy_dynamic";
    EXPECT_EQ(f[14], 0u) << "71: phy_kinematic";
    // A side of 16 pixels counts as 1.6 m, so the expected mass is 0.5 * 2.56 = 1.28.
    EXPECT_NEAR(F(f[16]), 0.5f * 1.6f * 1.6f, 1e-4f) << "73: phy_mass (density x 1.6 m x 1.6 m)";
    EXPECT_EQ(f[17], 0u) << "74: phy_sleeping";

    CInstance* p = D().First(plain);
    ASSERT_EQ(p->m_physicsObject, nullptr);
    for (uint32_t w : PhysicsFields(p))
        EXPECT_EQ(w, 0u);
}

} // namespace
