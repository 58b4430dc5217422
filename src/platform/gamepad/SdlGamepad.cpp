// The game-controller back end over SDL2. Joysticks that SDL knows as game controllers fill the XInput-shaped
// slots 0 to 3 (first come, first served; a slot is kept while its controller stays attached); every other
// joystick is a DirectInput-shaped device. The raw device list names the controllers with "IG_", so the
// DirectInput side leaves them to the XInput side.
#include "platform/gamepad/GamepadBackend.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::gamepad {

namespace {

// Owns the back end and is null until GetBackend first needs one. No lock guards it.
std::unique_ptr<Backend> g_backend;

bool InitSdl()
{
    // The first result is kept: a failed start is not tried again, and SDL's count of subsystem
    // starts goes up at most once.
    static bool tried = false, ok = false;
    if (!tried) {
        tried = true;
        ok = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
    }
    return ok;
}

// Built from the instance id because SDL's device indices shift when a joystick comes or goes. The
// id fills the first four bytes and the text the last eight. EnumDevices and CreateDevice both go
// through here, so a GUID from one can be found by the other.
void InstanceGuidOf(SDL_JoystickID id, uint8_t out[16])
{
    std::memset(out, 0, 16);
    std::memcpy(out, &id, sizeof id);
    std::memcpy(out + 8, "SDLJOYST", 8);
}

// Owns one opened joystick and closes it when destroyed. SDL counts the opens of a joystick, so
// this does not close it for another holder.
class SdlDevice final : public Device
{
public:
    explicit SdlDevice(SDL_Joystick* joystick) : m_joystick(joystick) {}
    ~SdlDevice() override { SDL_JoystickClose(m_joystick); }
    bool SetDataFormat() override { return true; }
    bool SetCooperativeLevel() override { return true; }
    bool GetCapabilities() override { return SDL_JoystickGetAttached(m_joystick) == SDL_TRUE; }
    std::vector<DeviceObject> EnumObjects() override
    {
        static const AxisType kTypes[] = {AxisType::X,  AxisType::Y,  AxisType::Z,      AxisType::Rx,
                                          AxisType::Ry, AxisType::Rz, AxisType::Slider, AxisType::Slider};
        std::vector<DeviceObject> objects;
        // SDL reports an error as a negative count, and the loops below then add nothing. The
        // upper limits are the places the joystick state has.
        int32_t axes = std::min(SDL_JoystickNumAxes(m_joystick), 8);
        for (int32_t i = 0; i < axes; ++i)
            objects.push_back(DeviceObject{ObjectKind::Axis, kTypes[i], i});
        int32_t buttons = std::min(SDL_JoystickNumButtons(m_joystick), 128);
        // Axes use ids 0 to 7, buttons 100 to 227 and points of view 300 to 303, so no two objects
        // of a device share an id.
        for (int32_t i = 0; i < buttons; ++i)
            objects.push_back(DeviceObject{ObjectKind::Button, AxisType::Other, 100 + i});
        int32_t hats = std::min(SDL_JoystickNumHats(m_joystick), 4);
        for (int32_t i = 0; i < hats; ++i)
            objects.push_back(DeviceObject{ObjectKind::PointOfView, AxisType::Other, 300 + i});
        return objects;
    }
    bool SetAxisRange(int32_t, int32_t minimum, int32_t maximum) override
    {
        // One range serves every axis of the device: the object id is ignored and the last call
        // wins.
        m_min = minimum;
        m_max = maximum;
        return maximum > minimum;
    }
    bool SetAxisDeadZone(int32_t, int32_t) override { return true; }
    uint32_t Poll() override { return SDL_JoystickGetAttached(m_joystick) ? DI_OK : DI_INPUT_LOST; }
    // A joystick that is gone fails here as well as in Poll, so acquiring again does not bring it
    // back. SDL gives a replugged one a new instance id, so it has to be enumerated and created
    // anew.
    uint32_t Acquire() override { return SDL_JoystickGetAttached(m_joystick) ? DI_OK : DI_FAILED; }
    void Unacquire() override {}
    bool GetState(uint8_t state[JOYSTATE_SIZE]) override
    {
        // Axes and buttons the joystick does not have stay 0.
        std::memset(state, 0, JOYSTATE_SIZE);
        int32_t axes = std::min(SDL_JoystickNumAxes(m_joystick), 8);
        for (int32_t i = 0; i < axes; ++i) {
            // Maps SDL's -32768..32767 to 0..1 and then to the set range. For -1000..1000, raw
            // -32768 gives -1000 and 32767 gives 1000. Raw 0 lies just above the middle, at about
            // 0.015, and the cast cuts it to 0.
            double unit = (SDL_JoystickGetAxis(m_joystick, i) + 32768.0) / 65535.0;
            int32_t v = static_cast<int32_t>(m_min + unit * (m_max - m_min));
            std::memcpy(state + 4 * i, &v, 4);
        }
        for (int32_t i = 0; i < 4; ++i) {
            // Points of view without a hat must read as centred, since 0 would mean north.
            uint32_t pov = 0xFFFFFFFFu;
            if (i < SDL_JoystickNumHats(m_joystick)) pov = PovOf(SDL_JoystickGetHat(m_joystick, i));
            std::memcpy(state + 32 + 4 * i, &pov, 4);
        }
        int32_t buttons = std::min(SDL_JoystickNumButtons(m_joystick), 128);
        for (int32_t i = 0; i < buttons; ++i)
            state[48 + i] = SDL_JoystickGetButton(m_joystick, i) ? 0x80 : 0;
        return true;
    }

private:
    static uint32_t PovOf(Uint8 hat)
    {
        switch (hat) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        // Takes SDL_HAT_CENTERED and combinations that name no direction, such as up and down
        // together.
        default:
            return 0xFFFFFFFFu;
        }
    }
    SDL_Joystick* m_joystick;
    // SDL's own axis range, so axes come through unscaled until SetAxisRange is called.
    int32_t m_min = -32768, m_max = 32767;
};

