// Writes the seed corpora of the fuzz targets at build time: valid inputs of every kind each reader knows, made by
// the writers the tests use (tools/datapack for game data files, the runner's own writers for texts and saves).
//   fuzz_seeds <folder>   writes <folder>/<target>/<seed>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "FontSubset.h"
#include "FuzzSupport.h"
#include "core/CInstance.h"
#include "core/Crc32.h"
#include "core/MemoryManager.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/ValueSave.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "datapack/AudioChunks.h"
#include "datapack/BmpFiles.h"
#include "datapack/CodeAssembly.h"
#include "datapack/EffectChunks.h"
#include "datapack/ExtensionChunks.h"
#include "datapack/FormWriter.h"
#include "datapack/GraphicsChunks.h"
#include "datapack/LayerRecords.h"
#include "datapack/ObjectChunks.h"
#include "datapack/PathChunks.h"
#include "datapack/RoomChunks.h"
#include "datapack/RunnerChunks.h"
#include "datapack/ScriptChunks.h"
#include "datapack/SequenceChunks.h"
#include "datapack/ShaderChunks.h"
#include "datapack/SkeletonSprites.h"
#include "datapack/VectorSprites.h"
#include "extension/AchievementCache.h"
#include "input/GamepadMapping.h"
#include "io/Buffer.h"
#include "io/BufferValueStream.h"
#include "io/FileAreaInstall.h"
#include "io/NetSocket.h"
#include "library/DsBuiltins.h"
#include "library/DsGrid.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/DsPriority.h"
#include "library/DsQueue.h"
#include "library/DsSecureMap.h"
#include "library/DsStack.h"
#include "library/DsTables.h"
#include "render/PngImage.h"
#include "room/EventDispatch.h"
#include "room/LayerDrawing.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomSaveState.h"
#include "script/CompiledGame.h"
#include "script/GlobalVariables.h"
#include "support/MediaFiles.h"

namespace {

// Set once by main from the command line before the first seed function runs. Put makes its paths
// below it, and MakeZip also keeps its scratch archive directly inside it.
std::string g_root;
// Sticky: steps that fail set it and go on, and nothing clears it. The remaining groups are
// therefore still written after a failure, and main turns the flag into exit code 1 at the end.
bool g_failed = false;

// The overload that does the writing; the two below only unpack their container into pointer and
// size. With the root "out", the call Put("zip", "names.zip", ...) ends in out/zip/names.zip,
// replacing a file of that name.
void Put(const std::string& target, const std::string& name, const void* data, size_t size)
{
    std::string folder = g_root + "/" + target;
    // Both results are ignored because the folders exist from the second call on; a folder that
    // really could not be made shows up as a failed fopen below. mkdir makes one level only, so
    // the parent of the root has to exist already.
    mkdir(g_root.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    // One condition covers a failed open and a short write. An empty seed is allowed: size 0 skips
    // fwrite, so the null pointer an empty vector may give is not handed to it, and a file of zero
    // length remains.
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size)) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
        g_failed = true;
    }
    // Runs after a short write as well, so the handle does not leak on the error path.
    if (f != nullptr) std::fclose(f);
}

void Put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    Put(target, name, bytes.data(), bytes.size());
}

// The length comes from size(), not from a terminator, so zero bytes inside the text reach the
// file. The skeleton and script seeds use them as separators, and DsSeed puts one in front as kind
// 0.
void Put(const std::string& target, const std::string& name, const std::string& text)
{
    Put(target, name, text.data(), text.size());
}

// ---------------------------------------------------------------- game data files

const char* kVertex = "#version 330 core\n"
                      "layout(std140, binding = 0) uniform Matrices {\nmat4 qm_Matrices[5];\n};\n"
                      "in vec3 POSITION0;\nin vec4 COLOR0;\nin vec2 TEXCOORD0;\n"
                      "out vec4 v_colour;\nout vec2 v_uv;\n"
                      "void main() { gl_Position = qm_Matrices[4] * vec4(POSITION0, 1.0); v_colour = COLOR0; "
                      "v_uv = TEXCOORD0; }\n";
// In std140 layout each element of a float array takes 16 bytes: tint is at 0, amount[0] at 16 and
// amount[1], the one the shader reads, at 32. The block is 80 bytes long, not the 32 a tightly
// packed layout would give.
const char* kFragment = "#version 330 core\n"
                        "layout(std140, binding = 16) uniform Globals {\nvec4 tint;\nfloat amount[4];\n};\n"
                        "layout(binding = 0) uniform sampler2D qm_BaseTexture;\n"
                        "in vec4 v_colour;\nin vec2 v_uv;\nout vec4 result;\n"
                        "void main() { result = texture(qm_BaseTexture, v_uv) * v_colour * tint * amount[1]; }\n";

// A game with every chunk the writers know: general information, options, code with its functions and
// variables, scripts, global-initialising and game-end lists, texture pages and textures, an object with events,
// paths, shaders and rooms with views, backgrounds, tiles, instances and layers of every kind.
std::vector<uint8_t> RichGame(uint8_t bytecode, bool olderTag)
{
    // Bytecode 15 is the dividing line for the tool version, the options layout, the code layout
    // and the opcodes. GameDataSeeds calls this with 17 on the newer side and with 14 and 13 on
    // the older one, so both branches of each choice reach a seed.
    datapack::FormWriter f;
    datapack::Gen8 g;
    g.bytecodeVersion = bytecode;
    g.projectName = "Fuzz Seed";
    g.displayName = "Fuzz";
    g.gameId = 77;
    g.majorToolVersion = bytecode >= 15 ? 2 : 1;
    // Positions in the room list written at the end: 0 is room_plain and 1 is room_layers.
    g.roomOrder = {0, 1};
    g.windowWidth = 320;
    g.windowHeight = 240;
    datapack::WriteGEN8(f, g, olderTag ? "GEN7" : "GEN8");
    datapack::Options o;
    o.newLayout = bytecode >= 15;
    o.bits = 0x5;
    o.constants = {{"Difficulty", "2"}, {"@@SleepMargin", "4"}};
    datapack::WriteOPTN(f, o);

    datapack::CodeSet code;
    code.newLayout = bytecode >= 15;
    // Instructions whose operands the chains patch (push.v, call, pop, push.i), in the older opcodes below 15.
    const bool older = bytecode < 15;
    // `reference` is the placeholder word put after a push or pop of a variable; function operands
    // hold 0 instead. The positions of both kinds are listed in code.functions and code.variables
    // below.
    const uint32_t pushVariable = 0xC005FFFF, pushFunction = 0xC0020000, reference = 0xA0000000;
    // Only the top byte depends on the age of the format: call is 0xDA before 15 and 0xD9 from 15
    // on, pop is 0x41 and 0x45. The pushes are the same in both.
    const uint32_t call = older ? 0xDA020000 : 0xD9020000, pop = older ? 0x4155FFFF : 0x4555FFFF;
    code.entries = {{"qil_Object_obj_fuzz_Step_0", {pushVariable, reference, call | 1, 0, pop, reference, call, 0}},
                    {"qil_Object_obj_fuzz_Create_0",
                     {pushFunction, 0, pushVariable, reference, pushVariable, reference, pop, reference}},
                    {"qil_Script_fuzz_script", {0x84000000, 0x9D000000}, 1, 1}};
    // Each pair is a code entry and a word index inside it. {0, 3} is the word after `call | 1` in
    // the Step entry, {1, 1} the word after pushFunction in the Create entry, and {0, 7} the word
    // after the second call. Adding or removing a word in an entry shifts these positions, and
    // they have to be moved with it.
    code.functions = {{"floor", {{0, 3}, {1, 1}}}, {"draw_self", {{0, 7}}}};
    // The same kind of pairs for variables: score is at words 1 and 5 of entry 0 and at word 3 of
    // entry 1, lives at word 5 and speed_x at word 7 of entry 1. Together they cover each
    // `reference` word of the two entries once.
    code.variables = {{"score", {{0, 1}, {0, 5}, {1, 3}}, 0, 100003},
                      {"lives", {{1, 5}}, 0, 100004},
                      {"speed_x", {{1, 7}}, 0, 100005}};
    // One and two add up to the three variables listed above, so a further variable also changes
    // one of these counts.
    code.globalCount = 1;
    code.instanceCount = 2;
    if (code.newLayout) code.locals = {{"qil_Script_fuzz_script", {"i", "j"}}};
    // The three chunks are opened before any of them is filled, FUNC first, but CODE is filled
    // first. The references are used after later Chunk calls, so this depends on the writer
    // keeping them valid while more chunks are added.
    auto& func = f.Chunk("FUNC");
    auto& vari = f.Chunk("VARI");
    auto& codeChunk = f.Chunk("CODE");
    datapack::WriteCODE(codeChunk, code);
    datapack::WriteFUNC(func, code);
    datapack::WriteVARI(vari, code);
    // Both scripts lead to code entry 2: the second number is the same index with the top bit set.
    // The GLOB and QMEN lists below name entry 2 too, the one entry that has no function or
    // variable words to patch.
    datapack::WriteSCPT(f, {{std::string("fuzz_script"), 2}, {std::string("fuzz_maker"), 0x80000002u}});
    datapack::WriteCodeIndexList(f, "GLOB", {2});
    datapack::WriteCodeIndexList(f, "QMEN", {2});
    datapack::WriteTPAG(f, {0, 1});
    // The texture contents are a few arbitrary bytes and no image, so this game exercises the
    // layout of the chunk; MediaGame is the one with a PNG that decodes.
    datapack::WriteTXTR(f, {{1, 0, {1, 2, 3}}, {0, 2, {4, 5, 6, 7, 8}}}, g.majorToolVersion > 1);

    datapack::ObjectType fuzz;
    fuzz.name = "obj_fuzz";
    // The list has to have its size before the lines below index it with the event constants. The
    // child gets the same 15 lists and leaves them all empty.
    fuzz.events.resize(15);
    // The second number is the code entry: 1 is the Create code and 0, on the next line, the Step
    // code. The order of code.entries above decides both.
    fuzz.events[EVENT_CREATE].push_back(datapack::ObjectEvent{0, 1});
    fuzz.events[EVENT_STEP].push_back(datapack::ObjectEvent{0, 0});
    datapack::ObjectType child;
    child.name = "obj_child";
    // Position 0 in the list given to WriteOBJT, which is obj_fuzz; the parent is written before
    // its child.
    child.parent = 0;
    child.solid = true;
    child.events.resize(15);
    datapack::WriteOBJT(f, {fuzz, child}, bytecode);

    datapack::Path path;
    path.name = "path_fuzz";
    path.kind = 1;
    path.closed = true;
    path.points = {{0, 0, 100}, {64, 0, 50}, {64, 64, 100}};
    datapack::WritePATH(f, {path});

    datapack::ShaderEntry shader;
    shader.name = "sh_fuzz";
    shader.vertexSource = kVertex;
    shader.fragmentSource = kFragment;
    shader.attributes = {"in_Position", "in_Colour"};
    // A shader with an error text and no sources, the counterpart of the complete one above.
    datapack::ShaderEntry failed;
    failed.name = "sh_failed";
    failed.vertexError = "0:1(1): error: syntax error";
    datapack::WriteSHDR(f, {shader, failed});

    datapack::Room plain;
    plain.name = "room_plain";
    plain.caption = "Plain";
    plain.flags = 1;
    plain.backgrounds.resize(8);
    plain.backgrounds[0].visible = true;
    plain.backgrounds[0].index = 0;
    plain.views.resize(8);
    plain.views[0].visible = true;
    // Object 0 is obj_fuzz, which the first instance of the room leaves at its default or shares;
    // the second instance below is set to object 1, obj_child.
    plain.views[0].followedObject = 0;
    // The first instance keeps the defaults of the record. The second gets its own object, id and
    // creation code, where 2 is again the script entry of the code chunk.
    plain.instances = {datapack::RoomInstance{}, datapack::RoomInstance{}};
    plain.instances[1].objectIndex = 1;
    plain.instances[1].id = 100002;
    plain.instances[1].creationCode = 2;
    plain.tiles = {datapack::RoomTile{}};
    datapack::Room layered;
    layered.name = "room_layers";
    layered.format = 3;
    layered.instances = {datapack::RoomInstance{}};
    // This id has to be the one listed in layers[0].instances below, which is how the instance
    // layer refers to the instance of the room.
    layered.instances[0].id = 100003;
    std::vector<datapack::LayerRec> layers(5);
    layers[0].name = "Instances";
    layers[0].id = 1;
    // The kind numbers do not follow the order of the list: instances are 2, background 1, assets
    // 3, tiles 4 and the effect 6. Each kind goes with its own fields, so a changed kind needs
    // other fields filled in.
    layers[0].kind = 2;
    layers[0].instances = {100003};
    layers[1].name = "Background";
    layers[1].id = 2;
    layers[1].kind = 1;
    layers[1].depth = 100;
    layers[2].name = "Assets";
    layers[2].id = 3;
    layers[2].kind = 3;
    layers[2].tiles.resize(1);
    layers[2].sprites.resize(1);
    layers[3].name = "Tiles";
    layers[3].id = 4;
    layers[3].kind = 4;
    layers[3].width = 2;
    layers[3].height = 2;
    // Row by row, width times height cells: 2 x 2 makes four. The last one is tile 4 with the top
    // bit set, so one cell carries more than a plain tile number.
    layers[3].cells = {1, 2, 3, 0x80000004u};
    layers[4].name = "Effect";
    layers[4].id = 5;
    layers[4].kind = 6;
    layers[4].effectType = "_filter_tintfilter";
    layers[4].effectParams = {{1, "g_TintCol", "#FF0000"}};
    // The room record takes its layers as a function that writes into the chunk. The list is
    // captured by copy, so the record does not depend on the local vector.
    layered.layers = [layers](datapack::ChunkWriter& chunk) { datapack::WriteLayerList(chunk, layers); };
    datapack::WriteROOM(f, {plain, layered});
    return f.Build();
}

