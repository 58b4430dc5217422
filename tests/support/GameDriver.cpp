/*
 * Boots the linked game inside the test process through the runner's own start-up calls, then
 * steps it frame by frame. Start fills process-wide state such as g_RunState, the command line and
 * the device factory, and the destructor resets these so that the next driver begins from
 * defaults. Key, text and pad state calls queue actions in m_schedule under a frame number;
 * RunFrames plays the ones due, advances the fake clock and runs the frame. Room, instance and
 * variable queries read the runner's live data, so they show the state after the last frame run.
 * Start has to succeed before frames are run.
 */
#include "support/GameDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/CInstance.h"
#include "core/CommandLine.h"
#include "core/FrameTimer.h"
#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/Random.h"
#include "core/RunTimeError.h"
#include "core/Timing.h"
#include "core/ValueText.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "datafile/GeneralInfo.h"
#include "datapack/GraphicsChunks.h"
#include "input/InputState.h"
#include "io/LoadSave.h"
#include "platform/gamepad/FakeGamepad.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/GRDevice.h"
#include "render/Lights.h"
#include "render/MatrixStore.h"
#include "render/PlatformLights.h"
#include "render/RenderStateManager.h"
#include "room/EventDispatch.h"
#include "room/Room.h"
#include "runner/FrameLoop.h"
#include "runner/GameData.h"
#include "runner/GameStep.h"
#include "runner/MainWindow.h"
#include "runner/RoomFlow.h"
#include "runner/RunState.h"
#include "runner/StartUp.h"
#include "script/CompiledGame.h"
#include "support/InputReset.h"

#ifndef TAVRINE_GAME_DATA
#error "the game suite is built with the path of the game's data file"
#endif

namespace {

// A file that can't be opened gives an empty vector, which Start takes as a failed read. Binary
// mode keeps the bytes from being changed by newline translation.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A value as stable text: numbers, strings and the shapes of arrays and structs (no addresses).
void AppendValue(std::ostringstream& out, const RValue& v, int depth)
{
    // The depth limit ends the recursion when arrays or structs contain themselves.
    // AppendVariables enters at depth 0, so contents are written at depths 0 to 2; at depth 3 a
    // struct becomes {} and an array of three elements becomes [,,], which still shows its length.
    switch (RValue_Kind(&v)) {
    case KIND_STRING:
        out << '"' << (v.str != nullptr ? v.str->Text() : "") << '"';
        return;
    case KIND_ARRAY: {
        game::Value a(v);
        out << '[';
        for (int32_t i = 0; i < a.Length(); ++i) {
            if (i > 0) out << ',';
            if (depth < 3) AppendValue(out, a.At(i).raw(), depth + 1);
        }
        out << ']';
        return;
    }
    case KIND_OBJECT: {
        if (v.obj == nullptr || depth >= 3) {
            out << "{}";
            return;
        }
        if (v.obj->m_kind == OBJECT_KIND_SCRIPTREF) {
            out << "method";
            return;
        }
        // Only the id is written: StateDump lists the variables of live instances itself, and
        // following the reference here would repeat them or go round in circles between instances
        // that refer to each other.
        if (v.obj->m_kind == OBJECT_KIND_INSTANCE) {
            out << "instance " << reinterpret_cast<CInstance*>(v.obj)->m_id;
            return;
        }
        std::vector<std::pair<std::string, const RValue*>> members;
        v.obj->ForEachVariable([&](int32_t id, RValue* cell) {
            // "qm" holds the runner's registries (built-ins, constants) as they stood at the game start, no state
            // of the game.
            const char* name = Code_Variable_GetName(nullptr, -1, id);
            if (std::strcmp(name, "qm") != 0) members.emplace_back(name, cell);
        });
        // Sorting by name makes the text independent of the order in which ForEachVariable visits
        // the cells.
        std::sort(members.begin(), members.end());
        out << '{';
        for (const auto& [name, cell] : members) {
            out << name << ':';
            AppendValue(out, *cell, depth + 1);
            out << ';';
        }
        out << '}';
        return;
    }
    case KIND_UNDEFINED:
        out << "undefined";
        return;
    case KIND_UNSET:
        out << "unset";
        return;
    case KIND_PTR:
        out << "ptr";
        return;
    case KIND_ACCESSOR: // the halves of accessor properties (the standard objects' "length" of arrays)
        out << "accessor";
        return;
    default: {
        char text[64];
        // 17 significant digits are enough to tell any two different doubles apart, so 0.1 is
        // written as 0.10000000000000001. The other numeric kinds land here too and are written as
        // reals.
        std::snprintf(text, sizeof text, "%.17g", RValue_ToReal(&v));
        out << text;
        return;
    }
    }
}

// Writes one indented line per variable, sorted by name as struct members are. The collected cell
// pointers refer to the object's own storage, so nothing may add or remove variables until the
// loop is done.
void AppendVariables(std::ostringstream& out, ZBObjectBase* object)
{
    std::vector<std::pair<std::string, const RValue*>> vars;
    object->ForEachVariable([&](int32_t id, RValue* cell) {
        const char* name = Code_Variable_GetName(nullptr, -1, id);
        if (std::strcmp(name, "qm") != 0) vars.emplace_back(name, cell); // as in AppendValue
    });
    std::sort(vars.begin(), vars.end());
    for (const auto& [name, cell] : vars) {
        out << "  " << name << " = ";
        AppendValue(out, *cell, 0);
        out << '\n';
    }
}

} // namespace

