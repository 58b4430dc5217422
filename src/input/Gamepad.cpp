/*
 * Keeps the table of gamepad slots and each pad's state, and polls the XInput slots itself. The
 * first slots hold XInput records owned by the table; the later ones point at records owned by the
 * DirectInput pool. Gamepad_Update runs both polls, which push values through CGamepad::Update;
 * that shifts the current values into the previous ones, and the press and release queries compare
 * the two. XInput_Load must come before Gamepad_Init, otherwise its device check returns at once.
 */
#include "input/Gamepad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/CommandLine.h"
#include "core/Console.h"
#include "datafile/GeneralInfo.h"
#include "input/DirectInputPads.h"
#include "input/GamepadMapping.h"
#include "io/AsyncRequests.h"
#include "library/DsMap.h"
#include "platform/gamepad/GamepadBackend.h"
#include "render/WindowState.h"

namespace {

std::vector<CGamepad*> g_table;
bool g_xinputLoaded = false;
bool g_xinputWarned = false;

constexpr int32_t kMaxDescription = 512;

bool DirectInputOn()
{
    return !g_CommandLine.noDirectInput;
}

// Without this flag in the game's general information the XInput slots exist but stay unconnected.
bool XInputFeatureOn()
{
    return (GeneralInfo_Get().functionFlags & GAMEPAD_FEATURE_BIT) != 0;
}

const char* SubtypeName(int32_t subtype)
{
    switch (subtype) {
    case 1:
        return "XInput STANDARD GAMEPAD";
    case 2:
        return "XInput WHEEL";
    case 3:
        return "XInput ARCADE STICK";
    case 4:
        return "XInput FLIGHT STICK";
    case 5:
        return "XInput DANCE PAD";
    case 6:
    case 7:
    case 11:
        return "XInput GUITAR";
    case 8:
        return "XInput DRUM KIT";
    case 19:
        return "XInput ARCADE PAD";
    default:
        return "XInput device";
    }
}

// The XInput-shaped poll runs only while the game's window is the active one.
bool GameWindowActive()
{
    // A headless window counts as active; with no window the poll is skipped.
    platform::window::Window* w = Window_State().window.get();
    return w != nullptr && (w->IsHeadless() || w->HasFocus());
}

} // namespace

// ---- CGamepad -----------------------------------------------------------------------------------------------

CGamepad::CGamepad(int32_t buttonCount, int32_t axisCount)
    : m_buttonCount(buttonCount), m_axisCount(axisCount), m_buttons(static_cast<size_t>(buttonCount), 0.0f),
      m_previousButtons(static_cast<size_t>(buttonCount), 0.0f), m_axes(static_cast<size_t>(axisCount), 0.0f),
      m_previousAxes(static_cast<size_t>(axisCount), 0.0f)
{
}

CGamepad::~CGamepad()
{
    FreeOwnMapping();
}

// A mapping that belongs to the database is only let go; one held by this pad alone is deleted.
void CGamepad::FreeOwnMapping()
{
    if (m_mapping != nullptr && !m_mapping->inDatabase) delete m_mapping;
    m_mapping = nullptr;
}

// Only a change queues event 75, but the clearing runs on each call with false. The previous
// values are cleared too, so a pad lost with a button held reports no release. The pad must
// already be in the table, or the event carries slot -1.
void CGamepad::SetConnected(bool connected)
{
    bool changed = connected != m_connected;
    m_connected = connected;
    if (changed) {
        int32_t map = DsMap_CreateWithPairs(2, "event_type", 0.0, connected ? "gamepad discovered" : "gamepad lost",
                                            "pad_index", static_cast<double>(Gamepad_SlotOf(this)), nullptr);
        Async_QueueEvent(map, 75);
    }
    if (!connected) {
        std::fill(m_buttons.begin(), m_buttons.end(), 0.0f);
        std::fill(m_previousButtons.begin(), m_previousButtons.end(), 0.0f);
        std::fill(m_axes.begin(), m_axes.end(), 0.0f);
        std::fill(m_previousAxes.begin(), m_previousAxes.end(), 0.0f);
        std::fill(m_hats.begin(), m_hats.end(), 0);
        std::fill(m_previousHats.begin(), m_previousHats.end(), 0);
    }
}

void CGamepad::SetDescription(const std::string& text)
{
    std::string cut = text.substr(0, kMaxDescription - 1);
    if (cut != m_description) m_description = cut;
}

void CGamepad::SetGuid(const uint8_t guid[16])
{
    m_guid = GamepadMapping_GuidText(guid);
    FreeOwnMapping();
    m_mapping = GamepadMapping_Find(guid);
}

void CGamepad::TestMapping(const char* text)
{
    FreeOwnMapping();
    m_mapping = GamepadMapping_Parse(text);
}

