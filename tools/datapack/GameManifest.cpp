#include "datapack/GameManifest.h"

#include <json-c/json.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "datapack/LayerRecords.h"

namespace datapack {

namespace {

struct JsonDeleter
{
    void operator()(json_object* o) const { json_object_put(o); }
};
using JsonPtr = std::unique_ptr<json_object, JsonDeleter>;

// Reading with the file name in every message.
class Reader
{
public:
    explicit Reader(std::string* error) : m_error(error) {}

    JsonPtr Load(const std::string& path)
    {
        m_file = path;
        json_object* root = json_object_from_file(path.c_str());
        if (root == nullptr || !json_object_is_type(root, json_type_object)) {
            Fail("not a JSON object");
            if (root != nullptr) json_object_put(root);
            return nullptr;
        }
        return JsonPtr(root);
    }

    bool Fail(const std::string& what)
    {
        if (m_error->empty()) *m_error = m_file + ": " + what;
        return false;
    }
    bool Ok() const { return m_error->empty(); }

    json_object* Member(json_object* o, const char* key, json_type type, bool required)
    {
        json_object* v = nullptr;
        if (!json_object_object_get_ex(o, key, &v) || v == nullptr) {
            if (required) Fail(std::string("missing \"") + key + "\"");
            return nullptr;
        }
        if (!json_object_is_type(v, type)) {
            Fail(std::string("\"") + key + "\" has the wrong kind");
            return nullptr;
        }
        return v;
    }
    std::string Text(json_object* o, const char* key, bool required, const std::string& fallback = {})
    {
        json_object* v = Member(o, key, json_type_string, required);
        return v != nullptr ? json_object_get_string(v) : fallback;
    }
    int32_t Int(json_object* o, const char* key, bool required, int32_t fallback = 0)
    {
        json_object* v = Member(o, key, json_type_int, required);
        return v != nullptr ? json_object_get_int(v) : fallback;
    }
    bool Bool(json_object* o, const char* key, bool fallback)
    {
        json_object* v = Member(o, key, json_type_boolean, false);
        return v != nullptr ? json_object_get_boolean(v) : fallback;
    }
    // An optional integer that may be null.
    int32_t IntOrNull(json_object* o, const char* key, int32_t fallback)
    {
        json_object* v = nullptr;
        if (!json_object_object_get_ex(o, key, &v) || v == nullptr) return fallback;
        if (!json_object_is_type(v, json_type_int)) {
            Fail(std::string("\"") + key + "\" is neither a number nor null");
            return fallback;
        }
        return json_object_get_int(v);
    }
    std::vector<std::string> Texts(json_object* o, const char* key)
    {
        std::vector<std::string> out;
        json_object* list = Member(o, key, json_type_array, false);
        if (list == nullptr) return out;
        for (size_t i = 0; i < json_object_array_length(list); ++i) {
            json_object* e = json_object_array_get_idx(list, i);
            if (!json_object_is_type(e, json_type_string)) {
                Fail(std::string("\"") + key + "\" holds a non-text entry");
                return out;
            }
            out.emplace_back(json_object_get_string(e));
        }
        return out;
    }

private:
    std::string* m_error;
    std::string m_file;
};

const std::map<std::string, int32_t>& EventTypes()
{
    static const std::map<std::string, int32_t> types = {
        {"Create", 0},  {"Destroy", 1}, {"Alarm", 2},    {"Step", 3},        {"Collision", 4},
        {"Keyboard", 5}, {"Mouse", 6},  {"Other", 7},    {"Draw", 8},        {"KeyPress", 9},
        {"KeyRelease", 10}, {"Trigger", 11}, {"CleanUp", 12}, {"Gesture", 13}, {"PreCreate", 14},
    };
    return types;
}

bool ValidIdentifier(const std::string& name)
{
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::string ObjectEventFrame(const ManifestObject& o, const std::string& event)
{
    return "qil_Object_" + o.name + "_" + event;
}

bool IsScriptForm(const std::string& frameName)
{
    return frameName.rfind("qil_Script", 0) == 0 || frameName.rfind("qil_GlobalScript", 0) == 0;
}

// "0, 1, 4" for a set of indices.
std::string IndexList(const std::set<int32_t>& indices)
{
    std::string text;
    for (int32_t i : indices)
        text += (text.empty() ? "" : ", ") + std::to_string(i);
    return text;
}

// An object whose parents lead back to it: the runner would refuse the file; the object's file is named, with the
// chain of parents.
bool ParentsEndWithoutCycle(const GameManifest& m, std::string* error)
{
    for (const ManifestObject& start : m.objects) {
        std::vector<std::string> chain{start.name};
        const ManifestObject* at = &start;
        while (!at->parent.empty() && chain.size() <= m.objects.size()) {
            auto next = std::find_if(m.objects.begin(), m.objects.end(),
                                     [&](const ManifestObject& p) { return p.name == at->parent; });
            if (next == m.objects.end()) break;
            at = &*next;
            chain.push_back(at->name);
            if (at->name == start.name) {
                std::string path;
                for (const std::string& name : chain)
                    path += (path.empty() ? "" : " -> ") + name;
                *error = start.file + ": the parents of object " + start.name + " form a cycle (" + path + ")";
                return false;
            }
        }
    }
    return true;
}

bool Resolve(GameManifest* m, std::string* error)
{
    auto fail = [&](const std::string& what) {
        *error = "manifest: " + what;
        return false;
    };
    std::set<std::string> seen;
    auto add = [&](const std::string& frame) {
        if (!ValidIdentifier(frame)) return fail("\"" + frame + "\" is no function name");
        if (!seen.insert(frame).second) return fail("\"" + frame + "\" is listed twice");
        m->code.push_back({frame, IsScriptForm(frame)});
        return true;
    };
    for (const ManifestScriptFile& f : m->scriptFiles) {
        m->globalBodies.push_back(static_cast<int32_t>(m->code.size()));
        if (!add("qil_GlobalScript_" + f.file)) return false;
        for (const auto& [frame, constructor] : f.scripts) {
            if (frame.rfind("qil_Script_", 0) != 0) return fail("script \"" + frame + "\" must begin with qil_Script_");
            ScriptRecord record;
            record.name = frame;
            record.codeIndex = static_cast<uint32_t>(m->code.size()) | (constructor ? 0x80000000u : 0u);
            m->scripts.push_back(record);
            if (!add(frame)) return false;
        }
        for (const std::string& frame : f.functions)
            if (!add(frame)) return false;
    }
    for (size_t i = 0; i < m->objects.size(); ++i) {
        const ManifestObject& o = m->objects[i];
        if (o.index != static_cast<int32_t>(i)) return fail("object indices must run 0, 1, 2 ... without gaps");
        if (!o.parent.empty() &&
            std::none_of(m->objects.begin(), m->objects.end(), [&](const ManifestObject& p) { return p.name == o.parent; }))
            return fail("object " + o.name + " names an unknown parent " + o.parent);
        for (const std::string& e : o.events) {
            int32_t type = 0, number = 0;
            if (!ParseEventName(e, &type, &number)) return fail("object " + o.name + " has an unknown event " + e);
            if (!add(ObjectEventFrame(o, e))) return false;
        }
        for (const std::string& frame : o.functions)
            if (!add(frame)) return false;
    }
    for (size_t i = 0; i < m->rooms.size(); ++i) {
        const ManifestRoom& r = m->rooms[i];
        if (r.index != static_cast<int32_t>(i)) return fail("room indices must run 0, 1, 2 ... without gaps");
        if (!r.creationCode.empty() && !add(r.creationCode)) return false;
        for (const ManifestLayer& l : r.layers)
            for (const ManifestInstance& inst : l.instances) {
                if (std::none_of(m->objects.begin(), m->objects.end(),
                                 [&](const ManifestObject& o) { return o.name == inst.object; }))
                    return fail("room " + r.name + " places an unknown object " + inst.object);
                if (!inst.preCreate.empty() && !add(inst.preCreate)) return false;
            }
    }
    for (int32_t room : m->roomOrder)
        if (room < 0 || room >= static_cast<int32_t>(m->rooms.size())) return fail("the room order names no room");
    return ParentsEndWithoutCycle(*m, error);
}

int32_t ObjectIndexOf(const GameManifest& m, const std::string& name)
{
    for (const ManifestObject& o : m.objects)
        if (o.name == name) return o.index;
    return -1;
}

int32_t CodeIndexOf(const GameManifest& m, const std::string& frame)
{
    for (size_t i = 0; i < m.code.size(); ++i)
        if (m.code[i].frameName == frame) return static_cast<int32_t>(i);
    return -1;
}

} // namespace

bool ParseEventName(const std::string& name, int32_t* type, int32_t* number)
{
    size_t cut = name.rfind('_');
    if (cut == std::string::npos || cut + 1 >= name.size()) return false;
    auto it = EventTypes().find(name.substr(0, cut));
    if (it == EventTypes().end()) return false;
    const std::string digits = name.substr(cut + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) || digits.size() > 4)
        return false;
    *type = it->second;
    *number = std::stoi(digits);
    return true;
}

bool ReadGameManifest(const std::string& folder, GameManifest* out, std::string* error)
{
    namespace fs = std::filesystem;
    error->clear();
    *out = GameManifest{};
    Reader r(error);

    JsonPtr game = r.Load(folder + "/game.json");
    if (!game) return false;
    out->name = r.Text(game.get(), "name", true);
    out->displayName = r.Text(game.get(), "displayName", false, out->name);
    out->windowWidth = r.Int(game.get(), "windowWidth", true);
    out->windowHeight = r.Int(game.get(), "windowHeight", true);
    std::vector<std::string> files = r.Texts(game.get(), "scriptFiles");
    if (json_object* order = r.Member(game.get(), "roomOrder", json_type_array, true))
        for (size_t i = 0; i < json_object_array_length(order); ++i)
            out->roomOrder.push_back(json_object_get_int(json_object_array_get_idx(order, i)));
    if (json_object* rooms = r.Member(game.get(), "rooms", json_type_array, true)) {
        for (size_t i = 0; i < json_object_array_length(rooms) && r.Ok(); ++i) {
            json_object* jr = json_object_array_get_idx(rooms, i);
            ManifestRoom room;
            room.index = r.Int(jr, "index", true);
            room.name = r.Text(jr, "name", true);
            room.width = r.Int(jr, "width", true);
            room.height = r.Int(jr, "height", true);
            room.speed = r.Int(jr, "speed", false, 60);
            room.creationCode = r.Text(jr, "creationCode", false);
            if (json_object* layers = r.Member(jr, "layers", json_type_array, false)) {
                for (size_t k = 0; k < json_object_array_length(layers) && r.Ok(); ++k) {
                    json_object* jl = json_object_array_get_idx(layers, k);
                    ManifestLayer layer;
                    layer.name = r.Text(jl, "name", true);
                    layer.depth = r.Int(jl, "depth", false, 0);
                    if (json_object* insts = r.Member(jl, "instances", json_type_array, false)) {
                        for (size_t n = 0; n < json_object_array_length(insts) && r.Ok(); ++n) {
                            json_object* ji = json_object_array_get_idx(insts, n);
                            ManifestInstance inst;
                            inst.object = r.Text(ji, "object", true);
                            inst.x = r.Int(ji, "x", false, 0);
                            inst.y = r.Int(ji, "y", false, 0);
                            inst.preCreate = r.Text(ji, "preCreate", false);
                            layer.instances.push_back(inst);
                        }
                    }
                    room.layers.push_back(layer);
                }
            }
            out->rooms.push_back(room);
        }
    }
    if (!r.Ok()) return false;
    std::sort(out->rooms.begin(), out->rooms.end(),
              [](const ManifestRoom& a, const ManifestRoom& b) { return a.index < b.index; });

    for (const std::string& file : files) {
        JsonPtr j = r.Load(folder + "/scripts/" + file + ".json");
        if (!j) return false;
        ManifestScriptFile f;
        f.file = r.Text(j.get(), "file", true);
        if (f.file != file) return r.Fail("\"file\" differs from the file's name");
        if (json_object* scripts = r.Member(j.get(), "scripts", json_type_array, false)) {
            for (size_t i = 0; i < json_object_array_length(scripts) && r.Ok(); ++i) {
                json_object* e = json_object_array_get_idx(scripts, i);
                if (json_object_is_type(e, json_type_string)) {
                    f.scripts.emplace_back(json_object_get_string(e), false);
                } else if (json_object_is_type(e, json_type_object)) {
                    f.scripts.emplace_back(r.Text(e, "name", true), r.Bool(e, "constructor", false));
                } else {
                    return r.Fail("\"scripts\" holds an entry that is neither a name nor an object");
                }
            }
        }
        f.functions = r.Texts(j.get(), "functions");
        if (!r.Ok()) return false;
        out->scriptFiles.push_back(f);
    }

    std::vector<fs::path> objectFiles;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder + "/objects", ec))
        if (entry.path().extension() == ".json") objectFiles.push_back(entry.path());
    if (ec) {
        *error = folder + "/objects: " + ec.message();
        return false;
    }
    for (const fs::path& path : objectFiles) {
        JsonPtr j = r.Load(path.string());
        if (!j) return false;
        ManifestObject o;
        o.file = path.string();
        o.index = r.Int(j.get(), "index", true);
        o.name = r.Text(j.get(), "name", true);
        if (path.stem().string() != o.name) return r.Fail("\"name\" differs from the file's name");
        json_object* parent = nullptr;
        if (json_object_object_get_ex(j.get(), "parent", &parent) && parent != nullptr)
            o.parent = r.Text(j.get(), "parent", true);
        o.sprite = r.IntOrNull(j.get(), "sprite", -1);
        o.mask = r.IntOrNull(j.get(), "mask", -1);
        o.depth = r.Int(j.get(), "depth", false, 0);
        o.visible = r.Bool(j.get(), "visible", true);
        o.persistent = r.Bool(j.get(), "persistent", false);
        o.events = r.Texts(j.get(), "events");
        o.functions = r.Texts(j.get(), "functions");
        if (!r.Ok()) return false;
        out->objects.push_back(o);
    }
    std::sort(out->objects.begin(), out->objects.end(),
              [](const ManifestObject& a, const ManifestObject& b) { return a.index < b.index; });

    // The sprites and sounds the game's code names by index: the entries of their descriptions, when present.
    auto indexCount = [&](const char* file, const char* list, int32_t* count, std::set<int32_t>* indices) {
        *count = 0;
        std::error_code exists;
        if (!fs::exists(folder + "/" + file, exists)) return true;
        JsonPtr j = r.Load(folder + "/" + file);
        if (!j) return false;
        if (json_object* entries = r.Member(j.get(), list, json_type_array, true))
            for (size_t i = 0; i < json_object_array_length(entries) && r.Ok(); ++i) {
                const int32_t index = r.Int(json_object_array_get_idx(entries, i), "index", true);
                indices->insert(index);
                *count = std::max(*count, index + 1);
            }
        return r.Ok();
    };
    std::set<int32_t> sprites, sounds;
    if (!indexCount("sprites.json", "sprites", &out->spriteCount, &sprites)) return false;
    if (!indexCount("sounds.json", "sounds", &out->soundCount, &sounds)) return false;
    // An object drawn with or colliding by a sprite the game does not have would run invisible and untouchable.
    for (const ManifestObject& o : out->objects)
        for (const auto& [field, index] : {std::pair{"sprite", o.sprite}, std::pair{"mask", o.mask}})
            if (index != -1 && sprites.count(index) == 0) {
                *error = o.file + ": \"" + field + "\" is " + std::to_string(index) + ", which names no sprite (" +
                         (sprites.empty() ? std::string("the game has no sprites.json entries")
                                          : "sprites.json gives the indices " + IndexList(sprites)) +
                         "; null for none)";
                return false;
            }
    std::error_code noShaders;
    for (const auto& entry : fs::directory_iterator(folder + "/shaders", noShaders))
        if (entry.path().extension() == ".vsh") ++out->shaderCount;
    return Resolve(out, error);
}

