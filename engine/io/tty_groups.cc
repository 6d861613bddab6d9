// Terminal groups: the streams of one terminal name share one character,
// line and column count, so that a prompt is written only when the terminal
// is at the start of a line, whichever of its streams wrote last.
//
// The group table starts as a static array of 4 entries (a null entry is
// free) and doubles when none is free; the switch is made inside critical
// region class 1.
#include <cstdlib>
#include <cstring>

#include "control/regions.h"
#include "io/stream_table.h"

namespace vr {

namespace {

TtyGroup* static_groups[4] = {};
TtyGroup** group_table = static_groups;
uint32_t group_count = 4;

bool same_name(const TtyGroup* g, const char* name) { return std::strncmp(g->name, name, sizeof g->name) == 0; }

int fail(int error, int result) {
  VR_errno = error;
  return result;
}

// A free entry of the group table, growing it when none is left; -1 when no
// memory is left.
int free_group_entry() {
  for (uint32_t i = 0; i < group_count; ++i)
    if (!group_table[i]) return static_cast<int>(i);
  auto** bigger = static_cast<TtyGroup**>(std::calloc(group_count * 2, sizeof(TtyGroup*)));
  if (!bigger) return -1;
  std::memcpy(bigger, group_table, group_count * sizeof(TtyGroup*));
  TtyGroup** old = group_table;
  const uint32_t first_new = group_count;
  block_events();
  group_table = bigger;
  group_count *= 2;
  unblock_events();
  if (old != static_groups) std::free(old);
  return static_cast<int>(first_new);
}

bool unlink_from(Stream** list, Stream* s) {
  for (Stream** p = list; *p; p = &(*p)->next_in_group) {
    if (*p == s) {
      *p = s->next_in_group;
      s->next_in_group = nullptr;
      return true;
    }
  }
  return false;
}

}  // namespace

TtyGroup* find_tty_group(const char* name) {
  if (!name) name = "";
  for (uint32_t i = 0; i < group_count; ++i)
    if (group_table[i] && same_name(group_table[i], name)) return group_table[i];
  return nullptr;
}

int add_tty(Stream* s, const char* name) {
  if (!s) return fail(ERR_NOT_REGISTERED, -2);
  if (!name) name = "";
  // A stream is in one group at a time: linking it into a second list would
  // break the first.
  if (s->tty_group) leave_tty_group(s);
  TtyGroup* g = find_tty_group(name);
  if (!g) {
    int entry = free_group_entry();
    if (entry < 0) return fail(ERR_NO_MEMORY, -2);
    g = static_cast<TtyGroup*>(std::calloc(1, sizeof(TtyGroup)));
    if (!g) return fail(ERR_NO_MEMORY, -2);
    std::strncpy(g->name, name, sizeof g->name);
    g->chars = 0;
    g->lines = 1;
    g->column = 0;
    group_table[entry] = g;
  }
  s->next_in_group = nullptr;
  s->tty_group = g;
  Stream** list = is_input(s) ? &g->inputs : &g->outputs;
  s->next_in_group = *list;
  *list = s;
  s->char_count = g->chars;
  s->line_count = g->lines;
  s->line_position = g->column;
  return 0;
}

int leave_tty_group(Stream* s) {
  TtyGroup* g = s ? s->tty_group : nullptr;
  if (!g) return fail(ERR_NOT_REGISTERED, -1);
  uint32_t entry = 0;
  while (entry < group_count && group_table[entry] != g) ++entry;
  if (entry == group_count) return fail(ERR_NOT_REGISTERED, -1);
  if (!unlink_from(is_input(s) ? &g->inputs : &g->outputs, s)) return fail(ERR_NOT_REGISTERED, -1);
  s->tty_group = nullptr;
  if (!g->inputs && !g->outputs) {
    group_table[entry] = nullptr;
    std::free(g);
  }
  return 0;
}

}  // namespace vr

extern "C" int VR_add_tty(Stream* s, const char* name) { return vr::add_tty(s, name); }
