// The interpreter on the code a data file carries: loops written as assembly text (datapack's code.asm), built
// into a data file by datapack's bytecode writer (the CODE, VARI and FUNC chunks), read by the runner's own load
// (the chunk walk, the fix-up chains, the verification walk) and the start-up's script preparation, then run as
// the code entries of scripts; beside Lua 5.4 running the same loops. Each loop comes twice: in the general forms
// a data file carries (push.v local.i, push.v global.x) and in the dedicated ones (pushloc, pushglb). Items are
// loop passes.
//
// Lua's loops run on floats, as the interpreter's values are reals.
//
//   sum:    while i < n { s = s + i; i = i + 1 }
//   calls:  while i < n { s = s + f(i); i = i + 1 }                                   with f(x) = x + 1
//   first:  while i < n { sum = sum + i * 2; self.x = self.x + 1; sum = sum + f(i); i = i + 1 }
//   second: s = { count: 0 }; a = []; while i < n { s.count = s.count + g(i); a[i] = s.count; i = i + 1 }
//           with g(v) = v * 2
//   mixed:  a = []; while i < n { self.x = self.x + 1; global.total = global.total + self.x; a[i] = global.total;
//           i = i + 1 }
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/GCHeap.h"
#include "core/ZBObjectBase.h"
#include "datapack/GamePackage.h"
#include "runner/GameData.h"
#include "runner/StartUp.h"
#include "script/CodeTable.h"
#include "script/Interpreter.h"
#include "script/Scripts.h"
#include "support/RunnerReset.h"

namespace {

constexpr int kPasses = 100000;

// The loops' code, with {L} for the push of a local and {G} for the push of a global: push.v in the general form,
// pushloc and pushglb in the dedicated one.
const char* const kLoops = R"(
code qil_Script_f args 1
    push.v arg.0
    push.d 1
    add.d.v
    ret.v
end

code qil_Script_g args 1
    push.v arg.0
    push.i 2
    mul.i.v
    ret.v
end

code qil_Script_loop_sum args 1 locals s i
    push.d 0
    pop.v.d local.s
    push.d 0
    pop.v.d local.i
top:
    {L} local.i
    push.v arg.0
    cmp.lt.v.v
    bf done
    {L} local.s
    {L} local.i
    add.v.v
    pop.v.v local.s
    {L} local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b top
done:
    {L} local.s
    ret.v
end

code qil_Script_loop_calls args 1 locals s i
    push.d 0
    pop.v.d local.s
    push.d 0
    pop.v.d local.i
top:
    {L} local.i
    push.v arg.0
    cmp.lt.v.v
    bf done
    {L} local.s
    {L} local.i
    call qil_Script_f 1
    add.v.v
    pop.v.v local.s
    {L} local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b top
done:
    {L} local.s
    ret.v
end

code qil_Script_loop_first args 1 locals sum i
    push.d 0
    pop.v.d self.x
    push.d 0
    pop.v.d local.sum
    push.d 0
    pop.v.d local.i
top:
    {L} local.i
    push.v arg.0
    cmp.lt.v.v
    bf done
    {L} local.sum
    {L} local.i
    push.i 2
    mul.i.v
    add.v.v
    pop.v.v local.sum
    push.v self.x
    push.i 1
    add.i.v
    pop.v.v self.x
    {L} local.sum
    {L} local.i
    call qil_Script_f 1
    add.v.v
    pop.v.v local.sum
    {L} local.i
    push.i 1
    add.i.v
    pop.v.v local.i
    b top
done:
    {L} local.sum
    ret.v
end

code qil_Script_loop_second args 1 locals s a i
    push.i 0
    conv.i.v
    push.s "count"
    conv.s.v
    call @@NewObject@@ 2
    pop.v.v local.s
    call @@NewQILArray@@ 0
    pop.v.v local.a
    push.d 0
    pop.v.d local.i
top:
    {L} local.i
    push.v arg.0
    cmp.lt.v.v
    bf done
    {L} local.s
    push.v stacktop.count
    {L} local.i
    call qil_Script_g 1
    add.v.v
    {L} local.s
    pop.v.v stacktop.count
    {L} local.s
    push.v stacktop.count
    {L} local.i
    conv.v.i
    pop.v.v local.a[]
    {L} local.i
    push.i 1
    add.i.v
    pop.v.v local.i
    b top
done:
    {L} local.s
    push.v stacktop.count
    ret.v
end

code qil_Script_loop_mixed args 1 locals a i
    push.d 0
    pop.v.d self.x
    push.d 0
    pop.v.d global.total
    call @@NewQILArray@@ 0
    pop.v.v local.a
    push.d 0
    pop.v.d local.i
top:
    {L} local.i
    push.v arg.0
    cmp.lt.v.v
    bf done
    push.v self.x
    push.d 1
    add.d.v
    pop.v.v self.x
    {G} global.total
    push.v self.x
    add.v.v
    pop.v.v global.total
    {G} global.total
    {L} local.i
    conv.v.i
    pop.v.v local.a[]
    {L} local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b top
done:
    {G} global.total
    ret.v
end

code qil_GlobalScript_scr_loops
    exit
end
)";

