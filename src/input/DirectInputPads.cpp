/*
 * Turns attached DirectInput devices into CGamepad values for the table slots after the XInput
 * ones. Enumerate builds the list, SetUp works out each device's object layout, and Attach ties it
 * to a record from a fixed pool. DInput_Poll then reads the raw state, normalises it and hands it
 * to the record, through the controller mapping when there is one. DInput_CreatePool must run
 * before DInput_Init, because assigning pads draws on the free stack. The pool owns the records; a
 * device only borrows one.
 */
#include "input/DirectInputPads.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/CommandLine.h"
#include "core/Console.h"
#include "input/Gamepad.h"
#include "input/GamepadMapping.h"
#include "platform/gamepad/GamepadBackend.h"

namespace pg = platform::gamepad;

namespace {

// The order matters: SetUp uses these values as indexes into its three per-kind counters.
enum class ObjectKind
{
    Button,
    Axis,
    PointOfView,
};

struct DInputObject
{
    int32_t offset;
    ObjectKind kind;
    uint8_t index;
};

// `gamepad` is null when the free stack was empty or the device lies beyond the slots assigned.
// The three counts size the vectors in DInput_Poll and must agree with the indexes in `objects`.
struct DInputDevice
{
    pg::DeviceInstance instance;
    std::unique_ptr<pg::Device> device;
    uint8_t state[pg::JOYSTATE_SIZE] = {};
    CGamepad* gamepad = nullptr;
    int32_t buttonCount = 0, hatCount = 0, axisCount = 0;
    std::vector<DInputObject> objects;
};

// The device list, newest enumerated first.
std::vector<std::unique_ptr<DInputDevice>> g_devices;
bool g_created = false;
CGamepad* g_pool[DINPUT_POOL_SIZE] = {};
std::vector<CGamepad*> g_free; // taken from the back

// Acquisition is retried while the device answers "input lost", a bounded number of times.
constexpr int32_t kAcquireTries = 8;

bool Skipped(const uint8_t productGuid[16])
{
    static const uint16_t kSkipped[][2] = {{0x28DE, 0x11FF}, {0x045E, 0x02A1}, {0x045E, 0x028E}};
    for (const auto& ids : kSkipped) {
        uint8_t guid[16];
        pg::MakeProductGuid(ids[0], ids[1], guid);
        if (std::memcmp(guid, productGuid, 16) == 0) return true;
    }
    return false;
}

// A controller that XInput serves: a HID device of the same vendor and product whose name holds "IG_".
bool ServedByXInput(const uint8_t productGuid[16])
{
    // The first four bytes of a DirectInput product GUID hold the vendor in the low word and the
    // product in the high one: vendor 0x1234 with product 0x5678 gives 0x56781234.
    uint32_t word = 0;
    std::memcpy(&word, productGuid, 4);
    for (const pg::RawInputDevice& raw : pg::GetBackend()->RawInputDevices()) {
        if (!raw.hid) continue;
        if (((raw.productId << 16) | raw.vendorId) != word) continue;
        if (raw.name.find("IG_") != std::string::npos) return true;
    }
    return false;
}

// The enumeration callback's work for every attached device, newest first in the result.
std::vector<std::unique_ptr<DInputDevice>> Enumerate(bool* ok)
{
    std::vector<std::unique_ptr<DInputDevice>> list;
    std::vector<pg::DeviceInstance> instances;
    *ok = pg::GetBackend()->EnumDevices(&instances);
    if (!*ok) return list;
    for (const pg::DeviceInstance& instance : instances) {
        // A controller the XInput side serves would otherwise take up a second slot here.
        if (Skipped(instance.productGuid) || ServedByXInput(instance.productGuid)) continue;
        auto d = std::make_unique<DInputDevice>();
        d->device = pg::GetBackend()->CreateDevice(instance.instanceGuid);
        if (!d->device) continue;
        d->instance = instance;
        // Inserting at the front reverses the order of enumeration, so DInput_AssignPads serves
        // the last device first.
        list.insert(list.begin(), std::move(d));
    }
    return list;
}

// Places the objects at the offsets of the standard joystick state: axes from 0 and hats from 32
// at four bytes each, buttons from 48 at one byte each. On false the caller must release the
// device and drop it.
bool SetUp(DInputDevice& d)
{
    pg::Device& dev = *d.device;
    if (!dev.SetDataFormat() || !dev.SetCooperativeLevel() || !dev.GetCapabilities() || !dev.SetDataFormat())
        return false;
    d.objects.clear();
    d.buttonCount = d.hatCount = d.axisCount = 0;
    int32_t sliders = 0;
    for (const pg::DeviceObject& o : dev.EnumObjects()) {
        if (static_cast<int32_t>(d.objects.size()) >= DINPUT_MAX_OBJECTS) break;
        switch (o.kind) {
        case pg::ObjectKind::Button:
            d.objects.push_back({48 + d.buttonCount++, ObjectKind::Button, 0});
            break;
        case pg::ObjectKind::PointOfView:
            d.objects.push_back({32 + 4 * d.hatCount++, ObjectKind::PointOfView, 0});
            break;
        case pg::ObjectKind::Axis: {
            int32_t offset = -1;
            switch (o.axisType) {
            case pg::AxisType::X:
                offset = 0;
                break;
            case pg::AxisType::Y:
                offset = 4;
                break;
            case pg::AxisType::Z:
                offset = 8;
                break;
            case pg::AxisType::Rx:
                offset = 12;
                break;
            case pg::AxisType::Ry:
                offset = 16;
                break;
            case pg::AxisType::Rz:
                offset = 20;
                break;
            case pg::AxisType::Slider:
                // The state has room for two sliders, at 24 and 28; a third keeps offset -1 and is
                // left out.
                if (sliders < 2) offset = 24 + 4 * sliders++;
                break;
            case pg::AxisType::Other:
                break;
            }
            if (offset < 0) break;
            // DInput_Poll divides by 1000 to get -1 to 1, which relies on this range. An axis that
            // refuses it is dropped without failing the device.
            if (!dev.SetAxisRange(o.id, -1000, 1000) || !dev.SetAxisDeadZone(o.id, 0)) break;
            d.objects.push_back({offset, ObjectKind::Axis, 0});
            ++d.axisCount;
            break;
        }
        case pg::ObjectKind::Other:
            break;
        }
    }
    // Numbering follows the offsets, not the order of enumeration: axes found as Rz, X, Y sit at
    // 20, 0, 4 and become axes 2, 0, 1. The mapping's bindings refer to these numbers.
    std::stable_sort(d.objects.begin(), d.objects.end(),
                     [](const DInputObject& a, const DInputObject& b) { return a.offset < b.offset; });
    uint8_t next[3] = {0, 0, 0};
    for (DInputObject& o : d.objects)
        o.index = next[static_cast<int>(o.kind)]++;
    return true;
}

CGamepad* TakeRecord()
{
    if (g_free.empty()) return nullptr;
    CGamepad* pad = g_free.back();
    g_free.pop_back();
    return pad;
}

void Attach(DInputDevice& d, CGamepad* pad)
{
    d.gamepad = pad;
    if (pad == nullptr) return;
    // SetGuid looks the mapping up, so it has to run before the description is chosen from it.
    pad->SetGuid(d.instance.productGuid);
    pad->SetDescription(pad->Mapping() != nullptr ? pad->Mapping()->name : d.instance.productName);
}

// Keeps the low 16 bits and sign-extends them: 0xFFFFFC18 becomes 0xFC18 and then -1000.
int32_t ReadAxis(const uint8_t* state, int32_t offset)
{
    int32_t raw = 0;
    std::memcpy(&raw, state + offset, 4);
    return static_cast<int16_t>(raw & 0xFFFF);
}

// Value of one mapping entry, 0 when it is unbound or its index is out of range. An input is
// marked used only when it serves its own kind, button as button or axis as axis; ApplyMapping
// passes the unmarked ones through as extras.
float Bound(const GamepadBinding& b, const std::vector<float>& buttons, const std::vector<float>& axes,
            const std::vector<int32_t>& hats, bool forButton, std::vector<bool>& usedButtons,
            std::vector<bool>& usedAxes)
{
    auto in = [](int32_t i, size_t n) { return i >= 0 && static_cast<size_t>(i) < n; };
    switch (b.kind) {
    case BindingKind::Axis:
        if (!in(b.index, axes.size())) return 0.0f;
        if (forButton) return (axes[static_cast<size_t>(b.index)] + 1.0f) * 0.5f;
        usedAxes[static_cast<size_t>(b.index)] = true;
        return axes[static_cast<size_t>(b.index)];
    case BindingKind::Button:
        if (!in(b.index, buttons.size())) return 0.0f;
        if (forButton) usedButtons[static_cast<size_t>(b.index)] = true;
        return buttons[static_cast<size_t>(b.index)];
    case BindingKind::Hat:
        if (!in(b.index, hats.size())) return 0.0f;
        return (hats[static_cast<size_t>(b.index)] & b.hatMask) != 0 ? 1.0f : 0.0f;
    case BindingKind::None:
        break;
    }
    return 0.0f;
}

// Buttons 0 to 15 come from bindings 0 to 15, button 16 from binding 20, and axes 0 to 3 from
// bindings 16 to 19. Unused inputs follow from button 17 and axis 4: with 12 device buttons of
// which 10 are bound, the pad gets 19.
void ApplyMapping(CGamepad& pad, const CGamepadMapping& m, const std::vector<float>& buttons,
                  const std::vector<float>& axes, const std::vector<int32_t>& hats)
{
    std::vector<bool> usedButtons(buttons.size(), false), usedAxes(axes.size(), false);
    std::vector<float> outButtons, outAxes;
    for (int32_t e = 0; e < 16; ++e)
        outButtons.push_back(Bound(m.bindings[e], buttons, axes, hats, true, usedButtons, usedAxes));
    outButtons.push_back(Bound(m.bindings[20], buttons, axes, hats, true, usedButtons, usedAxes));
    for (int32_t e = 16; e < 20; ++e)
        outAxes.push_back(Bound(m.bindings[e], buttons, axes, hats, false, usedButtons, usedAxes));
    for (size_t i = 0; i < buttons.size(); ++i)
        if (!usedButtons[i]) outButtons.push_back(buttons[i]);
    for (size_t i = 0; i < axes.size(); ++i)
        if (!usedAxes[i]) outAxes.push_back(axes[i]);
    pad.Resize(static_cast<int32_t>(outButtons.size()), static_cast<int32_t>(outAxes.size()));
    pad.Update(outButtons.data(), outAxes.data());
}

// Leaves `device` null, so the entry must leave the list before the next DInput_Poll, which uses
// it without a test.
void ReleaseDevice(DInputDevice& d)
{
    if (d.device) d.device->Unacquire();
    d.device.reset();
}

} // namespace

