/*
 * Drives a whole load of a VOF file inside a test machine and leaves a table of the loaded
 * procedures for the test to use. SetUp prepares atoms, chain sentinels and a scratch path, load
 * makes the loader's calls in a fixed order and fills `procs` before the closing ones, and
 * TearDown clears what a load left behind and removes the scratch file.
 */
#include "support/vof_load_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "memory/pseudo_cells.h"
#include "vof/vof_loader.h"
#include "vof/vof_writer.h"

namespace vr::test {

void VofLoadFixture::SetUp() {
  DynamicFixture::SetUp();
  atom_maker = [](const std::string& s) { return atom_from_segment(s.data(), uint32_t(s.size())); };
  // Names the answers print (atoms the loader makes are shown by them).
  for (const char* n : {"a", "b", "c", "e", "left", "middle", "right", "plus", "times", "number", "word", "h", "p",
                        "q", "r", "s", "x", "y"})
    TestMachine::atom(n);
  pseudo_word(PSEUDO_UNDEFINED_CODE) = chain_sentinels.undefined_code;
  pseudo_word(PSEUDO_NO_CLAUSES_CODE) = chain_sentinels.no_clauses_code;
  pseudo_word(PseudoWord(PSEUDO_DYNAMIC_ENTRY)) = call_code;
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process id keeps test processes that run side by side from sharing a scratch file.
  scratch = ::testing::TempDir() + "vof_" + (t ? t->test_suite_name() : "load") + "_" + std::to_string(::getpid()) +
            ".vof";
}

void VofLoadFixture::TearDown() {
  V9002260();
  // Whatever a failed load left goes back to this test's heap.
  V9002845();
  V9002449();
  std::remove(scratch.c_str());
  DynamicFixture::TearDown();
}

int32_t VofLoadFixture::load(const std::string& path, int32_t first_answer, int32_t first_file_number) {
  V9002538();
  int32_t s = V9002573(path.c_str());
  // The second step runs only after the first returned 0. A failure of either leaves through the
  // same cleanup, with `procs` still holding the previous load.
  if (s == 0) s = V9002209();
  if (s != 0) {
    V9002845();
    V9003014();
    return s;
  }
  uint32_t name = 0, pred = 0, loaded = 0, list = 0, handle = 0;
  int32_t file_number = first_file_number, file = 0;
  // The first call passes -1 and the numbers start with the second, so a first number of 1 gives
  // -1, 1, 2 and so on until the call returns 0.
  for (int32_t r = V9002588(-1, &name); r != 0; r = V9002588(file_number++, &name)) {
  }
  for (int32_t r = V9002489(first_answer, &pred, &loaded, &file, &list); r != 0;
       r = V9002489(2, &pred, &loaded, &file, &list)) {
  }
  for (int32_t r = V9002458(1, &handle); r != 0; r = V9002458(0, &handle)) {
  }
  V9002571();
  procs.clear();
  for (uint32_t i = 0; i < vof_load().entry_count; ++i) {
    // The low 24 bits of the functor word are the name atom. A repeated name and arity keeps the
    // later entry.
    uint32_t f = loader_entry(i).functor;
    procs[text_of(f & 0xFFFFFF) + "/" + std::to_string(functor_arity(f))] = pred_ref_of(loader_entry(i).proc);
  }
  while (V9002488(0, &name) != 0) {
  }
  V9002300();
  V9002449();
  V9003014();
  return 0;
}

void VofLoadFixture::write_scratch(const std::vector<uint8_t>& bytes) {
  std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> VofLoadFixture::read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vr::test