const char* const kLoopNames[] = {"sum", "calls", "first", "second", "mixed"};

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The manifest folder datapack reads: one room, one script file with the scripts, and the code.
bool WriteGameFolder(const std::string& folder, bool dedicated)
{
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(folder) / "scripts");
    fs::create_directories(fs::path(folder) / "objects");
    std::ofstream(folder + "/game.json") << R"({"name": "LoadedCode", "windowWidth": 64, "windowHeight": 64,
        "scriptFiles": ["scr_loops"],
        "rooms": [{"index": 0, "name": "rm_loops", "width": 64, "height": 64, "speed": 60, "layers": []}],
        "roomOrder": [0]})";
    std::string scripts = R"({"file": "scr_loops", "functions": [], "scripts": ["qil_Script_f", "qil_Script_g")";
    for (const char* name : kLoopNames)
        scripts += std::string(", \"qil_Script_loop_") + name + "\"";
    std::ofstream(folder + "/scripts/scr_loops.json") << scripts << "]}";
    std::string code = Replaced(kLoops, "{L}", dedicated ? "pushloc" : "push.v");
    code = Replaced(code, "{G}", dedicated ? "pushglb" : "push.v");
    std::ofstream out(folder + "/code.asm");
    out << code;
    return static_cast<bool>(out);
}

// The runner with the data file of one form loaded and its scripts prepared, as the start-up leaves them.
struct LoadedGame
{
    bool dedicated = false;
    std::string error;
    ZBObjectBase* self = nullptr;

    bool Load(bool dedicatedForms)
    {
        dedicated = dedicatedForms;
        char pattern[] = "/tmp/loaded-code-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return Fail("no temporary folder");
        const std::string folder = pattern;
        if (!WriteGameFolder(folder, dedicated)) return Fail("the game folder could not be written");
        std::vector<uint8_t> image, debug;
        const bool built = datapack::BuildBytecodeGameFile(folder, &image, &debug, &error);
        std::filesystem::remove_all(folder);
        if (!built) return false;
        RunnerReset_All();
        if (!Runner_InitModules()) return Fail("module start failed");
        g_LoadedGame.image = std::move(image);
        const auto& img = g_LoadedGame.image;
        if (!LoadGameHeader(img.data(), static_cast<uint32_t>(img.size())) || !LoadGameData())
            return Fail(GameData_LastError());
        if (!Script_PrepareAll()) return Fail("the scripts could not be prepared");
        ZBObjectBase_SetGameRunning(true);
        self = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        GC_GetGlobalObject()->AddObject("loaded_code_bench_self", self, 0);
        return true;
    }
    bool Fail(const std::string& why)
    {
        error = why;
        return false;
    }
};

// One data file loaded at a time: a benchmark of the other form loads its own.
LoadedGame& Game(bool dedicated)
{
    static LoadedGame* game = nullptr;
    if (game == nullptr || game->dedicated != dedicated) {
        delete game;
        game = new LoadedGame();
        game->Load(dedicated);
    }
    return *game;
}

double Expected(const std::string& loop)
{
    double n = kPasses, s = 0;
    if (loop == "sum") return n * (n - 1) / 2;
    if (loop == "calls") return n * (n - 1) / 2 + n;
    if (loop == "first") return 3 * n * (n - 1) / 2 + n;
    if (loop == "second") return n * (n - 1);
    for (int i = 1; i <= kPasses; ++i)
        s += i; // mixed: the total of self.x's values 1 .. n
    return s;
}

