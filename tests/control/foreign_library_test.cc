// A library of C functions loaded by name through the dlopen/3 and dlsym/3
// stubs and called through ForeignStubs with every parameter and result
// kind, output slots, values passed by reference and errors raised from C.
#include <string>
#include <vector>

#include "control/errors.h"
#include "control/foreign_call.h"
#include "control/foreign_libraries.h"
#include "control/stub_fixture.h"

namespace vr::test {
namespace {

std::vector<image::StubMode> modes(std::initializer_list<const char*> texts) {
  std::vector<image::StubMode> out;
  for (const char* t : texts) out.push_back(*image::parse_stub_mode(t));
  return out;
}

class ForeignLibrary : public StubFixture {
 protected:
  // dlopen/3 through its stub: the library handle, or 0.
  int32_t load(const char* path) {
    fresh();
    A(1) = VR_atom_from_string(path);
    A(2) = make_small_int(0);
    A(3) = heap_var();
    EXPECT_EQ(call_stub(declared("dlopen", 3)), 0);
    return small_int_value(deref(A(3)));
  }
  // dlsym/3 through its stub: the function handle, or 0.
  uint32_t look_up(int32_t library, const std::string& name) {
    fresh();
    A(1) = make_small_int(library);
    A(2) = VR_atom_from_string(name.c_str());
    A(3) = heap_var();
    EXPECT_EQ(call_stub(declared("dlsym", 3)), 0);
    TermCell h = deref(A(3));
    return is_small_int(h) ? uint32_t(small_int_value(h)) : word(struct_address(h) + 4);
  }
  // Calls `function` through a stub of `m` with A1..An from texts (null: a
  // fresh variable); the arguments shown, or the error's "code/culprit".
  std::string call_with(uint32_t function, const std::vector<image::StubMode>& m,
                        const std::vector<const char*>& args, int16_t mode = 0, uint16_t area = 0) {
    fresh();
    for (unsigned k = 0; k < args.size(); ++k) A(k + 1) = args[k] ? arg_term(args[k]) : heap_var();
    if (run_stub("f", m, function, mode, area) != 0) return "failed";
    if (show(A(2)) == std::to_string(int32_t(stub_pred)))
      return "error " + show(A(4)) + "/" + show(A(3));
    std::string shown;
    for (unsigned k = 1; k <= args.size(); ++k) shown += (k > 1 ? " " : "") + text_of(A(k));
    return shown;
  }
};

TEST_F(ForeignLibrary, EveryKindThroughStubs) {
  const int32_t lib = load(VR_FOREIGN_TEST_LIBRARY);
  ASSERT_GT(lib, 0);
  struct Case {
    const char* function;
    std::vector<image::StubMode> modes;
    std::vector<const char*> args;
    std::string shown;
  };
  const Case cases[] = {
      {"lib_add",
       modes({"+integer", "+integer", "[-integer]"}),
       {"2", "268435456", nullptr},
       "2 268435456# 268435458#"},
      {"lib_add", modes({"+integer", "+integer", "[-integer]"}), {"2", "3", "6"}, "failed"},
      {"lib_flip", modes({"+address", "[-address]"}), {"6", nullptr}, "6 7"},
      {"lib_scale",
       modes({"+single", "+single", "[-single]"}),
       {"1.5", "3", nullptr},
       "1.5# 3 4.5#"},
      {"lib_sum_squares",
       modes({"+double", "+double", "[-double]"}),
       {"1.5", "2", nullptr},
       "1.5# 2 6.25#"},
      {"lib_same_atom", modes({"+atom", "[-atom]"}), {"abc", nullptr}, "abc abc"},
      {"lib_length", modes({"+string", "[-integer]"}), {"hello", nullptr}, "hello 5"},
      {"lib_greeting", modes({"+integer", "[-string]"}), {"1", nullptr}, "1 hello"},
      {"lib_greeting", modes({"+integer", "[-string]"}), {"0", nullptr}, "0 "},
      {"lib_arity", modes({"+term", "[-integer]"}), {"abc", nullptr}, "abc 0"},
      {"lib_arity", modes({"+term", "[-integer]"}), {"7", nullptr}, "7 -1"},
      {"lib_tens", modes({"+integer", "[-term]"}), {"4", nullptr}, "4 40"},
      {"lib_outputs",
       modes({"+integer", "-integer", "-double", "-single", "-string", "-atom", "-term"}),
       {"3", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
       "3 6 1.5# 0.75# positive done 4"},
      {"lib_outputs",
       modes({"+integer", "-integer", "-double", "-single", "-string", "-atom", "-term"}),
       {"0", nullptr, nullptr, nullptr, "positive", nullptr, nullptr},
       "failed"},
      {"lib_raise", modes({"+integer", "[-integer]"}), {"0", nullptr}, "0 0"},
      // Errors: wrong argument types, an error raised from C, an invalid atom.
      {"lib_add", modes({"+integer", "+integer", "[-integer]"}), {"2", "x", nullptr}, "error 1/2"},
      {"lib_scale", modes({"+single", "+single", "[-single]"}), {"a", "1", nullptr}, "error 2/1"},
      {"lib_length", modes({"+string", "[-integer]"}), {"5", nullptr}, "error 3/1"},
      {"lib_raise", modes({"+integer", "[-integer]"}), {"1", nullptr}, "error 10/0"},
      {"lib_bad_atom", modes({"[-atom]"}), {nullptr}, "error 4/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.shown);
    uint32_t f = look_up(lib, c.function);
    ASSERT_NE(f, 0u);
    EXPECT_EQ(call_with(f, c.modes, c.args), c.shown);
    EXPECT_EQ(engine_cells().register_block_ptr, 0u);
  }
  EXPECT_TRUE(unload_foreign_library(lib));
}

// Values passed by reference: integers, singles, doubles, atoms and term
// references go into the argument area and the function gets their
// addresses; a wrong type is still refused before the call.
TEST_F(ForeignLibrary, ByReference) {
  const int32_t lib = load(VR_FOREIGN_TEST_LIBRARY);
  ASSERT_GT(lib, 0);
  uint32_t f = look_up(lib, "lib_by_reference");
  ASSERT_NE(f, 0u);
  auto m = modes({"+integer", "+single", "+double", "+atom", "+term", "[-integer]"});
  EXPECT_EQ(call_with(f, m, {"1", "2.5", "3", "yes", "7", nullptr}, 1, 24), "1 2.5# 3 yes 7 71006");
  EXPECT_EQ(call_with(f, m, {"1", "2.5", "3", "no", "0", nullptr}, 1, 24), "1 2.5# 3 no 0 6");
  EXPECT_EQ(call_with(f, m, {"1", "x", "3", "no", "0", nullptr}, 1, 24), "error 2/2");
  EXPECT_TRUE(unload_foreign_library(lib));
}

// Names: cut at the first "@", bounded; unknown names, libraries and
// handles give 0; an unloaded library's functions are refused from then on.
TEST_F(ForeignLibrary, LookUpsAndHandles) {
  EXPECT_EQ(load("/nonexistent/libnothing.so"), 0);
  EXPECT_NE(std::string(foreign_library_error()), "");
  const int32_t lib = load(VR_FOREIGN_TEST_LIBRARY);
  ASSERT_GT(lib, 0);
  EXPECT_EQ(load(VR_FOREIGN_TEST_LIBRARY), lib);  // loaded again: the same handle
  const uint32_t add = look_up(lib, "lib_add");
  ASSERT_NE(add, 0u);
  EXPECT_EQ(look_up(lib, "lib_add@8"), add);
  EXPECT_EQ(look_up(lib, "lib_none"), 0u);
  EXPECT_EQ(look_up(lib, "@lib_add"), 0u);
  EXPECT_EQ(look_up(lib, std::string(64, 'x')), 0u);
  EXPECT_EQ(look_up(lib, std::string(63, 'x')), 0u);  // within bounds, just not there
  EXPECT_EQ(look_up(lib + 100, "lib_add"), 0u);
  EXPECT_EQ(look_up(0, "lib_add"), 0u);
  EXPECT_TRUE(foreign_handle_valid(add));
  EXPECT_TRUE(unload_foreign_library(lib));
  EXPECT_FALSE(unload_foreign_library(lib));
  EXPECT_FALSE(foreign_handle_valid(add));
  // A stub whose function's library is gone raises the lost-function error.
  EXPECT_EQ(call_with(add, modes({"+integer", "+integer", "[-integer]"}), {"1", "2", nullptr}),
            "error 10/0");
}

// The save lists: procedures, foreign names and module names, emptied by
// the writer's clean-up.
TEST_F(ForeignLibrary, SaveLists) {
  release_save_lists();
  add_saved_procedure(0x20010);
  add_saved_procedure(0x20038);
  EXPECT_EQ(word(save_lists().saved_procedures), 0x20028u);
  EXPECT_EQ(word(word(save_lists().saved_procedures + 4)), 0x20000u);
  add_foreign_name(VR_atom_from_string("one"), 0x1000);
  add_foreign_name(VR_atom_from_string("two"), 0x1000);
  EXPECT_EQ(foreign_name_of(0x1000), VR_atom_from_string("two"));  // the newer first
  EXPECT_EQ(foreign_name_of(0x2000), 0u);
  pseudo_word(PseudoWord(0x138)) = 3;
  add_module_name(VR_atom_from_string("m0"), 0);
  Addr table = save_lists().module_names;
  add_module_name(VR_atom_from_string("m2"), 2);
  add_module_name(VR_atom_from_string("m9"), 9);  // outside the table: dropped
  EXPECT_EQ(save_lists().module_names, table);    // allocated once
  EXPECT_EQ(word(table), VR_atom_from_string("m0"));
  EXPECT_EQ(word(table + 8), VR_atom_from_string("m2"));
  release_save_lists();
  EXPECT_EQ(save_lists().saved_procedures, Addr(-1));
  EXPECT_EQ(save_lists().foreign_names, Addr(-1));
  EXPECT_EQ(save_lists().module_names, Addr(-1));
  pseudo_word(PseudoWord(0x138)) = 0;
}

}  // namespace
}  // namespace vr::test
