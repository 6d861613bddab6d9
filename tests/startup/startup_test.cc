// Engine start-up from a laid-out image: the image's tables are adopted in
// place (atoms and procedures found, database references registered, the
// read-once tables given to the code space), an image made for another
// instruction table is refused, the steps run in their fixed order, and the
// exit event closes down in its order with the halt status.
//
// Start-up happens once per process, so every scenario runs in a child
// process (a death test) that checks and ends with status 0 when all holds.
#include "control/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "control/engine_cells.h"
#include "control/engine_state.h"
#include "control/events.h"
#include "control/image_tables.h"
#include "control/installation_paths.h"
#include "control/services.h"
#include "entry.h"
#include "image_layout.h"
#include "image_loader.h"
#include "memory/alloc.h"
#include "memory/atoms.h"
#include "memory/dbrefs.h"
#include "memory/procs.h"
#include "vr/instructions.h"

using namespace vr;
using namespace vr::image;

namespace {

// A child's check: on failure it says which and ends the child with status 3.
#define CHILD_CHECK(cond)                                                     \
  do {                                                                        \
    if (!(cond)) {                                                            \
      std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #cond); \
      _exit(3);                                                               \
    }                                                                         \
  } while (0)

// Far above what the other tests of this process hold in the arena.
constexpr Addr TEXT_BASE = 0x60000000;
constexpr Addr DATA_BASE = 0x60100000;

struct SampleImage {
  LaidOutImage laid;
  std::vector<uint8_t> container;
  AtomWord foo = 0, bar = 0, user = 0, hidden = 0;
  ProcId foo1 = 0, bar2 = 0, anon3 = 0, multi = 0;
  Addr code = 0;
};

SampleImage sample_image(uint32_t fingerprint = kInstructionTableFingerprint) {
  SampleImage s;
  ImageLayout image(TEXT_BASE, DATA_BASE);
  image.name_module_atom(3, "system");
  s.user = image.atom("user");
  s.foo = image.atom("foo");
  s.bar = image.atom("bar");
  s.hidden = image.hidden_atom();
  uint16_t f1 = image.source_file(image.atom("first.pl"));
  uint16_t f2 = image.source_file(image.atom("second.pl"));
  s.code = image.emit_opcode(2 * I_fail);
  s.foo1 = image.procedure(s.user, s.foo, 1, PROC_SYSTEM | PROC_KIND_STATIC, s.code, s.code, f1);
  s.bar2 = image.procedure(s.user, s.bar, 2, PROC_KIND_DYNAMIC);
  s.anon3 = image.procedure(atom_word(3), atom_word(ATOM_INDEX_ANON), 3, PROC_KIND_STATIC, s.code,
                            s.code);
  s.multi =
      image.procedure(s.user, s.foo, 2, PROC_KIND_STATIC | PROC_MULTIFILE, s.code, s.code, f2);
  image.multifile(s.multi, {f2, f1});
  image.foreign_symbol(image.atom("_VR_toplevel"), 0x1234);
  image.dbref(s.code, 111);
  image.dbref(s.code + 8, 222);
  image.installation_path(2, "/opt/vr/lib");
  image.installation_path(4, "/x86");
  image.fingerprint(fingerprint);
  s.laid = image.finish();
  s.container = s.laid.container();
  return s;
}

// Puts the start-up cells back to "never started" (the parent process may
// have used them) and hands the image to the engine as vrwin does.
void hand_over(const SampleImage& s) {
  engine_state() = ENGINE_NOT_STARTED;
  system_state = SYSTEM_LOADED;
  options_parsed = 0;
  prolog_started = 0;
  std::string error;
  const LinkedImageHeader* h =
      copy_image_into_arena(s.container.data(), s.container.size(), &error);
  if (!h) {
    std::fprintf(stderr, "image not placed: %s\n", error.c_str());
    _exit(4);
  }
  set_image_cells(*h);
  V9003787();
}

// True when the free blocks of the code space cover [from, to).
bool is_free_space(Addr from, Addr to) {
  struct Context {
    Addr from, to;
    uint64_t bytes = 0;
  } c{from, to};
  for_each_free_block(
      [](void* p, Addr block, uint32_t size) {
        auto* c = static_cast<Context*>(p);
        uint64_t lo = std::max<uint64_t>(block, c->from),
                 hi = std::min<uint64_t>(uint64_t(block) + size, c->to);
        if (hi > lo) c->bytes += hi - lo;
      },
      &c);
  return c.bytes == uint64_t(to - from);
}

void start_and_check_adoption() {
  SampleImage s = sample_image();
  hand_over(s);
  const LinkedImageHeader& h = s.laid.header;
  // The Dbrefs table goes to the code space during start-up: checked at once,
  // before later start-up steps may take that memory again.
  static bool dbrefs_freed = false;
  startup_steps.init_dbrefs = [](Addr table) {
    init_dbrefs(table);
    dbrefs_freed = is_free_space(table, table + 4 + 2 * 8);
  };
  startup_steps.run_top_level = nullptr;  // the sample image has no start-up goal
  CHILD_CHECK(_VR_initialize(0, nullptr) == 0);
  CHILD_CHECK(dbrefs_freed);
  CHILD_CHECK(VR_argc == 0 && VR_argv == nullptr);
  CHILD_CHECK(engine_state() == ENGINE_IN_C);
  CHILD_CHECK(system_state == SYSTEM_REGISTERS_READY);
  CHILD_CHECK(prolog_started == 1);
  // The term stack exists before the first register block, which records its top.
  Addr first_block = engine_cells().register_block_ptr - 4 * REGISTER_BLOCK_WORDS;
  CHILD_CHECK(engine_cells().term_stack_top != 0);
  CHILD_CHECK(word(first_block + 4 * RB_TERM_STACK_TOP) == engine_cells().term_stack_top);

  // Atoms of the image are found by their texts, and new ones follow them.
  CHILD_CHECK(VR_atom_from_string("foo") == s.foo);
  CHILD_CHECK(VR_atom_from_string("user") == s.user);
  CHILD_CHECK(VR_atom_from_string("system") == atom_word(3));
  CHILD_CHECK(std::strcmp(atom_cstring(s.hidden), "$anon") == 0);
  CHILD_CHECK(VR_atom_from_string("[]") == ATOM_NIL && VR_atom_from_string(".") == ATOM_DOT);
  uint32_t count_before = symbol_table().atom_index_count;
  AtomWord fresh = VR_atom_from_string("a new atom");
  CHILD_CHECK(fresh == atom_word(count_before));
  CHILD_CHECK(VR_atom_from_string("a new atom") == fresh);

  // Procedures of the image are its records, used in place.
  CHILD_CHECK(find_proc(s.foo, 1, s.user, 0) == s.laid.record(s.foo1));
  CHILD_CHECK(find_proc(s.bar, 2, s.user, 0) == s.laid.record(s.bar2));
  CHILD_CHECK(find_proc(s.foo, 2, s.user, 0) == s.laid.record(s.multi));
  CHILD_CHECK(find_proc(s.foo, 3, s.user, 0) == 0);
  CHILD_CHECK(V9002417() == s.laid.pred_ref(s.anon3));  // the hidden procedure list
  CHILD_CHECK(proc_record(s.laid.record(s.bar2)).clause_code ==
              s.laid.header.lotext + FAIL_CODE_OFFSET);

  // Database references of the image are registered, and their table's
  // memory went to the code space.
  uint32_t owner = 0, value = 0;
  CHILD_CHECK(V9003011(s.code, &owner, &value) == 1 && value == 111);
  CHILD_CHECK(V9003011(s.code + 8, &owner, &value) == 2 && value == 222);

  // The file atoms: handed out, then given to the code space.
  int32_t count = -1;
  Addr first = V9002685(0, &count);
  CHILD_CHECK(count == 2 && first == h.file_atoms + 4);
  CHILD_CHECK(uint32_t(V9002682(first + 4)) == VR_atom_from_string("second.pl"));
  CHILD_CHECK(!is_free_space(h.file_atoms, h.file_atoms + 12));
  CHILD_CHECK(V9002685(1, &count) == 0 && count == 3);
  CHILD_CHECK(is_free_space(h.file_atoms, h.file_atoms + 12));

  // The multifile table: one entry, then released.
  uint32_t pred = 0, files = 0;
  CHILD_CHECK(V9002687(1, &pred, &files) == 0);
  CHILD_CHECK(pred == s.laid.pred_ref(s.multi));
  CHILD_CHECK(word(files) == 2 && word(files + 4) == 1 && word(files + 8) == MFILE_END_OF_FILES);
  uint32_t mfile_bytes = word(h.mfile);
  CHILD_CHECK(mfile_bytes == 8 + 4 * 4);
  CHILD_CHECK(V9002687(0, &pred, &files) == 1);
  CHILD_CHECK(is_free_space(h.mfile, h.mfile + mfile_bytes));
  CHILD_CHECK(V9002687(0, &pred, &files) == 1);  // released once only

  // Foreign symbols by number, without the C prefix.
  uint32_t name = 0, address = 0;
  CHILD_CHECK(V9002686(0, &name, &address) == 1);
  CHILD_CHECK(name == VR_atom_from_string("VR_toplevel") && address == 0x1234);
  CHILD_CHECK(V9002686(1, &name, &address) == 0);

  // Installation paths from the image's block.
  CHILD_CHECK(std::strcmp(VR_get_vrpath(4), "x86") == 0);
  CHILD_CHECK(VR_get_vrpath(1) == nullptr && VR_get_vrpath(6) == nullptr);
  uint32_t link_option = 0;
  CHILD_CHECK(V9002700(&link_option) == VR_atom_from_string("/opt/vr/lib/libvr.a"));
  CHILD_CHECK(link_option == VR_atom_from_string("-L/opt/vr/lib"));
  CHILD_CHECK(V9002866() == VR_atom_from_string("/opt/vr/lib"));
  // Path 3, unpatched, is the parent of the executable's folder.
  const std::string bin = executable_directory();
  CHILD_CHECK(V9002810() == VR_atom_from_string(bin.substr(0, bin.find_last_of('/')).c_str()));

  // The first register block, as a choice point whose failure returns -1 to C.
  Addr rb = engine_cells().register_block_ptr;
  Addr local = rb - REGISTER_BLOCK_WORDS * 4 - FIRST_REGISTER_BLOCK;
  CHILD_CHECK(local % ARENA_GRANULE == 0);
  CHILD_CHECK(word(rb - 12) == static_cell_address(STATIC_FIRST_EXIT));
  CHILD_CHECK(half(word(rb - 12)) == opcode_of_row(I_return_to_c_pop));
  CHILD_CHECK(half(word(rb - 20)) == kReturnOpcode);  // CP: the cell holding opcode 0
  CHILD_CHECK(word(rb - 16) == rb - REGISTER_BLOCK_WORDS * 4);
  CHILD_CHECK(word(rb - 4) % ARENA_GRANULE == FIRST_HEAP_TOP);
  CHILD_CHECK(word(rb - 8) == word(rb - 4) - FIRST_HEAP_TOP + FIRST_TRAIL_TOP);
  CHILD_CHECK(word(engine_cell_address("V9000016")) == LIVE_DEATH_STAMP);

  // A second start-up does nothing: the command line the first one left
  // stays as it was (a count that no longer matched the vector would send
  // readers of VR_argv past its end).
  CHILD_CHECK(_VR_initialize(0, nullptr) == 0);
  char later0[] = "again", later1[] = "+x";
  char* later[] = {later0, later1, nullptr};
  CHILD_CHECK(_VR_initialize(2, later) == 0);
  CHILD_CHECK(VR_argc == 0 && VR_argv == nullptr);
  CHILD_CHECK(find_proc(s.foo, 1, s.user, 0) == s.laid.record(s.foo1));
  _exit(0);
}

TEST(StartupDeathTest, AdoptsEveryTableOfTheImage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_and_check_adoption(), ::testing::ExitedWithCode(0), "");
}

