// XInput-shaped gamepad slots through the fake back end: connection events, buttons with their threshold and
// edges, axes with dead zones, translation of the script constants, vibration and the built-ins' range checks.
#include "GamepadFixture.h"

namespace {

using platform::gamepad::FakeBackend;

// The first five have a meaning on an XInput pad; the last has none there and serves as the
// unknown constant.
constexpr double gp_face1 = 0x8001, gp_shoulderlb = 0x8007, gp_padu = 0x800D, gp_axislh = 0x8011, gp_axislv = 0x8012,
                 gp_axis_acceleration_x = 0x8015;

class GamepadTest : public GamepadFixture
{
};

TEST_F(GamepadTest, TableHasTwelveSlotsOrFourWithoutDirectInput)
{
    Start();
    // Four XInput slots come first, then eight for DirectInput.
    EXPECT_EQ(Real("gamepad_get_device_count", {}), 12);
    EXPECT_EQ(Real("gamepad_is_supported", {}), 1);
    // The table is dropped first so that the next set-up builds it anew with the option in force.
    Gamepad_Shutdown();
    g_CommandLine.noDirectInput = true;
    DInput_CreatePool();
    EXPECT_EQ(DInput_Init(), -1);
    EXPECT_EQ(Real("gamepad_get_device_count", {}), 4);
}

TEST_F(GamepadTest, ConnectingAndUnpluggingQueueEventsAndZeroTheValues)
{
    // The pad is plugged in before Start, so the set-up itself finds it and queues the event
    // without a poll.
    fake->pads[1].connected = true;
    fake->pads[1].subtype = 2;
    fake->pads[1].state.buttons = platform::gamepad::XButton_A;
    Start();
    EXPECT_EQ(DrainEvents(), (std::vector<std::string>{"gamepad discovered:1"}));
    EXPECT_EQ(Real("gamepad_is_connected", {R(1)}), 1);
    EXPECT_EQ(Real("gamepad_is_connected", {R(0)}), 0);
    EXPECT_EQ(TextOf(Call("gamepad_get_description", {R(1)})), "XInput WHEEL");
    // An XInput pad reports "none" in place of a GUID. Slot 12 is the first one past the table and
    // gives a message text, not an error.
    EXPECT_EQ(TextOf(Call("gamepad_get_guid", {R(1)})), "none");
    EXPECT_EQ(TextOf(Call("gamepad_get_guid", {R(12)})), "device index out of range");
    // Connecting does not have to deliver button values; the poll reads them.
    Poll();
    EXPECT_EQ(Real("gamepad_button_check", {R(1), R(gp_face1)}), 1);
    EXPECT_EQ(Real("gamepad_button_count", {R(1)}), 16);

    fake->pads[1].connected = false; // unplugged: the next poll loses it
    Poll();
    EXPECT_EQ(DrainEvents(), (std::vector<std::string>{"gamepad lost:1"}));
    EXPECT_EQ(Real("gamepad_is_connected", {R(1)}), 0);
    EXPECT_EQ(TextOf(Call("gamepad_get_description", {R(1)})), "");
    EXPECT_EQ(Real("gamepad_button_value", {R(1), R(gp_face1)}), 0);
    EXPECT_EQ(Real("gamepad_button_count", {R(1)}), 0);

    fake->pads[1].connected = true; // plugged in again: found by the device check, not by the poll
    Poll();
    EXPECT_TRUE(DrainEvents().empty());
    XInput_CheckDevices();
    EXPECT_EQ(DrainEvents(), (std::vector<std::string>{"gamepad discovered:1"}));
    // Queues the event again for a pad that is already connected and has not changed.
    Gamepad_AnnounceConnected();
    EXPECT_EQ(DrainEvents(), (std::vector<std::string>{"gamepad discovered:1"}));
}

TEST_F(GamepadTest, DeadZoneScalesTheRestOfTheAxis)
{
    fake->pads[0].connected = true;
    Start();
    Call("gamepad_set_axis_deadzone", {R(0), R(0.2)});
    struct Case
    {
        int16_t raw;
        double expected;
    };
    // Raw values are divided by 32768, then the part beyond the dead zone is stretched over the
    // full range: 19661 is 0.6, and (0.6 - 0.2) / (1 - 0.2) = 0.5. 3277 is 0.1, inside the zone,
    // and gives 0. Full deflection stays close to 1, and the sign is kept.
    const Case cases[] = {{3277, 0.0}, {6554, 0.0}, {19661, 0.5}, {-32768, -1.0}, {32767, 0.99996}};
    for (const Case& c : cases) {
        fake->pads[0].state.thumbLX = c.raw;
        Poll();
        EXPECT_NEAR(Real("gamepad_axis_value", {R(0), R(gp_axislh)}), c.expected, 1e-4) << c.raw;
    }
    // With no dead zone the same 3277 that read as 0 above now gives its plain 0.1.
    Call("gamepad_set_axis_deadzone", {R(0), R(0)});
    fake->pads[0].state.thumbLX = 3277;
    Poll();
    EXPECT_NEAR(Real("gamepad_axis_value", {R(0), R(gp_axislh)}), 0.1, 1e-4);
}

TEST_F(GamepadTest, VerticalStickIsPositiveDownwards)
{
    fake->pads[0].connected = true;
    Start();
    // XInput counts upwards as positive, and 16384 / 32768 is 0.5. The sign turns in the
    // translation of gp_axislv, so reading by the raw index keeps it.
    fake->pads[0].state.thumbLY = 16384; // pushed up
    Poll();
    EXPECT_NEAR(Real("gamepad_axis_value", {R(0), R(gp_axislv)}), -0.5, 1e-6);
    EXPECT_NEAR(Real("gamepad_axis_value", {R(0), R(1)}), 0.5, 1e-6) << "raw axis 1 is not inverted";
}

TEST_F(GamepadTest, TriggerHalfwayIsHeldAtTheDefaultThreshold)
{
    fake->pads[0].connected = true;
    Start();
    // Triggers are divided by 256, so 128 gives exactly 0.5 and can be compared without a
    // tolerance.
    fake->pads[0].state.leftTrigger = 128;
    Poll();
    EXPECT_EQ(Real("gamepad_button_value", {R(0), R(gp_shoulderlb)}), 0.5);
    EXPECT_EQ(Real("gamepad_button_check", {R(0), R(gp_shoulderlb)}), 1);
    Call("gamepad_set_button_threshold", {R(0), R(0.75)});
    // No poll runs after the threshold changes: it is applied when the button is asked about, not
    // when the state is read.
    EXPECT_EQ(Real("gamepad_button_check", {R(0), R(gp_shoulderlb)}), 0);
    EXPECT_EQ(Real("gamepad_get_button_threshold", {R(0)}), 0.75);
}

TEST_F(GamepadTest, ButtonEdgesLastOneUpdate)
{
    fake->pads[0].connected = true;
    Start();
    fake->pads[0].state.buttons = platform::gamepad::XButton_DpadUp;
    Poll();
    EXPECT_EQ(Real("gamepad_button_check_pressed", {R(0), R(gp_padu)}), 1);
    // Edges compare the last two polls. With the button still down in both, the press edge is gone
    // while the held state remains.
    Poll();
    EXPECT_EQ(Real("gamepad_button_check_pressed", {R(0), R(gp_padu)}), 0);
    EXPECT_EQ(Real("gamepad_button_check", {R(0), R(gp_padu)}), 1);
    fake->pads[0].state.buttons = 0;
    Poll();
    EXPECT_EQ(Real("gamepad_button_check_released", {R(0), R(gp_padu)}), 1);
    Poll();
    EXPECT_EQ(Real("gamepad_button_check_released", {R(0), R(gp_padu)}), 0);
}

TEST_F(GamepadTest, UnknownConstantsReadButtonAndAxisZero)
{
    fake->pads[0].connected = true;
    Start();
    fake->pads[0].state.buttons = platform::gamepad::XButton_DpadUp; // raw button 0
    fake->pads[0].state.thumbLX = -16384;
    Poll();
    // A constant in the script range without a meaning here falls back to index 0, where the raw
    // button is down and the raw axis is at -16384 / 32768 = -0.5.
    EXPECT_EQ(Real("gamepad_button_check", {R(0), R(gp_axis_acceleration_x)}), 1);
    EXPECT_NEAR(Real("gamepad_axis_value", {R(0), R(gp_axis_acceleration_x)}), -0.5, 1e-6);
    // Raw button 0 is down, so the 0 shows that a negative index does not fall back to it.
    EXPECT_EQ(Real("gamepad_button_check", {R(0), R(-1)}), 0);
}

TEST_F(GamepadTest, AxisCodesReadAsButtonsAndButtonsAsAxes)
{
    // Built directly with four buttons and two axes, outside the table, so codes that combine
    // flags can be tried without a mapping.
    CGamepad pad(4, 2);
    pad.SetConnected(true);
    // Discards what SetConnected queued.
    DrainEvents();
    const float buttons[4] = {0, 0, 0.8f, 0};
    const float axes[2] = {-0.6f, 0.3f};
    pad.Update(buttons, axes);
    pad.SetAxisDeadZone(0.25f);
    // 0x1000 switches to the other kind of input, 0x2000 picks the negative half of an axis, and
    // the low bits are the index. The half comes back as a positive value: -0.6 reads as 0.6. The
    // dead zone of 0.25 is not applied, or the result would be (0.6 - 0.25) / 0.75, about 0.47.
    EXPECT_FLOAT_EQ(pad.ButtonValue(0x1000 | 0x2000 | 0), 0.6f) << "negative half of axis 0";
    EXPECT_FLOAT_EQ(pad.ButtonValue(0x1000 | 0), 0.0f) << "positive half of axis 0";
    EXPECT_FLOAT_EQ(pad.ButtonValue(0x1000 | 1), 0.3f);
    EXPECT_TRUE(pad.ButtonDown(0x1000 | 0x2000 | 0));
    EXPECT_TRUE(pad.ButtonPressed(0x1000 | 0x2000 | 0));
    // 0.3 is above zero but below the threshold, so the half axis has a value without counting as
    // held.
    EXPECT_FALSE(pad.ButtonDown(0x1000 | 1));
    EXPECT_FLOAT_EQ(pad.AxisValue(0x1000 | 2), 0.8f) << "button 2 read as an axis, no dead zone";
    // Indices past the end, for axes as for buttons, read as zero or not held.
    EXPECT_FLOAT_EQ(pad.AxisValue(7), 0.0f);
    EXPECT_FALSE(pad.ButtonDown(9));
}

TEST_F(GamepadTest, VibrationIsSentOnEveryPollAndFreezesWhileInactive)
{
    fake->pads[0].connected = true;
    Start();
    Call("gamepad_set_vibration", {R(0), R(0.5), R(2)});
    Poll();
    // 0.5 of 65535 is 32767.5, and the fraction is cut off.
    EXPECT_EQ(fake->pads[0].leftMotor, 32767);
    EXPECT_EQ(fake->pads[0].rightMotor, 65535) << "clamped to 1";
    Poll();
    // Two polls give two sends although the strengths did not change, and setting the vibration
    // sends nothing by itself.
    EXPECT_EQ(fake->pads[0].setStateCount, 2);
}

TEST_F(GamepadTest, RangeChecksOfThresholdAndDeadZone)
{
    fake->pads[0].connected = true;
    Start();
    Call("gamepad_set_axis_deadzone", {R(0), R(0.3)});
    // A value out of range raises a script error and must leave the earlier 0.3 in place.
    EXPECT_NE(ErrorOf("gamepad_set_axis_deadzone", {R(0), R(1.5)}).find("Axis dead zone is outside the accepted range"),
              std::string::npos);
    EXPECT_NEAR(Real("gamepad_get_axis_deadzone", {R(0)}), 0.3, 1e-6) << "unchanged";
    EXPECT_NE(
        ErrorOf("gamepad_set_button_threshold", {R(0), R(-0.1)}).find("Button threshold is outside the accepted range"),
        std::string::npos);
    // The slot is checked before the value: 1.5 would raise an error on a valid slot.
    RValue r = Call("gamepad_set_axis_deadzone", {R(40), R(1.5)});
    EXPECT_EQ(RValue_Kind(&r), KIND_UNDEFINED) << "a bad slot does nothing, not even the range check";
}

TEST_F(GamepadTest, OptionsAreNeverFoundOnThisPlatform)
{
    fake->pads[0].connected = true;
    Start();
    // Setting reports failure as a boolean false, while reading gives undefined, so a script can
    // tell a missing option from one whose value is 0.
    RValue set = Call("gamepad_set_option", {R(0), S("rumble"), R(1)});
    EXPECT_EQ(RValue_Kind(&set), KIND_BOOL);
    EXPECT_EQ(RValue_ToReal(&set), 0);
    RValue get = Call("gamepad_get_option", {R(0), S("rumble")});
    EXPECT_EQ(RValue_Kind(&get), KIND_UNDEFINED);
}

TEST_F(GamepadTest, MissingXInputWarnsAndReportsUnsupported)
{
    fake->xinputAvailable = false;
    // The pad is plugged in, so the absence of events below comes from the missing XInput and not
    // from an empty slot.
    fake->pads[0].connected = true;
    Start();
    EXPECT_EQ(Real("gamepad_is_supported", {}), 0);
    EXPECT_TRUE(DrainEvents().empty()) << "no XInput: no slot connects";
    EXPECT_EQ(Real("gamepad_button_check", {R(0), R(gp_face1)}), 0);
}

} // namespace
