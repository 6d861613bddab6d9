// The host-information entry of the Prolog side (host_version.cc).
#pragma once

#include <cstdint>

namespace vr {
void host_version(const char** text, int32_t* number, const char** path, const char** extra);
}

extern "C" {
void V9002506(const char** text, int32_t* number, const char** path, const char** extra);  // host_version
}
