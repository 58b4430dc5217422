/*
 * Builds a small game in memory from the records a test adds, then loads and runs it through the
 * runner's own functions. Code and the Add methods fill lists and return indexes that later
 * records use to refer to them, so they belong before Start, which writes the pack, registers the
 * compiled code and prepares the game. RunFrames then steps it. The runner keeps its state in
 * globals, which the destructor resets, so only one driver should exist at a time.
 */
#include "support/FrameDriver.h"

#include "core/CInstance.h"
#include "core/Console.h"
#include "core/FrameTimer.h"
#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/RunTimeError.h"
#include "core/StackTrace.h"
#include "core/ZBObjectBase.h"
#include "datafile/GeneralInfo.h"
#include "datapack/FormWriter.h"
#include "datapack/ScriptChunks.h"
#include "input/InputState.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/GRDevice.h"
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
#include "script/CodeTable.h"
#include "support/InputReset.h"

namespace {
// Set by the constructor and cleared by the destructor, so that code without a pointer to the
// driver can reach it through Current.
FrameDriver* g_current = nullptr;
}

FrameDriver* FrameDriver::Current()
{
    return g_current;
}

FrameDriver::FrameDriver()
{
    g_current = this;
    RoomChangeCode = -1;
    gen8.projectName = "DriverGame";
    gen8.majorToolVersion = 1; // rooms pace the frames by their own speed
    m_names.reserve(64);
}

FrameDriver::~FrameDriver()
{
    if (m_started) {
        // The game end runs here only when the game is still running and the test has not ended it
        // already. It has to come before the modules are freed.
        if (!m_ended && g_RunState.running) {
            g_RunState.running = false;
            EndGame();
        }
        Runner_FreeModules();
        Run_ResetPass();
    }
    // Removes the factory only if Start installed it; one that the test brought stays in place.
    if (m_ownsGraphics) platform::gfx::SetDeviceFactory(nullptr);
    CInstance_ResetPrototype();
    g_RunState = RunState{};
    RoomChangeCode = -1;
    Run_FrameSettings() = FrameLoopSettings{};
    Run_SetFrameHooks(FrameHooks{});
    Run_SetFrameTestPoint(nullptr);
    Run_SetGameChangePending(false);
    g_FrameTimer = CFrameTimer{};
    // The registered info and its tables are members of this driver, so the pointer must not
    // outlive it.
    CompiledGame_SetInfo(nullptr);
    GeneralInfo_Reset();
    g_current = nullptr;
}

// Names and routines grow together, and the shared index is what object events, a room's creation
// code and gameEndCode refer to.
int32_t FrameDriver::Code(const std::string& name, CompiledEventRoutine routine)
{
    m_names.push_back(name);
    m_routines.push_back(routine);
    return static_cast<int32_t>(m_names.size()) - 1;
}

int32_t FrameDriver::AddSquareSprite(const std::string& name, int32_t side)
{
    images.push_back(datapack::Image(side, side, 0xFFFFFFFFu));
    datapack::SpriteRecord square;
    square.name = name;
    square.width = square.height = side;
    // The box's edges are inclusive: a side of 16 has its right and bottom at 15.
    square.bboxRight = square.bboxBottom = side - 1;
    square.versioned = false; // the driver's files are of the older tool version
    square.frames = {static_cast<int32_t>(images.size()) - 1};
    sprites.push_back(square);
    return static_cast<int32_t>(sprites.size()) - 1;
}

int32_t FrameDriver::AddObject(const std::string& name, const std::vector<std::vector<int32_t>>& events,
                               bool persistent, int32_t parent)
{
    datapack::ObjectType type;
    type.name = name;
    type.persistent = persistent;
    type.parent = parent;
    type.events.resize(15);
    // Each event is a triple of list, number and code index: {3, 0, 5} adds number 0 with code 5
    // to list 3. The list must be 0 to 14, matching the 15 made above.
    for (const auto& e : events) {
        datapack::ObjectEvent ev;
        ev.number = e[1];
        ev.codeIndex = e[2];
        type.events[static_cast<size_t>(e[0])].push_back(ev);
    }
    objects.push_back(type);
    return static_cast<int32_t>(objects.size()) - 1;
}

int32_t FrameDriver::AddRoom(const std::string& name, const std::vector<std::vector<int32_t>>& instances,
                             bool persistent, int32_t creationCode, int32_t speed)
{
    datapack::Room room;
    room.name = name;
    room.persistent = persistent;
    room.creationCode = creationCode;
    room.speed = speed;
    // An instance is {object, x, y}, and a coordinate left out is 0. Ids come from one counter
    // shared by all rooms, so no two records get the same one.
    for (const auto& i : instances) {
        datapack::RoomInstance record;
        record.objectIndex = i[0];
        record.x = i.size() > 1 ? i[1] : 0;
        record.y = i.size() > 2 ? i[2] : 0;
        record.id = nextInstanceId++;
        room.instances.push_back(record);
    }
    rooms.push_back(room);
    // Rooms are played in the order they were added, the first one leading.
    gen8.roomOrder.push_back(static_cast<int32_t>(rooms.size()) - 1);
    return static_cast<int32_t>(rooms.size()) - 1;
}