TEST(StartupDeathTest, RefusesToStartWithoutAnImage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto start_without_image = [] {
    V9PSEUDO_ptr = 0;
    engine_state() = ENGINE_NOT_STARTED;
    system_state = SYSTEM_LOADED;
    _VR_initialize(0, nullptr);
    _exit(0);
  };
  EXPECT_EXIT(start_without_image(), ::testing::ExitedWithCode(1), "FATAL ERROR: No linked image");
}

TEST(StartupDeathTest, RefusesAnImageMadeForAnotherInstructionTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto start_foreign_image = [] {
    SampleImage s = sample_image(kInstructionTableFingerprint ^ 0x5A5A);
    hand_over(s);
    _VR_initialize(0, nullptr);
    _exit(0);
  };
  EXPECT_EXIT(start_foreign_image(), ::testing::ExitedWithCode(1),
              "FATAL ERROR: The linked image was made for another instruction table");
}

// ---- the order of the steps ---------------------------------------------------------------

std::string steps_run;
int option_result = 0;

void record(const char* step) { steps_run += std::string(step) + " "; }

void run_recorded_startups() {
  SampleImage s = sample_image();
  hand_over(s);
  StartupSteps real = startup_steps;
  startup_steps = StartupSteps{
      .read_stack_minimums = [] { record("minimums"); },
      .alloc_initial_stacks = [] { record("stacks"); },
      .init_stack_area = [] { record("area"); },
      .init_atoms = [] { record("atoms"); },
      .init_dbrefs = [](Addr table) { record(table == V9Dbrefs_ptr ? "dbrefs" : "dbrefs?"); },
      .init_procs = [] { record("procs"); },
      .attach_fixed_atoms = [] { record("fixed"); },
      .reset_memplan = [] { record("memplan"); },
      .init_well_known_atoms =
          [] { record(system_state == SYSTEM_DATA_READY ? "known" : "known?"); },
      .create_term_stack = [] { record("termstack"); },
      .build_opcode_hash = [] { record("opcodes"); },
      .parse_options =
          [](int, char**) {
            record("options");
            return option_result;
          },
      .init_gc_settings = [] { record("gc"); },
      .run_command = nullptr,
      .first_stack_blocks = real.first_stack_blocks,
      .run_top_level =
          [](int mode) {
            record(mode == 1 && prolog_started && engine_state() == ENGINE_IN_C ? "toplevel"
                                                                                : "toplevel?");
            return -1;
          },
  };
  // The real heap: the stand-in stack blocks come from it.
  real.alloc_initial_stacks();
  char arg0[] = "vrwin", arg1[] = "+bad";
  char* argv[] = {arg0, arg1, nullptr};

  // An option error: the core data is made, nothing else; the error is returned.
  option_result = -2;
  CHILD_CHECK(_VR_initialize(2, argv) == -2);
  CHILD_CHECK(engine_state() == ENGINE_NOT_STARTED && system_state == SYSTEM_DATA_READY);
  // Asked again: the core is not made twice; the options are parsed again.
  option_result = 0;
  int result = _VR_initialize(2, argv);
  CHILD_CHECK(result == -1);  // the start-up goal's result
  CHILD_CHECK(VR_argv == argv);
  std::fputs(steps_run.c_str(), stderr);
  _exit(0);
}