GameDriver::GameDriver() : GameDriver(Settings{}) {}

GameDriver::GameDriver(Settings settings) : m_settings(std::move(settings))
{
    m_clock = std::make_unique<FakeClock>();
    auto pads = std::make_unique<platform::gamepad::FakeBackend>();
    // Ownership of the back end moves to the gamepad layer on the next line, so the plain pointer
    // is taken first. It stays usable only while this back end is the installed one.
    m_pads = pads.get();
    platform::gamepad::SetBackend(std::move(pads));
}

GameDriver::~GameDriver()
{
    // The game's end runs first, while the modules, room and graphics it may use still exist; only
    // then are they freed. The resets after this block run even if Start was never called or
    // failed early.
    if (m_started) {
        if (!m_ended && g_RunState.running) {
            g_RunState.running = false;
            Run_GameEnd();
        }
        Runner_FreeModules();
        Run_ResetPass();
        Graphics_Shutdown();
        RenderStateManager::Reset();
        GR_ResetLights();
        Light_Reset();
        GR_ResetMatrices();
    }
    platform::gfx::SetDeviceFactory(nullptr);
    platform::gamepad::SetBackend(std::make_unique<platform::gamepad::FakeBackend>());
    CInstance_ResetPrototype();
    g_RunState = RunState{};
    RoomChangeCode = -1;
    Run_FrameSettings() = FrameLoopSettings{};
    Run_SetFrameHooks(FrameHooks{});
    Run_SetFrameTestPoint(nullptr);
    Run_SetGameChangePending(false);
    g_FrameTimer = CFrameTimer{};
    CompiledGame_SetInfo(nullptr);
    GeneralInfo_Reset();
    g_CommandLine = CommandLineSwitches{};
    // Left last, so that files the game writes in its end events still land in the save area.
    m_saveArea.Leave();
}