// The smallest game that starts: general information, options and an empty game-end list.
std::vector<uint8_t> SmallGame(const char* tag)
{
    // The tag is the only thing that differs between the seeds made here: GameDataSeeds asks once
    // for GEN8 and once for GENL with the same contents.
    datapack::FormWriter f;
    datapack::Gen8 g;
    g.projectName = "Small";
    datapack::WriteGEN8(f, g, tag);
    datapack::WriteOPTN(f, datapack::Options{});
    datapack::WriteCodeIndexList(f, "QMEN", {});
    return f.Build();
}

// A game with the media chunks: a texture page of real pixels with its entries, sprites (plain frames and a
// precise mask), a background with tiles, a font with glyphs and kerning, texture groups and embedded images,
// sounds in groups with their WAV data and an extension package.
std::vector<uint8_t> MediaGame(uint8_t bytecode)
{
    datapack::FormWriter f;
    datapack::Gen8 g;
    g.bytecodeVersion = bytecode;
    g.majorToolVersion = bytecode >= 15 ? 2 : 1;
    g.projectName = "Media Seed";
    datapack::WriteGEN8(f, g);
    datapack::WriteOPTN(f, datapack::Options{});
    datapack::WriteCodeIndexList(f, "QMEN", {});

    // The order in which these are packed below gives their entry numbers: square 0, ring 1,
    // glyphs 2. Sprite frames, the background, the font and the embedded images all refer to these
    // numbers.
    datapack::Image square(8, 8, 0xFF0000FFu), ring(6, 6, 0u), glyphs(12, 6, 0xFFFFFFFFu);
    // Draws the top row and the left column only. They share the corner, so 6 + 6 - 1 = 11 of the
    // 36 pixels are opaque, which gives the precise mask made from this image both set and clear
    // pixels.
    for (int32_t i = 0; i < 6; ++i)
        ring.At(i, 0) = ring.At(0, i) = 0xFF00FF00u;
    datapack::PackedPage packed = datapack::PackImages({square, ring, glyphs}, 32, 0);
    // The labels mark the written entries. The sprite, background, font and embedded image writers
    // take them to turn an entry number into a place in the file, so this comes before all of
    // them.
    std::vector<datapack::Label> labels = datapack::WriteTPAGRecords(f, packed.entries);
    datapack::SpriteRecord plain;
    plain.name = "spr_square";
    plain.width = plain.height = 8;
    plain.bboxRight = plain.bboxBottom = 7;
    plain.frames = {0, 1};
    // A copy, so whatever is not assigned below keeps the value of spr_square.
    datapack::SpriteRecord precise = plain;
    precise.name = "spr_ring";
    precise.width = precise.height = 6;
    precise.collisionKind = 1;
    precise.frames = {1};
    precise.masks = {datapack::PackMask(ring)};
    precise.version = 3;
    precise.nineSlice = std::vector<int32_t>{1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    // A skeleton sprite: the scrambled skeleton and atlas texts and one page.
    datapack::SpriteRecord skeleton;
    skeleton.name = "spr_skeleton";
    skeleton.kind = 2;
    datapack::SkeletonSpriteRec skeletonData;
    // Slots, skin and animation refer to each other by name: slot "hit" sits on bone "arm" and
    // shows the box attachment "box", and the event "e" has to be declared before the animation
    // can fire it. Renaming one means renaming its uses.
    skeletonData.json = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 4}],
        "slots": [{"name": "body", "bone": "root", "attachment": "body"}, {"name": "hit", "bone": "arm",
        "attachment": "box"}], "skins": [{"name": "default", "attachments": [{"slot": "body", "name": "body"},
        {"slot": "hit", "name": "box", "kind": "box", "points": [0, 0, 4, 0, 4, 4]}]}],
        "events": [{"name": "e"}], "animations": [{"name": "a", "bones": [{"bone": "arm", "angle": [[0, 0], [1, 90]]}],
        "events": [{"time": 0.5, "name": "e"}]}]})";
    // The page size and the region are those of the 8 x 8 square, which is the page image given on
    // the next line.
    skeletonData.atlas = "page p.png 8 8\nregion body 0 0 8 8\n";
    skeletonData.pages = {datapack::SkeletonPage(square)};
    skeleton.kindBlock = datapack::EncodeSkeletonBlock(skeletonData);
    // The empty optional leaves a gap at index 1. The sprites are therefore spr_square 0, spr_ring
    // 2 and spr_skeleton 3, and the texture group below names 0 and 2.
    datapack::WriteSPRT(f, {plain, std::nullopt, precise, skeleton}, labels, g.majorToolVersion > 1);
    datapack::BackgroundRecord background;
    background.name = "bg_tiles";
    background.entry = 0;
    background.tileWidth = background.tileHeight = 4;
    // The 8 x 8 square cut into 4 x 4 tiles gives two columns and two rows, hence the four tile
    // numbers on the next line.
    background.columns = 2;
    background.tiles = {0, 1, 2, 3};
    datapack::WriteBGND(f, {background}, labels);
    datapack::FontRecord font;
    font.assetName = "fnt_seed";
    font.entry = 2;
    font.last = 66;
    // Characters 65 and 66 are A and B, each in a 6 x 6 cell at x 0 and 6 of the 12 x 6 glyph
    // image. Only B has a kerning pair, with A and an amount of -1, so one glyph has an empty pair
    // list and one does not.
    font.glyphs = {{65, 0, 0, 6, 6, 6, 0, {}}, {66, 6, 0, 6, 6, 7, 1, {{65, -1}}}};
    datapack::WriteFONT(f, {font}, labels, bytecode >= 17);
    datapack::TextureGroupRecord group;
    // The numbers are positions in the lists written above, so a sprite, font or background put in
    // front of these shifts them. The second group stays empty apart from its name.
    group.pages = {0};
    group.sprites = {0, 2};
    group.fonts = {0};
    group.tilesets = {0};
    datapack::TextureGroupRecord empty;
    empty.name = "tg_empty";
    datapack::WriteTGIN(f, {group, empty});
    // The second value is a texture entry; -1 gives an embedded image that has none.
    datapack::WriteEMBI(f, {{"embedded_square", 0}, {"embedded_glyphs", 2}, {"embedded_none", -1}}, labels);
    datapack::WriteTXTR(f, {{0, 0, datapack::EncodePNG(packed.page)}}, g.majorToolVersion > 1);

    datapack::Sound beep;
    beep.name = "snd_beep";
    // Copied from the first sound, then pointed at group 1, audiogroup_music, and at the second
    // WAV file of the AUDO chunk.
    datapack::Sound grouped = beep;
    grouped.name = "snd_grouped";
    grouped.group = 1;
    grouped.audioIndex = 1;
    datapack::WriteSOND(f, {beep, grouped});
    datapack::WriteAGRP(f, {"audiogroup_default", "audiogroup_music"});
    // Both files are silence, which is 128 in unsigned 8-bit samples and 0 in signed 16-bit ones.
    // The same 64 bytes make 64 sample frames in the mono file and 16 in the stereo one, at four
    // bytes a frame.
    datapack::WriteAUDO(f, {datapack::BuildWav(1, 8000, 8, std::vector<uint8_t>(64, 128)),
                            datapack::BuildWav(2, 22050, 16, std::vector<uint8_t>(64, 0))});

    datapack::ExtensionPackage package;
    package.name = "SeedExtension";
    datapack::ExtensionFile file;
    file.fileName = "seed_extension.so";
    file.functions = {{"seed_add", 1, 12, 2, "seed_add", {2, 2}}, {"seed_name", 2, 12, 1, "seed_name", {1}}};
    package.files = {file};
    datapack::WriteEXTN(f, {package});
    return f.Build();
}

// The chunk readers on their own: a small file (general information first, then the chunk).
void ChunkSeed(const char* target, const std::string& name, const std::function<void(datapack::FormWriter&)>& chunk)
{
    // The callback runs before this function returns, which is why the callers can capture their
    // local records by reference.
    datapack::FormWriter form;
    datapack::Gen8 gen8;
    gen8.projectName = "Chunk";
    datapack::WriteGEN8(form, gen8);
    chunk(form);
    Put(target, name, form.Build());
}

