// The test frame driver: a game data file written with tools/datapack, native routines bound to its code
// entries by name (the test's own compiled game), and the game run in-process frame by frame, headless, on the
// fake clock. Tests inspect instances and variables through the runner's own tables and read an event log that
// their routines write.
//
// Use: add code entries with Code (their index is the code index the data file refers to), fill gen8, objects,
// rooms and gameEndCode, then Start (load, prepare, game start and first room), RunFrames, and let the driver's
// destructor end and free everything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <functional>

#include "datapack/GraphicsChunks.h"
#include "datapack/ObjectChunks.h"
#include "datapack/RoomChunks.h"
#include "datapack/RunnerChunks.h"
#include "script/CompiledGame.h"
#include "support/FakeClock.h"

class CInstance;

class FrameDriver
{
public:
    FrameDriver();
    ~FrameDriver();
    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    // The driver of the running test (null outside one): routines reach the log through it.
    static FrameDriver* Current();

    // Adds a code entry in the event form under a frame name; returns its code index.
    int32_t Code(const std::string& name, CompiledEventRoutine routine);

    // The data file: everything but the code table, which Code fills.
    datapack::Gen8 gen8;
    datapack::Options options;
    std::vector<datapack::ObjectType> objects;
    std::vector<datapack::Room> rooms;
    // Sprites whose frames are images packed onto one texture page (frames name images by position).
    std::vector<datapack::Image> images;
    std::vector<std::optional<datapack::SpriteRecord>> sprites;
    std::vector<std::optional<datapack::BackgroundRecord>> backgrounds;
    std::vector<int32_t> gameEndCode;
    // Further chunks, written after the graphics and before the objects and rooms (sequences, curves ...).
    std::function<void(datapack::FormWriter&)> extraChunks;

    // An object type with events given as (event type, number, code index); returns its object index.
    int32_t AddObject(const std::string& name, const std::vector<std::vector<int32_t>>& events, bool persistent = false,
                      int32_t parent = -1);
    // A room with instances (object index, x, y), ids counted up from 100001 across all rooms.
    int32_t AddRoom(const std::string& name, const std::vector<std::vector<int32_t>>& instances,
                    bool persistent = false, int32_t creationCode = -1, int32_t speed = 30);
    // A white square sprite of one frame (side x side pixels, origin and bounding box from the top left corner);
    // returns its sprite index.
    int32_t AddSquareSprite(const std::string& name, int32_t side);

    std::vector<uint8_t> Build();
    // Loads the file (header pass, chunk walk, binding), prepares the game and starts it with its first room.
    // False with the reason in Error().
    bool Start();
    // Runs frames until n have run or the main loop ended; returns the number run.
    int32_t RunFrames(int32_t n);
    // The game end as the main loop does it after the loop (Game End, rooms freed).
    void EndGame();
    bool Running() const;
    const std::string& Error() const { return m_error; }

    FakeClock& Clock() { return m_clock; }

    // The event log.
    void Log(const std::string& line) { m_log.push_back(line); }
    const std::vector<std::string>& Events() const { return m_log; }
    void ClearLog() { m_log.clear(); }
    std::string Joined(const char* separator = " ") const;

    // Live instances of an object type in the current room, in active-list order.
    std::vector<CInstance*> Instances(int32_t objectIndex) const;
    CInstance* First(int32_t objectIndex) const;

    // The next instance id AddRoom hands out.
    int32_t nextInstanceId = 100001;

private:
    FakeClock m_clock;
    std::vector<std::string> m_names;
    std::vector<CompiledEventRoutine> m_routines;
    std::vector<CompiledCodeEntry> m_table;
    std::vector<CompiledSymbol> m_symbols;
    CompiledSymbol* m_noSymbols[1] = {nullptr};
    CompiledGameInfo m_info;
    std::vector<std::string> m_log;
    std::string m_error;
    bool m_started = false;
    bool m_ended = false;
    bool m_ownsGraphics = false;
};
