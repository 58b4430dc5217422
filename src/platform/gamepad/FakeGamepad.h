// A scriptable game-controller back end for tests: four XInput-shaped slots whose state, capability subtype and
// presence a test sets, and DirectInput-shaped devices with axes, buttons and points of view whose state, poll
// and acquisition results a test sets.
#pragma once

#include "platform/gamepad/GamepadBackend.h"

#include <memory>
#include <vector>

namespace platform::gamepad {

class FakeBackend final : public Backend
{
public:
    struct Pad
    {
        bool connected = false;
        XInputState state;
        int32_t subtype = 1;
        uint16_t leftMotor = 0, rightMotor = 0;
        int32_t setStateCount = 0;
    };
    struct FakeDevice
    {
        DeviceInstance instance;
        std::vector<DeviceObject> objects;
        uint8_t state[JOYSTATE_SIZE] = {};
        uint32_t pollResult = DI_OK;
        // Results of the next acquisitions (DI_OK once they run out).
        std::vector<uint32_t> acquireResults;
        int32_t acquireCalls = 0;
        bool failSetUp = false;
        int32_t openInterfaces = 0; // device interfaces made and not yet destroyed
    };

    Pad pads[XINPUT_SLOTS];
    bool xinputAvailable = true;
    bool directInputAvailable = true;
    bool enumerationFails = false;
    std::vector<std::shared_ptr<FakeDevice>> devices; // attached devices in enumeration order
    std::vector<RawInputDevice> rawDevices;
    int32_t refreshCount = 0;

    // A device with `axes` axes (X, Y, Z, Rx, Ry, Rz, then sliders), `buttons` buttons and `povs` points of view,
    // all centred; returns it for scripting.
    std::shared_ptr<FakeDevice> AddDevice(uint16_t vendorId, uint16_t productId, const std::string& name, int32_t axes,
                                          int32_t buttons, int32_t povs);
    void RemoveDevice(const std::shared_ptr<FakeDevice>& device);
    // Axis i in the -1000..1000 range; button i down or up; point of view i in hundredths of a degree (-1 centred).
    static void SetAxis(FakeDevice& device, int32_t axis, int32_t value);
    static void SetButton(FakeDevice& device, int32_t button, bool down);
    static void SetPov(FakeDevice& device, int32_t pov, int32_t value);

    bool XInputAvailable() override { return xinputAvailable; }
    bool XInputGetState(int32_t slot, XInputState* out) override;
    bool XInputSetState(int32_t slot, uint16_t leftMotor, uint16_t rightMotor) override;
    bool XInputGetCapabilities(int32_t slot, int32_t* subtype) override;
    bool DirectInputAvailable() override { return directInputAvailable; }
    bool EnumDevices(std::vector<DeviceInstance>* out) override;
    std::unique_ptr<Device> CreateDevice(const uint8_t instanceGuid[16]) override;
    std::vector<RawInputDevice> RawInputDevices() override { return rawDevices; }
    void Refresh() override { ++refreshCount; }

private:
    uint8_t m_nextInstance = 1;
};

} // namespace platform::gamepad
