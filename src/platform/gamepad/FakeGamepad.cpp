/*
 * Serves controllers from plain data that a test writes and the Backend and Device calls read
 * back. AddDevice builds a device and returns a shared pointer to it, and CreateDevice wraps the
 * same object in a FakeDeviceInterface. A change made through that pointer therefore shows in the
 * next Poll, Acquire or GetState of an interface already open. The pads array is separate from the
 * device list, so a test sets up the XInput side by itself.
 */
#include "platform/gamepad/FakeGamepad.h"

#include <algorithm>
#include <cstring>

namespace platform::gamepad {

namespace {

constexpr int32_t kAxisOffsets[] = {0, 4, 8, 12, 16, 20, 24, 28};
constexpr AxisType kAxisTypes[] = {AxisType::X,  AxisType::Y,  AxisType::Z,      AxisType::Rx,
                                   AxisType::Ry, AxisType::Rz, AxisType::Slider, AxisType::Slider};

// Shares ownership of the device, so it keeps working after RemoveDevice has taken the device off
// the list.
class FakeDeviceInterface final : public Device
{
public:
    explicit FakeDeviceInterface(std::shared_ptr<FakeBackend::FakeDevice> device) : m_device(std::move(device))
    {
        // Paired with the destructor, so a test can see whether the code under test released its
        // interfaces.
        ++m_device->openInterfaces;
    }
    ~FakeDeviceInterface() override { --m_device->openInterfaces; }
    bool SetDataFormat() override { return !m_device->failSetUp; }
    bool SetCooperativeLevel() override { return true; }
    bool GetCapabilities() override { return true; }
    std::vector<DeviceObject> EnumObjects() override { return m_device->objects; }
    bool SetAxisRange(int32_t, int32_t, int32_t) override { return true; }
    bool SetAxisDeadZone(int32_t, int32_t) override { return true; }
    uint32_t Poll() override { return m_device->pollResult; }
    uint32_t Acquire() override
    {
        // Call number n takes result n. With acquireResults holding only DI_FAILED, the first call
        // fails and later ones return DI_OK, while acquireCalls goes on counting.
        size_t n = static_cast<size_t>(m_device->acquireCalls++);
        return n < m_device->acquireResults.size() ? m_device->acquireResults[n] : DI_OK;
    }
    void Unacquire() override {}
    bool GetState(uint8_t state[JOYSTATE_SIZE]) override
    {
        std::memcpy(state, m_device->state, JOYSTATE_SIZE);
        return true;
    }

private:
    std::shared_ptr<FakeBackend::FakeDevice> m_device;
};

} // namespace

std::shared_ptr<FakeBackend::FakeDevice> FakeBackend::AddDevice(uint16_t vendorId, uint16_t productId,
                                                                const std::string& name, int32_t axes, int32_t buttons,
                                                                int32_t povs)
{
    auto device = std::make_shared<FakeDevice>();
    // This byte is what tells devices apart in CreateDevice. It wraps after 255, so the first 256
    // devices get different GUIDs.
    device->instance.instanceGuid[0] = m_nextInstance++;
    device->instance.instanceGuid[15] = 0x5A;
    MakeProductGuid(vendorId, productId, device->instance.productGuid);
    device->instance.instanceName = name;
    device->instance.productName = name;
    int32_t id = 0;
    // Objects come in the order a device reports them, not by their place in the state.
    for (int32_t i = 0; i < buttons; ++i)
        device->objects.push_back(DeviceObject{ObjectKind::Button, AxisType::Other, id++});
    // Axes are added last to first, so code that takes the enumeration order for the state order
    // shows up. With 2 buttons and 3 axes, the buttons get ids 0 and 1, then Z, Y and X get 2, 3
    // and 4. The limit of 8 is the size of kAxisTypes.
    for (int32_t i = std::min(axes, 8) - 1; i >= 0; --i)
        device->objects.push_back(DeviceObject{ObjectKind::Axis, kAxisTypes[i], id++});
    for (int32_t i = 0; i < povs; ++i)
        device->objects.push_back(DeviceObject{ObjectKind::PointOfView, AxisType::Other, id++});
    // In a zeroed state a point of view reads as 0, which is north, so all four are centred even
    // if the device has fewer.
    for (int32_t i = 0; i < 4; ++i)
        SetPov(*device, i, -1);
    devices.push_back(device);
    RawInputDevice raw;
    raw.vendorId = vendorId;
    raw.productId = productId;
    raw.name = "\\\\?\\HID#VID_" + std::to_string(vendorId) + "&PID_" + std::to_string(productId);
    rawDevices.push_back(raw);
    return device;
}

void FakeBackend::RemoveDevice(const std::shared_ptr<FakeDevice>& device)
{
    devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
}

void FakeBackend::SetAxis(FakeDevice& device, int32_t axis, int32_t value)
{
    if (axis < 0 || axis >= 8) return;
    int32_t v = value;
    // The value goes in as given, without clamping. The copy avoids writing an integer through a
    // byte pointer that may not be aligned for it.
    std::memcpy(device.state + kAxisOffsets[axis], &v, 4);
}

void FakeBackend::SetButton(FakeDevice& device, int32_t button, bool down)
{
    if (button >= 0 && button < 128) device.state[48 + button] = down ? 0x80 : 0;
}

void FakeBackend::SetPov(FakeDevice& device, int32_t pov, int32_t value)
{
    if (pov < 0 || pov >= 4) return;
    // A negative value sets all 32 bits, which makes the low word 0xFFFF. Point of view 1 at 9000
    // is stored at offset 36.
    uint32_t v = value < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    std::memcpy(device.state + 32 + 4 * pov, &v, 4);
}

bool FakeBackend::XInputGetState(int32_t slot, XInputState* out)
{
    // A bad slot number and an unplugged pad look the same to the caller, and *out is left
    // untouched.
    if (slot < 0 || slot >= XINPUT_SLOTS || !pads[slot].connected) return false;
    *out = pads[slot].state;
    return true;
}

bool FakeBackend::XInputSetState(int32_t slot, uint16_t leftMotor, uint16_t rightMotor)
{
    if (slot < 0 || slot >= XINPUT_SLOTS || !pads[slot].connected) return false;
    pads[slot].leftMotor = leftMotor;
    pads[slot].rightMotor = rightMotor;
    ++pads[slot].setStateCount;
    return true;
}

bool FakeBackend::XInputGetCapabilities(int32_t slot, int32_t* subtype)
{
    if (slot < 0 || slot >= XINPUT_SLOTS || !pads[slot].connected) return false;
    *subtype = pads[slot].subtype;
    return true;
}

bool FakeBackend::EnumDevices(std::vector<DeviceInstance>* out)
{
    // Returns before the clear, so the caller's list keeps what it held.
    if (enumerationFails) return false;
    out->clear();
    for (const auto& d : devices)
        out->push_back(d->instance);
    return true;
}

std::unique_ptr<Device> FakeBackend::CreateDevice(const uint8_t instanceGuid[16])
{
    // Searches the attached devices only, so a removed device cannot be opened again by a GUID
    // kept from an earlier enumeration.
    for (const auto& d : devices)
        if (std::memcmp(d->instance.instanceGuid, instanceGuid, 16) == 0)
            return std::make_unique<FakeDeviceInterface>(d);
    return nullptr;
}

} // namespace platform::gamepad