void CGamepad::RemoveMapping()
{
    FreeOwnMapping();
}

std::string CGamepad::GetMappingString() const
{
    return m_mapping != nullptr ? GamepadMapping_ToString(*m_mapping) : std::string();
}

float CGamepad::AxisValue(int32_t code) const
{
    if (code < 0) return 0.0f;
    // Here the axis-as-button flag selects a button's value, returned without a dead zone.
    if (code & GAMEPAD_CODE_AXIS_AS_BUTTON) {
        int32_t b = code & ~GAMEPAD_CODE_AXIS_AS_BUTTON;
        return b < m_buttonCount ? m_buttons[static_cast<size_t>(b)] : 0.0f;
    }
    float sign = 1.0f;
    if (code & GAMEPAD_CODE_INVERT) {
        sign = -1.0f;
        code &= ~GAMEPAD_CODE_INVERT;
    }
    if (code >= m_axisCount) return 0.0f;
    float v = m_axes[static_cast<size_t>(code)];
    float d = m_deadZone;
    float result;
    if (d <= 0.0f) {
        result = v;
    } else if (std::fabs(v) < d) {
        result = 0.0f;
    } else {
        // Rescales what lies beyond the dead zone so that the value starts from 0 at its edge:
        // with 0.2, an input of 0.6 gives 0.4 / 0.8 = 0.5. A dead zone of 1 or more would make the
        // divisor zero or negative, so the result is then just -1 or 1.
        float s = v >= 0.0f ? 1.0f : -1.0f;
        result = d < 1.0f ? s * (std::fabs(v) - d) / (1.0f - d) : s;
    }
    return result * sign;
}

// Unlike in AxisValue, the dead zone only gates and nothing is rescaled: with 0.2, 0.6 stays 0.6.
// The negative half comes back positive, so -0.6 reads 0.6 with that flag and 0 without it.
float CGamepad::HalfAxis(const std::vector<float>& axes, int32_t code) const
{
    int32_t index = code & ~(GAMEPAD_CODE_AXIS_AS_BUTTON | GAMEPAD_CODE_NEGATIVE_HALF | 0x4000);
    if (index < 0 || index >= m_axisCount) return 0.0f;
    float v = axes[static_cast<size_t>(index)];
    if (code & GAMEPAD_CODE_NEGATIVE_HALF) return v < -m_deadZone ? std::fabs(v) : 0.0f;
    return v > m_deadZone ? v : 0.0f;
}

// `valid` tells a button that doesn't exist from one at rest, which matters when the threshold is
// 0. A half axis counts as valid even when its index is out of range, and then reads 0.
float CGamepad::CodeValue(int32_t code, bool previous, bool* valid) const
{
    *valid = true;
    if (code < 0) {
        *valid = false;
        return 0.0f;
    }
    if (code & GAMEPAD_CODE_AXIS_AS_BUTTON) return HalfAxis(previous ? m_previousAxes : m_axes, code);
    if (code >= m_buttonCount) {
        *valid = false;
        return 0.0f;
    }
    return (previous ? m_previousButtons : m_buttons)[static_cast<size_t>(code)];
}

bool CGamepad::ButtonDown(int32_t code) const
{
    bool valid = false;
    float v = CodeValue(code, false, &valid);
    return valid && v >= m_threshold;
}

bool CGamepad::ButtonPressed(int32_t code) const
{
    bool valid = false;
    float now = CodeValue(code, false, &valid);
    float before = CodeValue(code, true, &valid);
    return valid && now >= m_threshold && m_threshold > before;
}

bool CGamepad::ButtonReleased(int32_t code) const
{
    bool valid = false;
    float now = CodeValue(code, false, &valid);
    float before = CodeValue(code, true, &valid);
    return valid && now < m_threshold && before >= m_threshold;
}

float CGamepad::ButtonValue(int32_t code) const
{
    bool valid = false;
    float v = CodeValue(code, false, &valid);
    return valid ? v : 0.0f;
}

int32_t CGamepad::HatValue(int32_t index) const
{
    return index >= 0 && index < m_hatCount ? m_hats[static_cast<size_t>(index)] : 0;
}

// Stored here and sent by the next XInput_Poll; the clamp keeps the product with 65535 within
// uint16_t.
void CGamepad::SetVibration(float left, float right)
{
    m_leftVibration = std::clamp(left, 0.0f, 1.0f);
    m_rightVibration = std::clamp(right, 0.0f, 1.0f);
}

bool CGamepad::FindOption(const char*) const
{
    return false;
}
bool CGamepad::SetOption(const char*, double)
{
    return false;
}

