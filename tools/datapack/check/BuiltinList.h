// The list of the runner's built-in functions, one a line, as the module start registers them: the name and the
// count of arguments the registration holds (the fewest a call may pass; -1 for any number). The build writes it
// beside the programs, for whoever writes a game's code by hand.
#pragma once

#include <string>

namespace datapack {

// The list's text, names in alphabetical order.
std::string BuiltinListText();

} // namespace datapack
