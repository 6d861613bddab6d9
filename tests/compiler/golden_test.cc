// Golden files: the exact bytes of a few small units written by the back
// end. A difference means the file format changed; after checking that the
// change is intended, VRC_UPDATE_GOLDEN=1 rewrites the files.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "compiler/sample_units.h"
#include "compiler/vof_file_fixture.h"

namespace vr::test {
namespace {

using namespace vr::vrc;

// Hex text, 32 bytes a line.
std::string hex_of(const std::vector<uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    out += buf;
    out += (i % 32 == 31) ? '\n' : ' ';
  }
  if (!bytes.empty() && bytes.size() % 32 != 0) out.back() = '\n';
  return out;
}

class VrcGolden : public VofFileTest {
 protected:
  void check_golden(const char* name) {
    end_unit();
    std::string out = path("golden.vof");
    write_unit(out.c_str());
    std::string got = hex_of(bytes_of(out));
    std::string golden = std::string(VRC_GOLDEN_DIR) + "/" + name + ".hex";
    if (std::getenv("VRC_UPDATE_GOLDEN")) {
      std::ofstream(golden) << got;
      return;
    }
    std::ifstream in(golden);
    ASSERT_TRUE(in.good()) << golden;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(got, want.str()) << name;
    ReadBack r;
    read_back(out, &r);
  }
};

TEST_F(VrcGolden, NaiveReverse) {
  // assemble_nrev ends the unit itself; end_unit again only pads.
  assemble_nrev();
  check_golden("nrev");
}

TEST_F(VrcGolden, IndexedProcedure) {
  assemble_kind();
  check_golden("kind");
}

TEST_F(VrcGolden, ModulesDependenciesFilesAndDynamicClauses) {
  new_module("shapes", 1);
  add_export("area", 2);
  add_meta("with", 2);
  add_meta_arg(":");
  add_meta_arg("+");
  record_dependency(1, "library(lists)", "shapes.pl");
  record_dependency(2, "geometry", nullptr);
  Handle shapes = new_atom("shapes");
  Handle area_atom = new_atom("area");
  Handle sq = new_atom("square");
  Handle file_atom = new_atom("shapes.pl");
  sort_atoms();
  Handle area = new_procedure(new_functor(area_atom, 2), shapes);
  Handle fact = new_procedure(new_functor(new_atom("fact"), 1), shapes);
  set_kind(area, 1);
  set_kind(fact, 3);
  set_file(area, new_file(file_atom));
  set_flags(area, 0x10);
  // area(square, 1.5): the float is a box behind box_block.
  select_code_segment();
  align_current();
  uint32_t h = current_offset();
  link_static_clause(area, 2, false);
  emit_opcode(vop(I_get_constant_a1));
  emit_use(sq);
  emit_opcode(vop(I_get_boxed_a2));
  put_float_box(12, 1.5);
  emit_opcode(vop(I_proceed));
  uint32_t end = current_offset();
  emit_opcode(vop(I_clause_end));
  emit16(h + 8 - (end + 2));
  emit_opcode(vop(I_box_block));
  ASSERT_EQ(current_offset(), h + 32);
  move_cursor(h + 44);
  patch16(h + 2, current_offset() - h);
  select_data_segment();
  for (int i = 0; i < 2; ++i) {  // two dynamic clauses with stored terms
    link_dynamic_clause(fact, 1);
    emit32(0);
    emit32(0);
    emit_small_integer(i);
  }
  check_golden("shapes");
}

}  // namespace
}  // namespace vr::test
