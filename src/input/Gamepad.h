// Gamepads: the table of slots (0 to 3 the XInput-shaped controllers, 4 to 11 the DirectInput-shaped devices,
// only the first four with "-nodirectinput"), the slot record CGamepad with its value queries (dead zone, button
// threshold, axes read as buttons, press and release edges), the "gamepad discovered" and "gamepad lost"
// events, the translation of the scripts' gamepad constants, and the XInput-shaped poll.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CGamepadMapping;

constexpr int32_t GAMEPAD_XINPUT_SLOTS = 4;
constexpr int32_t GAMEPAD_DINPUT_SLOTS = 8;

// Device codes of the value queries.
constexpr int32_t GAMEPAD_CODE_AXIS_AS_BUTTON = 0x1000; // button queries: read an axis; axis queries: a button
constexpr int32_t GAMEPAD_CODE_NEGATIVE_HALF = 0x2000;  // an axis read as a button: its negative half
constexpr int32_t GAMEPAD_CODE_INVERT = 0x8000;         // axis queries: the axis inverted

class CGamepad
{
public:
    CGamepad(int32_t buttonCount, int32_t axisCount);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    bool Connected() const { return m_connected; }
    // A change queues "gamepad discovered" or "gamepad lost"; false always zeroes the values and the options.
    void SetConnected(bool connected);
    const std::string& Description() const { return m_description; }
    void SetDescription(const std::string& text);
    // The 16 product-GUID bytes: the GUID text, and the mapping of the database for it.
    void SetGuid(const uint8_t guid[16]);
    const std::string& Guid() const { return m_guid; }
    // Parses and attaches a mapping of this record's own; a text that does not parse leaves none.
    void TestMapping(const char* text);
    void RemoveMapping();
    const CGamepadMapping* Mapping() const { return m_mapping; }
    // The attached mapping as text, empty when none.
    std::string GetMappingString() const;

    float AxisValue(int32_t code) const;
    bool ButtonDown(int32_t code) const;
    bool ButtonPressed(int32_t code) const;
    bool ButtonReleased(int32_t code) const;
    float ButtonValue(int32_t code) const;
    int32_t HatValue(int32_t index) const;
    int32_t ButtonCount() const { return m_connected ? m_buttonCount : 0; }
    int32_t AxisCount() const { return m_connected ? m_axisCount : 0; }
    int32_t HatCount() const { return m_connected ? m_hatCount : 0; }

    float ButtonThreshold() const { return m_threshold; }
    void SetButtonThreshold(float value) { m_threshold = value; }
    float AxisDeadZone() const { return m_deadZone; }
    void SetAxisDeadZone(float value) { m_deadZone = value; }
    void SetVibration(float left, float right);
    float LeftVibration() const { return m_leftVibration; }
    float RightVibration() const { return m_rightVibration; }

    // Named per-device options; no code of this platform adds any.
    bool FindOption(const char* name) const;
    bool SetOption(const char* name, double value);

    // The values of this update become the current ones, the current ones the previous (null: unchanged).
    void Update(const float* buttons, const float* axes);
    void Update(const float* buttons, const float* axes, const int32_t* hats);
    void Resize(int32_t buttons, int32_t axes);
    void Resize(int32_t buttons, int32_t axes, int32_t hats);

private:
    float HalfAxis(const std::vector<float>& axes, int32_t code) const;
    // The value of a button code in the current or previous update (plain buttons and axis halves).
    float CodeValue(int32_t code, bool previous, bool* valid) const;
    void FreeOwnMapping();

    bool m_connected = false;
    int32_t m_buttonCount, m_axisCount, m_hatCount = 0;
    std::vector<float> m_buttons, m_previousButtons, m_axes, m_previousAxes;
    std::vector<int32_t> m_hats, m_previousHats;
    CGamepadMapping* m_mapping = nullptr;
    std::string m_guid;
    float m_threshold = 0.5f;
    float m_deadZone = 0.0f;
    float m_leftVibration = 0.0f, m_rightVibration = 0.0f;
    std::string m_description;
};

// ---- the table ----
int32_t Gamepad_Count();
// The record of a slot, null outside the table.
CGamepad* Gamepad_Get(int32_t slot);
int32_t Gamepad_SlotOf(const CGamepad* pad);
void Gamepad_SetCount(int32_t count);
// Count n + 4; four XInput records in slots 0 to 3; the DirectInput side fills slots 4 .. n+3; then the XInput
// device check.
void Gamepad_Init(int32_t directInputCount);
// The DirectInput poll (unless "-nodirectinput"), then the XInput poll.
void Gamepad_Update();
void Gamepad_Shutdown();
// A "gamepad discovered" event for every connected slot, in slot order (a restarted game).
void Gamepad_AnnounceConnected();

// ---- script codes to device codes ----
int32_t Gamepad_TranslateButton(int32_t slot, int32_t code);
int32_t Gamepad_TranslateAxis(int32_t slot, int32_t code);

// ---- the XInput-shaped back end ----
void XInput_Load();
bool XInput_IsAvailable();
// Logs once that XInput is missing.
void XInput_WarnMissing();
void XInput_CheckDevices();
void XInput_Poll();
// The general-information feature bit that turns the XInput side on.
constexpr uint64_t GAMEPAD_FEATURE_BIT = 4;
