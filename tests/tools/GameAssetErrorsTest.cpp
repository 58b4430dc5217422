// Damaged asset descriptions end the build with a message that names the file and the entry at fault, and leave
// nothing half built behind.
#include "gameassets/GameAssets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives each test an empty assets folder to fill with damaged files and removes it afterwards, so
// the builders are run on real files through their public entry points.
class GameAssetErrorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("tavrine-assets-" + std::to_string(getpid()));
        // The shaders folder must exist before Patch writes into it, since opening a file for
        // writing does not create its folder.
        fs::create_directories(dir / "shaders");
    }
    void TearDown() override { fs::remove_all(dir); }
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a builder reads it. An earlier file of that name is replaced.
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    // The game's own file with one text replaced.
    void Patch(const std::string& name, const std::string& from, const std::string& to)
    {
        // Reads the game's file and not the copy in the scratch folder, so a second patch of the
        // same file starts afresh and drops the first.
        std::ifstream in(fs::path(TAVRINE_GAME_ASSETS_DIR) / name);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Only the first occurrence is replaced. An empty text is found at 0, which makes Patch a
        // plain copy. The assertion leaves just this helper: the calling test is marked as failed
        // but runs on.
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        Write(name, text);
    }
    fs::path dir;
};

struct Case
{
    const char* what;
    const char* text;
    // Looked for inside the reported error, so a row may give only the part of the message that
    // matters.
    const char* message;
};

TEST_F(GameAssetErrorsTest, BrokenSpriteDescriptionsAreReportedByEntry)
{
    // Messages speak of "entry" with the position in the list until the index is accepted, and of
    // "sprite" with the index afterwards. Index 300 is therefore reported at entry 0 and the
    // repeated index 1 at entry 1, while the unknown generator is blamed on sprite 2.
    const Case cases[] = {
        {"not JSON", "{\"sprites\": [", "sprites.json: not valid JSON"},
        {"no list", "{}", "sprites.json: \"sprites\" is missing"},
        {"index out of range", R"({"sprites": [{"index": 300, "name": "a", "generator": "mask", "width": 2, "height": 2}]})",
         "sprites.json: entry 0: \"index\" must lie in 0..255"},
        {"twice", R"({"sprites": [{"index": 1, "name": "a", "generator": "mask", "width": 2, "height": 2},
                                  {"index": 1, "name": "b", "generator": "mask", "width": 2, "height": 2}]})",
         "sprites.json: entry 1: sprite 1 is given twice"},
        {"unknown generator", R"({"sprites": [{"index": 2, "name": "a", "generator": "bitmap", "width": 2, "height": 2}]})",
         "sprites.json: sprite 2: unknown generator \"bitmap\""},
        {"huge", R"({"sprites": [{"index": 2, "name": "a", "generator": "mask", "width": 5000, "height": 2}]})",
         "sprites.json: sprite 2: the size must lie in 1..1024"},
        {"bad point", R"({"sprites": [{"index": 3, "name": "a", "generator": "vector", "width": 4, "height": 4,
                                      "frames": [[{"lines": [[1, 2, 3]]}]]}]})",
         "sprites.json: sprite 3, frame 0, shape 0: lines point 0 must be [x, y]"},
        {"shape of nothing", R"({"sprites": [{"index": 3, "name": "a", "generator": "vector", "width": 4, "height": 4,
                                             "frames": [[{"width": 2}]]}]})",
         "sprites.json: sprite 3, frame 0, shape 0: a shape needs \"lines\", \"fill\" or \"circle\""},
        {"glyph too big", R"({"sprites": [{"index": 6, "name": "f", "generator": "glyphs", "face": "DejaVuSans-Bold.ttf",
                                          "pixelSize": 40, "width": 8, "height": 8, "baseline": 6, "first": 65,
                                          "last": 66, "blankWidth": 3}]})",
         "sprites.json: sprite 6: the glyph of character 65 does not fit the 8 x 8 frame"},
        {"face outside the font folder", R"({"sprites": [{"index": 6, "name": "f", "generator": "glyphs",
                                          "face": "../../etc/passwd", "pixelSize": 8, "width": 8, "height": 8,
                                          "baseline": 6, "first": 65, "last": 66, "blankWidth": 3}]})",
         "sprites.json: sprite 6: \"face\" must be the file name of a face in the font folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("sprites.json", c.text);
        gameassets::SpriteSet set;
        // A name put in beforehand shows that a failing build empties the result it was given,
        // rather than merely adding nothing to it.
        set.names.push_back("left over");
        std::string error;
        EXPECT_FALSE(gameassets::BuildSprites(dir.string(), &set, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(set.sprites.empty() && set.images.empty() && set.names.empty()) << "nothing half built";
    }
    gameassets::SpriteSet set;
    std::string error;
    // The last row's file is still in the folder and would be reported for its own fault if it
    // stayed.
    fs::remove(dir / "sprites.json");
    EXPECT_FALSE(gameassets::BuildSprites(dir.string(), &set, &error));
    EXPECT_NE(error.find("sprites.json: cannot be read"), std::string::npos) << error;
}