void DInput_CreatePool()
{
    // Records of an earlier window of the same pass are replaced: the devices that held them let go first.
    for (auto& d : g_devices)
        d->gamepad = nullptr;
    for (CGamepad*& pad : g_pool) {
        delete pad;
        pad = new CGamepad(128, 40);
    }
    // Filled in reverse, so record 0 is taken first and devices line up with the slots
    // DInput_AssignPads fills in ascending order.
    g_free.assign(std::rbegin(g_pool), std::rend(g_pool));
}

int32_t DInput_Init()
{
    if (g_CommandLine.noDirectInput) {
        Gamepad_Init(0);
        return -1;
    }
    for (auto& d : g_devices)
        ReleaseDevice(*d);
    g_devices.clear();
    int32_t result = 0;
    pg::Backend* backend = pg::GetBackend();
    if (backend->DirectInputAvailable()) {
        g_created = true;
        bool ok = false;
        g_devices = Enumerate(&ok);
        if (!ok) {
            g_created = false;
            result = -1;
        } else {
            for (auto it = g_devices.begin(); it != g_devices.end();) {
                if (SetUp(**it)) {
                    ++result;
                    ++it;
                } else {
                    ReleaseDevice(**it);
                    it = g_devices.erase(it);
                }
            }
        }
    }
    // Runs after the list is built, since it calls DInput_AssignPads, which walks it. The slots
    // are created even when enumeration failed.
    Gamepad_Init(DINPUT_POOL_SIZE);
    return result;
}