bool GameDriver::Start()
{
    if (!m_saveArea.Enter("Tavrine")) {
        m_error = "no save area";
        return false;
    }
    // Set before the steps that can fail, so that the destructor also tears down a start that
    // stopped halfway.
    m_started = true;
    std::string commandLine = "tavrine -headless";
    for (const std::string& a : m_settings.arguments)
        commandLine += " " + a;
    g_RunState.commandLine = commandLine;
    CommandLine_Parse(commandLine.c_str());

    CInstance_ResetPrototype();
    if (!Runner_InitModules()) {
        m_error = "module start failed";
        return false;
    }
    // Static because CompiledGame_SetInfo is given its address, which has to outlive this call;
    // the destructor clears that pointer again.
    static CompiledGameInfo info;
    if (!CompiledCode_GetInfo(&info)) {
        m_error = "the linked game has no descriptor";
        return false;
    }
    CompiledGame_SetInfo(&info);

    GameData_ClearLoadError(); // the first error of this start is the one reported
    // The bytes are kept in g_LoadedGame rather than in a local, so they outlast Start. The header
    // has to be read from them before the window is made, since the window size comes from the
    // general info.
    g_LoadedGame.image = m_settings.dataFile.empty() ? ReadFile(TAVRINE_GAME_DATA) : m_settings.dataFile;
    const auto& image = g_LoadedGame.image;
    if (image.empty()) {
        m_error = std::string("cannot read ") + TAVRINE_GAME_DATA;
        return false;
    }
    if (!LoadGameHeader(image.data(), static_cast<uint32_t>(image.size()))) {
        m_error = GameData_LastError();
        return false;
    }
    // Written before LoadGameData and Run_Start, so the game's first code already finds the file.
    if (!m_settings.saveFile.empty()) {
        // The save area's folder is made on the first save: make it here for the file placed before the start.
        std::filesystem::path path(SaveFilePath());
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << m_settings.saveFile;
    }
    const GeneralInfo& general = GeneralInfo_Get();
    // The factory must be chosen before GR_D3D_Init creates the device. Null selects the default
    // device, the one whose pixels can be read back.
    platform::gfx::SetDeviceFactory(m_settings.pixels ? nullptr : platform::gfx::CreateRecordingDevice);
    MainWindowSettings window;
    window.headless = true;
    Window_Configure(window);
    int32_t w = static_cast<int32_t>(general.windowWidth), h = static_cast<int32_t>(general.windowHeight);
    if (!Window_Create(w, h) || !GR_D3D_Init(Window_State().window.get(), w, h, 0)) {
        m_error = "no headless window or device";
        return false;
    }
    InputReset_All();
    // The flag is set only when the call returns normally, so a script error that cuts it short
    // counts as a failed load. PrepareGame is handled the same way below.
    bool loaded = false;
    VM_RunReportingUncaught([&] { loaded = LoadGameData(); });
    if (!loaded) {
        m_error = GameData_LastError();
        return false;
    }
    GC_SetHeadless(false); // the collector runs as in the windowed game
    bool prepared = false;
    VM_RunReportingUncaught([&] { prepared = PrepareGame(); });
    if (!prepared) {
        m_error = "PrepareGame failed";
        return false;
    }
    VM_RunReportingUncaught([] { Run_Start(); });
    // The input layer's first merge starts from its frame copy, which an earlier game of the process may have
    // left behind: merge once before any key the test presses goes down.
    IO_Update();
    // Seeded after the first room has started, so random numbers drawn during the start don't
    // shift the sequence that the frames see.
    Random_Seed(m_settings.seed);
    if (!g_RunState.running) {
        m_error = "the game ended while starting";
        return false;
    }
    return true;
}

// Looks for an exact match with the current frame number. Nothing is missed, because actions are
// queued for m_frame or later and RunFrames calls this for each number in turn.
void GameDriver::ApplyScheduledInput()
{
    auto it = m_schedule.find(m_frame);
    if (it == m_schedule.end()) return;
    for (auto& action : it->second)
        action();
    m_schedule.erase(it);
}

// The order matters: input and clock must be in place before Run_Frame reads them, and m_frame
// moves on only afterwards, so input queued between calls belongs to the next frame. The frame in
// which the game ends is still counted. At the default 16666 microseconds, 60 frames add 999960,
// just under a second.
int32_t GameDriver::RunFrames(int32_t n)
{
    int32_t ran = 0;
    while (ran < n && g_RunState.running) {
        ApplyScheduledInput();
        m_clock->Advance(m_settings.frameMicros);
        Run_Frame();
        ++m_frame;
        ++ran;
    }
    return ran;
}

