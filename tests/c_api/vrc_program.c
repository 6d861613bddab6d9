/* A C program linked with libvrc.so that assembles a small unit through the
 * back end's C API (compiler/vrc.h), writes it and checks the file's magic
 * and counts: the API is usable from C and the library exports what the
 * header declares. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "compiler/vrc.h"

static int fail(const char* why) {
  fprintf(stderr, "vrc_program: %s\n", why);
  return 1;
}

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "vrc_program.vof";
  vrc_tool_start("vrc");
  vrc_start_unit();
  vrc_handle user = vrc_new_atom("user");
  vrc_handle main_atom = vrc_new_atom("main");
  vrc_handle p = vrc_new_procedure(vrc_new_functor(main_atom, 0), user);
  vrc_set_kind(p, 1);
  vrc_new_module("user", 1);
  vrc_add_export("main", 0);
  vrc_record_dependency(1, "library(lists)", "");
  vrc_sort_atoms();
  if (vrc_offset() != 4) return fail("a fresh unit's cursor is not at 4");
  vrc_emit_use(main_atom);
  vrc_end_unit();
  vrc_write_unit(out);
  vrc_reset_unit();

  unsigned char header[128];
  FILE* f = fopen(out, "rb");
  if (!f) return fail("no output file");
  size_t n = fread(header, 1, sizeof header, f);
  fclose(f);
  if (n != sizeof header || memcmp(header, "VOF", 4) != 0) return fail("bad magic");
  unsigned atoms = header[32] | header[33] << 8, procs = header[36], modules = header[40];
  unsigned deps = header[24];
  if (atoms != 2 || procs != 1 || modules != 1 || deps != 1) return fail("bad counts");

  /* The module-information reader the library carries. */
  if (V9002693(out) != 1) return fail("module count");
  char* name = NULL;
  int32_t exports = 0, metas = 0, arity = -1;
  V9002692(&name, &exports, &metas);
  if (!name || strcmp(name, "user") != 0 || exports != 1 || metas != 0) return fail("module");
  free(name);
  V9002689(&name, &arity);
  if (!name || strcmp(name, "main") != 0 || arity != 0) return fail("export");
  free(name);
  V9002672();

  int32_t pos[5] = {0, 0, 0, 0, 0};
  V9002975(1, 2, 3, 4, 5);
  V9002181(&pos[0], &pos[1], &pos[2], &pos[3], &pos[4]);
  if (pos[0] != 1 || pos[4] != 5) return fail("clause position");

  /* The file classification, and the specification parser that needs an
     engine. */
  if (V9002699(out) != 1) return fail("the VOF file is not classified as one");
  if (V9002699(".") != 6) return fail("a directory is not classified as one");
  char* prefix = NULL;
  if (V9002707("library:lists", &prefix, 0) != 0 || prefix) return fail("prefixed spec without engine");
  V9002311(0, 0, 0); /* without an engine: nothing happens */
  remove(out);
  if (V9002699(out) != -1) return fail("a missing file is not unreadable");
  return 0;
}