void RunLoaded(benchmark::State& state, const char* loop, bool dedicated)
{
    LoadedGame& game = Game(dedicated);
    if (!game.error.empty()) {
        state.SkipWithError(game.error.c_str());
        return;
    }
    const int32_t index = Script_FindByName((std::string("qil_Script_loop_") + loop).c_str());
    CScript* script = index >= 0 ? Script_Get(index) : nullptr;
    CCode* code = script != nullptr ? script->GetCode() : nullptr;
    if (code == nullptr) {
        state.SkipWithError("no such script");
        return;
    }
    const double expected = Expected(loop);
    for (auto _ : state) {
        RValue n = RValue_MakeReal(kPasses);
        RValue result = RValue_MakeUndefined();
        VM_RunCode(code, game.self, game.self, &result, nullptr, 1, &n, nullptr);
        if (RValue_Kind(&result) != KIND_REAL || result.real != expected) state.SkipWithError("wrong result");
        RValue_Free(&result);
    }
    state.SetItemsProcessed(state.iterations() * kPasses);
}

const char* const kLua = R"(
    local function f(x) return x + 1 end
    local function g(v) return v * 2 end
    local loops = {}
    function loops.sum(self, n)
        local s, i = 0.0, 0.0
        while i < n do s = s + i; i = i + 1 end
        return s
    end
    function loops.calls(self, n)
        local s, i = 0.0, 0.0
        while i < n do s = s + f(i); i = i + 1 end
        return s
    end
    function loops.first(self, n)
        self.x = 0.0
        local sum, i = 0.0, 0.0
        while i < n do
            sum = sum + i * 2
            self.x = self.x + 1
            sum = sum + f(i)
            i = i + 1
        end
        return sum
    end
    function loops.second(self, n)
        local s = {count = 0.0}
        local a = {}
        local i = 0.0
        while i < n do
            s.count = s.count + g(i)
            a[i] = s.count
            i = i + 1
        end
        return s.count
    end
    function loops.mixed(self, n)
        self.x = 0.0
        total = 0.0
        local a = {}
        local i = 0.0
        while i < n do
            self.x = self.x + 1
            total = total + self.x
            a[i] = total
            i = i + 1
        end
        return total
    end
    return loops
)";

void RunLua(benchmark::State& state, const char* loop)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, kLua) != LUA_OK) {
        state.SkipWithError("lua program did not load");
        lua_close(L);
        return;
    }
    lua_getfield(L, -1, loop);
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    const int self = luaL_ref(L, LUA_REGISTRYINDEX);
    const double expected = Expected(loop);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        lua_rawgeti(L, LUA_REGISTRYINDEX, self);
        lua_pushnumber(L, kPasses);
        lua_call(L, 2, 1);
        if (lua_tonumber(L, -1) != expected) state.SkipWithError("wrong lua result");
        lua_pop(L, 1);
    }
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * kPasses);
}

void BM_LoadedGeneral(benchmark::State& state, const char* loop)
{
    RunLoaded(state, loop, false);
}
void BM_LoadedDedicated(benchmark::State& state, const char* loop)
{
    RunLoaded(state, loop, true);
}
void BM_Lua(benchmark::State& state, const char* loop)
{
    RunLua(state, loop);
}

BENCHMARK_CAPTURE(BM_LoadedGeneral, sum, "sum");
BENCHMARK_CAPTURE(BM_LoadedDedicated, sum, "sum");
BENCHMARK_CAPTURE(BM_Lua, sum, "sum");
BENCHMARK_CAPTURE(BM_LoadedGeneral, calls, "calls");
BENCHMARK_CAPTURE(BM_LoadedDedicated, calls, "calls");
BENCHMARK_CAPTURE(BM_Lua, calls, "calls");
BENCHMARK_CAPTURE(BM_LoadedGeneral, first, "first");
BENCHMARK_CAPTURE(BM_LoadedDedicated, first, "first");
BENCHMARK_CAPTURE(BM_Lua, first, "first");
BENCHMARK_CAPTURE(BM_LoadedGeneral, second, "second");
BENCHMARK_CAPTURE(BM_LoadedDedicated, second, "second");
BENCHMARK_CAPTURE(BM_Lua, second, "second");
BENCHMARK_CAPTURE(BM_LoadedGeneral, mixed, "mixed");
BENCHMARK_CAPTURE(BM_LoadedDedicated, mixed, "mixed");
BENCHMARK_CAPTURE(BM_Lua, mixed, "mixed");

} // namespace
