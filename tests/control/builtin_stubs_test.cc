// The C-defined built-ins called through their ForeignStubs: each stub is
// laid out from its declaration (the generated stub table) by the image
// layout's stub encoder and run by the emulator, with a good argument and a
// bad one; and the table itself agrees with the handles and modes.
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "control/engine_state.h"
#include "control/errors.h"
#include "control/foreign_libraries.h"
#include "control/foreign_stubs.h"
#include "control/messages.h"
#include "control/regions.h"
#include "control/stub_fixture.h"
#include "control/toplevel.h"
#include "foreign_stub.h"
#include "machine/instruction_set.h"
#include "memory/alloc.h"
#include "memory/atoms.h"
#include "memory/pseudo_cells.h"
#include "vr/instructions.h"
#include "vr/symbol_table.h"
#include "vr/vr.h"

namespace vr::test {
namespace {

using BuiltinStubs = StubFixture;

// Every stub's handle names its export, and no two exports share one; every
// mode parses and lays out.
TEST_F(BuiltinStubs, TheTableAgreesWithItsDeclarations) {
  std::set<std::pair<uint32_t, std::string>> seen;
  for (const ForeignStubDecl& d : foreign_stub_table()) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(d.handle, export_handle_of_name(d.export_name));
    EXPECT_TRUE(d.handle & ENGINE_EXPORT_HANDLE);
    seen.insert({d.handle, d.export_name});
    EXPECT_EQ(d.call != nullptr, d.gap == StubGap::none);
    EXPECT_EQ(stub_of_export(d.export_name)->handle, d.handle);
    EXPECT_EQ(stub_of_handle(d.handle)->handle, d.handle);
    unsigned results = 0;
    for (unsigned i = 0; i < d.arity; ++i) {
      ASSERT_TRUE(image::parse_stub_mode(stub_mode_text(d.modes[i]))) << i;
      results += is_return_mode(d.modes[i]);
    }
    EXPECT_LE(results, 1u);
    EXPECT_NO_THROW(image::foreign_stub_code(modes_of(d), d.handle));
  }
  std::set<uint32_t> handles;
  for (const auto& [h, name] : seen) EXPECT_TRUE(handles.insert(h).second) << name;
  // Handles that name no stub: numbers below, inside and beyond the range
  // of the numbered exports, and a hashed name's handle.
  for (uint32_t unknown : {ENGINE_EXPORT_HANDLE | 1, ENGINE_EXPORT_HANDLE | 9000000u,
                           ENGINE_EXPORT_HANDLE | 9004095u, ENGINE_EXPORT_HANDLE | 9004096u,
                           export_handle_of_name("no_such_export")})
    EXPECT_EQ(stub_of_handle(unknown), nullptr) << std::hex << unknown;
}

// The room operands of reserve_term_refs follow the modes: 256 units per
// term reference, 4 bytes per one-word slot and 8 per double slot, 4 bytes
// per parameter and 8 per double parameter; the pop proceed drops 4 bytes
// per term reference; a fifth argument goes through an X form.
TEST_F(BuiltinStubs, StubCodeFollowsTheModes) {
  using image::StubDirection;
  using image::StubKind;
  const std::vector<image::StubMode> modes = {{StubDirection::in, StubKind::term},
                                              {StubDirection::out, StubKind::dbl},
                                              {StubDirection::in, StubKind::dbl},
                                              {StubDirection::out, StubKind::term},
                                              {StubDirection::result, StubKind::integer}};
  auto code = image::foreign_stub_code(modes, 0x80000001u);
  ASSERT_EQ(code.front().row, I_reserve_term_refs_2);
  std::vector<uint32_t> reserve;
  for (auto& o : code.front().operands) reserve.push_back(o.value);
  EXPECT_EQ(reserve, (std::vector<uint32_t>{512, 12, 0, 20, 0}));
  std::vector<uint32_t> rows;
  for (auto& in : code) rows.push_back(in.row);
  EXPECT_EQ(rows, (std::vector<uint32_t>{I_reserve_term_refs_2, I_foreign_arg_term_a1,
                                         I_foreign_slot_double, I_foreign_arg_double_a3,
                                         I_foreign_slot_term, I_foreign_call_2,
                                         I_foreign_return_integer_x, I_foreign_out_double_a2,
                                         I_foreign_out_term_a4, I_foreign_pop_proceed_2}));
  EXPECT_EQ(code[6].operands[0].value, arg_slot(5));
  EXPECT_EQ(code[5].operands[1].value, uint32_t(uint16_t(-20)));
  EXPECT_EQ(code.back().operands[0].value, 8u);
  EXPECT_THROW(
      image::foreign_stub_code(
          {{StubDirection::result, StubKind::integer}, {StubDirection::result, StubKind::atom}}, 1),
      std::invalid_argument);
  EXPECT_FALSE(image::parse_stub_mode("+float"));
  EXPECT_FALSE(image::parse_stub_mode("[+integer]"));
}

// A table of built-ins, each called with a good argument and a bad one.
TEST_F(BuiltinStubs, BuiltInsThroughTheirStubs) {
  struct Case {
    const char* stub;
    std::vector<const char*> args;
    std::string expected;
  };
  const std::string errno_class = std::to_string(map_an_errno(2));
  const Case cases[] = {
      {"atom_length_raw", {"hello", nullptr}, "hello 5"},
      {"atom_length_raw", {"3", nullptr}, "error 3/1"},
      {"atom_index", {"[]", nullptr}, "[] 0"},
      {"atom_index", {nullptr, nullptr}, "error 3/1"},
      {"map_an_errno", {"2", nullptr}, "2 " + errno_class},
      {"map_an_errno", {"two", nullptr}, "error 1/1"},
      {"map_an_errno", {"2", "0"}, "failed"},  // the result does not unify
      {"set_exitstatus", {"1.5"}, "error 1/1"},
      {"block_events", {"one"}, "error 1/1"},
      {"heap_alloc", {"a", nullptr}, "error 1/1"},
      {"heap_alloc", {nullptr, nullptr}, "error 1/1"},
      {"heap_free", {"16", "b"}, "error 1/2"},
      {"compose_dbref", {nullptr, "a", "1"}, "error 1/2"},
      {"atom_text", {"7", nullptr}, "error 3/1"},
      {"add_foreign", {"1", "2"}, "error 3/1"},
      {"add_index", {"m", "x"}, "error 1/2"},
      {"format_float_length", {"a", "0", "2", nullptr}, "error 2/1"},
      {"error_message", {"x", nullptr, nullptr, nullptr}, "error 1/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stub) + " " + c.expected);
    fresh();
    std::string shown = call(c.stub, c.args);
    if (c.expected.rfind("error", 0) == 0) shown = error_seen();
    EXPECT_EQ(shown, c.expected);
  }
}

TEST_F(BuiltinStubs, ResultsOfBuiltInsThroughTheirStubs) {
  // heap_alloc/2 and heap_free/2: an address comes back and goes again.
  ASSERT_EQ(call("heap_alloc", {"16", nullptr}).substr(0, 3), "16 ");
  TermCell block = deref(A(2));
  ASSERT_TRUE(is_small_int(block));
  fresh();
  A(1) = make_small_int(16);
  A(2) = block;
  EXPECT_EQ(call_stub(declared("heap_free", 2)), 0);

  // compose_dbref/3 and decompose_dbref/3: a -term output and two -address
  // and -integer outputs.
  fresh();
  ASSERT_EQ(call("compose_dbref", {nullptr, "100", "7"}).find("error"), std::string::npos);
  TermCell ref = deref(A(1));
  ASSERT_TRUE(is_struct_ptr(ref));
  EXPECT_EQ(word(struct_address(ref)), 0x00F8C01Fu);
  EXPECT_EQ(word(struct_address(ref) + 4), 100u);
  EXPECT_EQ(word(struct_address(ref) + 8), 7u);
  fresh();
  Addr box = raw_get_space(12);
  word(box) = 0x00F8C01Fu;
  word(box + 4) = 100;
  word(box + 8) = 7;
  A(1) = make_struct_ptr(box);
  A(2) = heap_var();
  A(3) = heap_var();
  ASSERT_EQ(call_stub(declared("decompose_dbref", 3)), 0);
  EXPECT_EQ(show(A(2)) + " " + show(A(3)), "100 7");
  raw_free_space(12, box);

  // error_message/4: a -string output read through a native cell.
  fresh();
  char* text = nullptr;
  int engine_message = 0;
  VR_error_message(1001, &engine_message, &text);
  EXPECT_EQ(call("error_message", {"1001", nullptr, nullptr, nullptr}),
            "1001 " + std::to_string(engine_message) + " " + std::string(text) + " 0");

  // add_foreign/2: the pair goes to the foreign-names list.
  fresh();
  release_save_lists();
  EXPECT_EQ(call("add_foreign", {"sin", "4096"}), "sin 4096");
  EXPECT_EQ(foreign_name_of(4096), VR_atom_from_string("sin"));
  release_save_lists();

  // block_events/1 and unblock_events/1 enter and leave the region.
  fresh();
  int32_t depth = critical_regions.depth[1];
  EXPECT_EQ(call("block_events", {"1"}), "1");
  EXPECT_EQ(critical_regions.depth[1], depth + 1);
  fresh();
  EXPECT_EQ(call("unblock_events", {"1"}), "1");
  EXPECT_EQ(critical_regions.depth[1], depth);
}

// The lost-function target raises error 10 with the culprit "foreign function".
TEST_F(BuiltinStubs, TheLostForeignFunctionRaisesItsError) {
  EXPECT_EQ(call_stub(declared("VI_lost_foreign_function", 0)), 0);
  EXPECT_EQ(show(A(4)), "10");
  EXPECT_EQ(last_error.culprit, VR_atom_from_string("foreign function"));
}

}  // namespace
}  // namespace vr::test