void ChunkSeeds()
{
    // Records are built from the inside out, since each assignment into a list copies the record:
    // a field changed after its record was put into a parent would not reach the file. The order
    // of the lines below matters for that reason.
    datapack::CurveRecord curve;
    curve.name = "curve";
    datapack::CurveChannelRecord channel;
    channel.name = "x";
    channel.type = 2;
    channel.points = {{0.0f, 0.0f, 0, 0, 0.1f, 0.2f}, {0.5f, 1.0f, -0.1f, 0, 0.1f, 0}, {1.0f, 0.25f}};
    curve.channels = {channel};
    // Has the same points as the first curve and differs in its name and in the channel type, 1 in
    // place of 2.
    datapack::CurveRecord smooth = curve;
    smooth.name = "smooth";
    smooth.channels[0].type = 1;
    ChunkSeed("chunk_readers", "acrv-two-curves.win", [&](auto& f) { datapack::WriteACRV(f, {curve, smooth}); });

    datapack::SeqRecord sequence;
    sequence.name = "seq";
    datapack::SeqTrackRecord real;
    real.model = "RealTrack";
    real.name = "rotation";
    datapack::SeqKeyframeRecord key;
    key.frame = 0;
    key.length = 10;
    datapack::SeqKeyRecord value;
    value.value = 90.0f;
    // Gives the key a whole curve in addition to its plain value, so the reader meets a curve
    // nested in a key, inside a track, inside another track.
    value.embedded = curve;
    key.channels = {value};
    real.keyframes = {key};
    datapack::SeqTrackRecord graphic;
    graphic.model = "GraphicTrack";
    graphic.name = "sprite";
    // Nests the rotation track under the sprite track. The sequence itself lists only the outer
    // track, so the inner one is reached by recursion alone.
    graphic.subTracks = {real};
    datapack::SeqKeyRecord sprite;
    sprite.ints[0] = 0;
    datapack::SeqKeyframeRecord spriteKey;
    spriteKey.channels = {sprite};
    graphic.keyframes = {spriteKey};
    sequence.tracks = {graphic};
    datapack::SeqKeyframeRecord message;
    datapack::SeqKeyRecord words;
    words.messages = {"hello", "again"};
    message.channels = {words};
    sequence.messages = {message};
    sequence.eventScripts = {{0, "qil_Script_on_event"}};
    // Marked as not present: a slot in the list without a sequence behind it. The timeline seed
    // below does the same with `gap`.
    datapack::SeqRecord empty;
    empty.present = false;
    ChunkSeed("chunk_readers", "seqn-tracks.win", [&](auto& f) { datapack::WriteSEQN(f, {sequence, empty}); });

    datapack::TimelineRecord timeline;
    timeline.name = "tl";
    timeline.moments = {{0, -1}, {5, -1}, {30, -1}};
    datapack::TimelineRecord gap;
    gap.present = false;
    ChunkSeed("chunk_readers", "tmln-moments.win", [&](auto& f) { datapack::WriteTMLN(f, {timeline, gap}); });

    ChunkSeed("chunk_readers", "tags-two-assets.win", [&](auto& f) {
        datapack::WriteTAGS(f, {"enemy", "boss"}, {{1, 0, {"enemy"}}, {3, 2, {"enemy", "boss"}}});
    });
    // The texts of each language run parallel to the key list: the first answers "greeting", the
    // second "farewell". A new key needs a text in both languages at the same position. One text
    // holds a letter outside ASCII.
    ChunkSeed("chunk_readers", "lang-two-languages.win", [&](auto& f) {
        datapack::WriteLANG(f, {"greeting", "farewell"},
                            {{"English", "GB", {"Hello", "Bye"}}, {"Deutsch", "DE", {"Hallo", "Tschüss"}}});
    });
    // u_tint has four elements but only two defaults, so a list shorter than its parameter is part
    // of the seed. The other parameters give their default as a number, a boolean and a text.
    static const char kEffect[] = R"({"name": "filter_inv", "displayname": "Invert", "type": "filter",
  "parameters": [
    {"name": "u_strength", "type": "float", "elements": 1, "default": 1.0},
    {"name": "u_tint", "type": "float", "elements": 4, "defaults": [1, 0.5]},
    {"name": "u_flag", "type": "bool", "elements": 1, "default": true},
    {"name": "u_sprite", "type": "sampler", "elements": 1, "default": "spr_none", "options": "repeat|filter"}
  ]})";
    // Three slots: an effect with its description, an empty slot, and an effect that has a name
    // but no description.
    ChunkSeed("chunk_readers", "feds-two-effects.win", [&](auto& f) {
        datapack::WriteFEDS(f, {datapack::EffectDescriptionRecord{std::string("filter_inv"), std::string(kEffect)},
                                std::nullopt,
                                datapack::EffectDescriptionRecord{std::string("_effect_blank"), std::nullopt}});
    });
}

// Vector-sprite streams: shapes with a solid and a gradient fill, a bitmap, two frames, in the newest and an
// older stream version.
void VectorSeeds()
{
    // The fill is a square of 400 units in x, y pairs: corners 0 to 3 are (0,0), (400,0), (0,400)
    // and (400,400), and the triangles 0 1 2 and 2 1 3 share the diagonal from 1 to 2. The four
    // fringe pairs follow the same corner order and point away from the middle of the square.
    // Indices in the triangle and edge lists count vertices, not single numbers.
    datapack::VectorMeshRec mesh;
    mesh.fill = 0;
    mesh.line = 0;
    mesh.fillVertices = {0, 0, 400, 0, 0, 400, 400, 400};
    mesh.fillTriangles = {0, 1, 2, 2, 1, 3};
    mesh.lineVertices = {0, 0, 400, 0, 0, 20};
    mesh.lineTriangles = {0, 1, 2};
    mesh.fillFringeEdges = {0, 1, 1, 3};
    mesh.fillFringe = {-1, -1, 1, -1, -1, 1, 1, 1};
    datapack::VectorFillRec solid;
    solid.colour = 0xFF0000FFu;
    datapack::VectorFillRec gradient;
    gradient.type = 2;
    gradient.gradientKind = 1;
    gradient.stops = {{0, 0xFF000000u}, {128, 0xFF00FF00u}, {255, 0xFFFFFFFFu}};
    datapack::VectorSubShapeRec sub;
    // mesh.fill is 0 and so picks the solid fill. The gradient is second in the table, where it
    // gives the reader a fill record with a list of stops.
    sub.fills = {solid, gradient};
    sub.lineColours = {0xFF123456u};
    sub.meshes = {mesh};
    datapack::VectorItemRec shape;
    shape.id = 1;
    shape.subShapes = {sub};
    datapack::VectorItemRec bitmap;
    bitmap.kind = 2;
    bitmap.id = 2;
    bitmap.decoder = 3;
    bitmap.width = 2;
    bitmap.height = 2;
    bitmap.image = datapack::EncodePNG(datapack::Image(2, 2, 0xFF00FFFFu));
    datapack::VectorStreamRec stream;
    stream.items = {shape, bitmap};
    // 400 units across a width of 20 make 20 units to a pixel, matching the square of the mesh.
    stream.bounds[1] = stream.bounds[3] = 400;
    stream.width = stream.height = 20;
    datapack::VectorObjectRec first;
    first.item = 0;
    // Objects name their item by position in stream.items: 0 is the shape, 1 the bitmap. The
    // second object starts as a copy and adds a depth and a clip depth; the second frame shows it
    // alone.
    datapack::VectorObjectRec second = first;
    second.item = 1;
    second.depth = 2;
    second.clipDepth = 3;
    datapack::VectorFrameRec a, b;
    a.objects = {first, second};
    b.objects = {second};
    stream.frames = {a, b};
    Put("vector_stream", "two-frames-9.bin", datapack::EncodeVectorStream(stream));
    // The same records encoded a second time. Only the version changes, so the two files differ in
    // nothing but what the encoder does for an older stream.
    stream.version = 4;
    Put("vector_stream", "two-frames-4.bin", datapack::EncodeVectorStream(stream));
}

// Skeleton files for sprite_add: the atlas text, a NUL byte, the skeleton JSON.
void SkeletonFileSeed(const std::string& name, const std::string& atlas, const std::string& json)
{
    std::string input = atlas;
    // Pushed as a character, because appending the literal "\0" as a C string would add nothing.
    // The atlas text itself must not hold a zero byte, since the first one marks its end.
    input.push_back('\0');
    input += json;
    Put("skeleton_files", name, input);
}

void SkeletonFileSeeds()
{
    // Shared by the two larger seeds. Their attachments find a region through their own name or
    // through an explicit "region", so "body" and "hand" have to stay in step with the JSON texts.
    const std::string atlas = "page p.png 8 8\nregion body 0 0 8 8\nregion hand 4 4 4 4\n";
    // Covers the timelines: the hand slot goes from "hand" to no attachment at 0.5 and to "fist"
    // at 0.75, which only the second skin defines and which borrows the region "body". The event
    // "step" has integer 2 by default, and its second firing overrides that with 4. The animation
    // "idle" is empty.
    SkeletonFileSeed("posed.txt", atlas, R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 4,
        "length": 3, "angle": 30, "xscale": 2}],
        "slots": [{"name": "body", "bone": "root", "attachment": "body", "colour": [1, 0.5, 0, 1], "dark": [0, 0, 1],
                   "blend": "additive"},
                  {"name": "hand", "bone": "arm", "attachment": "hand"},
                  {"name": "hit", "bone": "arm", "attachment": "box"}],
        "skins": [{"name": "default", "attachments": [{"slot": "body", "name": "body", "width": 8, "height": 8},
                   {"slot": "hand", "name": "hand"},
                   {"slot": "hit", "name": "box", "kind": "box", "points": [0, 0, 4, 0, 4, 4, 0, 4]}]},
                  {"name": "other", "attachments": [{"slot": "hand", "name": "fist", "region": "body"}]}],
        "events": [{"name": "step", "integer": 2, "float": 0.5, "string": "s"}],
        "animations": [{"name": "walk", "duration": 1,
                        "bones": [{"bone": "arm", "angle": [[0, 0], [1, 90]], "move": [[0, 0, 0], [0.5, 2, 1]],
                                   "scale": [[0, 1, 1], [1, 2, 0.5]]}],
                        "slots": [{"slot": "hand", "attachment": [[0, "hand"], [0.5, null], [0.75, "fist"]],
                                   "colour": [[0, 1, 1, 1, 1], [1, 0, 0, 0, 0.5]]}],
                        "events": [{"time": 0.25, "name": "step"}, {"time": 0.75, "name": "step", "integer": 4}]},
                       {"name": "idle"}]})");
    // The clip starts at the first slot and names "skin" as its last, so "top" comes after its
    // end. The mesh has four points, four texture coordinate pairs and two triangles, with indices
    // from 0 to 3; the three lists have to keep matching sizes.
    SkeletonFileSeed("mesh-clip.txt", atlas, R"({"bones": [{"name": "root"}],
        "slots": [{"name": "clip", "bone": "root", "attachment": "c"}, {"name": "skin", "bone": "root",
                   "attachment": "m"}, {"name": "top", "bone": "root", "attachment": "body"}],
        "skins": [{"name": "default", "attachments": [
            {"slot": "clip", "name": "c", "kind": "clip", "until": "skin", "points": [-4, -4, 4, -4, 4, 4, -4, 4]},
            {"slot": "skin", "name": "m", "kind": "mesh", "region": "body", "points": [-6, -6, 6, -6, 6, 6, -6, 6],
             "uvs": [0, 1, 1, 1, 1, 0, 0, 0], "triangles": [0, 1, 2, 2, 3, 0]},
            {"slot": "top", "name": "body", "angle": 45, "xscale": -1}]}]})");
    // The least a skeleton can have here: a page without regions and a single bone, with no slots,
    // skins or animations.
    SkeletonFileSeed("bare.txt", "page p.png 8 8\n", R"({"bones": [{"name": "root"}]})");
}