void DInput_AssignPads(CGamepad** slots, int32_t n)
{
    int32_t assigned = 0;
    for (auto& d : g_devices) {
        if (assigned >= n) break;
        Attach(*d, TakeRecord());
        ++assigned;
    }
    for (int32_t i = 0; i < n && i < DINPUT_POOL_SIZE; ++i)
        slots[i] = g_pool[i];
}

int32_t DInput_HatFromPov(uint32_t pov)
{
    // A low word of 0xFFFF means centred. Adding half a sector before dividing rounds to the
    // nearest 45 degrees: 4500 gives 6750 / 4500 = 1, hence 3 (up and right), while 33750 wraps to
    // 0 and gives 1 (up).
    if ((pov & 0xFFFF) == 0xFFFF) return 0;
    static const int32_t kHats[] = {1, 3, 2, 6, 4, 12, 8, 9};
    return kHats[((pov + 2250) % 36000) / 4500];
}

void DInput_Poll()
{
    for (auto& dp : g_devices) {
        DInputDevice& d = *dp;
        uint32_t result = d.device->Poll();
        if (result != pg::DI_OK) {
            result = d.device->Acquire();
            for (int32_t tries = 1; result == pg::DI_INPUT_LOST && tries < kAcquireTries; ++tries)
                result = d.device->Acquire();
        }
        // Another program holds the device: the pad keeps its last values and its connected state.
        if (result == pg::DI_OTHER_HAS_PRIORITY) continue;
        // The device stays in the list after a failure, so a later poll that acquires it brings
        // the pad back.
        if (result != pg::DI_OK) {
            std::memset(d.state, 0, sizeof d.state);
            if (d.gamepad != nullptr) d.gamepad->SetConnected(false);
            OutputConsole.Output("Lost device -> %s - %08x\n", d.instance.instanceName.c_str(), result);
            continue;
        }
        if (!d.device->GetState(d.state) || d.gamepad == nullptr) continue;
        std::vector<float> axes(static_cast<size_t>(d.axisCount), 0.0f);
        std::vector<float> buttons(static_cast<size_t>(d.buttonCount), 0.0f);
        std::vector<int32_t> hats(static_cast<size_t>(d.hatCount), 0);
        for (const DInputObject& o : d.objects) {
            switch (o.kind) {
            case ObjectKind::Axis:
                axes[o.index] = ReadAxis(d.state, o.offset) / 1000.0f;
                break;
            case ObjectKind::Button:
                buttons[o.index] = d.state[o.offset] != 0 ? 1.0f : 0.0f;
                break;
            case ObjectKind::PointOfView: {
                uint32_t pov = 0;
                std::memcpy(&pov, d.state + o.offset, 4);
                hats[o.index] = DInput_HatFromPov(pov);
                break;
            }
            }
        }
        if (const CGamepadMapping* m = d.gamepad->Mapping()) {
            ApplyMapping(*d.gamepad, *m, buttons, axes, hats);
        } else {
            d.gamepad->Resize(d.buttonCount, d.axisCount, d.hatCount);
            d.gamepad->Update(buttons.data(), axes.data(), hats.data());
        }
        d.gamepad->SetConnected(true);
    }
}

