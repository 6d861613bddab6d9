// The start-up step that adopts an image's procedure records gives the
// clause chains the image's sentinel codes (the PSEUDO words of a procedure
// without code and of a dynamic procedure without clauses), so that chain
// functions tell an empty procedure of the image from one with clauses.
#include <gtest/gtest.h>

#include <cstring>

#include "control/startup.h"
#include "memory/clause_chains.h"
#include "memory/pseudo_cells.h"
#include "vr/arena.h"
#include "vr/libvr.h"

namespace vr {
namespace {

class StartupSentinelsTest : public testing::Test {
 protected:
  void SetUp() override {
    uint32_t got = 0;
    pseudo_ = VU_alloc_mem(0x10000, 0, &got);
    ASSERT_NE(pseudo_, 0u);
    size_ = got;
    std::memset(ptr<unsigned char>(pseudo_), 0, got);
    saved_pseudo_ = V9PSEUDO_ptr;
    saved_sentinels_ = chain_sentinels;
    V9PSEUDO_ptr = pseudo_;
  }
  void TearDown() override {
    chain_sentinels = saved_sentinels_;
    V9PSEUDO_ptr = saved_pseudo_;
    VU_free_mem(pseudo_, size_);
  }
  Addr pseudo_ = 0;
  uint32_t size_ = 0;
  Addr saved_pseudo_ = 0;
  ChainSentinels saved_sentinels_{};
};

TEST_F(StartupSentinelsTest, TheChainsTakeTheImagesSentinelCodes) {
  struct Case {
    Addr undefined_code, no_clauses_code;
  } cases[] = {{0x00123450, 0x00123002}, {0x00200008, 0x00200002}};
  ASSERT_NE(startup_steps.init_procs, nullptr);
  for (const Case& c : cases) {
    chain_sentinels = {0, 0};
    pseudo_word(PSEUDO_UNDEFINED_CODE) = c.undefined_code;
    pseudo_word(PSEUDO_NO_CLAUSES_CODE) = c.no_clauses_code;
    startup_steps.init_procs();
    EXPECT_EQ(chain_sentinels.undefined_code, c.undefined_code);
    EXPECT_EQ(chain_sentinels.no_clauses_code, c.no_clauses_code);
  }
}

}  // namespace
}  // namespace vr
