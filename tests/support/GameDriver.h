// The game test driver: the built game data file (data.win) with the linked game's compiled code, run in-process
// frame by frame, headless, on the fake clock, in a save area of its own. Tests inject keys and gamepad state per
// frame, read globals, instance variables and instance counts, dump the state as text and grab frames as PNG.
//
// Use: GameDriver d; ASSERT_TRUE(d.Start()) << d.Error(); d.RunFrames(120); EXPECT_EQ(d.RoomIndex(), rm_menu);
// The driver's destructor ends the game and frees everything. One driver at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GameScript.h"
#include "support/FakeClock.h"
#include "support/SaveAreaScope.h"

class CInstance;
namespace platform::gamepad {
class FakeBackend;
}

class GameDriver
{
public:
    struct Settings
    {
        uint32_t seed = 1;             // the random generator's seed, set once the first room has started
        int64_t frameMicros = 16666;   // the fake clock's advance per frame
        bool pixels = false;           // draw on the headless OpenGL device (frames can be grabbed) instead of
                                       // the recording device
        std::string saveFile;          // text of "data.json" placed in the save area before the start ("": none)
        std::vector<std::string> arguments; // extra command-line arguments the game can read
        std::vector<uint8_t> dataFile;      // the game data file to load (empty: the built one)
    };

    GameDriver();
    explicit GameDriver(Settings settings);
    ~GameDriver();
    GameDriver(const GameDriver&) = delete;
    GameDriver& operator=(const GameDriver&) = delete;

    // Loads the data file with the linked game, prepares it and starts the first room. False with the reason in
    // Error().
    bool Start();
    const std::string& Error() const { return m_error; }

    // Runs n frames (fewer when the game ends); before each frame the input scheduled for it is applied and the
    // clock advances by the frame time. Returns the number run.
    int32_t RunFrames(int32_t n);
    // Runs frames until the predicate holds (checked after each frame) or `limit` frames ran; true when it held.
    bool RunUntil(const std::function<bool()>& predicate, int32_t limit);
    int64_t Frame() const { return m_frame; }
    bool Running() const;

    // Keyboard: a key goes down or up before the next frame; Tap holds it for `frames` frames from the next one.
    void KeyDown(int32_t key);
    void KeyUp(int32_t key);
    void Tap(int32_t key, int32_t frames = 1);
    void TypeText(const std::string& text); // characters for keyboard_string, one per frame, from the next frame
    // Gamepad slot 0..3 (connected on first use): the buttons word and the sticks as the back end reports them.
    void PadConnect(int32_t slot);
    void PadButtons(int32_t slot, uint16_t buttons);
    void PadSticks(int32_t slot, int16_t lx, int16_t ly, int16_t rx = 0, int16_t ry = 0);

    // Inspection.
    int32_t RoomIndex() const;
    std::vector<CInstance*> Instances(int32_t objectIndex) const; // live, active, exactly that object
    int32_t Count(int32_t objectIndex) const;
    CInstance* First(int32_t objectIndex) const;
    game::Value Global(const char* name) const;
    void SetGlobal(const char* name, const game::Value& value);
    game::Value Variable(CInstance* instance, const char* name) const;
    void SetVariable(CInstance* instance, const char* name, const game::Value& value);
    // A text of the game's state: room, frame, every global, and every instance with its object, position and
    // variables, in a stable order.
    std::string StateDump() const;
    // The last presented frame (pixels mode): RGBA rows, top first; and the same written as a PNG file.
    std::vector<uint8_t> FramePixels(int32_t* width, int32_t* height) const;
    bool WriteFramePNG(const std::string& path) const;

    // Where "data.json" lives, and its text ("" when there is none).
    std::string SaveFilePath() const;
    std::string SaveFileText() const;

    FakeClock& Clock() { return *m_clock; }
    // Moves the fake clock so that the runner's clock (`current_time`) reads exactly `milliseconds`.
    void SetCurrentTime(int64_t milliseconds);
    platform::gamepad::FakeBackend& Pads() { return *m_pads; }

private:
    void ApplyScheduledInput();

    Settings m_settings;
    std::unique_ptr<FakeClock> m_clock;
    SaveAreaScope m_saveArea;
    platform::gamepad::FakeBackend* m_pads = nullptr;
    std::map<int64_t, std::vector<std::function<void()>>> m_schedule;
    int64_t m_frame = 0;
    std::string m_error;
    bool m_started = false;
    bool m_ended = false;
};