// A second call in the same step would overwrite the previous values and lose a press. A null
// array leaves the current values, so no edge shows. The arrays must hold as many values as the
// pad's counts, hence Resize first.
void CGamepad::Update(const float* buttons, const float* axes)
{
    m_previousButtons = m_buttons;
    m_previousAxes = m_axes;
    if (buttons != nullptr) std::copy(buttons, buttons + m_buttonCount, m_buttons.begin());
    if (axes != nullptr) std::copy(axes, axes + m_axisCount, m_axes.begin());
}

void CGamepad::Update(const float* buttons, const float* axes, const int32_t* hats)
{
    Update(buttons, axes);
    m_previousHats = m_hats;
    if (hats != nullptr) std::copy(hats, hats + m_hatCount, m_hats.begin());
}

// A changed count zeroes both sets, an unchanged one keeps them. DInput_Poll resizes before each
// update, and clearing every time would make a held button look newly pressed.
void CGamepad::Resize(int32_t buttons, int32_t axes)
{
    if (buttons != m_buttonCount) {
        m_buttonCount = buttons;
        m_buttons.assign(static_cast<size_t>(buttons), 0.0f);
        m_previousButtons.assign(static_cast<size_t>(buttons), 0.0f);
    }
    if (axes != m_axisCount) {
        m_axisCount = axes;
        m_axes.assign(static_cast<size_t>(axes), 0.0f);
        m_previousAxes.assign(static_cast<size_t>(axes), 0.0f);
    }
}

void CGamepad::Resize(int32_t buttons, int32_t axes, int32_t hats)
{
    Resize(buttons, axes);
    if (hats != m_hatCount) {
        m_hatCount = hats;
        m_hats.assign(static_cast<size_t>(hats), 0);
        m_previousHats.assign(static_cast<size_t>(hats), 0);
    }
}

// ---- the table ----------------------------------------------------------------------------------------------

int32_t Gamepad_Count()
{
    return static_cast<int32_t>(g_table.size());
}

CGamepad* Gamepad_Get(int32_t slot)
{
    return slot >= 0 && slot < Gamepad_Count() ? g_table[static_cast<size_t>(slot)] : nullptr;
}

int32_t Gamepad_SlotOf(const CGamepad* pad)
{
    for (size_t i = 0; i < g_table.size(); ++i)
        if (g_table[i] == pad) return static_cast<int32_t>(i);
    return -1;
}

void Gamepad_SetCount(int32_t count)
{
    DebugConsole->Output("Attempting to set gamepadcount to %d\n", count);
    if (count == Gamepad_Count() || count < 0) return;
    // Dropped slots aren't deleted, so their owners must free the records; added slots are null.
    g_table.resize(static_cast<size_t>(count), nullptr);
}

void Gamepad_Init(int32_t directInputCount)
{
    // A table left by an earlier window of the same pass gives its XInput records up first.
    for (int32_t i = 0; i < std::min(Gamepad_Count(), GAMEPAD_XINPUT_SLOTS); ++i) {
        delete g_table[static_cast<size_t>(i)];
        g_table[static_cast<size_t>(i)] = nullptr;
    }
    Gamepad_SetCount(directInputCount + GAMEPAD_XINPUT_SLOTS);
    for (int32_t i = 0; i < GAMEPAD_XINPUT_SLOTS; ++i)
        g_table[static_cast<size_t>(i)] = new CGamepad(16, 4);
    // Needs the pool created beforehand: the slots receive its records, including those without a
    // device.
    if (DirectInputOn()) DInput_AssignPads(g_table.data() + GAMEPAD_XINPUT_SLOTS, directInputCount);
    // Comes last, since connecting a pad looks its slot up in the table.
    XInput_CheckDevices();
}

// An XInput pad plugged in later isn't noticed here, as XInput_Poll skips unconnected pads; that
// takes XInput_CheckDevices. DInput_Poll does reconnect the devices in its list.
void Gamepad_Update()
{
    if (Gamepad_Count() == 0) return;
    platform::gamepad::GetBackend()->Refresh();
    if (DirectInputOn()) DInput_Poll();
    XInput_Poll();
}

void Gamepad_Shutdown()
{
    // The XInput records are the table's; slots 4 and up hold the DirectInput pool's records.
    for (int32_t i = 0; i < std::min(Gamepad_Count(), GAMEPAD_XINPUT_SLOTS); ++i)
        delete g_table[static_cast<size_t>(i)];
    // Emptied first, because DInput_Shutdown deletes the records the later slots point at.
    g_table.clear();
    DInput_Shutdown();
}