// A game whose code is bytecode: a script with an argument, a loop, a with-block, a try block and a struct, the
// CODE, VARI, FUNC and SCPT chunks as datapack writes them (the walk over every entry runs at load).
std::vector<uint8_t> BytecodeGame()
{
    datapack::FormWriter f;
    datapack::Gen8 g;
    g.projectName = "Bytecode";
    datapack::WriteGEN8(f, g);
    datapack::WriteOPTN(f, datapack::Options{});
    // Indices into the code assembled below: 0 is qil_Script_twice and 1, in the GLOB list on the
    // next line, is qil_GlobalScript_main. The order of the two "code" blocks in the text decides
    // them.
    datapack::WriteSCPT(f, {{std::string("qil_Script_twice"), 0}});
    datapack::WriteGLOB(f, {1});
    datapack::WriteROOM(f, {datapack::Room{}});
    datapack::AssembledCode code;
    std::string error;
    // The main code counts local.n from 0 while it is below 5, so the script is called five times
    // and global.total ends as 2 * 4 = 8. Next comes a hooked block that throws the text "x", with
    // `catch` as the place to go on, then a with-block over -1 and the creation of an object.
    // Labels are resolved by name, so instructions can be added without counting offsets.
    const char* text = "code qil_Script_twice args 1\n push.v arg.0\n push.i 2\n mul.i.v\n ret.v\nend\n"
                       "code qil_GlobalScript_main locals n e\n push.i 0\n pop.v.i local.n\ntop:\n"
                       " push.v local.n\n push.i 5\n cmp.lt.i.v\n bf done\n push.v local.n\n"
                       " call qil_Script_twice 1\n pop.v.v global.total\n push.v local.n\n push.d 1\n add.d.v\n"
                       " pop.v.v local.n\n b top\ndone:\n pushi.e -1\n conv.i.v\n pushpos catch\n conv.i.v\n"
                       " call @@try_hook@@ 2\n popz.v\n push.s \"x\"\n conv.s.v\n call @@throw@@ 1\n popz.v\n"
                       " b after\ncatch:\n pop.v.v local.e\n call @@finish_catch@@ 0\n popz.v\nafter:\n"
                       " pushi.e -1\n pushenv wend\nwbody:\n push.d 3\n pop.v.d self.seen\nwend:\n popenv wbody\n"
                       " push.d 0\n conv.d.v\n push.s \"count\"\n conv.s.v\n call @@NewObject@@ 2\n popz.v\n"
                       " exit\nend\n";
    // An error in the assembly text is reported and an empty vector returned. The caller still
    // writes it, as a file of zero length, but the exit code of the program shows the failure.
    if (!datapack::AssembleCode(text, f, &code, &error)) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
        g_failed = true;
        return {};
    }
    // These come after AssembleCode because it fills code.set, from which all three chunks are
    // written.
    datapack::WriteCODE(f.Chunk("CODE"), code.set);
    datapack::WriteVARI(f.Chunk("VARI"), code.set);
    datapack::WriteFUNC(f.Chunk("FUNC"), code.set);
    return f.Build();
}

// Two sets of targets overlap: gamedata_load and gamedata_pass get all the games,
// gamedata_bytecode only the assembled one and gamedata_compiled only the others. Games are built
// anew for each target.
void GameDataSeeds()
{
    for (const char* target : {"gamedata_load", "gamedata_pass", "gamedata_bytecode"})
        Put(target, "bytecode.win", BytecodeGame());
    for (const char* target : {"gamedata_load", "gamedata_pass", "gamedata_compiled"}) {
        Put(target, "rich-17.win", RichGame(17, false));
        Put(target, "rich-14.win", RichGame(14, false));
        Put(target, "rich-gen7.win", RichGame(13, true));
        Put(target, "small.win", SmallGame("GEN8"));
        Put(target, "small-genl.win", SmallGame("GENL"));
        Put(target, "media-17.win", MediaGame(17));
        Put(target, "media-14.win", MediaGame(14));
    }
}

// ---------------------------------------------------------------- values

RValue Text(const char* text)
{
    // Starts as undefined so that RValue_SetString finds a valid value to replace. The result
    // holds a string and has to be released by the caller.
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, text);
    return v;
}

// Values of every kind the save format and the texts hold: numbers, texts, 32- and 64-bit integers, booleans,
// undefined, and arrays nested two deep.
std::vector<RValue> SampleValues()
{
    std::vector<RValue> values;
    values.push_back(RValue_MakeReal(3.25));
    values.push_back(Text("seed text"));
    values.push_back(RValue_MakeInt32(-7));
    values.push_back(RValue_MakeInt64(1ll << 40));
    values.push_back(RValue_MakeBool(true));
    values.push_back(RValue_MakeUndefined());
    // The array is sized before its elements are stored, since the stores write straight into
    // m_elements. Neither `outer` nor `inner` is freed here: the list takes them over, and
    // FreeValues releases them through it.
    RValue outer = RValue_MakeUndefined();
    RValue_MakeNewArray(&outer);
    outer.arr->Resize(3);
    outer.arr->m_elements[0] = RValue_MakeReal(1);
    outer.arr->m_elements[1] = Text("inner");
    RValue inner = RValue_MakeUndefined();
    RValue_MakeNewArray(&inner);
    inner.arr->Resize(2);
    inner.arr->m_elements[0] = RValue_MakeReal(2);
    inner.arr->m_elements[1] = RValue_MakeInt32(5);
    outer.arr->m_elements[2] = inner;
    values.push_back(outer);
    return values;
}

// Takes the list by reference and empties it, so no released value can be reached through it
// afterwards.
void FreeValues(std::vector<RValue>& values)
{
    for (RValue& v : values)
        RValue_Free(&v);
    values.clear();
}

// Takes over a text the memory manager allocated: copies it, then gives it back with MM_FREE. A
// null pointer becomes an empty text. The pointer must not be used again by the caller.
std::string Owned(char* text)
{
    std::string s = text != nullptr ? text : "";
    if (text != nullptr) MM_FREE(text);
    return s;
}

// The kind byte of the data-structure target, then the text.
void DsSeed(const std::string& name, uint8_t kind, const std::string& text)
{
    // Kinds 0 to 5 are list, stack, queue, priority, grid and map. The legacy variants add 8,
    // giving 8 for the list and 12 for the grid. The byte is built as a string of length one, so
    // kind 0 is kept as a real zero byte.
    Put("ds_text", name, std::string(1, static_cast<char>(kind)) + text);
}

void DsTextSeeds()
{
    Fuzz_ResetHeap();
    std::vector<RValue> values = SampleValues();
    {
        // The containers go before the heap is emptied.
        CDS_List list;
        CDS_Stack stack;
        CDS_Queue queue;
        CDS_Priority priority;
        // Six cells for seven values. The column i % 3 and the row i % 2 visit each cell once for
        // i from 0 to 5; i = 6 comes back to (0, 0), so the nested array replaces the number 3.25
        // stored there first.
        CDS_Grid grid(3, 2);
        CDS_Map map;
        for (size_t i = 0; i < values.size(); ++i) {
            list.Add(&values[i]);
            stack.Push(&values[i]);
            queue.Enqueue(&values[i]);
            // The index serves as the priority here and as the map key below, so both are distinct
            // for every value.
            RValue p = RValue_MakeReal(static_cast<double>(i));
            priority.Add(&values[i], &p);
            grid.StoreCell(static_cast<int32_t>(i % 3), static_cast<int32_t>(i % 2), &values[i]);
            RValue key = RValue_MakeReal(static_cast<double>(i));
            map.Add(&key, &values[i]);
        }
        DsSeed("list", 0, Owned(list.WriteText()));
        DsSeed("list-legacy", 8, Owned(list.WriteText()));
        DsSeed("stack", 1, Owned(stack.WriteText()));
        DsSeed("queue", 2, Owned(queue.WriteText()));
        DsSeed("priority", 3, Owned(priority.WriteText()));
        DsSeed("grid", 4, Owned(grid.WriteText()));
        DsSeed("grid-legacy", 12, Owned(grid.WriteText()));
        DsSeed("map", 5, Owned(map.WriteText()));
        // The colon form of maps: kind digit (bit 0 text key, bit 1 text value), key, value; records joined by commas.
        DsSeed("map-colon", 5, "1:61:4142,3:6b6579:76616c7565,0:4000000000000000:3ff0000000000000,2:3ff:41");
    }
    // The values outlive the containers, which were filled through pointers to them, and are
    // released before the heap is reset.
    FreeValues(values);
    Fuzz_ResetHeap();
}

void ValueSaveSeeds()
{
    Fuzz_ResetHeap();
    std::vector<RValue> values = SampleValues();
    // Collects all values one after the other, while `one` starts anew for each. The target thus
    // gets a seed per kind of value and one in which a reader has to find where each value ends.
    CValueByteBuffer all;
    for (size_t i = 0; i < values.size(); ++i) {
        CValueByteBuffer one;
        RValue_WriteToBuffer(&values[i], &one);
        RValue_WriteToBuffer(&values[i], &all);
        Put("value_save", "value-" + std::to_string(i), one.Data(), one.Size());
    }
    Put("value_save", "values", all.Data(), all.Size());
    {
        // A struct holding itself, twice in an array: the struct record and the references to it.
        ZBObjectBase* record = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        RValue self = RValue_MakeUndefined();
        // The value is put together by hand from the object and its kind. It is then stored as a
        // member of that same object, which closes the loop, and used for both elements of the
        // array.
        self.obj = record;
        self.kind = KIND_OBJECT;
        RValue hp = RValue_MakeReal(4);
        record->AddValue("hp", &hp, 7);
        record->AddValue("self", &self, 7);
        RValue pair = RValue_MakeUndefined();
        RValue_MakeNewArray(&pair);
        pair.arr->Resize(2);
        pair.arr->m_elements[0] = self;
        pair.arr->m_elements[1] = self;
        CValueByteBuffer structs;
        RValue_WriteToBuffer(&pair, &structs);
        Put("value_save", "structs", structs.Data(), structs.Size());
        // The written bytes are already in the seed file at this point, so the array can go.
        RValue_Free(&pair);
    }
    FreeValues(values);
    Fuzz_ResetHeap();
}

// ---------------------------------------------------------------- saved games

void SaveSeed(const std::string& name, uint8_t record, const CValueByteBuffer& buffer)
{
    // The first byte tells the target which record follows: 0 an instance, 1 the globals, 2 and 3
    // a room.
    std::vector<uint8_t> bytes(1, record);
    bytes.insert(bytes.end(), buffer.Data(), buffer.Data() + buffer.Size());
    Put("save_records", name, bytes);
}