// Matches by instance GUID. A known device keeps its old entry, and with it its pad and slot; the
// newly created duplicate is released.
void DInput_Reenumerate()
{
    if (!g_created) return;
    bool ok = false;
    std::vector<std::unique_ptr<DInputDevice>> found = Enumerate(&ok);
    if (!ok) return;
    std::vector<std::unique_ptr<DInputDevice>> next;
    for (auto& d : found) {
        auto old = std::find_if(g_devices.begin(), g_devices.end(), [&](const std::unique_ptr<DInputDevice>& o) {
            return o && std::memcmp(o->instance.instanceGuid, d->instance.instanceGuid, 16) == 0;
        });
        if (old != g_devices.end()) {
            ReleaseDevice(*d);
            next.push_back(std::move(*old));
            g_devices.erase(old);
        } else if (SetUp(*d)) {
            Attach(*d, TakeRecord());
            next.push_back(std::move(d));
        } else {
            ReleaseDevice(*d);
        }
    }
    // Matched entries were erased above, so what remains is no longer attached. Its record goes
    // back on top of the stack for reuse.
    for (auto& gone : g_devices) {
        if (gone->gamepad != nullptr) {
            gone->gamepad->SetConnected(false);
            gone->gamepad->SetDescription("");
            gone->gamepad->RemoveMapping();
            g_free.push_back(gone->gamepad);
        }
        ReleaseDevice(*gone);
    }
    g_devices = std::move(next);
}

// Gamepad_Shutdown clears the table before calling this, so no slot is left pointing at a deleted
// record.
void DInput_Shutdown()
{
    for (auto& d : g_devices)
        ReleaseDevice(*d);
    g_devices.clear();
    g_created = false;
    for (CGamepad*& pad : g_pool) {
        delete pad;
        pad = nullptr;
    }
    g_free.clear();
}

// Maps 0x8001..0x8010 to buttons 0..15, the places ApplyMapping fills first; other codes pass
// unchanged as raw indexes.
int32_t DInput_TranslateButton(int32_t code)
{
    return code >= 0x8001 && code <= 0x8010 ? code - 0x8001 : code;
}
// Likewise 0x8011..0x8014 become axes 0..3.
int32_t DInput_TranslateAxis(int32_t code)
{
    return code >= 0x8011 && code <= 0x8014 ? code - 0x8011 : code;
}
int32_t DInput_DeviceCount()
{
    return static_cast<int32_t>(g_devices.size());
}