std::vector<ObjectType> ManifestObjectTypes(const GameManifest& manifest)
{
    std::vector<ObjectType> types;
    for (const ManifestObject& o : manifest.objects) {
        ObjectType t;
        t.name = o.name;
        t.sprite = static_cast<uint32_t>(o.sprite);
        t.mask = o.mask;
        t.depth = o.depth;
        t.visible = o.visible;
        t.persistent = o.persistent;
        t.parent = o.parent.empty() ? -1 : ObjectIndexOf(manifest, o.parent);
        t.events.resize(15);
        for (const std::string& e : o.events) {
            int32_t type = 0, number = 0;
            ParseEventName(e, &type, &number);
            ObjectEvent ev;
            ev.number = number;
            ev.codeIndex = CodeIndexOf(manifest, ObjectEventFrame(o, e));
            t.events[static_cast<size_t>(type)].push_back(ev);
        }
        for (auto& list : t.events)
            std::sort(list.begin(), list.end(), [](const ObjectEvent& a, const ObjectEvent& b) { return a.number < b.number; });
        types.push_back(t);
    }
    return types;
}

std::vector<Room> ManifestRooms(const GameManifest& manifest, uint32_t* lastInstanceId)
{
    std::vector<Room> rooms;
    int32_t nextId = 100001;
    int32_t nextLayerId = 1;
    for (const ManifestRoom& r : manifest.rooms) {
        Room room;
        room.name = r.name;
        room.width = r.width;
        room.height = r.height;
        room.speed = r.speed;
        room.format = 3;
        room.creationCode = r.creationCode.empty() ? -1 : CodeIndexOf(manifest, r.creationCode);
        std::vector<LayerRec> layers;
        for (const ManifestLayer& l : r.layers) {
            LayerRec layer;
            layer.name = l.name;
            layer.id = nextLayerId++;
            layer.kind = 2;
            layer.depth = l.depth;
            for (const ManifestInstance& inst : l.instances) {
                RoomInstance record;
                record.objectIndex = ObjectIndexOf(manifest, inst.object);
                record.x = inst.x;
                record.y = inst.y;
                record.id = nextId++;
                record.preCreateCode = inst.preCreate.empty() ? -1 : CodeIndexOf(manifest, inst.preCreate);
                room.instances.push_back(record);
                layer.instances.push_back(record.id);
            }
            layers.push_back(layer);
        }
        room.layers = [layers](ChunkWriter& chunk) { WriteLayerList(chunk, layers); };
        rooms.push_back(room);
    }
    if (lastInstanceId != nullptr) *lastInstanceId = static_cast<uint32_t>(nextId);
    return rooms;
}

