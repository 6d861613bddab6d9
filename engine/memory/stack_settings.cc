// The stack minimums: PROLOGGLOBALMIN and PROLOGLOCALMIN give the start-up
// sizes of the global and local regions in bytes ("2M", "100K", "100 k",
// "65536"). A region has at least one block.
//
// The stack limits: PROLOGGLOBALMAX and PROLOGLOCALMAX give the largest size
// the global region (global stack and trail together) and the local region
// (local stack and push-down list) may grow to, in the same form. A program
// that needs more gets the resource error of its stack instead of growing
// until the arena is exhausted. A limit below the region's minimum is the
// minimum.
//
// A text that is not a size (no digits), a negative size or one beyond the
// largest region the arena can hold is reported on standard error and the
// minimum is clamped (one block, or the largest region), so that a bad
// setting neither leaves a region without blocks nor asks for endless memory.
#include <cctype>
#include <cstdlib>

#include "control/report.h"
#include "memory/stack_area.h"

namespace vr {

uint32_t global_minimum_bytes = 0;
uint32_t local_minimum_bytes = 0;
uint32_t global_maximum_bytes = DEFAULT_GLOBAL_MAXIMUM;
uint32_t local_maximum_bytes = DEFAULT_LOCAL_MAXIMUM;

namespace {

// The largest start-up size of one region: both regions together must fit in
// the arena with room for code.
constexpr int64_t LARGEST_REGION = 0x20000000;  // 512 MB
// The largest limit: every address of the arena lies below 2 GB.
constexpr int64_t LARGEST_LIMIT = 0x7FFF0000;

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

uint32_t minimum_from(const char* name) {
  const char* text = std::getenv(name);
  if (!text) return stack_block::BYTES;
  bool ok = true;
  int64_t size = parse_size(text, &ok);
  if (!ok) {
    // Tell a size too large from a text that is no size at all.
    const char* p = text;
    while (is_blank(*p)) ++p;
    bool large = *p != '-' && std::isdigit(static_cast<unsigned char>(*(*p == '+' ? p + 1 : p)));
    flush_engine_output();
    if (large) {
      err_printf("[ Warning: %s=\"%s\" is larger than %ld bytes; using %ld ]\n", name, text,
                 long(LARGEST_REGION), long(LARGEST_REGION));
      return uint32_t(LARGEST_REGION);
    }
    err_printf("[ Warning: %s=\"%s\" is not a stack size (digits, then K or M); using %ld ]\n",
               name, text, long(stack_block::BYTES));
    return stack_block::BYTES;
  }
  if (size > LARGEST_REGION) {
    flush_engine_output();
    err_printf("[ Warning: %s=\"%s\" is larger than %ld bytes; using %ld ]\n", name, text,
               long(LARGEST_REGION), long(LARGEST_REGION));
    return uint32_t(LARGEST_REGION);
  }
  return size < int64_t(stack_block::BYTES) ? stack_block::BYTES : uint32_t(size);
}

// A limit from the environment: unset, the default; a text that is no size is
// reported and the default used; a size beyond what the arena can hold is
// reported and clamped to that.
uint32_t maximum_from(const char* name, uint32_t fallback, uint32_t minimum) {
  const char* text = std::getenv(name);
  uint32_t limit = fallback;
  if (text) {
    bool ok = true;
    int64_t size = parse_size(text, &ok);
    const char* p = text;
    while (is_blank(*p)) ++p;
    bool large = !ok && *p != '-' && std::isdigit(static_cast<unsigned char>(*(*p == '+' ? p + 1 : p)));
    if (large || (ok && size > LARGEST_LIMIT)) {
      flush_engine_output();
      err_printf("[ Warning: %s=\"%s\" is larger than %ld bytes; using %ld ]\n", name, text,
                 long(LARGEST_LIMIT), long(LARGEST_LIMIT));
      limit = uint32_t(LARGEST_LIMIT);
    } else if (!ok) {
      flush_engine_output();
      err_printf("[ Warning: %s=\"%s\" is not a stack size (digits, then K or M); using %ld ]\n",
                 name, text, long(fallback));
    } else {
      limit = uint32_t(size);
    }
  }
  return limit < minimum ? minimum : limit;
}

}  // namespace

int32_t parse_size(const char* text, bool* ok) {
  if (ok) *ok = true;
  if (!text) return 0;
  const char* p = text;
  while (is_blank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  bool digits = false, overflow = false;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    digits = true;
    value = value * 10 + (*p - '0');
    if (value > 0x7FFFFFFF) {
      overflow = true;
      value = 0x7FFFFFFF;
    }
  }
  while (is_blank(*p)) ++p;
  int64_t multiplier = 1;
  if (*p == 'K' || *p == 'k') multiplier = 1024;
  if (*p == 'M' || *p == 'm') multiplier = 1048576;
  int64_t size = value * multiplier;
  if (!digits || overflow || size > 0x7FFFFFFF || (negative && value != 0)) {
    if (ok) *ok = false;
    return 0;
  }
  return int32_t(size);
}

void read_stack_minimums() {
  global_minimum_bytes = minimum_from("PROLOGGLOBALMIN");
  local_minimum_bytes = minimum_from("PROLOGLOCALMIN");
  global_maximum_bytes = maximum_from("PROLOGGLOBALMAX", DEFAULT_GLOBAL_MAXIMUM, global_minimum_bytes);
  local_maximum_bytes = maximum_from("PROLOGLOCALMAX", DEFAULT_LOCAL_MAXIMUM, local_minimum_bytes);
}

}  // namespace vr
