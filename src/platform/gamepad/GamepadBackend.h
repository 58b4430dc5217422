// The game-controller back end, shaped after the two Windows interfaces the runner reads pads through: an
// XInput-shaped side (four controller slots, each a 16-bit button word, two 8-bit triggers, four 16-bit stick
// axes, two vibration motors and a capability subtype) and a DirectInput-shaped side (an enumerated device list,
// each device with its objects and a 272-byte joystick state), plus the raw input device list that tells which
// devices the XInput side already serves. Two back ends: SDL2's joysticks and game controllers, and a scriptable
// fake for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::gamepad {

constexpr int32_t XINPUT_SLOTS = 4;

// XInput button bits.
enum XInputButton : uint16_t
{
    XButton_DpadUp = 0x0001,
    XButton_DpadDown = 0x0002,
    XButton_DpadLeft = 0x0004,
    XButton_DpadRight = 0x0008,
    XButton_Start = 0x0010,
    XButton_Back = 0x0020,
    XButton_LeftThumb = 0x0040,
    XButton_RightThumb = 0x0080,
    XButton_LeftShoulder = 0x0100,
    XButton_RightShoulder = 0x0200,
    XButton_A = 0x1000,
    XButton_B = 0x2000,
    XButton_X = 0x4000,
    XButton_Y = 0x8000,
};

struct XInputState
{
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0;
    int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0; // y positive upwards
};

// Result codes of the DirectInput side.
constexpr uint32_t DI_OK = 0;
constexpr uint32_t DI_INPUT_LOST = 0x8007001E;
constexpr uint32_t DI_OTHER_HAS_PRIORITY = 0x80070005;
constexpr uint32_t DI_NOT_ACQUIRED = 0x8007000C;
constexpr uint32_t DI_FAILED = 0x80004005;

// The joystick state: six axes (X, Y, Z, Rx, Ry, Rz) at 0..20, two sliders at 24 and 28, four points of view at
// 32..44 (hundredths of a degree clockwise from north; low word 0xFFFF when centred), 128 buttons at 48..175
// (bit 7 set while pressed); the rest is unused here.
constexpr int32_t JOYSTATE_SIZE = 272;

enum class ObjectKind
{
    Button,
    Axis,
    PointOfView,
    Other,
};

enum class AxisType
{
    X,
    Y,
    Z,
    Rx,
    Ry,
    Rz,
    Slider,
    Other,
};

struct DeviceObject
{
    ObjectKind kind = ObjectKind::Other;
    AxisType axisType = AxisType::Other; // axes only
    int32_t id = 0;                      // addresses the object's properties
};

struct DeviceInstance
{
    uint8_t instanceGuid[16] = {};
    uint8_t productGuid[16] = {};
    std::string instanceName;
    std::string productName;
};

struct RawInputDevice
{
    bool hid = true;
    uint32_t vendorId = 0, productId = 0;
    std::string name; // the device path; XInput controllers carry "IG_"
};

class Device
{
public:
    virtual ~Device() = default;
    virtual bool SetDataFormat() = 0;
    virtual bool SetCooperativeLevel() = 0;
    virtual bool GetCapabilities() = 0;
    virtual std::vector<DeviceObject> EnumObjects() = 0;
    virtual bool SetAxisRange(int32_t objectId, int32_t minimum, int32_t maximum) = 0;
    virtual bool SetAxisDeadZone(int32_t objectId, int32_t deadZone) = 0;
    virtual uint32_t Poll() = 0;
    virtual uint32_t Acquire() = 0;
    virtual void Unacquire() = 0;
    virtual bool GetState(uint8_t state[JOYSTATE_SIZE]) = 0;
};

// A joystick of the legacy multimedia interface (the first two joysticks of the system, whatever kind): X and Y
// from 0 to 65535 (32767 centred), buttons 1 to 32 in bits 0 to 31.
struct LegacyJoystickState
{
    uint32_t x = 32767, y = 32767;
    uint32_t buttons = 0;
};

class Backend
{
public:
    virtual ~Backend() = default;

    // ---- legacy joystick side ----
    // The position of legacy joystick 0 or 1; false when it is not there (a back end without legacy joysticks).
    virtual bool LegacyJoystickGetPos(int32_t device, LegacyJoystickState* out)
    {
        (void)device;
        (void)out;
        return false;
    }

    // ---- XInput side ----
    virtual bool XInputAvailable() = 0;
    virtual bool XInputGetState(int32_t slot, XInputState* out) = 0;
    virtual bool XInputSetState(int32_t slot, uint16_t leftMotor, uint16_t rightMotor) = 0;
    // The capability subtype (1 gamepad, 2 wheel, ...); false when the slot has no controller.
    virtual bool XInputGetCapabilities(int32_t slot, int32_t* subtype) = 0;

    // ---- DirectInput side ----
    virtual bool DirectInputAvailable() = 0;
    virtual bool EnumDevices(std::vector<DeviceInstance>* out) = 0;
    virtual std::unique_ptr<Device> CreateDevice(const uint8_t instanceGuid[16]) = 0;
    virtual std::vector<RawInputDevice> RawInputDevices() = 0;

    // Brings the back end's view of the devices up to date (once per poll).
    virtual void Refresh() = 0;
};

// The back end in use: the one set by a test, else SDL2's (made on first use).
Backend* GetBackend();
// A test's back end (null: back to SDL2's, made again on next use).
void SetBackend(std::unique_ptr<Backend> backend);

std::unique_ptr<Backend> CreateSdlBackend();

// A product GUID in the DirectInput form: vendor and product ids in the first word, "PIDVID" at the end.
void MakeProductGuid(uint16_t vendorId, uint16_t productId, uint8_t out[16]);

} // namespace platform::gamepad