void SaveRecordSeeds()
{
    Fuzz_ResetHeap();
    {
        CInstance* instance = new CInstance(12.5f, -4.0f, 100001, -1, true);
        instance->SetSpeed(3);
        instance->SetAlarm(2, 30);
        RValue v = Text("variable");
        instance->AssignVariable(100000, &v);
        RValue_Free(&v);
        // The instance is saved twice, before and after it gets a path, each time into a fresh
        // buffer. The two seeds therefore differ only by what the path index and position change
        // in the record.
        CValueByteBuffer plain;
        instance->SaveToBuffer(&plain);
        SaveSeed("instance", 0, plain);
        instance->PathTimeline()->pathIndex = 0;
        instance->SetPathPosition(0.5f);
        CValueByteBuffer withPath;
        instance->SaveToBuffer(&withPath);
        SaveSeed("instance-path", 0, withPath);
    }
    {
        // Sets up variable counts for this block only; they go back to zero at its end so that
        // later seeds do not see them. They come before the first global is stored.
        Code_SetVariableCounts(4, 4);
        RValue a = RValue_MakeReal(11), b = Text("saved");
        Variable_SetGlobal(100000, ARRAY_INDEX_NONE, &a);
        Variable_SetGlobal(100002, ARRAY_INDEX_NONE, &b);
        // Declares global 100001 without giving it a value, so the saved set has an entry without
        // one between two that have a number and a text.
        Variable_SetGlobalVar(100001, true);
        RValue_Free(&b);
        CValueByteBuffer globals;
        Variable_SaveGlobals(&globals);
        SaveSeed("globals", 1, globals);
        Code_SetVariableCounts(0, 0);
    }
    Fuzz_ResetHeap();
    // Comes after the heap reset and before the first layer call. Layer_ReleaseScriptInstance at
    // the end is its counterpart and runs once the room has gone out of scope.
    Layer_Init();
    {
        CRoom room;
        room.m_width = 800;
        room.m_height = 600;
        room.m_viewsEnabled = true;
        room.m_views[1]->visible = true;
        room.m_backgrounds[0]->visible = true;
        // The tiles are filled in and counted only if their storage could be had; otherwise the
        // room is saved without tiles. Both records are reset to their defaults, then the second
        // gets an id of its own.
        if (room.SetTileCapacity(2)) {
            room.m_tileCount = 2;
            room.m_tiles[0] = CRoomTile{};
            room.m_tiles[1] = CRoomTile{};
            room.m_tiles[1].id = 10000002;
        }
        CRoomLayer* layer = Layer_Create(&room.m_layers, 50, "Ground");
        // The cast is unchecked, so the constant given to Layer_NewElement and the class named
        // here have to agree; the same goes for the tilemap below.
        auto* sprite = static_cast<CLayerSpriteElement*>(Layer_NewElement(LAYER_ELEMENT_SPRITE));
        sprite->m_spriteIndex = 1;
        Layer_AddElement(&room.m_layers, layer, sprite, false);
        auto* tiles = static_cast<CLayerTilemapElement*>(Layer_NewElement(LAYER_ELEMENT_TILEMAP));
        tiles->m_width = 2;
        tiles->m_height = 1;
        // Two cells of four bytes, matching the 2 x 1 size set above. The array comes from the
        // memory manager and m_ownsCells marks it as belonging to the element, so width, height
        // and this size have to be changed together.
        tiles->m_cells = static_cast<uint32_t*>(MM_ALLOC(2 * 4, true));
        tiles->m_ownsCells = true;
        Layer_AddElement(&room.m_layers, layer, tiles, false);
        CInstance* instance = new CInstance(5, 6, 100001, -1, false);
        room.InsertByDepth(instance);
        CValueByteBuffer saved;
        Room_Serialise(&room, &saved);
        SaveSeed("room", 2, saved);
        // The same bytes under a second record number, so two ways of reading a saved room start
        // from one valid input.
        SaveSeed("room-current", 3, saved);
    }
    Layer_ReleaseScriptInstance();
    Fuzz_ResetHeap();
}

// ---------------------------------------------------------------- command lines

void CommandLineSeeds()
{
    // Besides the switches the lines vary the quoting: a program path with blanks in quotes, a
    // quoted file name, and in the last one a bare "--", an empty quoted argument and single
    // quotes.
    const char* lines[] = {
        "tavrine -game data.win -headless -output out.txt -debugoutput debug.txt",
        "\"/path with blanks/tavrine\" -game \"my game.win\" -inawindow -noaudio -steam -minidumpdir \"dumps\"",
        "tavrine -debug -nocodeexecution -minidump -fullminidump -exit second.win -sleepmargin 4",
        "tavrine -record input.rec -playback input.rec -outputdebugstring -runTest -- extra \"\" 'single'",
    };
    int i = 0;
    for (const char* line : lines)
        Put("command_line", "line-" + std::to_string(i++), std::string(line));
}

// ---------------------------------------------------------------- texts read by the file area

void TextSeeds()
{
    // The third text holds the largest and the smallest 64-bit integer, the last one a document
    // that is a plain text and no object or array.
    const char* json[] = {
        "{ \"name\": \"seed\", \"score\": 12.5, \"alive\": true, \"none\": null, \"list\": [ 1, 2, [ 3 ] ] }",
        "[ 1.0, -2e300, \"text with \\\"quotes\\\" and \\u00e9\", { \"nested\": { \"deep\": [ ] } } ]",
        "{ \"big\": 9223372036854775807, \"small\": -9223372036854775808, \"inf\": \"infinity\" }",
        "\"just a string\"",
    };
    int i = 0;
    for (const char* text : json)
        Put("json", "json-" + std::to_string(i++), std::string(text));
    // The direct reader's seeds add json-c's extensions, which it leaves to json-c, and its edges.
    const char* jsonDirect[] = {
        "[ NaN, -Infinity, TRUE, 'single', 01, 1., [1,], {\"a\": 1,} ] // comment\n",
        "[ \"\\uD83D\\uDE00\", \"\\uD800x\", \"\\u0000\", 12345678901234567890, -0, -0.0, 1e999 ]",
        "{ \"a\": 1, \"a\": 2, \"b\": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]] }",
    };
    // Starts again at 0 because the folder is a new one. The loop after the next one does not
    // restart the count: the four shared texts become json-0 to json-3 and the extra ones json-4
    // to json-6, where a restart would overwrite the first three.
    i = 0;
    for (const char* text : json)
        Put("json_direct", "json-" + std::to_string(i++), std::string(text));
    for (const char* text : jsonDirect)
        Put("json_direct", "json-" + std::to_string(i++), std::string(text));

    // The first file uses CR LF and a quoted value with a semicolon and an equals sign inside; the
    // second uses plain LF, a key before any section, an empty section and a quote that is never
    // closed.
    const char* ini[] = {
        "[section]\r\nkey=value\r\nquoted=\"with ; and = inside\"\r\n; comment\r\n[other]\r\nnumber = 42\r\n",
        "# comment\nplain=1\n[empty]\n[last]\nkey=\"unterminated\nx=\n",
    };
    i = 0;
    for (const char* text : ini)
        Put("ini", "ini-" + std::to_string(i++), std::string(text));

    // Covers a comma, doubled quotes and a line break inside quoted cells, an empty line, and rows
    // of different lengths.
    const char* csv[] = {
        "name,score,alive\r\nseed,12,true\r\n\"quoted, with comma\",\"doubled \"\"quote\"\"\",\r\n",
        "a\nb,c,d\n\n\"multi\nline\",x\n",
    };
    i = 0;
    for (const char* text : csv)
        Put("csv", "csv-" + std::to_string(i++), std::string(text));

    // The lengths are true to the bodies: 11 for "hello world", 9 for "not found", and chunks of 5
    // and 6. An edit to a body has to change them too. The last answer gives no length, so its
    // body runs to the end of the input, and it claims gzip for plain text. The name in the
    // redirect uses the reserved .invalid domain, which does not resolve.
    const std::string http[] = {
        std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n") +
            "X-Seed: one\r\nX-Seed: two\r\n\r\nhello world",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
        "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found",
        "HTTP/1.1 302 Found\r\nLocation: http://fuzz.invalid/moved\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\nbody until the end",
    };
    i = 0;
    for (const std::string& text : http)
        Put("http", "answer-" + std::to_string(i++), text);

    Put("gamepad_mapping", "builtin", std::string(GamepadMapping_BuiltinText()));
    // One mapping line with the less common forms, an inverted axis (a1~), half axes (+a2, -a5)
    // and a hat direction (h0.1), followed by a comment and a line that is no mapping.
    Put("gamepad_mapping", "one",
        std::string("03000000de280000ff11000000000000,Seed Pad,a:b0,b:b1,leftx:a0,lefty:a1~,dpup:h0.1,"
                    "lefttrigger:+a2,righttrigger:-a5,platform:Linux,\n# comment\nbad line\n"));
}

// ---------------------------------------------------------------- files in memory

// An archive made by libzip from (name, bytes, stored) entries; a name ending in "/" is a folder.
std::vector<uint8_t> MakeZip(const std::vector<std::tuple<std::string, std::string, bool>>& entries)
{
    // The archive goes through a scratch file, which is removed once it has been read back. The
    // root folder has to exist by now; the seeds written earlier by main have made it.
    std::string path = g_root + "/seed.zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        g_failed = true;
        return {};
    }
    for (const auto& [name, content, stored] : entries) {
        // The slash only marks the entry as a folder. It is cut off because zip_dir_add appends
        // one itself: "folder/" is passed as "folder".
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(archive, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The source does not copy the bytes (its last argument is 0) and libzip reads them only
        // in zip_close. The strings in `entries` therefore have to stay unchanged until then,
        // which holds as the caller's list lives for the whole call.
        zip_int64_t at =
            zip_file_add(archive, name.c_str(), zip_source_buffer(archive, content.data(), content.size(), 0), 0);
        // Without this libzip picks its default compression. A stored entry has equal packed and
        // unpacked sizes.
        if (stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
    }
    // This is where the file is really written, so errors in the earlier steps' data surface here,
    // and reading the archive back has to wait for it.
    if (zip_close(archive) != 0) {
        g_failed = true;
        return {};
    }
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    std::remove(path.c_str());
    return bytes;
}

// Rewrites the sizes every local and central header claims for its entry: `packed` and `unpacked` map the true
// value to the claimed one.
std::vector<uint8_t> ClaimSizes(std::vector<uint8_t> bytes, uint32_t (*packed)(uint32_t), uint32_t (*unpacked)(uint32_t))
{
    // Zip headers are little-endian, so both helpers go byte by byte and do not depend on the
    // machine. They work on the by-value copy in `bytes`, which leaves the caller's archive as it
    // was.
    auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(v >> (8 * i));
    };
    // Looks for signatures at every offset instead of following the directory. 46 is the fixed
    // length of a central header, the longer of the two kinds, so the fields read below lie inside
    // the data. A local header near the end is not lost, since the central directory comes after
    // it.
    for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
        const uint32_t signature = u32(at);
        if (signature == 0x04034b50u) { // local header: sizes at 18 and 22
            put(at + 18, packed(u32(at + 18)));
            put(at + 22, unpacked(u32(at + 22)));
        } else if (signature == 0x02014b50u) { // central header: sizes at 20 and 24
            put(at + 20, packed(u32(at + 20)));
            put(at + 24, unpacked(u32(at + 24)));
        }
    }
    return bytes;
}

