// The engine cell page (exported cells by name, static continuation cells)
// and the installation paths read from an image's patchable block.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "control/engine_cells.h"
#include "control/installation_paths.h"
#include "vr/image.h"
#include "vr/instructions.h"
#include "vr/libvr.h"
#include "vr/vr.h"

using namespace vr;

namespace {

TEST(StartupEngineCells, ExportedCellsHaveTheirOwnArenaAddresses) {
  const char* names[] = {"V9000039", "V9000045", "V9000005", "V9000004", "V9000021", "V9000009",
                         "V9000016", "V9000024", "V9000025", "V9000023", "V9000043"};
  Addr page = engine_cell_page_address();
  std::set<Addr> seen;
  for (const char* name : names) {
    Addr a = VR_engine_cell_address(name);
    EXPECT_GE(a, page) << name;
    EXPECT_LT(a, page + sizeof(EngineCellPage)) << name;
    EXPECT_EQ(a % 4, 0u) << name;
    EXPECT_TRUE(seen.insert(a).second) << name;
  }
  EXPECT_EQ(VR_engine_cell_address("V9000040"), 0u);
  EXPECT_EQ(VR_engine_cell_address(nullptr), 0u);
  // EngineState is the cell the exported name stands for.
  int32_t saved = engine_cells().engine_state;
  engine_cells().engine_state = 2;
  EXPECT_EQ(word(engine_cell_address("V9000039")), 2u);
  engine_cells().engine_state = saved;
}

TEST(StartupEngineCells, StaticContinuationCells) {
  EXPECT_EQ(half(static_cell_address(STATIC_SIZE_1032)), 1032);
  EXPECT_EQ(half(static_cell_address(STATIC_OPCODE_ZERO)), kReturnOpcode);
  EXPECT_EQ(half(static_cell_address(STATIC_COMMIT_IF_THEN)), opcode_of_row(I_commit_if_then));
  EXPECT_EQ(half(static_cell_address(STATIC_POP_CHOICE_FAIL)), opcode_of_row(I_pop_choice_fail));
  for (uint32_t k = 0; k < EXITS_TO_C; ++k) {
    Addr failure = static_cell_address(StaticCell(STATIC_FIRST_EXIT + 2 * k));
    EXPECT_EQ(half(failure), opcode_of_row(I_return_to_c_pop + k)) << k;
    EXPECT_EQ(half(failure + 2),
              unlisted_opcode(Unlisted(unsigned(Unlisted::return_to_c_pop_error) + k)))
        << k;
  }
  // Blocks for other parts' cells come from the same page, zeroed and apart.
  Addr a = engine_cell_block(12), b = engine_cell_block(4);
  EXPECT_EQ(a % 8, 0u);
  EXPECT_GE(b, a + 16);
  EXPECT_EQ(word(a) | word(a + 8) | word(b), 0u);
}

class StartupInstallationPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    block_ = VU_alloc_mem(PATH_BLOCK_BYTES, 0x10000, &got_);
    ASSERT_NE(block_, 0u);
    for (uint32_t i = 0; i < INSTALLATION_PATHS; ++i)
      std::memcpy(ptr<char>(block_ + PATH_FIELD_OFFSET[i] - PATH_MARKER_BYTES), PATH_MARKER,
                  PATH_MARKER_BYTES);
  }
  void TearDown() override {
    V9003789 = 0;
    V9003787();
    VU_free_mem(block_, got_);
  }
  void field(int which, const std::string& text) {
    std::memcpy(ptr<char>(block_ + PATH_FIELD_OFFSET[which - 1]), text.data(), text.size());
  }
  Addr block_ = 0;
  uint32_t got_ = 0;
};

TEST_F(StartupInstallationPaths, FieldsOfThePatchableBlock) {
  field(2, "/usr/lib/vr");
  field(3, "/usr/share/vr");
  field(4, "/ix86");
  field(5, std::string(34, 'x'));  // patched without its NUL
  V9003789 = block_;
  V9003787();
  // Field 5, patched without its NUL, counts as unpatched and takes this
  // platform's description; field 1 is never found another way.
  const struct {
    int which;
    const char* expected;  // null: unset
  } cases[] = {{0, nullptr}, {1, nullptr}, {2, "/usr/lib/vr"}, {3, "/usr/share/vr"},
               {4, "ix86"},  {5, "x86_64, Linux"}, {6, nullptr}};
  for (const auto& c : cases) {
    const char* got = VR_get_vrpath(c.which);
    if (!c.expected)
      EXPECT_EQ(got, nullptr) << c.which;
    else
      EXPECT_STREQ(got, c.expected) << c.which;
  }
  // The paths are read where they lie: an installer's later patch shows.
  field(2, std::string("/opt", 5));  // with its NUL
  EXPECT_STREQ(VR_get_vrpath(2), "/opt");
}

// Unpatched fields are found from where the executable lies: the runtime
// directory is its folder, the installation directory that folder's parent.
TEST_F(StartupInstallationPaths, UnpatchedFieldsComeFromTheExecutablesLocation) {
  V9003789 = block_;
  V9003787();
  const std::string bin = executable_directory();
  ASSERT_FALSE(bin.empty());
  EXPECT_EQ(VR_get_vrpath(1), nullptr);
  EXPECT_STREQ(VR_get_vrpath(2), bin.c_str());
  EXPECT_STREQ(VR_get_vrpath(3), bin.substr(0, bin.find_last_of('/')).c_str());
  EXPECT_STREQ(VR_get_vrpath(4), "x86_64-linux");
  EXPECT_STREQ(VR_get_vrpath(5), "x86_64, Linux");
}

TEST_F(StartupInstallationPaths, NoBlockMeansNoPaths) {
  V9003789 = 0;
  V9003787();
  for (int which = 1; which <= 5; ++which) EXPECT_EQ(VR_get_vrpath(which), nullptr) << which;
}

}  // namespace