TEST(StartupDeathTest, StepsRunInTheirFixedOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      run_recorded_startups(), ::testing::ExitedWithCode(0),
      "^minimums stacks area atoms dbrefs procs fixed memplan known termstack opcodes options "
      "options gc toplevel $");
}

// ---- the exit event ------------------------------------------------------------------------

void close_down_with(int status) {
  engine_services.pop_cleanup = [] { std::fputs("cleanup ", stderr); };
  engine_services.flush_all_streams = [] {
    std::fputs("flush ", stderr);
    return 0;
  };
  engine_services.delete_temp_files = [] { std::fputs("temporary-files", stderr); };
  if (status >= 0) V9002928(status);
  VR_action(3);
  _exit(99);  // never reached: the exit event ends the process
}

TEST(StartupDeathTest, ExitRunsCleanupFlushAndTemporaryFilesThenTheHaltStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    int halt_status;  // -1: halt/1 not called
    int exit_status;
  } cases[] = {{-1, 0}, {5, 5}, {0, 0}};
  for (const auto& c : cases) {
    EXPECT_EXIT(close_down_with(c.halt_status), ::testing::ExitedWithCode(c.exit_status),
                "^cleanup flush temporary-files$")
        << "halt status " << c.halt_status;
  }
}

// ---- the executable's entry ------------------------------------------------------------------

