// DirectInput-shaped devices through the fake back end: which devices get slots, points of view as hats, mapped
// devices, records reused after an unplug, and read failures.
#include "GamepadFixture.h"

namespace {

using platform::gamepad::FakeBackend;

// Scripts pass these values as reals, and each device translates them to an index of its own. The
// same 0x8001 reads raw button 0 on an unmapped device and raw button 2 on one mapped with a:b2.
constexpr double gp_shoulderlb = 0x8007, gp_face1 = 0x8001, gp_axisrh = 0x8013;

class DirectInputPadsTest : public GamepadFixture
{
};

TEST_F(DirectInputPadsTest, ControllersThatXInputServesAndSkippedProductsGetNoSlot)
{
    // The three devices differ in what identifies them: this one gets a raw name holding IG_, the
    // mark of a device that XInput also serves, while the second is refused without its raw name
    // being touched here.
    auto served = fake->AddDevice(0x1234, 0x0001, "Served Pad", 2, 4, 0);
    fake->rawDevices.back().name = "\\\\?\\HID#VID_1234&PID_0001&IG_00";
    fake->AddDevice(0x045E, 0x028E, "Skipped Pad", 2, 4, 0);
    // The last three numbers are axes, buttons and hats, as the counts read back below confirm.
    auto plain = fake->AddDevice(0x2222, 0x0002, "Plain Stick", 3, 6, 1);
    Start();
    EXPECT_EQ(DInput_DeviceCount(), 1);
    Poll();
    // Slots 0 to 3 belong to XInput, so the first DirectInput device lands in slot 4. The two
    // refused devices leave no gap before it.
    EXPECT_EQ(DrainEvents(), (std::vector<std::string>{"gamepad discovered:4"}));
    EXPECT_EQ(TextOf(Call("gamepad_get_description", {R(4)})), "Plain Stick");
    // Vendor and product numbers stand low byte first: 0x2222 gives 2222 and 0x0002 gives 0200.
    // Mapping texts must spell the GUID the same way to match.
    EXPECT_EQ(TextOf(Call("gamepad_get_guid", {R(4)})), "22220200000000000000504944564944");
    EXPECT_EQ(Real("gamepad_button_count", {R(4)}), 6);
    EXPECT_EQ(Real("gamepad_axis_count", {R(4)}), 3);
    EXPECT_EQ(Real("gamepad_hat_count", {R(4)}), 1);
    for (int slot = 5; slot < 12; ++slot)
        EXPECT_EQ(Real("gamepad_is_connected", {R(slot)}), 0) << slot;
}

TEST_F(DirectInputPadsTest, PointsOfViewBecomeHatDirections)
{
    struct Case
    {
        int32_t pov;
        int32_t hat;
    };
    // Angles are hundredths of a degree clockwise from up; hat bits are 1 up, 2 right, 4 down, 8
    // left, and diagonals add two of them, so 4500 gives 1 + 2 = 3. Each direction covers 45
    // degrees around its centre: 2249 is still up, 2250 is already up-right, and 35999 wraps round
    // to up. The value -1 means centred.
    const Case cases[] = {{-1, 0},     {0, 1},     {4500, 3},  {9000, 2},  {13500, 6}, {18000, 4},
                          {22500, 12}, {27000, 8}, {31500, 9}, {35999, 1}, {2249, 1},  {2250, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(DInput_HatFromPov(c.pov < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(c.pov)), c.hat) << c.pov;
    auto stick = fake->AddDevice(0x2222, 0x0002, "Hat Stick", 2, 2, 1);
    Start();
    FakeBackend::SetPov(*stick, 0, 4500);
    Poll();
    EXPECT_EQ(Real("gamepad_hat_value", {R(4), R(0)}), 3);
    // The stick has a single hat, so index 1 is out of range and reads as centred.
    EXPECT_EQ(Real("gamepad_hat_value", {R(4), R(1)}), 0);
}

TEST_F(DirectInputPadsTest, AxesButtonsAndScriptConstantsOnAnUnmappedDevice)
{
    auto stick = fake->AddDevice(0x2222, 0x0002, "Plain Stick", 4, 4, 0);
    Start();
    // Fake axes run from -1000 to 1000, so 500 becomes 0.5.
    FakeBackend::SetAxis(*stick, 2, 500);
    FakeBackend::SetButton(*stick, 0, true);
    Poll();
    EXPECT_NEAR(Real("gamepad_axis_value", {R(4), R(gp_axisrh)}), 0.5, 1e-6) << "gp_axisrh is raw axis 2 here";
    EXPECT_EQ(Real("gamepad_button_check", {R(4), R(gp_face1)}), 1) << "gp_face1 is raw button 0 here";
    // A plain index is accepted beside the constants: 0 reaches the same button as gp_face1. The
    // press edge exists because this is the first poll that sees the button down.
    EXPECT_EQ(Real("gamepad_button_check_pressed", {R(4), R(0)}), 1);
}

TEST_F(DirectInputPadsTest, MappedTriggerOnAnAxisIsAButtonAndTheAxisStaysListed)
{
    // The mapping database knows this product: lefttrigger on axis 2, the sticks on axes 0, 1, 3, 4.
    auto pad = fake->AddDevice(0x3333, 0x0003, "Mapped Pad", 5, 3, 1);
    // Start is not used here because the mapping has to be in the database before DInput_Init
    // attaches the device; an entry added afterwards would not reach it.
    InitGamepadFunctions();
    Call("gamepad_add_hardware_mapping_from_string",
         {S("33330300000000000000504944564944,Mapped Pad,a:b2,lefttrigger:a2,leftx:a0,lefty:a1,rightx:a3,righty:a4,"
            "dpup:h0.1,back:b0,")});
    DInput_CreatePool();
    DInput_Init();
    FakeBackend::SetAxis(*pad, 2, 0);     // trigger at rest in the middle of the axis
    FakeBackend::SetAxis(*pad, 3, -1000); // right stick left
    FakeBackend::SetButton(*pad, 2, true);
    FakeBackend::SetButton(*pad, 1, true); // unmapped
    // Angle 0 becomes hat bit 1, the bit that dpup:h0.1 tests.
    FakeBackend::SetPov(*pad, 0, 0);
    Poll();
    EXPECT_EQ(TextOf(Call("gamepad_get_description", {R(4)})), "Mapped Pad");
    EXPECT_EQ(Real("gamepad_button_value", {R(4), R(gp_shoulderlb)}), 0.5) << "(axis + 1) / 2";
    EXPECT_EQ(Real("gamepad_button_check", {R(4), R(gp_face1)}), 1);
    EXPECT_EQ(Real("gamepad_button_check", {R(4), R(0x800D)}), 1) << "dpup from the hat";
    // The constant now follows rightx:a3, so it reads raw axis 3 at -1000, not raw axis 2 as on an
    // unmapped device.
    EXPECT_EQ(Real("gamepad_axis_value", {R(4), R(gp_axisrh)}), -1);
    // 17 mapped buttons, then the unused raw button 1; 4 mapped axes, then the unused raw axis 2.
    EXPECT_EQ(Real("gamepad_button_count", {R(4)}), 18);
    // Mapped buttons take indices 0 to 16, so index 17 is the first leftover. Raw buttons 0 and 2
    // are bound to back and a, which leaves raw button 1.
    EXPECT_EQ(Real("gamepad_button_value", {R(4), R(17)}), 1);
    EXPECT_EQ(Real("gamepad_axis_count", {R(4)}), 5);
    EXPECT_EQ(Real("gamepad_axis_value", {R(4), R(4)}), 0) << "raw axis 2 after the four mapped ones";
    FakeBackend::SetAxis(*pad, 2, 600);
    Poll();
    EXPECT_NEAR(Real("gamepad_axis_value", {R(4), R(4)}), 0.6, 1e-6);
    EXPECT_EQ(Real("gamepad_hat_count", {R(4)}), 0) << "a mapped record's hats are not written";
}

TEST_F(DirectInputPadsTest, UnpluggedDeviceFreesItsRecordForTheNextOne)
{
    auto first = fake->AddDevice(0x1111, 0x0001, "First", 2, 2, 0);
    auto second = fake->AddDevice(0x1111, 0x0002, "Second", 2, 2, 0);
    Start();
    Poll();
    DrainEvents();
    // Newest enumerated first: the second device took the first record (slot 4).
    EXPECT_EQ(TextOf(Call("gamepad_get_description", {R(4)})), "Second");
    EXPECT_EQ(TextOf(Call("gamepad_get_description", {R(5)})), "First");
    // The loss is found by the enumeration itself; no poll runs before the event is read.
    fake->RemoveDevice(second);
    DInput_Reenumerate();
    EXPECT_EQ(DrainEvents(), (std::vector<std::string>{"gamepad lost:4"}));
    EXPECT_EQ(TextOf(Call("gamepad_get_description", {R(4)})), "");
    // Freeing the record must also release the device interface it held, or each unplug would leak
    // one.
    EXPECT_EQ(second->openInterfaces, 0);
    fake->AddDevice(0x1111, 0x0003, "Third", 2, 2, 0);
    DInput_Reenumerate();
    Poll();
    EXPECT_EQ(DrainEvents(), (std::vector<std::string>{"gamepad discovered:4"}));
    EXPECT_EQ(TextOf(Call("gamepad_get_description", {R(4)})), "Third") << "the freed record, in the same slot";
    EXPECT_EQ(TextOf(Call("gamepad_get_description", {R(5)})), "First");
    EXPECT_EQ(first->openInterfaces, 1) << "the duplicate made by the enumeration was released";
}

TEST_F(DirectInputPadsTest, ReadFailuresFreezeOrLoseTheDevice)
{
    auto stick = fake->AddDevice(0x2222, 0x0002, "Stick", 2, 2, 0);
    Start();
    FakeBackend::SetButton(*stick, 0, true);
    Poll();
    DrainEvents();
    // Another application holds the device: the values freeze, no event.
    stick->pollResult = platform::gamepad::DI_NOT_ACQUIRED;
    // The answers are queued, one for each attempt to acquire, so there are enough of them to
    // cover retries within one poll.
    stick->acquireResults.assign(50, platform::gamepad::DI_OTHER_HAS_PRIORITY);
    FakeBackend::SetButton(*stick, 0, false);
    Poll();
    EXPECT_TRUE(DrainEvents().empty());
    EXPECT_EQ(Real("gamepad_button_check", {R(4), R(0)}), 1);
    // The device keeps answering "input lost": the acquisition gives up, the device is lost, nothing hangs.
    stick->acquireCalls = 0;
    stick->acquireResults.assign(1000, platform::gamepad::DI_INPUT_LOST);
    Poll();
    EXPECT_LT(stick->acquireCalls, 20);
    EXPECT_EQ(DrainEvents(), (std::vector<std::string>{"gamepad lost:4"}));
    // Losing the device zeroes its values, whereas the earlier failure kept the button held.
    EXPECT_EQ(Real("gamepad_button_check", {R(4), R(0)}), 0);
    // It comes back at its next good read.
    stick->pollResult = platform::gamepad::DI_OK;
    Poll();
    EXPECT_EQ(DrainEvents(), (std::vector<std::string>{"gamepad discovered:4"}));
}

TEST_F(DirectInputPadsTest, MoreThanEightDevicesLeaveTheRestWithoutRecords)
{
    for (uint16_t i = 0; i < 9; ++i)
        fake->AddDevice(0x4444, static_cast<uint16_t>(i + 1), "Pad " + std::to_string(i), 1, 1, 0);
    Start();
    Poll();
    // Twelve slots less the four of XInput leave eight records, so the ninth device queues no
    // event. The device count below still includes it, since it counts what was enumerated and not
    // what got a record.
    EXPECT_EQ(DrainEvents().size(), 8u);
    EXPECT_EQ(DInput_DeviceCount(), 9);
}

TEST_F(DirectInputPadsTest, NewDatabaseEntryReachesOnlyDevicesAttachedLater)
{
    auto pad = fake->AddDevice(0x5555, 0x0005, "Late Pad", 2, 4, 0);
    Start();
    Call("gamepad_add_hardware_mapping_from_string", {S("55550500000000000000504944564944,Late Mapping,a:b3,")});
    // The GUID matches, but a mapping is looked up when a device is attached, and this one already
    // was.
    EXPECT_EQ(TextOf(Call("gamepad_get_mapping", {R(4)})), "no mapping");
    fake->RemoveDevice(pad);
    // This enumeration has to run while the device is absent. Otherwise its record would never be
    // freed, and the returning device would keep its unmapped state.
    DInput_Reenumerate();
    fake->devices.push_back(pad);
    DInput_Reenumerate();
    EXPECT_EQ(TextOf(Call("gamepad_get_mapping", {R(4)})),
              "55550500000000000000504944564944,Late Mapping,platform:Windows,a:b3,");
}

} // namespace