void GameDriver::SetCurrentTime(int64_t milliseconds)
{
    // Works in microseconds: if the runner's clock reads 2500000 and 4000 ms is asked for, the
    // step is 1500000. An earlier target gives a negative step.
    m_clock->Advance(milliseconds * 1000 - Timing_Time());
}

// The predicate is not tried before the first frame, so a condition that already holds still costs
// one frame. If the game has ended, the predicate decides the result at once instead of looping to
// the limit.
bool GameDriver::RunUntil(const std::function<bool()>& predicate, int32_t limit)
{
    for (int32_t i = 0; i < limit; ++i) {
        if (RunFrames(1) != 1) return predicate();
        if (predicate()) return true;
    }
    return false;
}

bool GameDriver::Running() const
{
    return g_RunState.running;
}

void GameDriver::KeyDown(int32_t key)
{
    m_schedule[m_frame].push_back([key] { IO_OnKeyDown(key, false); });
}

void GameDriver::KeyUp(int32_t key)
{
    m_schedule[m_frame].push_back([key] { IO_OnKeyUp(key); });
}

void GameDriver::Tap(int32_t key, int32_t frames)
{
    m_schedule[m_frame].push_back([key] { IO_OnKeyDown(key, false); });
    // The release is at least one frame after the press, so the game gets a frame with the key
    // down. A tap at frame 10 with frames 1 (or 0) goes down before frame 10 and up before frame
    // 11.
    m_schedule[m_frame + std::max(frames, 1)].push_back([key] { IO_OnKeyUp(key); });
}

void GameDriver::TypeText(const std::string& text)
{
    // A local counter spreads the characters: "abc" typed at frame 5 arrives at frames 5, 6 and 7.
    // m_frame itself doesn't move, so a second call before any frame runs starts at frame 5 as
    // well. The text is sent byte by byte, unsigned so that bytes above 127 don't turn negative.
    int64_t at = m_frame;
    for (unsigned char c : text)
        m_schedule[at++].push_back([c] { IO_OnChar(c); });
}

void GameDriver::PadConnect(int32_t slot)
{
    if (slot >= 0 && slot < platform::gamepad::XINPUT_SLOTS) m_pads->pads[slot].connected = true;
}

// The pad is connected at once, while the buttons change with the next frame. The word replaces
// the previous one whole, so held buttons must be passed again and 0 releases them all.
void GameDriver::PadButtons(int32_t slot, uint16_t buttons)
{
    PadConnect(slot);
    m_schedule[m_frame].push_back([this, slot, buttons] { m_pads->pads[slot].state.buttons = buttons; });
}

// Sets all four axes together: leaving out rx and ry centres the right stick.
void GameDriver::PadSticks(int32_t slot, int16_t lx, int16_t ly, int16_t rx, int16_t ry)
{
    PadConnect(slot);
    m_schedule[m_frame].push_back([this, slot, lx, ly, rx, ry] {
        auto& s = m_pads->pads[slot].state;
        s.thumbLX = lx;
        s.thumbLY = ly;
        s.thumbRX = rx;
        s.thumbRY = ry;
    });
}

int32_t GameDriver::RoomIndex() const
{
    return Run_Room != nullptr ? Run_CurrentRoomIndex() : -1;
}

std::vector<CInstance*> GameDriver::Instances(int32_t objectIndex) const
{
    std::vector<CInstance*> out;
    if (Run_Room == nullptr) return out;
    // Matches the object index exactly, so instances of child objects are not included. The result
    // is a snapshot; fetch it again after running frames, as instances may have come or gone.
    for (CInstance* i = Run_Room->ActiveHead(); i != nullptr; i = i->m_roomNext)
        if (i->m_objectIndex == objectIndex && i->IsLive()) out.push_back(i);
    return out;
}