int start_up_result = 0;

void run_development_entry(int result) {
  start_up_result = result;
  SampleImage s = sample_image();
  engine_state() = ENGINE_NOT_STARTED;
  system_state = SYSTEM_LOADED;
  startup_steps.parse_options = [](int, char**) {
    return start_up_result < -1 ? start_up_result : 0;
  };
  // The exit's stream flush, seen on standard error (the stream layer puts
  // its own in at start-up, so it is put in again once the streams exist).
  static int (*const flush)() = [] {
    std::fputs("flush", stderr);
    return 0;
  };
  engine_services.flush_all_streams = flush;
  startup_steps.run_top_level = [](int) {
    engine_services.flush_all_streams = flush;
    V9002928(7);  // as halt(7) would, while the start-up goal runs
    return start_up_result;
  };
  char arg0[] = "vrwin", arg1[] = "+x";
  char* argv[] = {arg0, arg1, nullptr};
  development_entry(2, argv, s.container.data(), s.container.size());
}

TEST(StartupDeathTest, TheEntryEndsAFailedStartUpWithStatusOneAfterTheOrderlyExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    int start_up_result;
    int exit_status;
  } cases[] = {
      {0, 7},   // started: the top level's run ends with the halt status
      {-2, 1},  // an option error
      {-1, 1},  // the start-up goal failed
  };
  for (const auto& c : cases)
    EXPECT_EXIT(run_development_entry(c.start_up_result), ::testing::ExitedWithCode(c.exit_status),
                "flush$")
        << c.start_up_result;
}

}  // namespace