// Opens joysticks and controllers only when a call first needs them and keeps them open until they
// detach or the back end is destroyed. A controller may be held in m_slots and m_legacy at once,
// since SDL counts the opens. Device indices are used only within a call, as they shift when
// devices come and go.
class SdlBackend final : public Backend
{
public:
    ~SdlBackend() override
    {
        for (SDL_GameController*& c : m_slots)
            if (c) SDL_GameControllerClose(c);
        for (SDL_Joystick*& j : m_legacy)
            if (j) SDL_JoystickClose(j);
    }

    // The system's joysticks 0 and 1, game controllers or not, read as the legacy interface reports them.
    bool LegacyJoystickGetPos(int32_t device, LegacyJoystickState* out) override
    {
        if (device < 0 || device > 1 || !InitSdl()) return false;
        // A reference, so that closing and reopening below update the stored handle.
        SDL_Joystick*& j = m_legacy[device];
        // A detached joystick is closed and its place filled in the same call by whichever
        // joystick now has this index.
        if (j != nullptr && !SDL_JoystickGetAttached(j)) {
            SDL_JoystickClose(j);
            j = nullptr;
        }
        if (j == nullptr) {
            if (device >= SDL_NumJoysticks()) return false;
            j = SDL_JoystickOpen(device);
            if (j == nullptr) return false;
        }
        // Updates here, so the position is current even if Refresh has not run.
        SDL_JoystickUpdate();
        LegacyJoystickState s;
        auto axis = [j](int32_t index) -> uint32_t {
            if (index >= SDL_JoystickNumAxes(j)) return 32767;
            // Shifts the signed range to start at 0: -32768 gives 0, 0 gives 32768 and 32767 gives
            // 65535. An axis that does not exist reads as the centre, 32767.
            return static_cast<uint32_t>(static_cast<int32_t>(SDL_JoystickGetAxis(j, index)) + 32768);
        };
        s.x = axis(0);
        s.y = axis(1);
        // The button word has 32 bits, and a shift by 32 or more would be undefined.
        const int32_t buttons = std::min(SDL_JoystickNumButtons(j), 32);
        for (int32_t b = 0; b < buttons; ++b)
            if (SDL_JoystickGetButton(j, b)) s.buttons |= 1u << b;
        *out = s;
        return true;
    }

    bool XInputAvailable() override { return InitSdl(); }

