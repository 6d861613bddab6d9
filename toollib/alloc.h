// Allocation for the tools: every allocation goes through these, and a
// failure never returns: it sets the error cell to 18 ("Unable to allocate
// more memory") and ends the tool through fatal_error with the routine's name.
// Blocks come from the C heap and are released with free().
#pragma once

#include <cstddef>

namespace vr::tool {

// size bytes (4 when size is 0), zero-filled.
void* emalloc(size_t size);
// count entries of size bytes (size 0 counts as 4), zero-filled.
void* ecalloc(size_t count, size_t size);
void* erealloc(void* block, size_t size);
char* estrdup(const char* text);
// A new text: the first text followed by the second.
char* concat_strings(const char* first, const char* second);
// Clears n 32-bit words; nothing when n is 0 or negative.
void zero_words(void* block, int n);
// Frees the n blocks listed in the array, the last first, then the array. 0.
int free_array(int n, void** array);
void copy_bytes(void* destination, const void* source, size_t n);
int fill_bytes(int value, void* destination, size_t n);

}  // namespace vr::tool