std::vector<uint8_t> FrameDriver::Build()
{
    datapack::FormWriter form;
    // The counter has already moved past the last id handed out, so this is one above the highest
    // id in the rooms.
    gen8.lastInstanceId = static_cast<uint32_t>(nextInstanceId);
    datapack::WriteGEN8(form, gen8);
    datapack::WriteOPTN(form, options);
    if (!sprites.empty() || !backgrounds.empty()) {
        datapack::PackedPage page = datapack::PackImages(images, 256, 0);
        // The page entries are written first because sprites and backgrounds refer to them by the
        // labels returned here.
        std::vector<datapack::Label> entries = datapack::WriteTPAGRecords(form, page.entries);
        if (!sprites.empty()) datapack::WriteSPRT(form, sprites, entries, gen8.majorToolVersion > 1);
        if (!backgrounds.empty()) datapack::WriteBGND(form, backgrounds, entries);
        datapack::WriteTXTR(form, {{0, 0, datapack::EncodePNG(page.page)}}, gen8.majorToolVersion > 1);
    }
    if (extraChunks) extraChunks(form);
    if (!objects.empty()) datapack::WriteOBJT(form, objects, gen8.bytecodeVersion);
    if (!rooms.empty()) datapack::WriteROOM(form, rooms);
    // Names go out in the order Code received them, so an index in the pack matches the same index
    // in the table that Start makes.
    datapack::WriteCODE(form, m_names);
    datapack::WriteCodeIndexList(form, "QMEN", gameEndCode);
    return form.Build();
}

bool FrameDriver::Start()
{
    m_table.clear();
    // Sized before the loop because the table keeps pointers to these elements, and growing the
    // vector could move them. The names are pointed to as well, so Code must not be called while
    // the table is in use.
    m_symbols.resize(m_names.size());
    for (size_t i = 0; i < m_names.size(); ++i) {
        // Symbol numbers start at 100000: the third entry gets 100002.
        m_symbols[i] = CompiledSymbol{m_names[i].c_str(), static_cast<int32_t>(100000 + i)};
        m_table.push_back(CompiledCodeEntry{m_names[i].c_str(), nullptr, m_routines[i], &m_symbols[i]});
    }
    m_info = CompiledGameInfo{};
    m_info.codeEntryCount = static_cast<int32_t>(m_table.size());
    m_info.codeTable = m_table.empty() ? nullptr : m_table.data();
    m_info.variableSymbols = m_noSymbols;
    m_info.functionSymbols = m_noSymbols;
    m_info.stackTraceRoot = &VM_StackTraceHead;

    // Set before the first step that can fail, so the destructor also cleans up after a start that
    // stopped halfway.
    m_started = true;
    CInstance_ResetPrototype(); // a prototype of an earlier test's heap is gone
    if (!Runner_InitModules()) {
        m_error = "module start failed";
        return false;
    }
    CompiledGame_SetInfo(&m_info);
    // Unless the test brought its own device: a headless window and the recording device, so drawing runs and
    // is recorded, and nothing is shown.
    if (GR_D3D_Device() == nullptr) {
        // Noted before the window is created, so the factory is removed even if a step below
        // fails.
        m_ownsGraphics = true;
        platform::gfx::SetDeviceFactory(platform::gfx::CreateRecordingDevice);
        MainWindowSettings window;
        window.headless = true;
        Window_Configure(window);
        if (!Window_Create(static_cast<int32_t>(gen8.windowWidth), static_cast<int32_t>(gen8.windowHeight)) ||
            !GR_D3D_Init(Window_State().window.get(), static_cast<int32_t>(gen8.windowWidth),
                         static_cast<int32_t>(gen8.windowHeight), 0)) {
            m_error = "no headless window or recording device";
            return false;
        }
    }
    InputReset_All();
    g_LoadedGame.image = Build();
    const auto& image = g_LoadedGame.image;
    if (!LoadGameHeader(image.data(), static_cast<uint32_t>(image.size())) || !LoadGameData()) {
        m_error = GameData_LastError();
        return false;
    }
    GC_SetHeadless(true);
    if (!PrepareGame()) {
        m_error = "PrepareGame failed";
        return false;
    }
    Run_Start();
    return true;
}

// Returns how many frames ran, which is fewer than asked when the game stops: if it ends during
// the third of 10, the result is 3.
int32_t FrameDriver::RunFrames(int32_t n)
{
    int32_t ran = 0;
    while (ran < n && g_RunState.running) {
        Run_Frame();
        ++ran;
    }
    return ran;
}

void FrameDriver::EndGame()
{
    if (m_ended) return;
    // Set before the call, so that neither a nested call nor the destructor runs the game end
    // twice.
    m_ended = true;
    Run_GameEnd();
}

bool FrameDriver::Running() const
{
    return g_RunState.running;
}

std::string FrameDriver::Joined(const char* separator) const
{
    std::string out;
    for (const std::string& s : m_log) {
        if (!out.empty()) out += separator;
        out += s;
    }
    return out;
}

// Walks the current room's active list in its own order. Only an exact object index matches, so
// instances of child objects are left out, as are those no longer live; without a room the result
// is empty.
std::vector<CInstance*> FrameDriver::Instances(int32_t objectIndex) const
{
    std::vector<CInstance*> out;
    if (Run_Room == nullptr) return out;
    for (CInstance* i = Run_Room->ActiveHead(); i != nullptr; i = i->m_roomNext)
        if (i->m_objectIndex == objectIndex && i->IsLive()) out.push_back(i);
    return out;
}

// Takes the first match in the room's list order, or null when there is none.
CInstance* FrameDriver::First(int32_t objectIndex) const
{
    std::vector<CInstance*> all = Instances(objectIndex);
    return all.empty() ? nullptr : all[0];
}
