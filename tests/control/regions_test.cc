// Critical regions defer events of their class until the outermost region is left.
#include <gtest/gtest.h>

#include <vector>

#include "control/regions.h"

using namespace vr;

namespace {
std::vector<int> delivered;
int record(int event) {
  delivered.push_back(event);
  return 0;
}
}  // namespace

TEST(CriticalRegions, EventClasses) {
  struct Case {
    int event, cls;
  } cases[] = {{0, 0},  {1, 0},  {2, 0},  {3, 0},  {10, 0}, {4, 1},  {5, 1},  {6, 1},
               {7, 1},  {8, 1},  {11, 1}, {12, 1}, {13, 1}, {14, 1}, {9, 3},  {-1, -1},
               {15, -1}, {18, -1}};
  for (const auto& c : cases) EXPECT_EQ(event_class(c.event), c.cls) << c.event;
}

TEST(CriticalRegions, DeferredUntilOutermostRegionIsLeft) {
  delivered.clear();
  set_event_dispatcher(record);
  EXPECT_EQ(defer_event(4), 0);  // not inside a region: dispatch at once
  block_events();
  block_events();
  EXPECT_EQ(defer_event(4), 1);
  EXPECT_EQ(defer_event(6), 1);  // replaces the earlier one of class 1
  EXPECT_EQ(defer_event(2), 0);  // class 0 is never entered
  EXPECT_EQ(defer_event(9), 0);  // nor class 3
  unblock_events();
  EXPECT_TRUE(delivered.empty());
  unblock_events();
  EXPECT_EQ(delivered, std::vector<int>{6});
  unblock_events();  // unbalanced leave stays at 0
  EXPECT_FALSE(in_critical_region());
  set_event_dispatcher(nullptr);
}