    bool XInputGetState(int32_t slot, XInputState* out) override
    {
        // Slot may open a controller here, so a mere read can fill an empty slot.
        SDL_GameController* c = Slot(slot);
        if (c == nullptr) return false;
        XInputState s;
        // Buttons missing from this table, such as the guide button, are not reported.
        static const struct
        {
            SDL_GameControllerButton button;
            uint16_t bit;
        } kButtons[] = {
            {SDL_CONTROLLER_BUTTON_DPAD_UP, XButton_DpadUp},
            {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XButton_DpadDown},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XButton_DpadLeft},
            {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XButton_DpadRight},
            {SDL_CONTROLLER_BUTTON_START, XButton_Start},
            {SDL_CONTROLLER_BUTTON_BACK, XButton_Back},
            {SDL_CONTROLLER_BUTTON_LEFTSTICK, XButton_LeftThumb},
            {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XButton_RightThumb},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XButton_LeftShoulder},
            {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XButton_RightShoulder},
            {SDL_CONTROLLER_BUTTON_A, XButton_A},
            {SDL_CONTROLLER_BUTTON_B, XButton_B},
            {SDL_CONTROLLER_BUTTON_X, XButton_X},
            {SDL_CONTROLLER_BUTTON_Y, XButton_Y},
        };
        for (const auto& b : kButtons)
            if (SDL_GameControllerGetButton(c, b.button)) s.buttons |= b.bit;
        auto trigger = [c](SDL_GameControllerAxis axis) {
            // Dropping 7 bits brings 0..32767 down to 0..255: 16384 gives 128 and 32767 gives 255.
            // The clamp comes first because a negative value would wrap in the cast to 8 bits.
            return static_cast<uint8_t>(std::clamp(SDL_GameControllerGetAxis(c, axis), Sint16(0), Sint16(32767)) >> 7);
        };
        s.leftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        s.rightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        // SDL's stick y grows downwards; XInput's upwards.
        auto flip = [](Sint16 v) { return static_cast<int16_t>(v == -32768 ? 32767 : -v); };
        s.thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        // Negating -32768 gives 32768, which does not fit in 16 bits, so flip turns it into 32767.
        s.thumbLY = flip(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        s.thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        s.thumbRY = flip(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
        *out = s;
        return true;
    }

    bool XInputSetState(int32_t slot, uint16_t leftMotor, uint16_t rightMotor) override
    {
        SDL_GameController* c = Slot(slot);
        if (c == nullptr) return false;
        // The effect ends by itself after 250 milliseconds, so a caller has to repeat the call to
        // keep the motors running. The result is ignored, so a controller without rumble still
        // reports success.
        SDL_GameControllerRumble(c, leftMotor, rightMotor, 250);
        return true;
    }

    bool XInputGetCapabilities(int32_t slot, int32_t* subtype) override
    {
        SDL_GameController* c = Slot(slot);
        if (c == nullptr) return false;
        // The numbers are XInput's own device subtypes, which is why they skip values. A type
        // without a case here counts as a plain gamepad.
        switch (SDL_JoystickGetType(SDL_GameControllerGetJoystick(c))) {
        case SDL_JOYSTICK_TYPE_WHEEL:
            *subtype = 2;
            break;
        case SDL_JOYSTICK_TYPE_ARCADE_STICK:
            *subtype = 3;
            break;
        case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
            *subtype = 4;
            break;
        case SDL_JOYSTICK_TYPE_DANCE_PAD:
            *subtype = 5;
            break;
        case SDL_JOYSTICK_TYPE_GUITAR:
            *subtype = 6;
            break;
        case SDL_JOYSTICK_TYPE_DRUM_KIT:
            *subtype = 8;
            break;
        case SDL_JOYSTICK_TYPE_ARCADE_PAD:
            *subtype = 19;
            break;
        default:
            *subtype = 1;
            break;
        }
        return true;
    }

    bool DirectInputAvailable() override { return InitSdl(); }

    bool EnumDevices(std::vector<DeviceInstance>* out) override
    {
        if (!InitSdl()) return false;
        out->clear();
        // Game controllers are listed here too; the caller tells them apart by the "IG_" names
        // from RawInputDevices.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            DeviceInstance d;
            InstanceGuidOf(SDL_JoystickGetDeviceInstanceID(i), d.instanceGuid);
            MakeProductGuid(SDL_JoystickGetDeviceVendor(i), SDL_JoystickGetDeviceProduct(i), d.productGuid);
            const char* name = SDL_JoystickNameForIndex(i);
            // SDL may have no name for a device, and a std::string must not be built from null.
            d.instanceName = d.productName = name != nullptr ? name : "";
            out->push_back(d);
        }
        return true;
    }

    std::unique_ptr<Device> CreateDevice(const uint8_t instanceGuid[16]) override
    {
        // Looks the id up again, because the index the device had when it was enumerated may now
        // belong to another.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            uint8_t guid[16];
            InstanceGuidOf(SDL_JoystickGetDeviceInstanceID(i), guid);
            if (std::memcmp(guid, instanceGuid, 16) != 0) continue;
            SDL_Joystick* j = SDL_JoystickOpen(i);
            return j != nullptr ? std::make_unique<SdlDevice>(j) : nullptr;
        }
        return nullptr;
    }

    std::vector<RawInputDevice> RawInputDevices() override
    {
        std::vector<RawInputDevice> list;
        if (!InitSdl()) return list;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            RawInputDevice d;
            d.vendorId = SDL_JoystickGetDeviceVendor(i);
            d.productId = SDL_JoystickGetDeviceProduct(i);
            char name[96];
            // Vendor 0x1234 and product 0x0001 give "\\?\HID#VID_1234&PID_0001", with "&IG_00"
            // added for a game controller.
            std::snprintf(name, sizeof name, "\\\\?\\HID#VID_%04X&PID_%04X%s", d.vendorId, d.productId,
                          SDL_IsGameController(i) ? "&IG_00" : "");
            d.name = name;
            list.push_back(d);
        }
        return list;
    }

    void Refresh() override
    {
        if (!InitSdl()) return;
        // SDL hands out the values of its last update, so slots and devices read after this call
        // see current input.
        SDL_GameControllerUpdate();
        SDL_JoystickUpdate();
    }

