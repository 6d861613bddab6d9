// The atom table's enumeration exports for the kernel's current_atom/1:
// first_atom/1 and next_atom/2.
#pragma once

#include <cstdint>

extern "C" {
uint32_t V9002422(void);          // first_symbol: a term reference
uint32_t V9002632(uint32_t atom);  // next_symbol: a term reference
}