TEST_F(GameAssetErrorsTest, BrokenSoundDescriptionsAreReportedByEntry)
{
    // The allowed indices follow from the length of the list: one sound leaves only 0, so index 1
    // is out of range. The looped row is far over its limit, as 100000 bars at 120 beats a minute
    // last at least 50000 s even with a single beat to the bar. In the pattern row the message
    // quotes the one token at fault, H2, and not the whole line.
    const Case cases[] = {
        {"a gap in the indices", R"({"sounds": [{"index": 1, "name": "a", "role": "r", "kind": 103,
                                     "effect": {"duration": 0.1, "layers": [{"wave": "sine", "length": 0.1, "frequency": 440}]}}]})",
         "sounds.json: entry 0: \"index\" must lie in 0..0"},
        {"streamed kind", R"({"sounds": [{"index": 0, "name": "a", "role": "r", "kind": 1,
                              "effect": {"duration": 0.1, "layers": [{"wave": "sine", "length": 0.1, "frequency": 440}]}}]})",
         "sounds.json: sound 0: \"kind\" must be 102"},
        {"unknown wave", R"({"sounds": [{"index": 0, "name": "a", "role": "r", "kind": 103,
                             "effect": {"duration": 0.1, "layers": [{"wave": "organ", "length": 0.1, "frequency": 440}]}}]})",
         "sounds.json: sound 0, effect, layer 0: unknown wave \"organ\""},
        {"neither effect nor music", R"({"sounds": [{"index": 0, "name": "a", "role": "r", "kind": 103}]})",
         "sounds.json: sound 0: needs either \"effect\" or \"music\""},
        {"endless effect", R"({"sounds": [{"index": 0, "name": "a", "role": "r", "kind": 103,
                               "effect": {"duration": 1e9, "layers": [{"wave": "sine", "length": 0.1, "frequency": 440}]}}]})",
         "sounds.json: sound 0, effect: \"duration\" must lie in (0, 10]"},
        {"bad note", R"({"sounds": [{"index": 0, "name": "m", "role": "r", "kind": 102,
                         "music": {"bpm": 120, "bars": 1, "tracks": [{"instrument": {"wave": "square"}, "pattern": ["C4 - H2"]}]}}]})",
         "sounds.json: sound 0, music, track 0: pattern line 0: \"H2\" is neither a note"},
        {"endless loop", R"({"sounds": [{"index": 0, "name": "m", "role": "r", "kind": 102,
                             "music": {"bpm": 120, "bars": 100000, "tracks": [{"instrument": {"wave": "square"}, "pattern": ["C4"]}]}}]})",
         "sounds.json: sound 0, music: the loop is longer than 60 s"},
    };
    for (const Case& c : cases) {
        // Adds the row's name to any failure below, since all rows share the same checks.
        SCOPED_TRACE(c.what);
        Write("sounds.json", c.text);
        gameassets::SoundSet set;
        std::string error;
        EXPECT_FALSE(gameassets::BuildSounds(dir.string(), &set, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(set.sounds.empty() && set.audio.empty());
    }
}

TEST_F(GameAssetErrorsTest, AShaderWithoutTheStrengthUniformIsRefused)
{
    // Copies the vertex stage unchanged, so that the fault in the fragment stage is the only one.
    Patch("shaders/distortion.vsh", "", "");
    Patch("shaders/distortion.fsh", "float u_uDistortion;", "float u_uStrength;");
    std::vector<datapack::ShaderEntry> entries;
    std::string error;
    EXPECT_FALSE(gameassets::BuildShaders(dir.string(), &entries, &error));
    EXPECT_NE(error.find("distortion.fsh: the fragment stage must declare the float uniform u_uDistortion"),
              std::string::npos)
        << error;
    // The uniform has its proper name again, as Patch starts from the game's file; now only the
    // block's layout is damaged. Just the file name is checked in the message.
    Patch("shaders/distortion.fsh", "layout(std140, binding = 16)", "layout(binding = 16)");
    EXPECT_FALSE(gameassets::BuildShaders(dir.string(), &entries, &error));
    EXPECT_NE(error.find("distortion.fsh: "), std::string::npos) << error;
    // The fragment stage is still the damaged one, yet the error must name the vertex stage: a
    // missing file is reported ahead of the other stage's fault.
    fs::remove(dir / "shaders/distortion.vsh");
    EXPECT_FALSE(gameassets::BuildShaders(dir.string(), &entries, &error));
    EXPECT_NE(error.find("distortion.vsh: cannot be read"), std::string::npos) << error;
    // The same list went through all three failed builds, so none of them may have left an entry
    // in it.
    EXPECT_TRUE(entries.empty());
}

} // namespace
