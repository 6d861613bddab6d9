// The host type of this platform: the `host_type` flag, the engine's
// installation path 4 (behind its '/') and the first `system` directory of
// the tools' search paths all take it from here.
#pragma once

#define VR_HOST_TYPE "x86_64-linux"
