// vrwin's stand-in for the Prolog start-up's handling of the load list,
// while the linked image carries no Prolog system of its own: the "+p" and
// "+P" entries print the default file search paths (which the system's
// start-up sets from the installation paths and the environment), and the
// run then ends with status 0. A Prolog system that reads the load list
// itself leaves nothing here to act on.
#pragma once

#include <cstdio>

namespace vr {

// Reads the rest of the engine's load list. Prints the search paths of each
// "+p" (every alias when the alias is empty, else that alias: "alias:spec")
// and "+P" entry (every alias that begins with the text: "alias:spec:dir",
// with "<null>" for a definition that names no existing directory) on out,
// and a note on err for a file it cannot load. True when a "+p" or "+P"
// entry was met, so that the run ends.
bool act_on_load_list(std::FILE* out, std::FILE* err);

}  // namespace vr
