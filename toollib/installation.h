// Where the tools' installation lies, found from the running tool's own
// location as the engine finds vrwin's: the tool's folder (bin/, the runtime
// directory, which also holds the other tools) and its parent (the
// installation directory, with lib/ and src/ below it). The same tree works
// where it was built and wherever it is installed or moved.
#pragma once

#include <string>

namespace vr::tool {

// The folder of the running program, symlinks resolved; "." when the
// system cannot say.
std::string tool_directory();

// The parent of tool_directory().
std::string installation_directory();

}  // namespace vr::tool
