// Shader 0 of the game, the distortion shader, from the GLSL pair under game/assets/shaders. The pass that puts
// the application surface on the screen sets its float uniform "u_uDistortion"; the entry is refused here when
// the fragment stage does not declare it.
#include "gameassets/GameAssets.h"

#include <fstream>
#include <sstream>

namespace gameassets {

namespace {

bool ReadText(const std::string& path, std::string* out, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    *out = text.str();
    return true;
}

} // namespace

bool BuildShaders(const std::string& assetsDir, std::vector<datapack::ShaderEntry>* out, std::string* error)
{
    out->clear();
    datapack::ShaderEntry e;
    e.name = "shd_distortion";
    e.kind = 2;
    const std::string base = assetsDir + "/shaders/distortion";
    if (!ReadText(base + ".vsh", &e.vertexSource, error) || !ReadText(base + ".fsh", &e.fragmentSource, error))
        return false;
    datapack::ShaderStageRecord vertex, fragment;
    std::string problem;
    if (!datapack::ReflectGLSL(e.vertexSource, false, &vertex, &problem)) {
        *error = base + ".vsh: " + problem;
        return false;
    }
    if (!datapack::ReflectGLSL(e.fragmentSource, true, &fragment, &problem)) {
        *error = base + ".fsh: " + problem;
        return false;
    }
    bool strength = false;
    for (const auto& u : fragment.uniforms)
        strength = strength || (u.name == "u_uDistortion" && u.type == 3 && u.columns == 1 && u.rows == 1);
    if (!strength) {
        *error = base + ".fsh: the fragment stage must declare the float uniform u_uDistortion";
        return false;
    }
    for (const auto& input : vertex.inputs)
        e.attributes.push_back(input.semantic + std::to_string(input.index));
    out->push_back(std::move(e));
    return true;
}

} // namespace gameassets