void ZipSeeds()
{
    static const char kText[] = "saved text in a folder";
    static const char kMore[] = "more text, stored compressed: more text, more text, more text";
    // One folder, two compressed files and one stored file of the four bytes "save". The archive
    // is kept to serve as the base of the three with false sizes.
    const std::vector<uint8_t> three = MakeZip({{"folder/", "", false},
                                                {"folder/inside.txt", kText, false},
                                                {"top.txt", kMore, false},
                                                {"stored.bin", std::string(kText, 4), true}});
    Put("zip", "three-entries.zip", three);
    // Headers that claim more or less than the entries hold.
    Put("zip", "claims-larger.zip",
        ClaimSizes(three, [](uint32_t v) { return v; }, [](uint32_t v) { return v * 1000 + 7; }));
    Put("zip", "claims-smaller.zip",
        ClaimSizes(three, [](uint32_t v) { return v; }, [](uint32_t v) { return v > 1 ? v / 2 : v; }));
    Put("zip", "claims-huge.zip",
        ClaimSizes(three, [](uint32_t v) { return v + 3; }, [](uint32_t) { return 0xFFFFFFF0u; }));
    // Entries that unpack past the fuzzer's limits: 2 MB of zeros (ratio) and 16 MB (total), and a mix of good
    // and bad names.
    Put("zip", "ratio-bomb.zip", MakeZip({{"zeros.bin", std::string(size_t(2) << 20, '\0'), false}}));
    // Each file has 9 MB and stays under the total on its own; only the sum of 18 MB goes past 16
    // MB, so the limit has to be counted across entries.
    Put("zip", "total-bomb.zip", MakeZip({{"a.bin", std::string(size_t(9) << 20, 'a'), false},
                                          {"b.bin", std::string(size_t(9) << 20, 'b'), false}}));
    // A step up to the parent, an absolute path, nested folders that have no entries of their own,
    // and a backslash as separator.
    Put("zip", "names.zip", MakeZip({{"../up.txt", "x", false},
                                     {"/abs.txt", "x", true},
                                     {"deep/er/file.txt", kMore, false},
                                     {"win\\style.txt", kText, true}}));
}

void ImageSeeds()
{
    // Half transparent throughout, with one pixel of alpha 0, so the alpha channel holds more than
    // one value.
    datapack::Image rgba(5, 3, 0x80FF0000u);
    rgba.At(1, 1) = 0x00000000u;
    Put("image", "rgba.png", datapack::EncodePNG(rgba));
    std::vector<uint32_t> page(16 * 16, 0xFF336699u);
    // Uses the runner's own PNG writer, where the seed above comes from the datapack one.
    Put("image", "page.png", PNG_Encode(page.data(), 16, 16));
    Put("image", "grey.jpg", MakeJpeg(8, 8, 1, 128));
    // 9 x 5 is no multiple of the 8 x 8 blocks JPEG works in, so the decoder has to cut the padded
    // blocks, unlike for the grey image.
    Put("image", "colour.jpg", MakeJpeg(9, 5, 3, 200));
    Put("image", "transparent.gif", MakeGif(true));
    Put("image", "plain.gif", MakeGif(false));
    // With 11 rows each of the four GIF interlace passes has work: rows 0 and 8, row 4, rows 2, 6
    // and 10, then the odd ones.
    Put("image", "interlaced.gif", MakeStripedGif(5, 11, 5, 11, true));
    // A first image far larger than its screen and than any texture, with no rows: read only up to its size.
    Put("image", "huge-descriptor.gif", MakeStripedGif(4, 2, 0x5DFF, 0xFBFF, false, 0));

    // sprite_add: the pick byte (frames, background removal, smoothing, precise masks), then the file.
    auto sprite = [](const std::string& name, uint8_t pick, const std::vector<uint8_t>& file) {
        // The low bits of the pick hold the number of frames minus one, and 16, 32 and 64 are the
        // three switches in the order named above.
        std::vector<uint8_t> bytes{pick};
        bytes.insert(bytes.end(), file.begin(), file.end());
        Put("sprite_add", name, bytes);
    };
    // The top row has another colour than the rest, so the image is not uniform.
    datapack::Image strip(12, 4, 0xFF00FF00u);
    for (int32_t x = 0; x < 12; ++x)
        strip.At(x, 0) = 0xFF0000FFu;
    // 2 stands for three frames, so the strip of 12 pixels divides into frames 4 wide; 16 and 64
    // add background removal and precise masks. The picks below read the same way, for example 4 |
    // 16 | 32 as five frames with background removal and smoothing.
    sprite("strip-3-frames.png", 2 | 16 | 64, datapack::EncodePNG(strip));
    sprite("rgba-smooth.png", 32, datapack::EncodePNG(rgba));
    sprite("colour-2-frames.jpg", 1 | 16, MakeJpeg(9, 5, 3, 200));
    sprite("transparent.gif", 0 | 64, MakeGif(true));
    sprite("interlaced-5-frames.gif", 4 | 16 | 32, MakeStripedGif(5, 11, 5, 11, true));
}

void BitmapSeeds()
{
    // A width of 5 does not fill whole 4-byte units: a row takes 15 bytes padded to 16 at 24 bits,
    // and 5 padded to 8 with a palette. The one half-transparent pixel matters for the 32-bit
    // file, the only one with room for alpha.
    datapack::Image im(5, 3, 0xFF336699u);
    im.At(1, 1) = 0x80FFFFFFu;
    Put("bitmap", "rgb24.bmp", datapack::EncodeBMP(im, 24));
    Put("bitmap", "rgba32-top-down.bmp", datapack::EncodeBMP(im, 32, true));
    Put("bitmap", "palette8.bmp", datapack::EncodeBMP(im, 8));
}

// The first byte picks the reader of the audio target: even WAV, odd Ogg Vorbis.
void AudioSeed(const std::string& name, uint8_t reader, const std::vector<uint8_t>& file)
{
    std::vector<uint8_t> bytes{reader};
    bytes.insert(bytes.end(), file.begin(), file.end());
    Put("audio", name, bytes);
}

void AudioSeeds()
{
    // 40 bytes of 128 are 8-bit silence; the stereo file below has 16 frames of four bytes, each
    // sample 0x0707.
    AudioSeed("mono8.wav", 0, datapack::BuildWav(1, 8000, 8, std::vector<uint8_t>(40, 128)));
    AudioSeed("stereo16.wav", 0, datapack::BuildWav(2, 44100, 16, std::vector<uint8_t>(64, 7)));
    AudioSeed("mono.ogg", 1, EncodeOgg(1, 8000, 2000));
    AudioSeed("stereo.ogg", 1, EncodeOgg(2, 11025, 1500, 880.0f));
}

// The buffer target: reader, kind and alignment, then the content.
void BufferSeed(const std::string& name, uint8_t reader, uint8_t kind, const uint8_t* content, size_t size)
{
    // Two header bytes stand before the content. Reader 0 takes compressed data, 1 Base64, 2 typed
    // reads and 3 saved values. The second byte joins the buffer kind with the alignment, as in
    // BUFFER_WRAP | 0x20.
    std::vector<uint8_t> bytes{reader, kind};
    bytes.insert(bytes.end(), content, content + size);
    Put("buffer", name, bytes);
}

void BufferSeeds()
{
    Fuzz_ResetHeap();
    IBuffer typed(64, BUFFER_GROW, 1);
    // The steering bytes first (one per read: u8, s16, u32, f16, f64, bool, string, u64, text, peeks), then values.
    const uint8_t steps[16] = {1, 4, 5, 7, 9, 10, 11, 12, 13, 0x81, 0x8B, 2, 3, 6, 8, 11};
    typed.WriteArray(BUFFER_U8, steps, 16);
    RValue v = RValue_MakeReal(1234.5);
    // One number goes through six types, so each write has to convert it: 1234.5 is neither a
    // whole number nor within the range of a byte.
    for (int32_t type : {BUFFER_U8, BUFFER_S16, BUFFER_U32, BUFFER_F16, BUFFER_F64, BUFFER_BOOL})
        typed.Write(type, &v);
    typed.WriteString("a saved text");
    // 2 to the power of 40 does not fit in 32 bits, so the upper half of the 64-bit write is not
    // just zeros.
    v = RValue_MakeInt64(int64_t{1} << 40);
    typed.Write(BUFFER_U64, &v);
    BufferSeed("typed", 2, BUFFER_GROW, typed.Data(), static_cast<size_t>(typed.UsedSize()));
    // The same content again under a different header byte, so only the kind and alignment of the
    // buffer change.
    BufferSeed("typed-wrap-aligned", 2, BUFFER_WRAP | 0x20, typed.Data(), static_cast<size_t>(typed.UsedSize()));

    int32_t packed = 0;
    uint8_t* compressed = typed.Compress(0, typed.UsedSize(), &packed);
    // If the compression gives nothing, this seed is left out without marking the run as failed.
    // The block belongs to the memory manager and is returned once Put has written it.
    if (compressed != nullptr) {
        BufferSeed("zlib", 0, BUFFER_FIXED, compressed, static_cast<size_t>(packed));
        MM_FREE(compressed);
    }
    RValue text = RValue_MakeUndefined();
    typed.Base64Encode(&text, 0, typed.UsedSize());
    // The result is checked before its string is touched. The text is copied into a std::string,
    // so the seed does not depend on `text`, which is freed below in either case.
    if (RValue_Kind(&text) == KIND_STRING && text.str != nullptr) {
        std::string encoded = text.str->Text();
        BufferSeed("base64", 1, BUFFER_GROW, reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size());
    }
    RValue_Free(&text);

    std::vector<RValue> values = SampleValues();
    IBuffer saved(16, BUFFER_GROW, 1);
    // Adapts the buffer to the stream the value writer expects. It works on `saved` through a
    // pointer, so the buffer has to be declared first and outlive it.
    CBufferValueStream stream(&saved);
    for (RValue& value : values)
        RValue_WriteToBuffer(&value, &stream);
    FreeValues(values);
    BufferSeed("values", 3, BUFFER_GROW, saved.Data(), static_cast<size_t>(saved.UsedSize()));
    Fuzz_ResetHeap();
}

void SecureMapSeeds()
{
    Fuzz_ResetHeap();
    // Comes before the key is asked for, the same order as in LLVMFuzzerInitialize of the secure
    // map target.
    FileArea_InstallOwnServices();
    std::string key = DS_GetMachineKey();
    int32_t map = DsMap_CreateWithPairs(0);
    DsMap_AddRealFast(map, "score", 12.5);
    DsMap_AddStringFast(map, "name", "seed");
    std::string content = DS_SecureMapContent(map);
    // Guards the cut below: substr throws when its start lies past the end, which content shorter
    // than the key would cause. Content that is only the key counts as a failure as well, since no
    // map would be left.
    if (key.empty() || content.size() <= key.size()) {
        std::fprintf(stderr, "fuzz_seeds: no secure map content\n");
        g_failed = true;
    } else {
        // The key is cut off because the target puts its own in front of each input. A seed that
        // kept it would be read with the key twice.
        Put("secure_map", "map", content.substr(key.size()));
    }
    // The maps go before the heap they live on is reset, in the same order as in the target.
    DS_FreeAll();
    Fuzz_ResetHeap();
}