private:
    // The controller of a slot: a detached one gives the slot up; an empty slot takes the next game controller
    // that no slot holds.
    SDL_GameController* Slot(int32_t slot)
    {
        if (slot < 0 || slot >= XINPUT_SLOTS || !InitSdl()) return nullptr;
        // A reference into m_slots: closing and opening below change the slot itself.
        SDL_GameController*& c = m_slots[slot];
        if (c != nullptr && !SDL_GameControllerGetAttached(c)) {
            SDL_GameControllerClose(c);
            c = nullptr;
        }
        if (c != nullptr) return c;
        // Slots fill in the order they are asked for, not by number: if slot 2 is read first, it
        // takes the first controller. Compared by instance id, a controller already held is passed
        // over, so it never serves two slots.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (!SDL_IsGameController(i)) continue;
            SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            bool taken = false;
            for (SDL_GameController* other : m_slots)
                taken =
                    taken || (other != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(other)) == id);
            if (taken) continue;
            // If the open fails, the slot stays null and no further controller is tried in this
            // call; the next call starts the search again.
            c = SDL_GameControllerOpen(i);
            return c;
        }
        return nullptr;
    }
    SDL_GameController* m_slots[XINPUT_SLOTS] = {};
    SDL_Joystick* m_legacy[2] = {};
};

} // namespace

// The pointer stays owned by g_backend and is valid only until the next SetBackend, so callers
// should fetch it again and not keep it.
Backend* GetBackend()
{
    if (!g_backend) g_backend = CreateSdlBackend();
    return g_backend.get();
}

void SetBackend(std::unique_ptr<Backend> backend)
{
    // Destroys the previous back end, which closes the controllers and legacy joysticks it held.
    g_backend = std::move(backend);
}

std::unique_ptr<Backend> CreateSdlBackend()
{
    return std::make_unique<SdlBackend>();
}

void MakeProductGuid(uint16_t vendorId, uint16_t productId, uint8_t out[16])
{
    // Both ids are stored low byte first. Vendor 0x1234 and product 0xABCD give 34 12 CD AB, then
    // six zero bytes, then the text in bytes 10 to 15.
    std::memset(out, 0, 16);
    out[0] = static_cast<uint8_t>(vendorId & 0xFF);
    out[1] = static_cast<uint8_t>(vendorId >> 8);
    out[2] = static_cast<uint8_t>(productId & 0xFF);
    out[3] = static_cast<uint8_t>(productId >> 8);
    std::memcpy(out + 10, "PIDVID", 6);
}

} // namespace platform::gamepad
