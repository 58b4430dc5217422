// Code a game's data file may hold beyond the sample's forms, loaded and run by the runner program itself: a call
// of an extension function by its name, a call of an extension id that no extension gives (undefined), a call of
// the script whose id argument 0 holds, the pop swap form and the delete form of pop.
#include <filesystem>

#include "ProgramRun.h"
#include "RunnerFixture.h"
#include "datapack/CodeAssembly.h"
#include "datapack/ExtensionChunks.h"
#include "datapack/ObjectChunks.h"
#include "datapack/RoomChunks.h"
#include "datapack/ScriptChunks.h"
#include "room/EventDispatch.h"

namespace {

constexpr const char* kCode = "code qil_Script_twice args 1\n"
                              "  push.v arg.0\n"
                              "  push.d 2\n"
                              "  mul.d.v\n"
                              "  ret.v\n"
                              "end\n"
                              "code qil_Object_o_forms_Step_0 locals t\n"
                              // fx_add(2, 3), an extension function of the fixture library
                              "  push.d 3\n"
                              "  conv.d.v\n"
                              "  push.d 2\n"
                              "  conv.d.v\n"
                              "  call fx_add 2\n"
                              "  pop.v.v global.added\n"
                              // an extension id that no extension gives: call 500777 with no arguments
                              "  word 0xD9020000\n"
                              "  word 500777\n"
                              "  pop.v.v global.unknown\n"
                              // call 499999 (twice, 21): argument 0, on top, names the script
                              "  push.d 21\n"
                              "  conv.d.v\n"
                              "  pushfn qil_Script_twice\n"
                              "  conv.i.v\n"
                              "  word 0xD9020002\n"
                              "  word 499999\n"
                              "  pop.v.v global.by_id\n"
                              // 7 10 20: the 20 goes below the 10, which is then dropped: 7 - 20
                              "  push.i 7\n"
                              "  push.i 10\n"
                              "  push.i 20\n"
                              "  pop.e.i 1 1\n"
                              "  sub.i.i\n"
                              "  conv.i.v\n"
                              "  pop.v.v global.swapped\n"
                              // an unset local holds no undefined; no scope of the chain holds nowhere
                              "  delete local.t\n"
                              "  pop.v.v global.local_deleted\n"
                              "  delete -11.nowhere\n"
                              "  pop.v.v global.chain_deleted\n"
                              "  push.s \"forms:\"\n"
                              "  conv.s.v\n"
                              "  push.v global.added\n"
                              "  call string 1\n"
                              "  add.v.v\n"
                              "  push.s \",\"\n"
                              "  conv.s.v\n"
                              "  add.v.v\n"
                              "  push.v global.unknown\n"
                              "  call string 1\n"
                              "  add.v.v\n"
                              "  push.s \",\"\n"
                              "  conv.s.v\n"
                              "  add.v.v\n"
                              "  push.v global.by_id\n"
                              "  call string 1\n"
                              "  add.v.v\n"
                              "  push.s \",\"\n"
                              "  conv.s.v\n"
                              "  add.v.v\n"
                              "  push.v global.swapped\n"
                              "  call string 1\n"
                              "  add.v.v\n"
                              "  push.s \",\"\n"
                              "  conv.s.v\n"
                              "  add.v.v\n"
                              "  push.v global.local_deleted\n"
                              "  call string 1\n"
                              "  add.v.v\n"
                              "  push.s \",\"\n"
                              "  conv.s.v\n"
                              "  add.v.v\n"
                              "  push.v global.chain_deleted\n"
                              "  call string 1\n"
                              "  add.v.v\n"
                              "  call show_debug_message 1\n"
                              "  popz.v\n"
                              "  push.d 4\n"
                              "  conv.d.v\n"
                              "  call game_end 1\n"
                              "  popz.v\n"
                              "  exit\n"
                              "end\n";

class BytecodeFormsTest : public RunnerFixture
{
};

TEST_F(BytecodeFormsTest, EveryCallAndPopFormLoadsAndRunsInTheProgram)
{
    datapack::FormWriter f;
    datapack::Gen8 g;
    g.projectName = "Forms";
    g.roomOrder = {0};
    datapack::WriteGEN8(f, g);
    datapack::WriteOPTN(f, datapack::Options{});
    datapack::ExtensionFunction add;
    add.name = "fx_add";
    add.id = 1;
    add.externalName = "fx_add";
    add.argumentKinds = {2, 2};
    // Native code is loaded from the game's folder only.
    std::filesystem::copy_file(TAVRINE_NATIVE_FIXTURE, m_dir + "/native_fixture.so");
    datapack::ExtensionFile library;
    library.fileName = "native_fixture.so";
    library.functions = {add};
    datapack::ExtensionPackage package;
    package.name = "Forms";
    package.files = {library};
    datapack::WriteEXTN(f, {package});
    datapack::WriteSCPT(f, {{std::string("qil_Script_twice"), 0}});
    // The object's Step event runs the code (and ends the game) in the first step.
    datapack::ObjectType object;
    object.name = "o_forms";
    object.events.resize(15);
    object.events[EVENT_STEP].push_back(datapack::ObjectEvent{0, 1});
    datapack::WriteOBJT(f, {object}, g.bytecodeVersion);
    datapack::Room room;
    room.instances.push_back(datapack::RoomInstance{});
    datapack::WriteROOM(f, {room});
    datapack::AssembledCode code;
    std::string error;
    ASSERT_TRUE(datapack::AssembleCode(kCode, f, &code, &error)) << error;
    datapack::WriteCODE(f.Chunk("CODE"), code.set);
    datapack::WriteVARI(f.Chunk("VARI"), code.set);
    datapack::WriteFUNC(f.Chunk("FUNC"), code.set);
    ASSERT_TRUE(f.WriteFile(m_dir + "/forms.win"));
    // The game ends itself at once; a run that does not is stopped.
    const RunResult r = RunProgram("-game forms.win -output out.txt", TAVRINE_RUNNER_EXECUTABLE,
                                   "SDL_VIDEODRIVER=offscreen timeout 60");
    const std::string out = ReadTextFile(m_dir + "/out.txt");
    ASSERT_EQ(r.exitCode, 4) << r.output << out;
    EXPECT_NE(out.find("forms:5,undefined,42,-13,0,1\n"), std::string::npos) << out;
}

} // namespace