int32_t GameDriver::Count(int32_t objectIndex) const
{
    return static_cast<int32_t>(Instances(objectIndex).size());
}

CInstance* GameDriver::First(int32_t objectIndex) const
{
    std::vector<CInstance*> all = Instances(objectIndex);
    return all.empty() ? nullptr : all[0];
}

game::Value GameDriver::Global(const char* name) const
{
    game::Var var{name};
    return game::Ref(game::Global(), var).Get();
}

void GameDriver::SetGlobal(const char* name, const game::Value& value)
{
    game::Var var{name};
    game::Ref(game::Global(), var).Set(value);
}

// Built-in variables can be read by name as well, as StateDump does for x and y.
game::Value GameDriver::Variable(CInstance* instance, const char* name) const
{
    game::Var var{name};
    return game::Ref(AsObjectArg(instance), var).Get();
}

void GameDriver::SetVariable(CInstance* instance, const char* name, const game::Value& value)
{
    game::Var var{name};
    game::Ref(AsObjectArg(instance), var).Set(value);
}

std::string GameDriver::StateDump() const
{
    std::ostringstream out;
    out << "frame " << m_frame << " room " << RoomIndex() << '\n';
    out << "global\n";
    AppendVariables(out, game::Global());
    if (Run_Room != nullptr) {
        std::vector<CInstance*> all;
        for (CInstance* i = Run_Room->ActiveHead(); i != nullptr; i = i->m_roomNext)
            if (i->IsLive()) all.push_back(i);
        // Ordered by id, so the dump doesn't depend on the order of the active list.
        std::sort(all.begin(), all.end(), [](CInstance* a, CInstance* b) { return a->m_id < b->m_id; });
        for (CInstance* i : all) {
            char head[160];
            // The longest line is about 94 characters, with 11 for each integer and 24 for each
            // real, so it fits the buffer.
            std::snprintf(head, sizeof head, "instance %d object %d x %.17g y %.17g\n", i->m_id, i->m_objectIndex,
                          RValue_ToReal(Variable(i, "x").ptr()), RValue_ToReal(Variable(i, "y").ptr()));
            out << head;
            AppendVariables(out, AsObjectArg(i));
        }
    }
    return out.str();
}

std::vector<uint8_t> GameDriver::FramePixels(int32_t* width, int32_t* height) const
{
    const GRDisplay& d = GR_Display();
    *width = d.swapChainWidth;
    *height = d.swapChainHeight;
    // The cast widens the product before it is computed. At four bytes a pixel, a 320 x 200 frame
    // takes 256000 bytes.
    std::vector<uint8_t> px(static_cast<size_t>(d.swapChainWidth) * d.swapChainHeight * 4);
    // An empty result stands for failure, whether there is no device or the read failed; width and
    // height are set in either case.
    if (GR_D3D_Device() == nullptr ||
        GR_D3D_Device()->ReadPixels(d.backBuffer, 0, 0, d.swapChainWidth, d.swapChainHeight, px.data()) !=
            platform::gfx::result::Ok)
        px.clear();
    return px;
}

bool GameDriver::WriteFramePNG(const std::string& path) const
{
    int32_t w = 0, h = 0;
    std::vector<uint8_t> px = FramePixels(&w, &h);
    if (px.empty()) return false;
    datapack::Image image;
    image.width = w;
    image.height = h;
    image.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Copies four bytes per pixel into an array sized in pixels, so it relies on the image's pixel
    // element being four bytes wide.
    std::memcpy(image.pixels.data(), px.data(), px.size());
    std::vector<uint8_t> png = datapack::EncodePNG(image);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out);
}

// Start places its prepared save through this same path, so the tests and the game's translated
// save path agree on one file.
std::string GameDriver::SaveFilePath() const
{
    std::string path;
    LoadSave_TranslateSavePath(path, "data.json");
    return path;
}

std::string GameDriver::SaveFileText() const
{
    std::ifstream in(SaveFilePath(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
