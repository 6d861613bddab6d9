// Allocation that ends the tool when memory runs out (see alloc.h).
#include "toollib/alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "toollib/runtime.h"
#include "toollib/status.h"

namespace vr::tool {

namespace {

// The status is stored first because fatal_error does not come back; nothing after the second call
// would run.
[[noreturn]] void out_of_memory(const char* routine) {
  set_error(VOF_NO_MEMORY);
  fatal_error(routine);
}

}  // namespace

void* emalloc(size_t size) {
  // malloc(0) may return null, which the next test would take for exhausted memory, so an empty
  // request becomes 4 bytes.
  if (size == 0) size = 4;
  void* block = std::malloc(size);
  if (!block) out_of_memory("emalloc");
  std::memset(block, 0, size);
  return block;
}

void* ecalloc(size_t count, size_t size) {
  if (size == 0) size = 4;
  if (count == 0) count = 1;
  void* block = std::calloc(count, size);  // calloc refuses a product that overflows
  if (!block) out_of_memory("ecalloc");
  return block;
}

// A null block makes this a plain allocation. Unlike emalloc, it leaves bytes beyond the old size
// unset, and the old pointer must not be used once the call returns.
void* erealloc(void* block, size_t size) {
  void* grown = std::realloc(block, size ? size : 4);
  if (!grown) out_of_memory("erealloc");
  return grown;
}

char* estrdup(const char* text) {
  size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(emalloc(n));
  std::memcpy(copy, text, n);
  return copy;
}

// The second copy takes b + 1 bytes and so brings the terminator: "ab" and "cde" give 2 + 3 + 1 =
// 6 bytes. The caller owns the result.
char* concat_strings(const char* first, const char* second) {
  size_t a = std::strlen(first), b = std::strlen(second);
  auto* text = static_cast<char*>(emalloc(a + b + 1));
  std::memcpy(text, first, a);
  std::memcpy(text + a, second, b + 1);
  return text;
}

void zero_words(void* block, int n) {
  // The sign is tested before the cast, since a negative n would turn into a huge size_t.
  if (n > 0) std::memset(block, 0, static_cast<size_t>(n) * 4);
}

int free_array(int n, void** array) {
  for (int i = n - 1; i >= 0; --i) std::free(array[i]);
  std::free(array);
  return 0;
}

// memmove lets the two ranges overlap.
void copy_bytes(void* destination, const void* source, size_t n) {
  if (n) std::memmove(destination, source, n);
}

int fill_bytes(int value, void* destination, size_t n) {
  if (n) std::memset(destination, value, n);
  return 0;
}

}  // namespace vr::tool
