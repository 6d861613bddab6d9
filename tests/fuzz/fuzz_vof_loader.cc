// Fuzz target: the engine's VOF loader reading, binding and linking a whole
// file (the input) into fresh tables, then the decisions, installing and
// the database references, as the Prolog loader drives them. Every input
// must end with a status or a loaded file, never a crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "memory/clause_chains.h"
#include "memory/pseudo_cells.h"
#include "support/tables_fixture.h"
#include "vof/vof_loader.h"

namespace {

struct FuzzTables : vr::test::TablesFixture {
  void TestBody() override {}
  using TablesFixture::SetUp;
  using TablesFixture::TearDown;
};

// Two fail-shaped words stand for the sentinels; the loaded code never runs.
void set_sentinels() {
  vr::Addr s = vr::code_space_alloc(16);
  vr::chain_sentinels.undefined_code = s;
  vr::chain_sentinels.no_clauses_code = s + 4;
  vr::pseudo_word(vr::PSEUDO_UNDEFINED_CODE) = s;
  vr::pseudo_word(vr::PSEUDO_NO_CLAUSES_CODE) = s + 4;
  vr::pseudo_word(vr::PseudoWord(vr::PSEUDO_DYNAMIC_ENTRY)) = s + 8;
}

void drive(const char* path) {
  V9002538();
  if (V9002573(path) != 0 || V9002209() != 0) {
    V9002845();
    V9003014();
    return;
  }
  uint32_t name = 0, pred = 0, loaded = 0, list = 0, handle = 0;
  int32_t file = 0, number = 1;
  for (int32_t r = V9002588(-1, &name); r != 0; r = V9002588(number++, &name)) {
  }
  for (int32_t r = V9002489(-1, &pred, &loaded, &file, &list); r != 0;
       r = V9002489(2, &pred, &loaded, &file, &list)) {
  }
  for (int32_t r = V9002458(1, &handle); r != 0; r = V9002458(0, &handle)) {
  }
  V9002571();
  while (V9002488(0, &name) != 0) V9002426(name, 0x10000);
  V9002300();
  V9002449();
  V9003014();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  int fd = ::memfd_create("vof", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  // Fresh tables for every input: a load changes the procedure table.
  FuzzTables tables;
  tables.SetUp();
  set_sentinels();
  try {
    drive(path);
  } catch (const vr::test::RaisedError&) {
    // A table error raised from C (atom table full and the like) ends the
    // load as it would end it in the engine.
    V9002845();
    V9003014();
  }
  tables.TearDown();
  ::close(fd);
  return 0;
}