void AchievementCacheSeeds()
{
    // Two ordinary entries and one with an empty name and the value 0.
    Put("achievement_cache", "entries",
        AchievementCache_Encode({{1, "ach_first", 100}, {2, "score_board", 12345}, {1, "", 0}}));
}

// ---------------------------------------------------------------- network

// What a socket's own writer sends, read from the other end of a local stream pair.
template <typename Send> std::vector<uint8_t> Sent(uint32_t kind, Send send)
{
    // A connected pair of local sockets takes the place of a network peer. Nothing reads while
    // `send` runs, so what it writes has to fit into the socket buffer of the system; the seeds
    // here stay at a few hundred bytes.
    int pair[2];
    std::vector<uint8_t> out;
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        g_failed = true;
        return out;
    }
    {
        // The inner block ends the socket object before the reading starts, so anything it still
        // sends on the way out is included.
        zbSocket socket(pair[0], kind, true);
        send(socket);
    }
    uint8_t chunk[4096];
    ssize_t n;
    // All bytes are already waiting in the kernel here. MSG_DONTWAIT makes the loop end with an
    // error instead of blocking when they are used up, so it does not matter whether the other end
    // has been closed.
    while ((n = ::recv(pair[1], chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    ::close(pair[1]);
    return out;
}

// The network target: reader, then what the peer sends.
void NetworkSeed(const std::string& name, uint8_t reader, const std::vector<uint8_t>& bytes)
{
    // Reader 0 takes packets, 1 WebSocket frames, 2 an upgrade answer followed by frames, 3
    // reliable datagrams, and 6 an upgrade answer followed by the greeting.
    std::vector<uint8_t> seed{reader};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    Put("network", name, seed);
}

void NetworkSeeds()
{
    static const char kHello[] = "hello from the peer";
    static const char kMore[] = "a second packet";
    // `sizeof - 1` leaves out the terminating zero of the literals, here and in the frames below.
    // Two packets in one stream make the reader find the border between them.
    std::vector<uint8_t> framed = Sent(SOCKET_TCP, [](zbSocket& s) {
        s.WritePacket(kHello, sizeof kHello - 1);
        s.WritePacket(kMore, sizeof kMore - 1);
    });
    NetworkSeed("framed", 0, framed);
    // The same text without a packet header, so its first letters stand where a header is
    // expected.
    NetworkSeed("raw", 0, std::vector<uint8_t>(kHello, kHello + sizeof kHello - 1));
    std::vector<uint8_t> frames = Sent(SOCKET_WEBSOCKET, [](zbSocket& s) {
        s.WriteWebSocketFrame(kHello, sizeof kHello - 1, true);
        s.WriteWebSocketFrame(kMore, sizeof kMore - 1, false);
        // A WebSocket frame holds lengths up to 125 in its second byte; 300 needs the 16-bit form,
        // the marker 126 followed by 0x012C. The two short texts use the one-byte form.
        std::vector<uint8_t> wide(300, 'w');
        s.WriteWebSocketFrame(wide.data(), static_cast<int32_t>(wide.size()), false);
    });
    NetworkSeed("websocket", 1, frames);
    // The accept value is computed from the nonce by the runner's own function, so the header is
    // the right answer to that nonce.
    std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: " +
                        WebSocket_AcceptValue("dGhlIHNhbXBsZSBub25jZQ==") + "\r\n\r\n";
    std::vector<uint8_t> upgrade(reply.begin(), reply.end());
    // The frames follow the blank line directly, as when a peer sends both at once: the bytes
    // after the header already belong to the first frame.
    upgrade.insert(upgrade.end(), frames.begin(), frames.end());
    NetworkSeed("upgrade", 2, upgrade);
    std::vector<uint8_t> greeting(reply.begin(), reply.end());
    std::vector<uint8_t> greetingFrame = Sent(SOCKET_WEBSOCKET, [](zbSocket& s) {
        s.WriteWebSocketFrame(NET_GREETING, NET_GREETING_SIZE, false);
    });
    greeting.insert(greeting.end(), greetingFrame.begin(), greetingFrame.end());
    NetworkSeed("upgrade-greeting", 6, greeting);

    // Reliable datagrams: checksum, type, three spare bytes, sequence, then the payload or the acknowledged words.
    auto datagram = [](uint8_t type, uint32_t sequence, const std::vector<uint8_t>& body) {
        // The header takes 12 bytes: checksum 0 to 3, type at 4, spare 5 to 7, sequence 8 to 11,
        // the numbers with the low byte first. Sequence 7 is written as 07 00 00 00.
        std::vector<uint8_t> d(12, 0);
        d[4] = type;
        for (int i = 0; i < 4; ++i)
            d[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(sequence >> (8 * i));
        d.insert(d.end(), body.begin(), body.end());
        // Covers everything from the type byte on and leaves out its own four bytes. It has to be
        // computed last, after the sequence and the body are in place, or the datagram would not
        // match its checksum.
        uint32_t crc = CRC32_Buffer(d.data() + 4, d.size() - 4);
        for (int i = 0; i < 4; ++i)
            d[static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
        return d;
    };
    NetworkSeed("reliable-data", 3, datagram(1, 7, framed));
    // The body is two little-endian words, acknowledging 7 and 9 and leaving out 8, so the numbers
    // are not consecutive.
    NetworkSeed("reliable-ack", 3, datagram(2, 8, {7, 0, 0, 0, 9, 0, 0, 0}));
    NetworkSeed("reliable-plain", 3, datagram(0, 0, {1, 2, 3, 4}));
}

// ---------------------------------------------------------------- fonts

// Small cuts of the DejaVu faces the built-in fonts are rendered from, each checked to open and map its characters;
// the byte after the file picks the size, style and range the target opens it with.
void FontSeed(const std::string& name, const char* face, const std::u32string& characters, bool hinting,
              bool kerning, uint8_t pick)
{
    // An absolute path, so the build machine needs these fonts installed. A missing file reads as
    // an empty vector, which ends in the error message below and in a failed run.
    const std::string path = std::string("/usr/share/fonts/truetype/dejavu/") + face;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> font = FontSubset(whole, {characters.begin(), characters.end()}, hinting, kerning);
    FT_Library library = nullptr;
    FT_Face opened = nullptr;
    // Each step runs only if those before it succeeded. The size is in 1/64 points: 12 points at
    // 96 dpi come to 16 pixels. The last test catches a cut that lost its kerning table though it
    // was asked for.
    bool good = !font.empty() && FT_Init_FreeType(&library) == 0 &&
                FT_New_Memory_Face(library, font.data(), static_cast<FT_Long>(font.size()), 0, &opened) == 0 &&
                FT_Set_Char_Size(opened, 0, 12 * 64, 96, 96) == 0 && (!kerning || FT_HAS_KERNING(opened));
    // Glyph index 0 stands for a missing character, so each one has to be mapped and rendered.
    // `good` is tested first, which keeps FreeType from being called with a face that was not
    // opened.
    for (char32_t c : characters)
        good = good && FT_Get_Char_Index(opened, c) != 0 && FT_Load_Char(opened, c, FT_LOAD_RENDER) == 0;
    // The face goes before its library, which would otherwise release it along with itself and
    // leave a dangling pointer here.
    if (opened) FT_Done_Face(opened);
    if (library) FT_Done_FreeType(library);
    if (!good) {
        std::fprintf(stderr, "fuzz_seeds: the font seed %s from %s does not open\n", name.c_str(), path.c_str());
        g_failed = true;
        return;
    }
    // Added only after the face is closed: FreeType reads the font from this very memory without a
    // copy, and growing the vector may move it.
    font.push_back(pick);
    Put("font", name, font);
}

void FontSeeds()
{
    // Pick bits: 1 bold, 2 italic, 4 no antialiasing, 0x38 the size, 0x80 the whole 0..255 range.
    const std::u32string kerned = U"AVTWYaeo.,\u00E9\u25AF";
    FontSeed("sans-kerned.ttf", "DejaVuSans.ttf", kerned, true, true, 0x00);
    // 0x81 is bold plus the whole range, and 2 << 3 puts size step 2 into the bits of 0x38, giving
    // 0x91. The last seed below combines italic with step 7 to 0x3A in the same way.
    FontSeed("sans-bold-wide.ttf", "DejaVuSans.ttf", kerned, false, true, 0x81 | (2 << 3));
    FontSeed("mono-hinted.ttf", "DejaVuSansMono.ttf", U"Helo, Wrd!09\u25AF", true, false, 0x04);
    FontSeed("mono-italic.ttf", "DejaVuSansMono.ttf", U"Helo, Wrd!09", false, false, 0x02 | (7 << 3));
}

} // namespace

// ---------------------------------------------------------------- texts read by the script objects

// The cases of the object-model tests as inputs of script_texts: an operation byte, a parameter byte, then the
// texts separated by zero bytes (the operation numbers are those of fuzz/ScriptTexts.cpp).
void ScriptTextSeeds()
{
    // The position gives the number, from DATE_PARSE as 0 to UTF16 as 11. A name inserted or moved
    // here changes the operation byte of every seed after it.
    enum : uint8_t
    {
        DATE_PARSE,
        JSON,
        PARSE_INT,
        NUMBER_TEXT,
        NUMBER_FORMAT,
        REGEXP,
        SPLIT_TEXT,
        SPLIT_REGEXP,
        REPLACE_TEXT,
        REPLACE_REGEXP,
        MATCH_SEARCH,
        UTF16
    };
    // Counts on through all the tables, so adding a case in the middle renames every seed that
    // follows.
    int i = 0;
    const auto seed = [&i](uint8_t op, uint8_t param, std::initializer_list<std::string> texts) {
        std::string bytes{static_cast<char>(op), static_cast<char>(param)};
        bool first = true;
        // The zero byte goes between texts and not after the last. An empty last text therefore
        // shows as a trailing zero: "abc", "b" and "" become abc 0 b 0.
        for (const std::string& t : texts) {
            if (!first) bytes += '\0';
            bytes += t;
            first = false;
        }
        Put("script_texts", "case-" + std::to_string(i++), bytes);
    };
    // Varies the separator before the milliseconds (colon and dot), the offset (+02:00, -01
    // without minutes, Z, none), the number of fields given and the first and last four-digit
    // year. "20x" is no date.
    for (const char* date : {"2020-05-17T10:30:00:250+02:00", "2020-05", "20x", "2020-05-17T10:30:00.000Z",
                             "2020-05-17T10:30:00:250-01", "2001-02-03", "1999-12-31T23:59:59:999+14:59",
                             "0000-01-01T00:00:00:000-00:30", "9999-12-31T23:59:59"})
        seed(DATE_PARSE, 0, {date});
    // Includes an empty text, an unclosed object and text after a complete value. The @i64@ form
    // appears once with its closing mark and once without, and the last number is larger than a
    // signed 64-bit integer can hold.
    for (const char* json : {"{\"a\": 1, \"b\": [true, \"x\"]}", "null", "{\"n\": null}", "", "{", "1 x",
                             "[1.5, -0, 1e308, \"\\u00e9\\uD83D\\uDE00\", {\"k\": {\"d\": [[]]}}]",
                             "\"@i64@7fffffffffffffff$i64$\"", "\"@i64@7fffffffffffffff\"", "12345678901234567890"})
        seed(JSON, 0, {json});
    // The first three rows give one text with no radix, 16 and 10, so only the treatment of the
    // prefix differs. For "z" 36 is the largest base that has such a digit, and 37 and 1 lie on
    // either side of the valid range. 4294967296 is one more than 32 bits hold.
    const struct
    {
        const char* text;
        uint8_t radix; // 255: no radix
    } ints[] = {{"  -0x1A", 255}, {"  -0x1A", 16}, {"  -0x1A", 10}, {"08", 255}, {"z", 36},
                {"z", 37},        {"z", 1},        {"4294967296", 255}, {"\t+7fffffff", 16}, {"-2147483648", 0}};
    for (const auto& row : ints)
        seed(PARSE_INT, row.radix, {row.text});
    // The last text has the UTF-8 bytes of a no-break space on one side, so trimming has to know
    // more than ASCII blanks.
    for (const char* number : {"  3.5e2xyz", "x1", "1e999", "12", "  0x1.8p3", "-INFINITY", "nan", " \xC2\xA0 12 "})
        seed(NUMBER_TEXT, 0, {number});
    // One byte serves two purposes, which is why some are written as sums. The 10 of 1.005 gives
    // radix 10 % 40 = 10 and 10 >> 2 = 2 digits; the 52 of 1.5 gives radix 12 and 13 digits. A
    // changed parameter alters both.
    const struct
    {
        double value;
        uint8_t param; // radix: param % 40; digits: (param >> 2) % 23
    } numbers[] = {{255, 16}, {255, 2}, {0.5, 2}, {-2.5, 2}, {-0.5, 3}, {1.005, 8 + 2}, {1e21, 36},
                   {123.456, 20 + 4}, {5, 12 + 3}, {1.5, 16 + 36}, {-1e21, 7}, {5e-324, 11}};
    for (const auto& row : numbers) {
        // The eight bytes of the double as they lie in memory, in the byte order of the build
        // machine, and not a printed number.
        std::string raw(8, '\0');
        std::memcpy(raw.data(), &row.value, 8);
        seed(NUMBER_FORMAT, row.param, {raw});
    }
    // Patterns with groups and flags (param bits: 1 g, 2 i, 4 m; 8 adds a letter that is no flag).
    const struct
    {
        const char* pattern;
        const char* subject;
        // A sum of the bits above: 5 is g and m, which lets "^b$" match the middle line, and 9 is
        // g with the letter that is no flag. The table also has a pattern that does not compile,
        // an empty one and groups that take no part in the match.
        uint8_t flags;
    } patterns[] = {{"b", "ab", 0},           {"a", "aaa", 1},          {"a(x)?(b)?", "a", 0},
                    {"a(x)?(b)", "ab", 0},    {"^b$", "a\nb\nc", 5},   {"(", "x", 0},
                    {"", "xyz", 0},           {"\xC3\xA9(2)", "\xC3\xA9\x32", 2}, {"a", "a", 9},
                    {"(a)|(b)", "ba", 1},     {"(?=ab\\K)", "ab", 1},  {"(\\d+)-(\\d+)", "10-20 30-40", 1}};
    for (const auto& row : patterns)
        seed(REGEXP, row.flags, {row.pattern, row.subject});
    // Splits (param: the limit % 8, or no limit from 0xF0 on).
    const struct
    {
        const char* subject;
        const char* separator;
        // 2 gives a limit of two and 0 a limit of zero, which is not the same as the 0xF0 for no
        // limit.
        uint8_t limit;
    } splits[] = {{"a,b,,c", ",", 0xF0}, {"abc", "", 0xF0},     {"\xC3\xA9", "", 0xF0}, {"", ",", 0xF0},
                  {"", "", 0xF0},        {"a,b,c", ",", 2},    {"abc", "abc", 0xF0},   {"a--b--", "--", 0}};
    for (const auto& row : splits)
        seed(SPLIT_TEXT, row.limit, {row.subject, row.separator});
    // The separators here include groups, a pattern that can match nothing, and look-behinds,
    // whose matches have no width and so test that the split still moves forward.
    const struct
    {
        const char* subject;
        const char* pattern;
        uint8_t param;
    } regexpSplits[] = {{"A1B2", "(\\d)", 0xF0}, {"", "x", 0xF0}, {"", "x*", 0xF0}, {"a1b2c3", "\\d", 2},
                        {"one  two", "(\\s)+", 0xF0}, {"ab", "(?<=a)", 0xF0}, {"axx", "(?<=\\K.)(x)", 0xF0}};
    for (const auto& row : regexpSplits)
        seed(SPLIT_REGEXP, row.param, {row.subject, row.pattern});
    // Replacements with $1 $& $` $' $$ and a final $.
    const struct
    {
        const char* subject;
        const char* search;
        // With a plain search text there are no groups, so "$1" has nothing to refer to.
        const char* replacement;
    } replaces[] = {{"aaa", "a", "[$&$$]"}, {"abc", "b", "$1"}, {"abc", "x", "y"}, {"abc", "", "-"},
                    {"", "", "-"},          {"abc", "b", "$`|$'|$"}};
    for (const auto& row : replaces)
        seed(REPLACE_TEXT, 0, {row.subject, row.search, row.replacement});
    // The pattern with eleven groups makes "$11" ambiguous between group 11 and group 1 followed
    // by a 1, and adds "$01" with a leading zero and a lone $ at the end. Two rows have an
    // optional group that matches nothing.
    const struct
    {
        const char* subject;
        const char* pattern;
        const char* replacement;
        uint8_t flags;
    } regexpReplaces[] = {{"abc", "x", "y", 1},        {"abc", "x", "y", 0},        {"aXbX", "X", "-", 1},
                          {"abc", "(b)", "[$1$0$2]", 0}, {"a", "(a)(b)?", "$2$1$&", 0}, {"a", "(x)?(a)", "$`$'$$", 1},
                          {"abcdefghijk", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "$11$10$1$01$", 0}};
    for (const auto& row : regexpReplaces)
        seed(REPLACE_REGEXP, row.flags, {row.subject, row.pattern, row.replacement});
    // 101 matches for the global flag, so one replacement is repeated more than a hundred times.
    seed(REPLACE_REGEXP, 1, {std::string(101, 'a'), "a", "b"});
    // The function form (param bits 5 and 6: a replacer that joins its arguments, answers undefined, raises).
    for (uint8_t mode : {0x20, 0x40, 0x60}) {
        // The replacement text stays empty because the function supplies the result. The low bits
        // remain flags: `mode | 1` adds g, which gives "a1b22" three calls, each with an optional
        // group that did not match.
        seed(REPLACE_TEXT, mode, {"abc", "b", ""});
        seed(REPLACE_REGEXP, static_cast<uint8_t>(mode | 1), {"a1b22", "(\\d)(x)?", ""});
        seed(REPLACE_REGEXP, mode, {"a", "(x)?(a)", ""});
    }
    // The pair "12" and the same with an accented letter in place of the 1 put the match at
    // different offsets depending on the unit: the letter takes two bytes in UTF-8 but one unit in
    // UTF-16. "a*?" matches nothing at each place, so a global search has to step forward on its
    // own.
    const struct
    {
        const char* subject;
        const char* pattern;
        uint8_t flags;
    } matches[] = {{"x", "y", 1}, {"a1b22", "\\d", 1}, {"12", "2", 0}, {"\xC3\xA9\x32", "2", 0}, {"aaa", "a*?", 1}};
    for (const auto& row : matches)
        seed(MATCH_SEARCH, row.flags, {row.subject, row.pattern});
    // UTF-16 members (param: low four bits a + 4, high four bits b + 4, the positions of charAt, slice ...).
    const struct
    {
        const char* text;
        const char* other;
        // 0x75 gives a = 5 - 4 = 1 and b = 7 - 4 = 3. The first text has four UTF-16 units, a, two
        // for the emoji and b, so 1 to 3 spans exactly the surrogate pair. The offset of 4 lets a
        // nibble express -4 to 11, so negative positions are covered too: 0x09 means a = 5 and b =
        // -4.
        uint8_t positions;
    } units[] = {{"a\xF0\x9F\x98\x80" "b", "b", 0x75}, {"abc", "", 0x09},           {"abcabc", "c", 0x47},
                 {"abcax", "ab", 0x04},               {"abcdef", "ef", 0x28},      {"\xC3\x89" "COLE \t", "\xD8\x3D\xDE\x01\xD8\x3D", 0x14},
                 {" \t x \x0B", "\x01\x41\xDC\x00", 0x43},    {"\xE2\x80\xA9x\xC2\xA0", "x", 0x44}, {"\xC3\x9F", "\xC3\x9F", 0x55}};
    for (const auto& row : units)
        seed(UTF16, row.positions, {row.text, row.other});
}

// ---------------------------------------------------------------- debugger requests

// One request of each command with a short body of zeros, and a batch of three reads.
void DebuggerSeeds()
{
    const auto request = [](uint32_t command, const std::vector<uint32_t>& body) {
        // The third word is the size of the whole request in bytes and stays 0 until the body has
        // been added. Four body words give (4 + 4) * 4 = 32.
        std::vector<uint32_t> words = {0xBE11C0DEu, 44u, 0u, command};
        words.insert(words.end(), body.begin(), body.end());
        words[2] = static_cast<uint32_t>(words.size() * 4);
        std::vector<uint8_t> bytes(words.size() * 4);
        // Writes each word with its low byte first, whatever the byte order of the build machine.
        for (size_t w = 0; w < words.size(); ++w)
            for (int b = 0; b < 4; ++b)
                bytes[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
        return bytes;
    };
    for (uint32_t command = 0; command <= 21; ++command)
        Put("debugger_request", "command-" + std::to_string(command), request(command, {0, 0, 0, 0}));
    // The body is a count of 3 followed by three pairs, (1, 0), (2, 0) and (16, 0); count and
    // pairs have to be changed together.
    Put("debugger_request", "batch", request(19, {3, 1, 0, 2, 0, 16, 0}));
}

int main(int argc, char** argv)
{
    // A wrong call returns 2, which keeps it apart from the 1 for seeds that could not be made.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    g_root = argv[1];
    // Needed before the seed functions that build values and containers, since those allocate from
    // the memory manager.
    MemoryManager_Init();
    // The groups do not use each other's seeds, but the first one also creates the root folder,
    // which ZipSeeds needs for its scratch archive before its own first Put.
    GameDataSeeds();
    ChunkSeeds();
    VectorSeeds();
    SkeletonFileSeeds();
    DsTextSeeds();
    ValueSaveSeeds();
    SaveRecordSeeds();
    CommandLineSeeds();
    TextSeeds();
    ZipSeeds();
    ImageSeeds();
    BitmapSeeds();
    AudioSeeds();
    BufferSeeds();
    SecureMapSeeds();
    AchievementCacheSeeds();
    NetworkSeeds();
    DebuggerSeeds();
    ScriptTextSeeds();
    FontSeeds();
    return g_failed ? 1 : 0;
}