Gen8 ManifestGen8(const GameManifest& manifest)
{
    Gen8 g;
    g.gameFileName = manifest.name;
    g.projectName = manifest.name;
    g.displayName = manifest.displayName;
    g.windowWidth = static_cast<uint32_t>(manifest.windowWidth);
    g.windowHeight = static_cast<uint32_t>(manifest.windowHeight);
    g.roomOrder = manifest.roomOrder;
    return g;
}

std::string GenerateCodeTableSource(const GameManifest& manifest)
{
    std::ostringstream s;
    s << "// Generated by datapack from the game's manifest: do not edit.\n"
         "// The compiled game's code table (position = code index of the data file) and its descriptor.\n"
         "#include \"GameFunctions.h\"\n"
         "#include \"GameScript.h\"\n"
         "#include \"script/CompiledGame.h\"\n"
         "#include \"core/StackTrace.h\"\n\n"
         "namespace {\n\n";
    const size_t n = manifest.code.size();
    s << "CompiledSymbol g_codeSymbols[" << std::max<size_t>(n, 1) << "] = {\n";
    for (size_t i = 0; i < n; ++i)
        s << "    {\"" << manifest.code[i].frameName << "\", " << 100000 + i << "},\n";
    s << "};\n\n";
    s << "CompiledCodeEntry g_codeTable[" << std::max<size_t>(n, 1) << "] = {\n";
    for (size_t i = 0; i < n; ++i) {
        const ManifestCode& c = manifest.code[i];
        if (c.scriptForm)
            s << "    {\"" << c.frameName << "\", " << c.frameName << ", nullptr, &g_codeSymbols[" << i << "]},\n";
        else
            s << "    {\"" << c.frameName << "\", nullptr, " << c.frameName << ", &g_codeSymbols[" << i << "]},\n";
    }
    s << "};\n\n"
         "CompiledSymbol* g_noSymbols[] = {nullptr};\n\n"
         "} // namespace\n\n"
         "bool CompiledCode_GetInfo(CompiledGameInfo* info)\n"
         "{\n"
         "    // Ids of the names the game's code uses belong to one load of the game data.\n"
         "    ::game::BeginLoadGeneration();\n"
         "    for (size_t i = 0; i < "
      << n
      << "; ++i)\n"
         "        g_codeSymbols[i].id = static_cast<int32_t>(100000 + i);\n"
         "    *info = CompiledGameInfo{};\n"
         "    info->codeEntryCount = "
      << n
      << ";\n"
         "    info->codeTable = g_codeTable;\n"
         "    info->variableSymbols = g_noSymbols;\n"
         "    info->functionSymbols = g_noSymbols;\n"
         "    info->stackTraceRoot = &VM_StackTraceHead;\n"
         "    // The lists of the data file the code names by index.\n"
         "    info->needs.rooms = "
      << (manifest.rooms.empty() ? 0 : manifest.rooms.back().index + 1)
      << ";\n    info->needs.objects = " << (manifest.objects.empty() ? 0 : manifest.objects.back().index + 1)
      << ";\n    info->needs.sprites = " << manifest.spriteCount << ";\n    info->needs.sounds = " << manifest.soundCount
      << ";\n    info->needs.scripts = " << manifest.scripts.size()
      << ";\n    info->needs.textures = " << (manifest.spriteCount > 0 ? kGameTexturePages : 0)
      << ";\n    info->needs.shaders = " << manifest.shaderCount << ";\n"
         "    return true;\n"
         "}\n";
    return s.str();
}

std::string GenerateGameHeader(const GameManifest& manifest)
{
    std::ostringstream s;
    s << "// Generated by datapack from the game's manifest: do not edit.\n"
         "// Every compiled function of the game, and the indices of its objects and rooms.\n"
         "#pragma once\n\n"
         "#include <cstdint>\n\n"
         "#include \"core/RoutineTypes.h\"\n\n"
         "struct RValue;\n"
         "class CInstance;\n\n";
    for (const ManifestCode& c : manifest.code) {
        if (c.scriptForm)
            s << "RValue* " << c.frameName << "(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);\n";
        else
            s << "void " << c.frameName << "(CInstance* self, CInstance* other);\n";
    }
    s << "\n";
    for (const ManifestObject& o : manifest.objects)
        s << "constexpr int32_t " << o.name << " = " << o.index << ";\n";
    s << "\n";
    for (const ManifestRoom& r : manifest.rooms)
        s << "constexpr int32_t " << r.name << " = " << r.index << ";\n";
    s << "constexpr int32_t kGameObjectCount = " << manifest.objects.size() << ";\n";
    return s.str();
}

} // namespace datapack
