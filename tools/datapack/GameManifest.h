// The game's manifest: the readable source of the game data file and of the compiled game's code table. A
// manifest folder holds game.json (name, window, script files in the order their bodies run, rooms and room
// order), objects/<name>.json (one per object: index, parent, sprite, mask, depth, flags, events and the
// function literals its events make) and scripts/<file>.json (one per script file: its scripts, constructors
// among them, and its function literals).
//
// Every code entry gets its code index from one walk of the manifest (script files in body order: body, scripts,
// function literals; then objects by index: events, function literals; then the rooms' codes), so the data file
// and the generated code table always agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datapack/ObjectChunks.h"
#include "datapack/RoomChunks.h"
#include "datapack/RunnerChunks.h"
#include "datapack/ScriptChunks.h"

namespace datapack {

struct ManifestCode
{
    std::string frameName;
    bool scriptForm = false; // script form (script, script-file body, function literal) or event form
};

struct ManifestInstance
{
    std::string object;
    int32_t x = 0;
    int32_t y = 0;
    std::string preCreate; // frame name of the instance's pre-create code, or empty
};

struct ManifestLayer
{
    std::string name;
    int32_t depth = 0;
    std::vector<ManifestInstance> instances;
};

struct ManifestRoom
{
    int32_t index = 0;
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    int32_t speed = 60;
    std::string creationCode; // frame name or empty
    std::vector<ManifestLayer> layers;
};

struct ManifestObject
{
    std::string file; // the object's file in the manifest folder
    int32_t index = 0;
    std::string name;
    std::string parent; // empty: none
    int32_t sprite = -1;
    int32_t mask = -1;
    int32_t depth = 0;
    bool visible = true;
    bool persistent = false;
    std::vector<std::string> events;    // "Create_0", "Step_2", "Other_10", "PreCreate_0" ...
    std::vector<std::string> functions; // frame names of function literals made by the events
};

struct ManifestScriptFile
{
    std::string file;
    std::vector<std::pair<std::string, bool>> scripts; // frame name, constructor
    std::vector<std::string> functions;
};

struct GameManifest
{
    std::string name;
    std::string displayName;
    int32_t windowWidth = 640;
    int32_t windowHeight = 480;
    std::vector<ManifestScriptFile> scriptFiles; // in body order
    std::vector<ManifestObject> objects;         // by index
    std::vector<ManifestRoom> rooms;             // by index
    std::vector<int32_t> roomOrder;
    int32_t spriteCount = 0; // sprites.json's entries (0 without the file)
    int32_t soundCount = 0;  // sounds.json's entries (0 without the file)
    int32_t shaderCount = 0; // the vertex sources (*.vsh) under shaders/, one per shader

    // Derived by Resolve: the code table, the scripts, the body list.
    std::vector<ManifestCode> code;
    std::vector<ScriptRecord> scripts;
    std::vector<int32_t> globalBodies;
};

// The game's images are packed into this many texture pages (the data file's TXTR entries).
constexpr int32_t kGameTexturePages = 1;

// Reads a manifest folder and resolves it; false with a message naming the file and the fault.
bool ReadGameManifest(const std::string& folder, GameManifest* out, std::string* error);

// The event type and number of an event name ("Step_2" -> 3, 2); false for an unknown name.
bool ParseEventName(const std::string& name, int32_t* type, int32_t* number);

// The object types, rooms and general record of the data file (code indices from the manifest's code table;
// sprites and masks as the manifest gives them).
std::vector<ObjectType> ManifestObjectTypes(const GameManifest& manifest);
std::vector<Room> ManifestRooms(const GameManifest& manifest, uint32_t* lastInstanceId);
Gen8 ManifestGen8(const GameManifest& manifest);

// The generated C++ of the compiled game: the code table with its descriptor, and a header declaring every
// function and naming the object and room indices.
std::string GenerateCodeTableSource(const GameManifest& manifest);
std::string GenerateGameHeader(const GameManifest& manifest);

} // namespace datapack