// SetConnected reports changes only, so this queues the event again for pads that were already
// connected.
void Gamepad_AnnounceConnected()
{
    for (int32_t i = 0; i < Gamepad_Count(); ++i) {
        CGamepad* pad = g_table[static_cast<size_t>(i)];
        if (pad == nullptr || !pad->Connected()) continue;
        int32_t map = DsMap_CreateWithPairs(2, "event_type", 0.0, "gamepad discovered", "pad_index",
                                            static_cast<double>(i), nullptr);
        Async_QueueEvent(map, 75);
    }
}

// ---- translation --------------------------------------------------------------------------------------------

int32_t Gamepad_TranslateButton(int32_t slot, int32_t code)
{
    if (code < 0x8000) return code;
    if (slot >= GAMEPAD_XINPUT_SLOTS) return DInput_TranslateButton(code);
    // Indexes follow the bits of the XInput button word, with the triggers at 10 and 11: 0x8001
    // gives 12, the A button, and 0x8007 gives 10, the left trigger.
    static const int32_t kXInput[] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    if (code >= 0x8001 && code <= 0x8010) return kXInput[code - 0x8001];
    return 0;
}

int32_t Gamepad_TranslateAxis(int32_t slot, int32_t code)
{
    if (code < 0x8000) return code;
    if (slot >= GAMEPAD_XINPUT_SLOTS) return DInput_TranslateAxis(code);
    switch (code) {
    case 0x8011:
        return 0;
    case 0x8012:
        // XInput reports a stick pushed up as positive; the flag makes AxisValue negate it, so up
        // reads negative.
        return GAMEPAD_CODE_INVERT | 1;
    case 0x8013:
        return 2;
    case 0x8014:
        return GAMEPAD_CODE_INVERT | 3;
    default:
        return 0;
    }
}

// ---- XInput-shaped back end ---------------------------------------------------------------------------------

void XInput_Load()
{
    g_xinputLoaded = platform::gamepad::GetBackend()->XInputAvailable();
    g_xinputWarned = false;
}

bool XInput_IsAvailable()
{
    return g_xinputLoaded;
}

void XInput_WarnMissing()
{
    if (g_xinputLoaded || g_xinputWarned) return;
    g_xinputWarned = true;
    OutputConsole.Output("!!!!! %s not found. Gamepad support disabled", "xinput1_3.dll");
}

void XInput_CheckDevices()
{
    if (!g_xinputLoaded || !XInputFeatureOn()) return;
    platform::gamepad::Backend* backend = platform::gamepad::GetBackend();
    for (int32_t slot = 0; slot < std::min(Gamepad_Count(), GAMEPAD_XINPUT_SLOTS); ++slot) {
        CGamepad* pad = g_table[static_cast<size_t>(slot)];
        if (pad == nullptr) continue;
        platform::gamepad::XInputState state;
        if (!backend->XInputGetState(slot, &state)) {
            if (pad->Connected()) pad->SetDescription("");
            pad->SetConnected(false);
            continue;
        }
        // Only a newly found pad goes further, so an existing one keeps its description and raises
        // no second event.
        if (pad->Connected()) continue;
        pad->SetConnected(true);
        int32_t subtype = 0;
        if (backend->XInputGetCapabilities(slot, &subtype)) pad->SetDescription(SubtypeName(subtype));
    }
}

void XInput_Poll()
{
    if (!g_xinputLoaded || !XInputFeatureOn() || !GameWindowActive()) return;
    platform::gamepad::Backend* backend = platform::gamepad::GetBackend();
    for (int32_t slot = 0; slot < std::min(Gamepad_Count(), GAMEPAD_XINPUT_SLOTS); ++slot) {
        CGamepad* pad = g_table[static_cast<size_t>(slot)];
        if (pad == nullptr || !pad->Connected()) continue;
        platform::gamepad::XInputState state;
        if (!backend->XInputGetState(slot, &state)) {
            pad->SetDescription("");
            pad->SetConnected(false);
            continue;
        }
        float buttons[16];
        for (int32_t j = 0; j < 16; ++j)
            buttons[j] = (state.buttons & (1u << j)) ? 1.0f : 0.0f;
        // The documented XInput buttons leave bits 10 and 11 free, so the analogue triggers take
        // those places. The largest trigger value, 255, gives 255 / 256 = 0.996, so a threshold of
        // 1 is never reached.
        buttons[10] = state.leftTrigger / 256.0f;
        buttons[11] = state.rightTrigger / 256.0f;
        const float axes[4] = {state.thumbLX / 32768.0f, state.thumbLY / 32768.0f, state.thumbRX / 32768.0f,
                               state.thumbRY / 32768.0f};
        pad->Update(buttons, axes);
        // Motor speeds go out on each poll, changed or not, but a new setting waits while the
        // window is inactive.
        backend->XInputSetState(slot, static_cast<uint16_t>(pad->LeftVibration() * 65535.0f),
                                static_cast<uint16_t>(pad->RightVibration() * 65535.0f));
    }
}
